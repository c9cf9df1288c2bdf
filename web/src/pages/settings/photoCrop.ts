// The rules of the profile photo: which files are taken, and the square that
// the crop settings cut from a picture of W × H pixels.
//   zoom 1..4, x and y −1..1; (1, 0, 0) is the full centred square.
//   side = min(W, H) / zoom; left = (W − side)(x + 1)/2; top = (H − side)(y + 1)/2.

import type { CropSettings } from '../../platform/profilePhoto';

export const DEFAULT_CROP: CropSettings = { zoom: 1, x: 0, y: 0 };
export const ZOOM_MIN = 1;
export const ZOOM_MAX = 4;
export const AVATAR_SIZE = 384;
export const AVATAR_QUALITY = 0.9;
export const SOURCE_MAX_SIDE = 1600;
export const SOURCE_QUALITY = 0.88;
export const PHOTO_MAX_BYTES = 8_388_608;

export const PHOTO_ACCEPT = 'image/jpeg,image/png,image/webp,.jpg,.jpeg,.png,.webp,.heic,.heif';

const TAKEN_TYPES = new Set(['image/jpeg', 'image/png', 'image/webp']);
const HEIF_TYPES = new Set(['image/heic', 'image/heif']);

const mebibytes = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

export const PHOTO_UNREADABLE = 'Impossible de lire ce fichier. S’il est dans un stockage en ligne, téléchargez-le sur cet ordinateur puis réessayez.';
export const PHOTO_UNDECODABLE =
  'Impossible de décoder cette image. Ouvrez-la dans votre visionneuse ou votre logiciel de photos, exportez-la en JPEG, puis réessayez.';
export const PHOTO_EMPTY = 'Image illisible.';
export const PHOTO_FAILED = 'Impossible d’enregistrer la photo.';
export const CROP_FAILED = 'Impossible d’enregistrer ce cadrage. Vérifiez l’espace disponible puis réessayez.';
export const SOURCE_LOST =
  'Cette ancienne photo ne contient plus les bords d’origine. Choisissez à nouveau le fichier original pour retrouver toute la marge de recadrage.';
export const SOURCE_UNREADABLE = 'Impossible de relire la photo. Choisissez à nouveau le fichier original.';
export const REMOVE_FAILED = 'Impossible de supprimer la photo.';

/** Why a chosen file is refused before it is read, or null when it may be read. */
export function fileRefusal(file: { size: number; name: string; type: string }): string | null {
  if (file.size > PHOTO_MAX_BYTES) {
    return `Cette photo dépasse 8 Mo (${mebibytes.format(file.size / 1_048_576)} Mo). Exportez une version plus légère.`;
  }
  const name = file.name.toLowerCase();
  if (name.endsWith('.heic') || name.endsWith('.heif') || HEIF_TYPES.has(file.type)) {
    return 'Cette photo est au format HEIC/HEIF. Dans votre logiciel de photos, choisissez Fichier → Exporter, puis JPEG.';
  }
  const namedAsTaken = /\.(jpe?g|png|webp)$/.test(name);
  if (!TAKEN_TYPES.has(file.type) && !(file.type === '' && namedAsTaken)) {
    return 'Ce format n’est pas pris en charge. Choisissez un fichier JPG, PNG ou WebP.';
  }
  return null;
}

export type Square = { left: number; top: number; side: number };

export function cropSquare(width: number, height: number, settings: CropSettings): Square {
  const side = Math.min(width, height) / settings.zoom;
  return {
    side,
    left: ((width - side) * (settings.x + 1)) / 2,
    top: ((height - side) * (settings.y + 1)) / 2,
  };
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/**
 * The settings after dragging the picture by (dx, dy) screen pixels from
 * `start`, on a stage `stageWidth` pixels wide that shows the square. A
 * direction without margin stays centred.
 */
export function draggedCrop(start: CropSettings, width: number, height: number, stageWidth: number, dx: number, dy: number): CropSettings {
  const { side } = cropSquare(width, height, start);
  const ratio = stageWidth / side;
  const along = (position: number, length: number, delta: number) => {
    const margin = length - side;
    if (!(margin > 0) || !(ratio > 0)) return 0;
    return clamp(position - (2 * delta) / (margin * ratio), -1, 1);
  };
  return { zoom: start.zoom, x: along(start.x, width, dx), y: along(start.y, height, dy) };
}

/** Stored settings, when each is a finite number within its bounds. */
export function validCrop(value: unknown): CropSettings | null {
  if (!value || typeof value !== 'object') return null;
  const { zoom, x, y } = value as Record<string, unknown>;
  const within = (number: unknown, low: number, high: number): number is number =>
    typeof number === 'number' && Number.isFinite(number) && number >= low && number <= high;
  if (!within(zoom, ZOOM_MIN, ZOOM_MAX) || !within(x, -1, 1) || !within(y, -1, 1)) return null;
  return { zoom, x, y };
}

/** How much the kept source is scaled: never up, and its longer side at most 1600 pixels. */
export function sourceScale(width: number, height: number): number {
  return Math.min(1, SOURCE_MAX_SIDE / Math.max(width, height));
}

/** A slider's value text: the zoom as a rounded percent; a position as "Centré" at 0. */
export function zoomText(zoom: number): string {
  return `${Math.round(zoom * 100)} %`;
}

export function positionText(position: number): string {
  const percent = Math.round(position * 100);
  return percent === 0 ? 'Centré' : `${percent} %`;
}
