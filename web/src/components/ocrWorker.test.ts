import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ocrWorker } from './ocrWorker';

type FakeEngine = { terminate: ReturnType<typeof vi.fn>; name: string };

const started: FakeEngine[] = [];
let failNextStart = false;

vi.mock('tesseract.js', () => ({
  OEM: { LSTM_ONLY: 1 },
  createWorker: vi.fn(async () => {
    if (failNextStart) {
      failNextStart = false;
      throw new Error('worker script missing');
    }
    const engine = { terminate: vi.fn(async () => undefined), name: `engine ${started.length + 1}` };
    started.push(engine);
    return engine;
  }),
}));

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('ocrWorker', () => {
  beforeEach(() => {
    started.length = 0;
    failNextStart = false;
  });

  it('ends its engine only once the job under way has settled', async () => {
    const ocr = ocrWorker();
    const image = deferred<string>();
    const job = ocr.run(() => image.promise);
    await settle();
    ocr.terminate();
    await settle();
    expect(started[0].terminate).not.toHaveBeenCalled();
    image.resolve('texte lu');
    await expect(job).resolves.toBe('texte lu');
    await settle();
    expect(started[0].terminate).toHaveBeenCalledTimes(1);
  });

  it('ends its engine after a failed job too, and starts another for the next job', async () => {
    const ocr = ocrWorker();
    await expect(ocr.run(async () => Promise.reject(new Error('image illisible')))).rejects.toThrow('image illisible');
    ocr.terminate();
    await settle();
    expect(started[0].terminate).toHaveBeenCalledTimes(1);
    await expect(ocr.run(async (engine) => (engine as unknown as FakeEngine).name)).resolves.toBe('engine 2');
  });

  it('starts again after a start that failed', async () => {
    const ocr = ocrWorker();
    failNextStart = true;
    await expect(ocr.run(async () => 'jamais')).rejects.toThrow('worker script missing');
    await expect(ocr.run(async (engine) => (engine as unknown as FakeEngine).name)).resolves.toBe('engine 1');
  });

  it('shares one engine between the jobs of one start', async () => {
    const ocr = ocrWorker();
    const names = await Promise.all([1, 2, 3].map(() => ocr.run(async (engine) => (engine as unknown as FakeEngine).name)));
    expect(names).toEqual(['engine 1', 'engine 1', 'engine 1']);
    ocr.terminate();
    ocr.terminate();
    await settle();
    expect(started[0].terminate).toHaveBeenCalledTimes(1);
  });
});
