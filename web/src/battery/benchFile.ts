// Reading the measurement files the discharge bench saves (.txt): a header of
// words, REM lines, then one line per measure "t U I C". The bytes are UTF-8,
// else Windows-1252; a file is measured before it is decoded.

import type { Point, Recording } from './recording';

export const MAX_BENCH_FILE_BYTES = 8_388_608;

const NUMBER = '-?\\d+(?:[.,]\\d+)?';
const unitWord = (unit: string) => new RegExp(`^(${NUMBER})${unit}$`, 'i');
const V_WORD = unitWord('V');
const A_WORD = unitWord('A');
const S_WORD = unitWord('s');
const START_WORD = /^(\d{2})\/(\d{2})\/(\d{4})_(\d{2}:\d{2}:\d{2})$/;
const REM_LINE = /^REM([123])(?: ?)(.*)$/i;
const REM_LABELS = ['Courbe client', 'Testeur', 'Remarque'] as const;
const REM_FIELDS = ['client', 'testeur', 'remarque'] as const;

const decimal = (text: string) => Number(text.replace(',', '.'));

// The white space of JavaScript's \s, line breaks aside (the lines are split at them).
const isSpace = (code: number) =>
  code === 32 || code === 9 || code === 11 || code === 12 || code === 160 || code === 0xfeff ||
  (code >= 0x1680 && (code === 0x1680 || (code >= 0x2000 && code <= 0x200a) || code === 0x2028 || code === 0x2029 || code === 0x202f || code === 0x205f || code === 0x3000));
const isDigit = (code: number) => code >= 48 && code <= 57;

const POWERS = Array.from({ length: 23 }, (_, k) => 10 ** k);
// The four values of the line being read.
const FIELDS = new Float64Array(4);

/** A data line "t U I C" (t an integer, the others numbers), read without building words; none otherwise. */
export function dataLine(line: string): Point | null {
  const end = line.length;
  let at = 0;
  const values = FIELDS;
  while (at < end && isSpace(line.charCodeAt(at))) at += 1;
  for (let field = 0; field < 4; field += 1) {
    if (field > 0) {
      const before = at;
      while (at < end && isSpace(line.charCodeAt(at))) at += 1;
      if (at === before) return null;
    }
    const start = at;
    const negative = field > 0 && line.charCodeAt(at) === 45;
    if (negative) at += 1;
    const digits = at;
    // The digits as an integer, then divided by the power of ten of the
    // fraction: both exact below 2^53, so the division rounds as Number() does.
    let mantissa = 0;
    let code = line.charCodeAt(at);
    while (at < end && isDigit(code)) {
      mantissa = mantissa * 10 + (code - 48);
      code = line.charCodeAt((at += 1));
    }
    if (at === digits) return null;
    let scale = 0;
    if (field > 0 && at < end && (code === 46 || code === 44)) {
      let after = at + 1;
      let fraction = mantissa;
      code = line.charCodeAt(after);
      while (after < end && isDigit(code)) {
        fraction = fraction * 10 + (code - 48);
        code = line.charCodeAt((after += 1));
      }
      if (after > at + 1) {
        scale = after - at - 1;
        mantissa = fraction;
        at = after;
      }
    }
    const length = at - start;
    const value =
      mantissa <= Number.MAX_SAFE_INTEGER && scale < POWERS.length
        ? mantissa / POWERS[scale]
        : Number(line.slice(start, at).replace(',', '.'));
    values[field] = negative && length > 1 ? -value : value;
  }
  while (at < end && isSpace(line.charCodeAt(at))) at += 1;
  return at === end ? [values[0], values[1], values[2], values[3]] : null;
}

export function decodeBenchBytes(bytes: Uint8Array): string {
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    text = new TextDecoder('windows-1252').decode(bytes);
  }
  return text.startsWith('\uFEFF') ? text.slice(1) : text;
}

export type BenchRead = { recording: Recording } | { error: string };

const notBench = (name: string) => `« ${name} » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.`;

function remText(number: number, text: string): string {
  const label = REM_LABELS[number];
  let rest = text.trim();
  if (rest.toLowerCase().startsWith(label.toLowerCase())) {
    const after = rest.slice(label.length);
    const colon = /^\s*:\s*/.exec(after);
    if (colon) rest = after.slice(colon[0].length);
  }
  return rest.trim();
}

/** One bench file read into a recording, or the French reason it is refused. */
export function readBenchText(name: string, text: string, newId: () => string = () => crypto.randomUUID()): BenchRead {
  const lines = text.split(/\r\n|\r|\n/);
  const header = (lines[0] ?? '').trim();
  if (dataLine(header)) return { error: notBench(name) };
  const words = header.split(/\s+/).filter(Boolean);
  const volts: number[] = [];
  const amperes: number[] = [];
  const seconds: number[] = [];
  const names: string[] = [];
  let start = '';
  let named = true;
  for (const word of words) {
    const v = V_WORD.exec(word);
    const a = A_WORD.exec(word);
    const s = S_WORD.exec(word);
    const when = START_WORD.exec(word);
    if (v) volts.push(decimal(v[1]));
    else if (a) amperes.push(decimal(a[1]));
    else if (s) seconds.push(decimal(s[1]));
    else if (when) {
      if (!start) start = `${when[3]}-${when[2]}-${when[1]}T${when[4]}`;
    } else if (named) {
      names.push(word);
      continue;
    }
    named = false;
  }
  if (volts.length === 0 || seconds.length === 0) return { error: notBench(name) };

  const recording: Recording = {
    id: newId(),
    fichier: name,
    banc: names[0] ?? '',
    version: names.slice(1).join(' '),
    gammeV: volts[0] ?? null,
    gammeI: amperes[0] ?? null,
    vDebut: volts[1] ?? null,
    vMin: volts[2] ?? null,
    iDecharge: amperes[1] ?? null,
    dureeMax: seconds[0] ?? null,
    pas: seconds[1] ?? null,
    debut: start,
    client: '',
    testeur: '',
    remarque: '',
    points: [],
    ignorees: 0,
  };
  const points: Point[] = [];
  for (let k = 1; k < lines.length; k += 1) {
    const raw = lines[k];
    const point = dataLine(raw);
    if (!point) {
      const line = raw.trim();
      if (!line) continue;
      const rem = REM_LINE.exec(line);
      if (rem) {
        const number = Number(rem[1]) - 1;
        recording[REM_FIELDS[number]] = remText(number, rem[2]);
      } else {
        recording.ignorees += 1;
      }
      continue;
    }
    const previous = points[points.length - 1];
    if (!(Number.isFinite(point[0]) && Number.isFinite(point[1]) && Number.isFinite(point[2]) && Number.isFinite(point[3])) || (previous && point[0] < previous[0])) {
      recording.ignorees += 1;
      continue;
    }
    points.push(point);
  }
  if (points.length === 0) return { error: `« ${name} » ne contient aucune mesure lisible.` };
  recording.points = points;
  return { recording };
}

export function readBenchBytes(name: string, bytes: Uint8Array, newId?: () => string): BenchRead {
  if (bytes.length > MAX_BENCH_FILE_BYTES) return { error: tooLarge(name) };
  return readBenchText(name, decodeBenchBytes(bytes), newId);
}

const tooLarge = (name: string) => `« ${name} » est trop volumineux pour un fichier de décharge.`;

/** Several files in order: the readable recordings and every failure joined by a space. */
export async function readBenchFiles(files: readonly File[]): Promise<{ recordings: Recording[]; error: string }> {
  const recordings: Recording[] = [];
  const errors: string[] = [];
  for (const file of files) {
    if (file.size > MAX_BENCH_FILE_BYTES) {
      errors.push(tooLarge(file.name));
      continue;
    }
    const read = readBenchBytes(file.name, new Uint8Array(await file.arrayBuffer()));
    if ('error' in read) errors.push(read.error);
    else recordings.push(read.recording);
  }
  return { recordings, error: errors.join(' ') };
}

