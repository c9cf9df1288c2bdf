// ITE track-circuit sheets: the native ITE renderer draws and frames them;
// this module turns a maintenance sheet document into its arguments.

import { maintenanceIteFocus, maintenanceIteRender, maintenanceMergePdfs, type IteLogo, type IteValues } from '../api/ite';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from './sheetDocument';

export interface PageBox {
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

/** The zone's values: the identification, and each reading's values with its fixed fields. */
export function iteValues(sheet: MaintenanceSheet): IteValues {
  return {
    identification: { ...(sheet.identification ?? {}) },
    releves: (sheet.releves ?? []).map((r) => ({
      ...(r.values ?? {}),
      date: r.date ?? '',
      nature: r.nature ?? '',
      agent: r.agent ?? '',
      observations: r.observations ?? '',
    })),
  };
}

function base64Bytes(text: string): number[] {
  const binary = atob(text);
  return Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** The logo as JPEG bytes: taken as it is when it already is one, else drawn on white and encoded; null when that cannot be done. */
export async function iteLogo(logo: LoadedImage | null): Promise<IteLogo | null> {
  if (!logo) return null;
  const jpeg = /^data:image\/jpe?g;base64,/i.exec(logo.data);
  if (jpeg) return { jpeg: base64Bytes(logo.data.slice(jpeg[0].length)), width: logo.width, height: logo.height };
  const canvas = typeof document === 'undefined' ? null : document.createElement('canvas');
  const context = canvas?.getContext('2d');
  if (!canvas || !context) return null;
  const image = await new Promise<HTMLImageElement | null>((resolve) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => resolve(null);
    picture.src = logo.data;
  });
  if (!image) return null;
  canvas.width = logo.width;
  canvas.height = logo.height;
  context.fillStyle = '#FFFFFF';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL('image/jpeg', 0.92);
  if (!url.startsWith('data:image/jpeg;base64,')) return null;
  return { jpeg: base64Bytes(url.slice('data:image/jpeg;base64,'.length)), width: logo.width, height: logo.height };
}

/** An ITE sheet rendered as a PDF document or a workbook. */
export async function iteRender(sheet: MaintenanceSheet, kind: 'pdf' | 'xlsx', logo: LoadedImage | null): Promise<Uint8Array> {
  return maintenanceIteRender(iteValues(sheet), kind, await iteLogo(logo));
}

/** The native focus target of a field path: heading, identification and reading fields only. */
export function iteFocusTarget(sheet: MaintenanceSheet, path: string): string | null {
  const [kind, ...rest] = path.split(':');
  const column = (id: string) => (sheet.releves ?? []).findIndex((r) => r.id === id);
  if (kind === 'h' && rest.length === 1 && ['voie', 'ligne', 'poste', 'repere'].includes(rest[0])) return path;
  if (kind === 'id' && rest.length === 1 && rest[0]) return path;
  if (kind === 'r' && rest.length === 2 && column(rest[0]) >= 0) return `rk:${column(rest[0])}:${rest[1]}`;
  if (kind === 'rf' && rest.length === 2 && rest[1] === 'nature' && column(rest[0]) >= 0) return `rk:${column(rest[0])}:nature`;
  return null;
}

/** The page boxes of a field of an ITE sheet; other paths give none. */
export async function iteFocus(sheet: MaintenanceSheet, path: string): Promise<PageBox[]> {
  const target = iteFocusTarget(sheet, path);
  if (target === null) return [];
  const boxes = await maintenanceIteFocus(iteValues(sheet), target);
  return boxes.map(([page, x, y, w, h]) => ({ page, x, y, w, h }));
}

/** PDF documents joined into one, in order; a single document comes back unchanged. */
export async function mergePdfs(parts: Uint8Array[]): Promise<Uint8Array> {
  if (parts.length === 1) return parts[0];
  return maintenanceMergePdfs(parts);
}
