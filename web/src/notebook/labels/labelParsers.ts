// The identity of a relay read from its labels: the relay's own barcode
// (symbol, maker, series), the six-digit date code of its carton, and the
// fields of its maker's plate as the OCR service reads them. Pure; every
// text here comes from outside (a camera, a scanner, a server) and is bounded
// before it is kept.

import { displayDate } from '../words';

export type LabelReading = {
  symbol?: string;
  maker?: string;
  seriesLetter?: string;
  seriesNumber?: string;
  manufactured?: string;
  designation?: string;
  source?: 'carton';
  raw: string[];
};

/** The fields two readings are compared on. */
export const READING_FIELDS = ['symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured', 'designation'] as const;
export type ReadingField = (typeof READING_FIELDS)[number];

export const emptyReading = (): LabelReading => ({ raw: [] });

/** The bound of one text field of a material row in the notebook check: 300 bytes, no NUL. */
const FIELD_BYTES = 300;
export function boundedField(text: string, characters = Infinity): string {
  let kept = '';
  let bytes = 0;
  let count = 0;
  for (const character of text) {
    if (character === '\0') continue;
    const size = character.codePointAt(0)! < 0x80 ? 1 : character.codePointAt(0)! < 0x800 ? 2 : character.codePointAt(0)! < 0x10000 ? 3 : 4;
    if (count >= characters || bytes + size > FIELD_BYTES) break;
    kept += character;
    bytes += size;
    count += 1;
  }
  return kept;
}

export function symbolCode(text: string): string {
  const digits = text.replace(/[.\s]/g, '');
  return /^\d{8}$/.test(digits) ? digits : '';
}

export function seriesCode(text: string): { letter: string; number: string } | null {
  const match = /^\s*([A-Z]{1,3})\s*(\d{4,6})\s*$/i.exec(text);
  if (!match) return null;
  const number = match[2].length === 6 && match[2].startsWith('0') ? match[2].slice(1) : match[2];
  return { letter: match[1].toUpperCase(), number };
}

export type MainCode = { symbol: string; maker: string; seriesLetter: string; seriesNumber: string };

export function parseMainCode(text: string): MainCode | null {
  const match =
    /^\s*(\d{8})\s*([A-Z]{4})\s*([A-Z]{1,3}\s*\d{4,6})\s*$/i.exec(text) ?? /^\s*(\d{8})\s+([A-Z]{2,3})\s+([A-Z]{1,3}\s*\d{4,6})\s*$/i.exec(text);
  const series = match ? seriesCode(match[3]) : null;
  if (!match || !series) return null;
  return { symbol: match[1], maker: match[2].toUpperCase(), seriesLetter: series.letter, seriesNumber: series.number };
}

export function validDate(day: number, month: number, year: number): string | null {
  if (!Number.isInteger(day) || !Number.isInteger(month) || !Number.isInteger(year) || year < 0 || year > 9999) return null;
  const date = new Date(Date.UTC(2000, 0, 1));
  date.setUTCFullYear(year, month - 1, day);
  if (date.getUTCFullYear() !== year || date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return null;
  const pad = (n: number, width: number) => String(n).padStart(width, '0');
  return `${pad(year, 4)}-${pad(month, 2)}-${pad(day, 2)}`;
}

/** A carton's date code: day, month and year of the 2000s, two digits each. */
export function cartonDate(text: string): string | null {
  const match = /^\s*(\d{2})(\d{2})(\d{2})\s*$/.exec(text);
  return match ? validDate(Number(match[1]), Number(match[2]), 2000 + Number(match[3])) : null;
}

const yearOf = (digits: string) => (digits.length === 2 ? 2000 + Number(digits) : Number(digits));

/** The date printed on a maker's plate: a day/month/year, else a month/year read as its first day. */
export function plateDate(text: string): string | null {
  const full = /(\d{1,2})[/.-](\d{1,2})[/.-](\d{2,4})/.exec(text);
  const day = full ? validDate(Number(full[1]), Number(full[2]), yearOf(full[3])) : null;
  if (day) return day;
  const monthly = /(\d{1,2})\s*[/.-]\s*(\d{2}(?:\d{2})?)\b/.exec(text);
  return monthly ? validDate(1, Number(monthly[1]), yearOf(monthly[2])) : null;
}

export function labelFromCodes(texts: readonly string[]): LabelReading {
  const reading = emptyReading();
  for (const text of texts) {
    const main = parseMainCode(text);
    const carton = main ? null : cartonDate(text);
    if (main) Object.assign(reading, main);
    else if (carton) Object.assign(reading, { manufactured: carton, source: 'carton' as const });
    else continue;
    const kept = boundedField(text.trim());
    if (!reading.raw.includes(kept)) reading.raw.push(kept);
  }
  return reading;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The plate as the OCR service read it; only the fields of the label kind, each a text, are read. */
export function labelFromOcr(annotation: unknown): LabelReading {
  const reading = emptyReading();
  if (!isObject(annotation)) return reading;
  const field = (key: string) => (typeof annotation[key] === 'string' ? boundedField((annotation[key] as string).trim()) : '');
  const barcode = field('codeBarres');
  const symbol = field('symbole');
  const maker = field('constructeur').toUpperCase();
  const series = field('numeroSerie');
  const date = field('dateFabrication');
  const designation = field('designation').replace(/^relais(?:\s+|$)/i, '');
  const main = barcode ? parseMainCode(barcode) : null;
  if (main) Object.assign(reading, main);
  if (!reading.symbol && symbolCode(symbol)) reading.symbol = symbolCode(symbol);
  if (!reading.maker && /^[A-Z]{2,4}$/.test(maker)) reading.maker = maker;
  const parsedSeries = reading.seriesNumber ? null : seriesCode(series);
  if (parsedSeries) Object.assign(reading, { seriesLetter: parsedSeries.letter, seriesNumber: parsedSeries.number });
  const manufactured = date ? plateDate(date) : null;
  if (manufactured) reading.manufactured = manufactured;
  if (designation) reading.designation = designation;
  reading.raw.push(boundedField(`OCR : ${[barcode, symbol, series, date].filter(Boolean).join(' · ')}`));
  return reading;
}

const present = (value: string | undefined) => value !== undefined && value !== '';

/** The second reading overlaid with every field the first one holds; the first wins. */
export function mergeLabels(first: LabelReading, second: LabelReading): LabelReading {
  const merged: LabelReading = { ...second, raw: [...first.raw, ...second.raw] };
  for (const key of READING_FIELDS) if (present(first[key])) merged[key] = first[key];
  if (first.source) merged.source = first.source;
  return merged;
}

export function designationKey(text: string): string {
  return text
    .toUpperCase()
    .replace(/^RELAIS(?:\s+|$)/, '')
    .replace(/[^A-Z0-9]/g, '');
}

/** An NS1 designation as OCR gives it, its last part's digit groups joined by dots: "NS1 - 12 : 5" → "NS1 - 12.5". */
export function ns1DesignationFix(text: string): string {
  if (!/^N\.? ?S\.? ?1/i.test(text)) return text;
  const cut = text.lastIndexOf('-') + 1;
  const tail = text.slice(cut);
  return text.slice(0, cut) + /^\s*/.exec(tail)![0] + tail.trim().replace(/(\d)[\s:;,]+(?=\d)/g, '$1.');
}

export type CodeKind = 'main' | 'date' | 'other';

export function classifyCode(text: string): { kind: CodeKind; title: string } {
  const main = parseMainCode(text);
  if (main) {
    const parts = [`Symbole ${main.symbol}`, main.maker, `${main.seriesLetter} ${main.seriesNumber}`.trim()];
    return { kind: 'main', title: parts.filter(Boolean).join(' · ') };
  }
  const date = cartonDate(text);
  if (date) return { kind: 'date', title: `Date ${displayDate(date)}` };
  const characters = [...text];
  return { kind: 'other', title: characters.length > 24 ? `${characters.slice(0, 24).join('')}…` : text };
}

export type Point = { x: number; y: number };
/** A decoded code: its trimmed text and corners top-left, top-right, bottom-right, bottom-left in the image's coordinates. */
export type CodeHit = { text: string; points: [Point, Point, Point, Point] };
export type TrackedCode = CodeHit & { kind: CodeKind; title: string; streak: number; seen: number };

/** How long a code that left the view stays drawn. */
export const LOST_FOR_MS = 1200;

export function trackHits(previous: readonly TrackedCode[], hits: readonly CodeHit[], now: number): TrackedCode[] {
  const tracked: TrackedCode[] = [];
  for (const hit of hits) {
    if (tracked.some((code) => code.text === hit.text)) continue;
    const before = previous.find((code) => code.text === hit.text);
    tracked.push({ ...hit, ...classifyCode(hit.text), streak: (before?.streak ?? 0) + 1, seen: now });
  }
  for (const code of previous) {
    if (tracked.some((kept) => kept.text === code.text) || now - code.seen >= LOST_FOR_MS) continue;
    tracked.push({ ...code, streak: 0 });
  }
  return tracked;
}

export type OverlayState = 'other' | 'ok' | 'lost' | 'seen';

export function overlayState(code: Pick<TrackedCode, 'kind' | 'streak'>): OverlayState {
  if (code.kind === 'other') return 'other';
  if (code.streak >= 2) return 'ok';
  return code.streak === 0 ? 'lost' : 'seen';
}

const MAC = /mac/i;

/** How a phone can serve as the camera on this workstation's system. */
export function cameraHelp(platform: string, userAgent: string): string {
  if (MAC.test(platform) || MAC.test(userAgent))
    return 'iPhone comme caméra (Continuity Camera) : même identifiant Apple que le Mac, Wi-Fi et Bluetooth activés, iPhone verrouillé et immobile (posé ou sur support), « Caméra Continuity » activée dans Réglages › Général › AirPlay et Continuité. Puis « Actualiser ».';
  if (/win/i.test(platform) || /windows/i.test(userAgent))
    return 'Windows 11 : un téléphone Android peut servir de caméra via Lien avec Windows (Paramètres › Bluetooth et appareils › Appareils mobiles › Caméra connectée). Un iPhone ne peut pas servir de caméra sous Windows : importez une photo. Puis « Actualiser ».';
  return 'Linux (GNOME) : autorisez la caméra dans Paramètres › Confidentialité › Caméra ; un téléphone Android 14 ou plus branché en USB peut servir de caméra (mode Webcam). Un iPhone ne peut pas servir de caméra sous Linux : importez une photo. Puis « Actualiser ».';
}

export const phoneHint = (platform: string, userAgent: string) =>
  MAC.test(platform) || MAC.test(userAgent) ? 'iPhone utilisable comme caméra' : 'Téléphone utilisable comme caméra';
