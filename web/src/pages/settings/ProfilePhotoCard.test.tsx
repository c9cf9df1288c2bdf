import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../../api/authClient';
import { decodePicture, encodeAvatar, encodeSource, PhotoError, readFileAsDataUrl } from './photoImage';
import { ProfilePhotoCard } from './ProfilePhotoCard';

// jsdom neither decodes nor draws pictures: the browser's part answers from here.
vi.mock('./photoImage', async (original) => ({
  ...(await original<typeof import('./photoImage')>()),
  readFileAsDataUrl: vi.fn(),
  decodePicture: vi.fn(),
  encodeAvatar: vi.fn(),
  encodeSource: vi.fn(),
}));
const read = vi.mocked(readFileAsDataUrl);
const decode = vi.mocked(decodePicture);
const avatarOf = vi.mocked(encodeAvatar);
const sourceOf = vi.mocked(encodeSource);

const user: User = { id: 'u1', firstName: 'Claire', lastName: 'Morel', username: 'claire', role: 'technician', libraryRights: null };
const FILE_URL = 'data:image/png;base64,RklMRQ==';
const AVATAR = 'data:image/jpeg;base64,QVZBVEFS';
const SOURCE = 'data:image/jpeg;base64,U09VUkNF';

function picture(width: number, height: number): HTMLImageElement {
  return { naturalWidth: width, naturalHeight: height } as HTMLImageElement;
}

function drawn(props: Partial<Parameters<typeof ProfilePhotoCard>[0]> = {}) {
  const onChange = vi.fn();
  const view = render(<ProfilePhotoCard user={user} photo="" syncStatus="" central onChange={onChange} {...props} />);
  const input = view.container.querySelector<HTMLInputElement>('input[type=file]')!;
  const choose = (file: File) => fireEvent.change(input, { target: { files: [file] } });
  return { ...view, onChange, input, choose };
}

function fileOf(size: number, name: string, type: string): File {
  const file = new File(['x'], name, { type });
  Object.defineProperty(file, 'size', { value: size });
  return file;
}

beforeEach(() => {
  localStorage.clear();
  read.mockReset().mockResolvedValue(FILE_URL);
  decode.mockReset().mockResolvedValue(picture(1000, 600));
  avatarOf.mockReset().mockReturnValue(AVATAR);
  sourceOf.mockReset().mockReturnValue(SOURCE);
});
afterEach(() => vi.restoreAllMocks());

describe('the profile photo section', () => {
  it('shows the initials without a photo, and only "Choisir une photo"', () => {
    drawn();
    expect(screen.getByText('CM')).toBeInTheDocument();
    expect(screen.getByText('Claire Morel')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Recadrer' })).not.toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Retirer' })).not.toBeInTheDocument();
  });

  it('refuses a file of 9,000,000 bytes before reading it, and empties the file field', async () => {
    const { choose, input } = drawn();
    choose(fileOf(9_000_000, 'portrait.jpg', 'image/jpeg'));
    const box = await screen.findByRole('alert');
    expect(within(box).getByText('Photo non enregistrée')).toBeInTheDocument();
    expect(box).toHaveTextContent('Cette photo dépasse 8 Mo (8,6 Mo). Exportez une version plus légère.');
    expect(read).not.toHaveBeenCalled();
    expect(input.value).toBe('');
  });

  it.each([
    ['cannot be read', () => read.mockRejectedValue(new PhotoError('read')), /S’il est dans un stockage en ligne, téléchargez-le sur cet ordinateur/],
    ['cannot be decoded', () => decode.mockRejectedValue(new PhotoError('decode')), /Impossible de décoder cette image\./],
    ['has no pixels', () => decode.mockRejectedValue(new PhotoError('empty')), /^Photo non enregistréeImage illisible\.$/],
    ['fails otherwise', () => decode.mockRejectedValue(new Error('boom')), /Impossible d’enregistrer la photo\./],
  ])('says so when the picture %s', async (_, arrange, text) => {
    arrange();
    const { choose } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('crops a chosen picture into the avatar, keeps its source and marks it pending', async () => {
    const { choose, onChange, input } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    const dialog = await screen.findByRole('dialog', { name: 'Recadrer votre photo' });
    expect(input.value).toBe('');
    expect(within(dialog).getAllByText('Centré', { selector: 'output' })).toHaveLength(2);
    fireEvent.change(within(dialog).getByLabelText('Zoom de la photo'), { target: { value: '2' } });
    expect(within(dialog).getByText('200 %')).toBeInTheDocument();
    fireEvent.change(within(dialog).getByLabelText('Position horizontale'), { target: { value: '-0.5' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Valider le cadrage' }));

    // 1000 × 600 at zoom 2: side 300, left (1000 − 300)(−0.5 + 1)/2.
    expect(avatarOf).toHaveBeenCalledWith(expect.anything(), { side: 300, left: 175, top: 150 });
    expect(onChange).toHaveBeenCalledWith(AVATAR);
    expect(localStorage.getItem('corvantile-photo:u1')).toBe(AVATAR);
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe('pending');
    expect(JSON.parse(localStorage.getItem('corvantile-photo-source:u1')!)).toEqual({
      source: SOURCE,
      settings: { zoom: 2, x: -0.5, y: 0 },
      avatar: AVATAR,
    });
    expect(screen.queryByRole('dialog')).not.toBeInTheDocument();
  });

  it('keeps the dialog open with its message when the avatar cannot be stored', async () => {
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === 'corvantile-photo:u1') throw new DOMException('quota', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    const { choose, onChange } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    const dialog = await screen.findByRole('dialog');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Valider le cadrage' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent('Impossible d’enregistrer ce cadrage. Vérifiez l’espace disponible puis réessayez.');
    expect(onChange).not.toHaveBeenCalled();
    expect(localStorage.getItem('corvantile-photo-source:u1')).toBeNull();
  });

  it('a square picture at zoom 1 stays centred when dragged', async () => {
    decode.mockResolvedValue(picture(500, 500));
    const { choose } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    const dialog = await screen.findByRole('dialog');
    const stage = within(dialog).getByTestId('photo-crop-stage');
    vi.spyOn(stage, 'getBoundingClientRect').mockReturnValue({ width: 340, height: 340 } as DOMRect);
    fireEvent.pointerDown(stage, { pointerId: 1, button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: 220, clientY: 10 });
    expect(within(dialog).getAllByText('Centré', { selector: 'output' })).toHaveLength(2);
  });

  it('dragging a landscape picture moves it sideways only', async () => {
    const { choose } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    const dialog = await screen.findByRole('dialog');
    const stage = within(dialog).getByTestId('photo-crop-stage');
    vi.spyOn(stage, 'getBoundingClientRect').mockReturnValue({ width: 300, height: 300 } as DOMRect);
    fireEvent.pointerDown(stage, { pointerId: 1, button: 0, clientX: 100, clientY: 100 });
    fireEvent.pointerMove(stage, { pointerId: 1, clientX: 150, clientY: 160 });
    expect(within(dialog).getByLabelText('Position horizontale')).toHaveValue('-0.5');
    expect(within(dialog).getByLabelText('Position verticale')).toHaveValue('0');
  });

  it('"Recadrer" reopens on the kept source with its settings', async () => {
    localStorage.setItem('corvantile-photo-source:u1', JSON.stringify({ source: SOURCE, settings: { zoom: 1.5, x: 0.25, y: 0 }, avatar: AVATAR }));
    drawn({ photo: AVATAR });
    fireEvent.click(screen.getByRole('button', { name: 'Recadrer' }));
    const dialog = await screen.findByRole('dialog');
    expect(decode).toHaveBeenCalledWith(SOURCE);
    expect(within(dialog).getByLabelText('Zoom de la photo')).toHaveValue('1.5');
    expect(within(dialog).getByText('25 %')).toBeInTheDocument();
    expect(within(dialog).queryByText(/ne contient plus les bords/)).not.toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Valider le cadrage' }));
    // The kept source is kept as it is, not encoded again.
    expect(sourceOf).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem('corvantile-photo-source:u1')!).source).toBe(SOURCE);
  });

  it.each([
    ['of another avatar', { source: SOURCE, settings: { zoom: 1.5, x: 0, y: 0 }, avatar: 'data:image/jpeg;base64,T0xE' }],
    ['that is no JPEG', { source: 'data:image/png;base64,AAAA', settings: { zoom: 1, x: 0, y: 0 }, avatar: AVATAR }],
  ])('"Recadrer" with a kept source %s reopens on the avatar and says its edges are lost', async (_, entry) => {
    localStorage.setItem('corvantile-photo-source:u1', JSON.stringify(entry));
    drawn({ photo: AVATAR });
    fireEvent.click(screen.getByRole('button', { name: 'Recadrer' }));
    const dialog = await screen.findByRole('dialog');
    expect(decode).toHaveBeenCalledWith(AVATAR);
    expect(within(dialog).getByText(/^Cette ancienne photo ne contient plus les bords d’origine\./)).toBeInTheDocument();
    expect(within(dialog).getByLabelText('Zoom de la photo')).toHaveValue('1');
  });

  it('"Recadrer" on a picture that cannot be decoded says to choose the original again', async () => {
    decode.mockRejectedValue(new PhotoError('decode'));
    drawn({ photo: AVATAR });
    fireEvent.click(screen.getByRole('button', { name: 'Recadrer' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible de relire la photo. Choisissez à nouveau le fichier original.');
  });

  it('"Retirer" removes the photo and its source and marks the removal pending', () => {
    localStorage.setItem('corvantile-photo:u1', AVATAR);
    localStorage.setItem('corvantile-photo-source:u1', '{}');
    localStorage.setItem('corvantile-photo-sync:u1', 'abc');
    const { onChange } = drawn({ photo: AVATAR, syncStatus: 'Photo synchronisée avec votre compte.' });
    expect(screen.getByRole('status')).toHaveTextContent('Photo synchronisée avec votre compte.');
    fireEvent.click(screen.getByRole('button', { name: 'Retirer' }));
    expect(onChange).toHaveBeenCalledWith('');
    expect(localStorage.getItem('corvantile-photo:u1')).toBeNull();
    expect(localStorage.getItem('corvantile-photo-source:u1')).toBeNull();
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe('pending');
  });

  it('shows "Lecture…" while the file is read', async () => {
    let finish!: (url: string) => void;
    read.mockReturnValue(new Promise((resolve) => (finish = resolve)));
    const { choose } = drawn();
    choose(fileOf(1000, 'face.png', 'image/png'));
    expect(await screen.findByRole('button', { name: 'Lecture…' })).toBeDisabled();
    finish(FILE_URL);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Choisir une photo' })).toBeEnabled());
  });
});
