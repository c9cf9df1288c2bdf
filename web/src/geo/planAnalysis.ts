// Pieces of the analysis run of plan pages: the cache keys of tiles and crops,
// the on-device words of a page whose text is drawn, and the marking of the
// objects proven by words reused from the documentary OCR.

import { geoClient } from '../api/geo';
import { OCR_INPUT_PIPELINE } from './catalogue';
import type { GeoObject } from './model';
import type { Box, GeoSourceDescriptor } from './reconstruction';

/** The cache key of one tile: its pipeline names whether only strokes were recognised (documentary words on the page). */
export function tileCacheKey(source: GeoSourceDescriptor, page: number, imagePath: string | undefined, tile: Box, scale: number, documentaryWords: boolean): string {
  return JSON.stringify([documentaryWords ? 'geo-5-geometrie' : 'geo-5', source.hash, page, imagePath ?? '', tile, scale]);
}

/** The cache key of one crop; digits-only crops carry their forced scale. */
export function cropCacheKey(source: GeoSourceDescriptor, page: number, crop: Box, mode: '7' | '8' | '11', digitsOnly: boolean, forcedScale?: number): string {
  return JSON.stringify(digitsOnly ? ['geo-crop-4', source.hash, page, crop, mode, true, forcedScale ?? null] : ['geo-crop-3', source.hash, page, crop, mode, false]);
}

export type DrawnWord = { text: string; box: Box };

/** The words of a PDF page read by the workstation's own recognition, or null on any failure. */
export async function readDrawnWords(projectId: string, source: GeoSourceDescriptor, page: number, progress?: (text: string, done: number, total: number) => void): Promise<DrawnWord[] | null> {
  progress?.(`${source.name} · page ${page} · lecture du texte par l’OCR du poste`, 0, 1);
  try {
    const reply = await geoClient.localOcr(projectId, source.id, source.hash, page);
    if (!Array.isArray(reply?.words)) return null;
    return reply.words.flatMap((word) => {
      const { text, box } = (word ?? {}) as { text?: unknown; box?: unknown };
      const finite = Array.isArray(box) && box.length === 4 && box.every((value) => typeof value === 'number' && Number.isFinite(value));
      return typeof text === 'string' && finite ? [{ text, box: [Math.min(box[0], box[2]), Math.min(box[1], box[3]), Math.max(box[0], box[2]), Math.max(box[1], box[3])] as Box }] : [];
    });
  } catch {
    return null;
  }
}

export type SourceDocument = { title?: string; indice?: string | null };

/** Objects proven by a word of the documentary OCR stay pending and say where the word was taken from. */
export function markReusedDocumentaryText(objects: readonly GeoObject[], document: SourceDocument | undefined): GeoObject[] {
  return objects.map((object) => {
    const proof = object.evidence.find((entry) => entry.pipeline === OCR_INPUT_PIPELINE);
    if (!proof) return object;
    const box = (proof.box ?? []).map((value) => Math.round(value)).join(', ');
    const edition = document?.indice ? ` indice ${document.indice}` : '';
    const warning = `À vérifier : « ${proof.raw ?? ''} » repris de l’OCR des Données d’entrée (${document?.title ?? ''}${edition}, page ${proof.page ?? ''}, zone ${box}).`;
    return { ...object, decision: 'pending', warnings: [...object.warnings, warning] };
  });
}
