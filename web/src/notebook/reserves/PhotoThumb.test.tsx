import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../api/transport';
import { PointingTip } from '../fiches/PointingTip';
import type { Reserve } from '../model';
import { PhotoThumb } from './PhotoThumb';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const DATA = 'data:image/png;base64,iVBORw0KGgo=';

beforeEach(() => {
  native.mockReset();
});

describe('the photo thumbnail', () => {
  it.each<[string, () => Promise<unknown>, string | null]>([
    ['the photo held here', async () => DATA, null],
    ['no photo on this workstation', async () => null, 'Photo non synchronisée'],
    ['a failed request', async () => Promise.reject(new Error('refusé')), 'Photo non synchronisée'],
  ])('shows "…" while waiting, then for %s its image or its placeholder', async (_, answer, placeholder) => {
    let release!: () => void;
    const gate = new Promise<void>((resolve) => (release = resolve));
    native.mockImplementation(async () => {
      await gate;
      return answer();
    });
    render(<PhotoThumb id="ph1" name="Boîtier ouvert.jpg" />);
    expect(screen.getByText('…')).toBeInTheDocument();
    expect(native).toHaveBeenCalledWith('cahier_vt_photo', { id: 'ph1' });
    await act(async () => release());
    if (placeholder) expect(await screen.findByText(placeholder)).toBeInTheDocument();
    else expect((await screen.findByRole('img', { name: 'Boîtier ouvert.jpg' })).getAttribute('src')).toBe(DATA);
  });

  it('drops the answer for a photo it no longer shows', async () => {
    const answers = new Map<string, (url: string) => void>();
    native.mockImplementation((_, args) => new Promise((resolve) => answers.set((args as { id: string }).id, resolve as (url: string) => void)));
    const view = render(<PhotoThumb id="old" name="Ancienne" />);
    view.rerender(<PhotoThumb id="new" name="Nouvelle" />);
    await act(async () => answers.get('old')!(DATA));
    expect(screen.queryByRole('img')).toBeNull();
    await act(async () => answers.get('new')!(DATA));
    expect(screen.getByRole('img', { name: 'Nouvelle' })).toBeInTheDocument();
  });
});

describe('the lifted reserve card', () => {
  const lifted = (photos: number): Reserve => ({
    id: 'r1',
    number: 3,
    identification: 'Câble dénudé',
    observations: '',
    blocking: true,
    photos: Array.from({ length: photos }, (_, n) => ({ id: `ph${n}`, name: `Photo ${n + 1}` })),
    lift: { date: '2026-03-12', name: 'H. Roy', function: 'RVT', visa: 'HR', observations: '', signedBy: 'u2', signedName: 'Hugo Roy', signedAt: '' },
  });

  it.each([
    [5, ['Photo 1', 'Photo 2', 'Photo 3']],
    [0, []],
  ])('with %s photos shows the thumbnails of the first three', async (count, names) => {
    native.mockResolvedValue(DATA);
    render(
      <PointingTip reserve={lifted(count)}>
        <button type="button">OK</button>
      </PointingTip>,
    );
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'OK' }).parentElement!);
    expect(screen.getByRole('tooltip')).toHaveTextContent('Réserve R3 levée le 12/03/2026 par Hugo Roy (RVT)');
    const images = names.length ? await screen.findAllByRole('img') : [];
    expect(images.map((image) => image.getAttribute('alt'))).toEqual(names);
    expect(native).toHaveBeenCalledTimes(names.length);
  });
});
