// Small helpers of the geo page: the error of an interrupted analysis, the
// French text of any geo failure and of a proof's reading method, layer presets, the layer list's labels and
// colours, OCR status texts, dates, the export logo and releasing sources.

import { errorText } from '../api/errorText';
import { GEO_KINDS, KIND_LABELS, type GeoKind } from './catalogue';
import type { GeoLogo } from './exports';
import type { GeoObject } from './model';
import { GeoRefusal } from './planChecks';

/** An analysis stopped by a failure after some documents were analysed and saved. */
export class GeoAnalysisInterruptedError extends Error {
  constructor(
    readonly cause: unknown,
    readonly completed: number,
  ) {
    super(`${geoErrorText(cause)} ${completed} document(s) entièrement analysé(s) et enregistré(s) avant l’arrêt ; les autres restent disponibles pour reprise.`);
  }
}

/** The French text of a failure: the components' own refusals as worded, native refusals through `errorText`. */
export function geoErrorText(error: unknown): string {
  if (error instanceof GeoRefusal || error instanceof GeoAnalysisInterruptedError) return error.message;
  return errorText(error);
}

/** Vertical room left between the lowest track or connection and a new track. */
export const NEW_TRACK_SPACING = 160;

/** The height of a new track: 160 below the lowest track or connection, or the default height on an empty plan. */
export function newTrackY(objects: readonly GeoObject[], fallback = 180): number {
  const lines = objects.filter((object) => object.kind === 'track' || object.kind === 'connection');
  if (lines.length === 0) return fallback;
  return Math.max(...lines.flatMap((object) => [object.y, object.y2])) + NEW_TRACK_SPACING;
}

// Layers ------------------------------------------------------------------------------

const BASE: GeoKind[] = ['track', 'zone', 'joint', 'centre', 'connection', 'annotation'];
export const LAYER_PRESETS = {
  all: [...GEO_KINDS],
  cdv: BASE,
  bsp: [...BASE, 'bsp'],
  bspOnly: ['track', 'bsp', 'centre', 'connection', 'annotation'],
  safety: ['track', 'zone', 'joint', 'signal', 'dcv', 'centre', 'connection', 'annotation'],
} as const satisfies Record<string, readonly GeoKind[]>;
export type LayerPreset = keyof typeof LAYER_PRESETS | 'custom';

/** The preset whose kinds are exactly the visible layers, else "custom". */
export function layerPresetOf(layers: readonly string[]): LayerPreset {
  const shown = new Set(layers);
  for (const [name, kinds] of Object.entries(LAYER_PRESETS) as [keyof typeof LAYER_PRESETS, readonly GeoKind[]][])
    if (kinds.length === shown.size && kinds.every((kind) => shown.has(kind))) return name;
  return 'custom';
}

const LAYER_LABELS: Partial<Record<GeoKind, string>> = { zone: 'Joints et PK', signal: 'Installations', connection: 'Aiguilles', annotation: 'Étiquettes et noms de zone' };
export const layerLabel = (kind: GeoKind) => LAYER_LABELS[kind] ?? KIND_LABELS[kind];

export const LAYER_COLOURS: Readonly<Record<GeoKind, string>> = {
  track: '#253d48',
  zone: '#5d6b73',
  joint: '#5d6b73',
  bsp: '#087eaa',
  signal: '#e3170a',
  dcv: '#8e1b3a',
  centre: '#f0a020',
  connection: '#0e7c66',
  annotation: '#9aa3a9',
};

export const GEO_SWATCHES = ['#253d48', '#0e7c66', '#1f9d3a', '#d4a017', '#e08a00', '#c8202f', '#8e1b3a', '#2c6fbb', '#7a7f87'] as const;

// OCR status and dates ---------------------------------------------------------------------

/** What the documentary OCR holds for a version: pages read in batches and whether they carry zones, or only a text. */
export type DocumentOcrReading = { batchPages: number | null; withZones: boolean; hasText: boolean };
export type OcrStatus = { text: string; level: 'zones' | 'text' | 'none' };

export function geoOcrStatus(reading: DocumentOcrReading): OcrStatus {
  if (reading.batchPages !== null)
    return reading.withZones ? { text: `Lu par l’OCR · ${reading.batchPages} page(s) avec zones`, level: 'zones' } : { text: `Lu par l’OCR · ${reading.batchPages} page(s), sans zones`, level: 'text' };
  if (reading.hasText) return { text: 'Texte lu par l’OCR, sans zones', level: 'text' };
  return { text: 'Pas encore lu par l’OCR', level: 'none' };
}

/** "2026-03-07" as "07/03/2026"; any other text unchanged. */
export function geoDateText(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : text;
}

// Logo and sources ------------------------------------------------------------------------------

export const LOGO_SIDE = 600;

/** The size of a picture scaled down to at most 600 pixels on its longer side. */
export function logoSize(width: number, height: number): [number, number] {
  const factor = Math.min(1, LOGO_SIDE / Math.max(width, height));
  return [Math.max(1, Math.round(width * factor)), Math.max(1, Math.round(height * factor))];
}

/** The export logo: the picture decoded, at most 600 pixels on its longer side, drawn on white, as JPEG at 0.92. */
export async function prepareGeoLogo(picture: Blob): Promise<GeoLogo> {
  const bitmap = await createImageBitmap(picture);
  try {
    const [width, height] = logoSize(bitmap.width, bitmap.height);
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    if (!context) throw new GeoRefusal('Logo illisible.');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, width, height);
    context.drawImage(bitmap, 0, 0, width, height);
    const dataUrl = canvas.toDataURL('image/jpeg', 0.92);
    const jpeg = Uint8Array.from(atob(dataUrl.slice(dataUrl.indexOf(',') + 1)), (character) => character.charCodeAt(0));
    return { jpeg, dataUrl, width, height };
  } finally {
    bitmap.close();
  }
}

/** Releases the PDF documents of opened sources together; a failing release is ignored. */
export async function releaseInspections(inspections: readonly { dispose?: () => unknown }[]): Promise<void> {
  await Promise.allSettled(inspections.map(async (inspection) => inspection.dispose?.()));
}

const METHOD_LABELS: Record<string, string> = {
  native: 'texte natif',
  ocr: 'OCR',
  cell: 'cellule du classeur',
  schematic: 'schéma',
  manual: 'saisie manuelle',
  record: 'fiche',
};

/** How a proof's text was read, in the screens' words; an unknown method is shown as stored. */
export const proofMethodLabel = (method: string) => METHOD_LABELS[method] ?? method;
