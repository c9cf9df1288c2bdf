import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CahierAnswer } from '../api/cahierVt';
import { InvokeError } from '../api/transport';
import type { Notebook } from './model';
import { FLUSH_FAILED, NotebookSaver } from './saver';

const record = (title: string) => ({ kind: 'vt', template: 'ig', state: 'preparation', header: { title, number: 'VT-1', indice: '0' } }) as unknown as Notebook;
const answer = (revision: number, title = 'Poste 77'): CahierAnswer => ({ id: 'n1', revision, cahier: record(title) });

/** A save call whose answers the test releases one by one. */
function nativeSave() {
  const calls: { revision: number; title: string; resolve: (a: CahierAnswer) => void; reject: (e: unknown) => void }[] = [];
  const save = vi.fn(
    (_id: string, revision: number, cahier: Notebook) =>
      new Promise<CahierAnswer>((resolve, reject) => calls.push({ revision, title: cahier.header.title, resolve, reject })),
  );
  return { save, calls };
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('NotebookSaver', () => {
  it('saves once, 800 ms after the last of two seconds of typing', async () => {
    const { save, calls } = nativeSave();
    const saver = new NotebookSaver(answer(1), save, () => undefined);
    for (let t = 0; t < 2000; t += 100) {
      saver.change((copy) => void (copy.header.title += 'x'));
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(700);
    expect(save).toHaveBeenCalledTimes(1);
    expect(calls[0]).toMatchObject({ revision: 1, title: 'Poste 77' + 'x'.repeat(20) });
    calls[0].resolve(answer(2, calls[0].title));
    await settle();
    expect(saver.current()).toMatchObject({ status: 'idle', revision: 2 });
  });

  it('saves a change made during a save right after it, with the revision it answered', async () => {
    const { save, calls } = nativeSave();
    const reported: number[] = [];
    const saver = new NotebookSaver(answer(1), save, (saved) => reported.push(saved.revision));
    saver.change((copy) => void (copy.header.title = 'A'));
    await vi.advanceTimersByTimeAsync(800);
    saver.change((copy) => void (copy.header.title = 'B'));
    expect(saver.current().status).toBe('saving');
    calls[0].resolve(answer(2, 'A'));
    await settle();
    expect(saver.current()).toMatchObject({ status: 'dirty', revision: 2 });
    expect(saver.current().working.header.title).toBe('B');
    await vi.advanceTimersByTimeAsync(800);
    expect(calls[1]).toMatchObject({ revision: 2, title: 'B' });
    calls[1].resolve(answer(3, 'B'));
    await settle();
    expect(saver.current()).toMatchObject({ status: 'idle', revision: 3 });
    expect(reported).toEqual([2, 3]);
  });

  it('shows a stale refusal, keeps the working copy, and cancels back to the last answer', async () => {
    const { save, calls } = nativeSave();
    const saver = new NotebookSaver(answer(4), save, () => undefined);
    saver.change((copy) => void (copy.header.title = 'Changé'));
    await vi.advanceTimersByTimeAsync(800);
    calls[0].reject(new InvokeError('Le cahier a été modifié entre-temps : rechargez-le.', 'Validation'));
    await settle();
    expect(saver.current()).toMatchObject({ status: 'error', error: 'Le cahier a été modifié entre-temps : rechargez-le.' });
    expect(saver.current().working.header.title).toBe('Changé');
    const flushed = saver.flush();
    await settle();
    calls[1].reject(new InvokeError('Le cahier a été modifié entre-temps : rechargez-le.', 'Validation'));
    await expect(flushed).rejects.toThrow(FLUSH_FAILED);
    saver.cancelChanges();
    expect(saver.current()).toMatchObject({ status: 'idle', error: '' });
    expect(saver.current().working.header.title).toBe('Poste 77');
    await expect(saver.flush()).resolves.toBeUndefined();
  });

  it('adopts an answer of the same or a higher revision only when nothing is pending', async () => {
    const { save, calls } = nativeSave();
    const saver = new NotebookSaver(answer(3), save, () => undefined);
    saver.adopt(answer(2, 'Plus ancien'));
    expect(saver.current().working.header.title).toBe('Poste 77');
    saver.adopt(answer(3, 'Même révision'));
    expect(saver.current().working.header.title).toBe('Même révision');
    saver.change((copy) => void (copy.header.title = 'Local'));
    saver.adopt(answer(5, 'Distant'));
    expect(saver.current().working.header.title).toBe('Local');
    await vi.advanceTimersByTimeAsync(800);
    saver.adopt(answer(6, 'Pendant la sauvegarde'));
    calls[0].resolve(answer(4, 'Local'));
    await settle();
    saver.adopt(answer(5, 'Distant'));
    expect(saver.current()).toMatchObject({ revision: 5 });
    expect(saver.current().working.header.title).toBe('Distant');
  });

  it('changes a deep copy: the answer it started from is untouched', () => {
    const first = answer(1);
    const saver = new NotebookSaver(first, nativeSave().save, () => undefined);
    saver.change((copy) => void (copy.header.title = 'Autre'));
    expect(first.cahier.header.title).toBe('Poste 77');
    saver.close();
  });
});
