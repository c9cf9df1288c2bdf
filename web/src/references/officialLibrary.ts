// The rules the section "Bibliothèque officielle" draws from the official
// library's state as the documentary status answers it. Answers come from our
// own native side; sizes are shown from numbers only.

import type { Publication, RemoteProgress, RemoteStatus } from '../api/officialLibrary';

export const STATUS_POLL_MS = 1_500;

const mebibyteFormat = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

/** Bytes in mebibytes, French number format, at most one decimal; anything but a finite number counts as 0. */
export function mebibytes(bytes: unknown): string {
  const value = typeof bytes === 'number' && Number.isFinite(bytes) ? bytes : 0;
  return `${mebibyteFormat.format(value / 1_048_576)} Mio`;
}

/** The transfer line after the bar: done / total · what remains. */
export function transferText({ done, total }: RemoteProgress): string {
  return `${mebibytes(done)} / ${mebibytes(total)} · reste ${mebibytes(Math.max(0, total - done))}`;
}

const WARNING_WORDS = ['refus', 'erreur', 'http', 'échou'];

/** Whether a progress label reads as a failure (shown in the warning style). */
export const warningLabel = (label: string) => WARNING_WORDS.some((word) => label.toLowerCase().includes(word));

/** The metadata are expired when their end is at or before the last successful status answer. */
export function metadataExpired(status: RemoteStatus, answeredAt: number): boolean {
  if (status.expiresAt === null) return false;
  const end = Date.parse(status.expiresAt);
  return !Number.isNaN(end) && end <= answeredAt;
}

const dateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'short' });

export function frenchDateTime(stamp: string): string {
  const time = new Date(stamp);
  return Number.isNaN(time.getTime()) ? stamp : dateTime.format(time);
}

const OTHER_REVISION = 'Validation d’une autre révision';
const REVIEW_REFUSALS = ['Validation métier de l’édition requise', 'Revue métier requise', OTHER_REVISION];

/** The cause of a publication refused for want of a business review, or null for any other text. */
export function reviewRefusalCause(error: string): string | null {
  if (!error.startsWith('Publication refusée :') || !REVIEW_REFUSALS.some((refusal) => error.includes(refusal))) return null;
  return error.includes(OTHER_REVISION) ? 'L’approbation concerne une ancienne révision.' : 'Revue métier requise : le PDF doit être approuvé avant publication.';
}

export const hasChanges = (publication: Publication) =>
  publication.added.length > 0 ||
  publication.editions.length > 0 ||
  publication.metadata.length > 0 ||
  publication.withdrawals.length > 0 ||
  publication.ns1Changed;

/** The page of the administration site that lists the documents to validate. */
export const REVIEW_ADMIN_ADDRESS = `${__DOCUMENTARY_ADMIN_ORIGIN__}/admin/#knowledge`;
