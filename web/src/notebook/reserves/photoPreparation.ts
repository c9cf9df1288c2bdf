// Turning a chosen image into a JPEG small enough for a reserve photo: the
// file is bounded before decoding, decoded with its recorded orientation,
// then encoded at falling qualities and sizes until it fits.

import { errorText } from '../../api/errorText';

export const ACCEPTED_PHOTOS = 'image/jpeg,image/png,image/heic,image/heif,image/webp,.jpg,.jpeg,.png,.heic,.heif,.webp';
export const PHOTO_TARGET = 260 * 1024;
export const PHOTO_LIMIT = 580 * 1024;
export const MAX_PHOTOS = 3;
/** A chosen file above this is refused before any decoding. */
export const MAX_CHOSEN_BYTES = 40 * 1024 * 1024;

/** A refusal worded for the user, shown as it stands. */
export class PhotoError extends Error {}

/** A photo failure in the user's words: our own refusals as they stand, the others through `errorText`. */
export const shownError = (failure: unknown) => (failure instanceof PhotoError ? failure.message : errorText(failure));

const QUALITIES = [0.85, 0.8, 0.76];
const LAST_QUALITY = 0.72;
const ATTEMPTS = 7;

const unreadable = (name: string) => `« ${name} » n’est pas une image lisible (JPG, PNG ou HEIC attendus).`;

function heicLike(file: File): boolean {
  return /\.(heic|heif)$/i.test(file.name) || /heic|heif/i.test(file.type);
}

async function decode(file: File): Promise<ImageBitmap> {
  if (file.size > MAX_CHOSEN_BYTES) throw new PhotoError(unreadable(file.name));
  try {
    return await createImageBitmap(file, { imageOrientation: 'from-image' });
  } catch {
    if (heicLike(file)) {
      throw new PhotoError(
        `« ${file.name} » (HEIC) ne peut pas être lu sur ce poste. Sur iPhone : Réglages › Appareil photo › Formats › « Le plus compatible », ou partagez la photo en JPG.`,
      );
    }
    throw new PhotoError(unreadable(file.name));
  }
}

export function encodeJpeg(canvas: HTMLCanvasElement, quality: number): Promise<Blob | null> {
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', quality));
}

/** The JPEG bytes of a chosen image: at most 7 encodings, the smallest kept, refused above 593 920 bytes. */
export async function compressPhoto(file: File): Promise<Uint8Array> {
  const bitmap = await decode(file);
  try {
    let limit = 2048;
    let best: Blob | null = null;
    for (let attempt = 0; attempt < ATTEMPTS; attempt += 1) {
      const scale = Math.min(1, limit / Math.max(bitmap.width, bitmap.height));
      const canvas = document.createElement('canvas');
      canvas.width = Math.max(1, Math.round(bitmap.width * scale));
      canvas.height = Math.max(1, Math.round(bitmap.height * scale));
      const context = canvas.getContext('2d');
      if (!context) break;
      context.imageSmoothingEnabled = true;
      context.imageSmoothingQuality = 'high';
      context.drawImage(bitmap, 0, 0, canvas.width, canvas.height);
      const result = await encodeJpeg(canvas, QUALITIES[attempt] ?? LAST_QUALITY);
      if (result && (!best || result.size < best.size)) best = result;
      if (result && result.size <= PHOTO_TARGET) break;
      if (attempt >= 3) limit = Math.round(limit * 0.8);
    }
    if (!best || best.size > PHOTO_LIMIT) throw new PhotoError(`« ${file.name} » reste trop lourde après compression.`);
    return new Uint8Array(await best.arrayBuffer());
  } finally {
    bitmap.close();
  }
}

/** The stored name of a chosen file: its last extension replaced by ".jpg". */
export function photoName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  return `${dot > 0 ? fileName.slice(0, dot) : fileName}.jpg`;
}

/** The name of an annotated copy; annotating the copy again gives the same name. */
export function annotatedName(name: string): string {
  const dot = name.lastIndexOf('.');
  const base = (dot > 0 ? name.slice(0, dot) : name).replace(/ \(annoté\)$/, '');
  return `${base} (annoté).jpg`;
}
