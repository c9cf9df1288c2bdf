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
const DATA_LINE = new RegExp(`^(\\d+)\\s+(${NUMBER})\\s+(${NUMBER})\\s+(${NUMBER})$`);
const REM_LINE = /^REM([123])(?: ?)(.*)$/i;
const REM_LABELS = ['Courbe client', 'Testeur', 'Remarque'] as const;
const REM_FIELDS = ['client', 'testeur', 'remarque'] as const;

const decimal = (text: string) => Number(text.replace(',', '.'));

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
  if (DATA_LINE.test(header)) return { error: notBench(name) };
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
    const line = lines[k].trim();
    if (!line) continue;
    const rem = REM_LINE.exec(line);
    if (rem) {
      const number = Number(rem[1]) - 1;
      recording[REM_FIELDS[number]] = remText(number, rem[2]);
      continue;
    }
    const data = DATA_LINE.exec(line);
    if (!data) {
      recording.ignorees += 1;
      continue;
    }
    const point: Point = [Number(data[1]), decimal(data[2]), decimal(data[3]), decimal(data[4])];
    const previous = points[points.length - 1];
    if (!point.every(Number.isFinite) || (previous && point[0] < previous[0])) {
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

