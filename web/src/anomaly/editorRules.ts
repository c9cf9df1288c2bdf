// The editor's rules that do not draw: the reserve photos brought into a
// sheet, the MOE return as it is saved, and the poste suggestions.

import type { AnomalySheet, FaClosure, FaDecision, FaSignature } from '../api/anomaly';
import type { ProjectRecord } from '../api/projects';
import { readCentres } from '../lib/centres';
import { frenchCollator, isClosedReprise } from './rules';

/** The most photos a sheet holds. */
export const MAX_PHOTOS = 12;

/**
 * The sheet's photos followed by the reserve's photos that come after the
 * last one the sheet keeps: a photo removed before it does not come back.
 */
export function topUpPhotos(sheetPhotos: readonly string[], reservePhotos: readonly string[]): string[] {
  const last = reservePhotos.reduce((found, id, k) => (sheetPhotos.includes(id) ? k : found), -1);
  const added = reservePhotos.slice(last + 1).filter((id) => !sheetPhotos.includes(id));
  return [...sheetPhotos, ...added].slice(0, Math.max(MAX_PHOTOS, sheetPhotos.length));
}

export const emptyDecision = (): FaDecision => ({ studyRequired: null, studyDate: '', studyBy: '', observations: '', decision: '' });
export const emptyAcknowledgement = (): FaSignature => ({ name: '', function: '', date: '' });
export const emptyClosure = (signer: FaSignature): FaClosure => ({ observation: '', signature: { ...signer, date: '' } });

export type ReturnDraft = { acknowledged: FaSignature; decision: FaDecision };

/** The working sheet with the MOE return as it is saved. */
export function withReturn(sheet: AnomalySheet, { acknowledged, decision }: ReturnDraft): AnomalySheet {
  const ack = acknowledged.name.trim() && acknowledged.date ? acknowledged : null;
  const decided =
    decision.studyRequired !== null || [decision.studyDate, decision.studyBy, decision.observations, decision.decision].some((text) => text.trim());
  const keepsClosure = sheet.status === 'cloturee' || isClosedReprise(sheet);
  let status = sheet.status;
  if (status === 'envoyee' && ack) status = 'ar_moe';
  else if (status === 'ar_moe' && !ack) status = 'envoyee';
  return { ...sheet, acknowledged: ack, decision: decided ? decision : null, closure: keepsClosure ? sheet.closure : null, status };
}

export type Poste = { name: string; centres: string[] };

/** The project's installations with a name, sorted the French way, each with its centres' names. */
export function posteSuggestions(records: readonly ProjectRecord[]): Poste[] {
  return records
    .filter((record) => record.kind === 'installation' && String(record.fields.name ?? '').trim())
    .map((record) => ({
      name: String(record.fields.name).trim(),
      centres: readCentres(record.fields.centres)
        .map((centre) => centre.name.trim())
        .filter(Boolean),
    }))
    .sort((a, b) => frenchCollator.compare(a.name, b.name));
}
