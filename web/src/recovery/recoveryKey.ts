// The profile's recovery key as the recovery dialog sees it: the limits of
// the phrase that protects its file, and the indicative strength of a phrase.

export type RecoveryKeyMode = 'export' | 'restore';

export const MIN_PHRASE_CHARACTERS = 16;
export const MAX_PHRASE_BYTES = 1024;

const codePoints = (text: string) => Array.from(text);
export const phraseCharacters = (phrase: string) => codePoints(phrase).length;
export const phraseBytes = (phrase: string) => new TextEncoder().encode(phrase).length;

/** Whether the phrase is within the limits, and in export mode confirmed. */
export function phraseAcceptable(mode: RecoveryKeyMode, phrase: string, confirmation: string): boolean {
  if (phraseCharacters(phrase) < MIN_PHRASE_CHARACTERS || phraseBytes(phrase) > MAX_PHRASE_BYTES) return false;
  return mode === 'restore' || (confirmation !== '' && confirmation === phrase);
}

/** Whether the export shows that the phrase, long enough, is too long in bytes. */
export const phraseOverLimit = (phrase: string) =>
  phraseCharacters(phrase) >= MIN_PHRASE_CHARACTERS && phraseBytes(phrase) > MAX_PHRASE_BYTES;

const WEAK_BEGINNINGS = ['123456789', '1234567890', '0123456789', 'azerty', 'qwerty', 'password', 'motdepasse', 'abcdef'];

function repeatsOneChunk(points: string[]): boolean {
  for (let size = 1; size <= 8 && size * 2 <= points.length; size += 1) {
    if (points.length % size !== 0) continue;
    if (points.every((point, index) => point === points[index % size])) return true;
  }
  return false;
}

function weak(phrase: string): boolean {
  const points = codePoints(phrase);
  if (points.length > 0 && points.every((point) => point === points[0])) return true;
  const lower = phrase.toLowerCase();
  if (WEAK_BEGINNINGS.some((start) => lower.startsWith(start) && !/[A-Za-z]/.test(phrase.slice(start.length)))) return true;
  const words = lower.trim().split(/\s+/).filter(Boolean);
  if (words.length > 1 && words.every((word) => word === words[0])) return true;
  return repeatsOneChunk(points);
}

export type Strength = { score: 0 | 1 | 2 | 3 | 4; label: string; characters: number };

const LABELS = ['À renseigner', 'Faible', 'À renforcer', 'Bonne', 'Robuste'] as const;

/** The indicative strength of a phrase: it informs, it never blocks. */
export function phraseStrength(phrase: string): Strength {
  const n = phraseCharacters(phrase);
  const distinct = new Set(codePoints(phrase.toLowerCase())).size;
  let score: Strength['score'];
  if (n === 0) score = 0;
  else if (n < MIN_PHRASE_CHARACTERS || weak(phrase) || distinct < 6) score = 1;
  else if (n >= 28 && distinct >= 12) score = 4;
  else if (n >= 22 && distinct >= 10) score = 3;
  else score = 2;
  return { score, label: LABELS[score], characters: n };
}
