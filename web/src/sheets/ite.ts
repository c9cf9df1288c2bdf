// ITE track-circuit sheets: the native ITE renderer draws and frames them;
// this module turns a maintenance sheet document into its arguments.

import { iteDocumentsClient, type IteLogo, type IteValues } from '../api/ite';
import type { LoadedImage } from './model';
import type { MaintenanceSheet } from '../api/sheetDocument';

export interface PageBox {
  page: number;
  x: number;
  y: number;
  w: number;
  h: number;
}

const trim = (text: string | undefined | null) => (text ?? '').trim();

/** The sheet's non-blank identification values as the ITE inputs name them. */
export function iteIdentification(sheet: MaintenanceSheet): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(sheet.identification ?? {})) if (trim(value)) out[key] = trim(value);
  if (!out.emission && out.centre) out.emission = out.centre;
  delete out.region;
  delete out.centre;
  out.line = trim(sheet.ligne);
  out.post = trim(sheet.poste);
  out.zone = trim(sheet.repere);
  out.track = trim(sheet.voie);
  return out;
}

/** The sheet's readings in date order: their values (a ticked check box as "X") and their fixed fields as inputs. */
export function iteReleves(sheet: MaintenanceSheet): Record<string, string>[] {
  return sortedReadings(sheet).map((reading) => {
    const out: Record<string, string> = {};
    for (const [key, raw] of Object.entries(reading.values ?? {})) {
      const value = trim(raw);
      if (!value) continue;
      if (key.startsWith('check')) {
        if (value === '1') out[key] = 'X';
      } else {
        out[key] = value;
      }
    }
    if (reading.nature === 'Maintenance') out.maintenanceType ||= 'MP';
    else delete out.maintenanceType;
    if (reading.nature === 'Contrôle') out.controlType = 'K';
    if (reading.nature === 'Visite de sécurité') out.safetyVisitType = 'VS';
    out.entryDate = trim(reading.date);
    out.visaAgent = trim(reading.agent);
    out.notes = trim(reading.observations);
    return out;
  });
}

function sortedReadings(sheet: MaintenanceSheet) {
  const date = (text: string | undefined) => text ?? '';
  return [...(sheet.releves ?? [])].sort((a, b) => (date(a.date) < date(b.date) ? -1 : date(a.date) > date(b.date) ? 1 : 0));
}

/** The zone's values: the identification, then the readings, the first one the sheet's own column. */
export function iteValues(sheet: MaintenanceSheet): IteValues {
  return { identification: iteIdentification(sheet), releves: iteReleves(sheet) };
}

function base64Bytes(text: string): number[] {
  const binary = atob(text);
  return Array.from(binary, (ch) => ch.charCodeAt(0));
}

/** The longest side, in pixels, of a logo sent to the native renderer (which bounds a logo to 4 MiB). */
export const ITE_LOGO_MAX_SIDE = 600;
const JPEG_URL = 'data:image/jpeg;base64,';

function loadImage(url: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const picture = new Image();
    picture.onload = () => resolve(picture);
    picture.onerror = () => reject(new Error('Logo illisible'));
    picture.src = url;
  });
}

/** The logo drawn on white, its longer side brought down to 600 pixels (never enlarged), as JPEG bytes. */
export async function iteLogo(logo: LoadedImage): Promise<IteLogo> {
  const image = await loadImage(logo.data);
  const scale = Math.min(1, ITE_LOGO_MAX_SIDE / Math.max(logo.width, logo.height));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(logo.width * scale));
  canvas.height = Math.max(1, Math.round(logo.height * scale));
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Logo illisible');
  context.fillStyle = '#FFFFFF';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(image, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL('image/jpeg', 0.92);
  if (!url.startsWith(JPEG_URL)) throw new Error('Logo illisible');
  return { jpeg: base64Bytes(url.slice(JPEG_URL.length)), width: canvas.width, height: canvas.height };
}

/** An ITE sheet rendered as a PDF document or a workbook; a logo that cannot be prepared is left out. */
export async function iteRender(sheet: MaintenanceSheet, kind: 'pdf' | 'xlsx', logo: LoadedImage | null): Promise<Uint8Array> {
  const prepared = logo ? await iteLogo(logo).catch(() => null) : null;
  return iteDocumentsClient.maintenanceRender(iteValues(sheet), kind, prepared);
}

// The names a reading's own fields take among the ITE inputs.
const READING_INPUTS: Readonly<Record<string, string>> = { date: 'entryDate', agent: 'visaAgent', observations: 'notes' };

/** The native focus target of a field path: the printed headings and identification as they are, a reading by its column; null for anything else. */
export function iteFocusTarget(sheet: MaintenanceSheet, path: string): string | null {
  const [kind, ...rest] = path.split(':');
  if (kind === 'h' && rest.length === 1 && ['voie', 'ligne', 'poste', 'repere'].includes(rest[0])) return path;
  if (kind === 'id' && rest.length === 1 && rest[0]) return path;
  if ((kind !== 'r' && kind !== 'rf') || rest.length !== 2 || !rest[0] || !rest[1]) return null;
  const column = sortedReadings(sheet).findIndex((reading) => reading.id === rest[0]);
  if (column < 0) return null;
  const field = kind === 'rf' ? (READING_INPUTS[rest[1]] ?? rest[1]) : rest[1];
  return `rk:${column}:${field}`;
}

/** The page boxes of a field of an ITE sheet; other paths give none. */
export async function iteFocus(sheet: MaintenanceSheet, path: string): Promise<PageBox[]> {
  const target = iteFocusTarget(sheet, path);
  if (target === null) return [];
  const boxes = await iteDocumentsClient.maintenanceFocus(iteValues(sheet), target);
  return boxes.map(([page, x, y, w, h]) => ({ page, x, y, w, h }));
}

/** PDF documents joined into one, in order; a single document comes back unchanged. */
export async function mergePdfs(parts: Uint8Array[]): Promise<Uint8Array> {
  if (parts.length === 1) return parts[0];
  return iteDocumentsClient.mergePdfs(parts);
}

const TERMINATIONS: Readonly<Record<string, readonly string[]>> = {
  '25KV Birail': ['CIT 180AT', 'CIT 430AT'],
  '1,5KV Birail': ['CIT 1000CT3', 'CIT 1400CT1'],
  '25KV Monorail': ['TV-TH1', 'TV-THD2'],
  '1,5KV Monorail': ['TV-TH1'],
};

/** The termination equipment that the electrification and technology admit; a stored choice outside them stays offered. */
export function iteTerminations(identification: Record<string, string | undefined>, fallback: readonly string[] = []): string[] {
  const admitted = TERMINATIONS[`${identification.electrification ?? ''} ${identification.technology ?? ''}`];
  if (!admitted) return [...fallback];
  const stored = trim(identification.termination);
  return stored && !admitted.includes(stored) ? [...admitted, stored] : [...admitted];
}

const OPTIONAL_IDENTIFICATION = new Set([
  'antennas', 'u0Plus', 'u0Minus', 'emission', 'reception', 'receiverSeries', 'receiverSerial', 'emitterSeries', 'emitterSerial',
  'betSerial', 'betChassis', 'betPlate', 'rutaSerial', 'rutaChassis', 'rutaPlate', 'rvType', 'rvSerial', 'rutaMinus', 'rutaPlus',
  'betMinus', 'betPlus', 'emitterL1', 'emitterL2', 'emitterL3', 'receiverL1', 'receiverL2', 'receiverL3', 'receptionStabilisation',
]);

/** Whether an identification field of an ITE sheet may stay empty. */
export function iteOptional(key: string, identification: Record<string, string | undefined>): boolean {
  const filled = (name: string) => trim(identification[name]) !== '';
  switch (key) {
    case 'monoEmitter':
      return identification.technology !== 'Monorail';
    case 'length':
      return filled('kmStart') && filled('kmEnd');
    case 'kmStart':
    case 'kmEnd':
      return filled('length');
    default:
      return OPTIONAL_IDENTIFICATION.has(key);
  }
}
