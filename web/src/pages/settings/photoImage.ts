// The browser's part of the profile photo: reading a chosen file, decoding a
// picture and encoding the avatar and the kept source as JPEG on white.

import { isJpegDataUrl } from '../../platform/profilePhoto';
import { AVATAR_QUALITY, AVATAR_SIZE, SOURCE_QUALITY, sourceScale, type Square } from './photoCrop';

/** Why a photo could not be taken: the step that failed. */
export class PhotoError extends Error {
  constructor(readonly step: 'read' | 'decode' | 'empty' | 'encode') {
    super(step);
  }
}

export function readFileAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === 'string' ? resolve(reader.result) : reject(new PhotoError('read')));
    reader.onerror = () => reject(new PhotoError('read'));
    try {
      reader.readAsDataURL(file);
    } catch {
      reject(new PhotoError('read'));
    }
  });
}

/** The decoded picture of a data URL, with its natural size; a picture without pixels is refused. */
export function decodePicture(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => {
      if (image.naturalWidth === 0 || image.naturalHeight === 0) reject(new PhotoError('empty'));
      else resolve(image);
    };
    image.onerror = () => reject(new PhotoError('decode'));
    image.src = url;
  });
}

// Draws on a white canvas and encodes it; a host that gives anything but a
// JPEG data URL has failed.
function encode(width: number, height: number, quality: number, draw: (context: CanvasRenderingContext2D) => void): string {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new PhotoError('encode');
  context.fillStyle = '#fff';
  context.fillRect(0, 0, width, height);
  draw(context);
  const url = canvas.toDataURL('image/jpeg', quality);
  if (!isJpegDataUrl(url)) throw new PhotoError('encode');
  return url;
}

/** The 384 × 384 avatar cut from `square` of the picture. */
export function encodeAvatar(image: HTMLImageElement, square: Square): string {
  return encode(AVATAR_SIZE, AVATAR_SIZE, AVATAR_QUALITY, (context) => {
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, square.left, square.top, square.side, square.side, 0, 0, AVATAR_SIZE, AVATAR_SIZE);
  });
}

/** The whole picture, its longer side brought down to 1600 pixels at most. */
export function encodeSource(image: HTMLImageElement): string {
  const scale = sourceScale(image.naturalWidth, image.naturalHeight);
  const width = Math.max(1, Math.round(image.naturalWidth * scale));
  const height = Math.max(1, Math.round(image.naturalHeight * scale));
  return encode(width, height, SOURCE_QUALITY, (context) => {
    context.imageSmoothingQuality = 'high';
    context.drawImage(image, 0, 0, width, height);
  });
}
