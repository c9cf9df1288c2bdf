// A bench recording (one discharge read from the bench, live or from a file),
// its summary, its text form and the operations of the recordings list.

export type Point = [t: number, u: number, i: number, c: number];

export type Recording = {
  id: string;
  fichier: string;
  banc: string;
  version: string;
  gammeV: number | null;
  gammeI: number | null;
  vDebut: number | null;
  vMin: number | null;
  iDecharge: number | null;
  dureeMax: number | null;
  pas: number | null;
  debut: string;
  client: string;
  testeur: string;
  remarque: string;
  points: Point[];
  ignorees: number;
};

export const MAX_RECORDINGS = 10;
export const LIVE_BENCH = 'BANC';

export type EndKind = 'complete' | 'duree' | 'interrompue';

export type Summary = {
  mesures: number;
  duree: number | null;
  vAtteinte: number | null;
  vPlusBasse: number | null;
  vDebut: number | null;
  capacite: number | null;
  capaciteCalculee: number;
  iMoyen: number | null;
  fin: EndKind;
};

export const END_LABELS: Record<EndKind, string> = {
  complete: 'Décharge complète (tension min atteinte)',
  duree: 'Durée max atteinte',
  interrompue: 'Décharge interrompue avant la fin',
};

export const ALARM_C_END = 'Arrêt à l’apparition de l’alarme C (69,9 %)';

/** Σ of (I₁ + I₂) / 2 × (t₂ − t₁) / 3600 over successive points. */
export function integratedCapacity(points: readonly Point[]): number {
  let total = 0;
  for (let k = 1; k < points.length; k += 1) total += ((points[k - 1][2] + points[k][2]) / 2) * (points[k][0] - points[k - 1][0]) / 3600;
  return total;
}

export function summarize(recording: Recording): Summary {
  const points = recording.points;
  const last = points.at(-1);
  const duree = last ? last[0] : null;
  const capaciteCalculee = integratedCapacity(points);
  let lowest: number | null = null;
  for (const point of points) if (lowest === null || point[1] < lowest) lowest = point[1];
  let fin: EndKind = 'interrompue';
  if (last && recording.vMin !== null && last[1] <= recording.vMin + 0.05) fin = 'complete';
  else if (duree !== null && recording.dureeMax !== null && duree >= recording.dureeMax - Math.max(recording.pas ?? 0, 60)) fin = 'duree';
  return {
    mesures: points.length,
    duree,
    vAtteinte: last ? last[1] : null,
    vPlusBasse: lowest,
    vDebut: recording.vDebut ?? points[0]?.[1] ?? null,
    capacite: last ? last[3] : null,
    capaciteCalculee,
    iMoyen: duree !== null && duree > 0 ? (capaciteCalculee * 3600) / duree : (points[0]?.[2] ?? null),
    fin,
  };
}

/** The test's retained recording: the one named `principal`, else the first. */
export function retained(recordings: readonly Recording[], principal: string | null | undefined): Recording | undefined {
  return recordings.find((recording) => recording.id === principal) ?? recordings[0];
}

/** The end label, or the alarm C stop for an interrupted discharge when the alarm C time was noted. */
export function endLabel(summary: Summary, alarmCNoted: boolean): string {
  return summary.fin === 'interrompue' && alarmCNoted ? ALARM_C_END : END_LABELS[summary.fin];
}

const fixed = (value: number | null, decimals: number) => (value === null ? '' : value.toFixed(decimals));

/** YYYY-MM-DDTHH:MM:SS as DD/MM/YYYY_HH:MM:SS. */
function benchStart(debut: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2}:\d{2})/.exec(debut);
  return match ? `${match[3]}/${match[2]}/${match[1]}_${match[4]}` : '';
}

/** The text form of a recording, as the bench writes its files (LF, final LF). */
export function recordingText(recording: Recording): string {
  const unit = (value: number | null, decimals: number, suffix: string) => (value === null ? '' : `${fixed(value, decimals)}${suffix}`);
  const header = [
    recording.banc,
    recording.version,
    unit(recording.gammeV, 0, 'V'),
    unit(recording.gammeI, 0, 'A'),
    unit(recording.vDebut, 2, 'V'),
    unit(recording.vMin, 2, 'V'),
    unit(recording.iDecharge, 1, 'A'),
    unit(recording.dureeMax, 0, 's'),
    unit(recording.pas, 0, 's'),
    benchStart(recording.debut),
  ].join(' ');
  return `${header}\nREM1 Courbe client: ${recording.client}\nREM2 Testeur: ${recording.testeur}\nREM3 Remarque: ${recording.remarque}\n${measureLines(recording.points)}`;
}

const SCALES = [1, 10, 100];
const ascii = new TextDecoder();

/**
 * The lines "t U I C" of the points (U with 2 decimals, I and C with 1, as
 * toFixed writes them), each ended by LF: their ASCII bytes are written into
 * one buffer and decoded once, several times faster than a string a line. A
 * value whose scaled double may round apart from its exact decimal (near a
 * half of the last decimal, or too large) is left to toFixed.
 */
function measureLines(points: readonly Point[]): string {
  let bytes = new Uint8Array(points.length * 24 + 64);
  let at = 0;
  const room = (count: number) => {
    if (at + count <= bytes.length) return;
    const larger = new Uint8Array((bytes.length + count) * 2);
    larger.set(bytes.subarray(0, at));
    bytes = larger;
  };
  const text = (value: string) => {
    room(value.length);
    for (let k = 0; k < value.length; k += 1) bytes[at++] = value.charCodeAt(k);
  };
  const whole = (value: number) => {
    room(16);
    const start = at;
    do {
      const rest = Math.floor(value / 10);
      bytes[at++] = 48 + value - rest * 10;
      value = rest;
    } while (value > 0);
    for (let low = start, high = at - 1; low < high; low += 1, high -= 1) {
      const digit = bytes[low];
      bytes[low] = bytes[high];
      bytes[high] = digit;
    }
  };
  const fixed = (value: number, decimals: 1 | 2) => {
    const scale = SCALES[decimals];
    const scaled = Math.abs(value) * scale;
    const fraction = scaled - Math.floor(scaled);
    if (!(scaled < 1e9) || (fraction > 0.499999 && fraction < 0.500001)) return text(value.toFixed(decimals));
    const rounded = Math.round(scaled);
    const units = Math.floor(rounded / scale);
    const decimal = rounded - units * scale;
    room(1);
    if (value < 0) bytes[at++] = 45;
    whole(units);
    room(3);
    bytes[at++] = 46;
    if (decimals === 2) {
      const tens = Math.floor(decimal / 10);
      bytes[at++] = 48 + tens;
      bytes[at++] = 48 + decimal - tens * 10;
    } else bytes[at++] = 48 + decimal;
  };
  const separator = (code: number) => {
    room(1);
    bytes[at++] = code;
  };
  for (const [t, u, i, c] of points) {
    if (Number.isSafeInteger(t) && t >= 0) whole(t);
    else text(String(t));
    separator(32);
    fixed(u, 2);
    separator(32);
    fixed(i, 1);
    separator(32);
    fixed(c, 1);
    separator(10);
  }
  return ascii.decode(bytes.subarray(0, at));
}

/** The index of the point nearest `t` (binary search; the earlier one on a tie). */
export function nearestPoint(points: readonly Point[], t: number): number {
  if (points.length === 0) return -1;
  let low = 0;
  let high = points.length - 1;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (points[middle][0] < t) low = middle + 1;
    else high = middle;
  }
  if (low > 0 && t - points[low - 1][0] <= points[low][0] - t) return low - 1;
  return low;
}

/** The rows of the table of measures: first, last, and each point entering a new interval; at most 1500. */
export function measureRows(points: readonly Point[], intervalMinutes: number, limit = 1500): Point[] {
  const interval = Math.max(1, intervalMinutes) * 60;
  const rows: Point[] = [];
  for (let k = 0; k < points.length && rows.length < limit; k += 1) {
    const first = k === 0;
    const last = k === points.length - 1;
    const entering = !first && Math.floor(points[k][0] / interval) !== Math.floor(points[k - 1][0] / interval);
    if (first || last || entering) rows.push(points[k]);
  }
  return rows;
}

const startSeconds = (debut: string) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(debut);
  if (!match) return null;
  const [, y, mo, d, h, mi, s] = match.map(Number);
  return Date.UTC(y, mo - 1, d, h, mi, s) / 1000;
};

/** Whether the recording at `index` may be joined to the one before it. */
export function canJoin(recordings: readonly Recording[], index: number, readingId: string | null): boolean {
  const previous = recordings[index - 1];
  const recording = recordings[index];
  if (!previous || !recording) return false;
  if (previous.banc !== LIVE_BENCH || recording.banc !== LIVE_BENCH) return false;
  if (recording.id === readingId || previous.id === readingId) return false;
  const a = startSeconds(previous.debut);
  const b = startSeconds(recording.debut);
  return a !== null && b !== null && b > a;
}

/** Joins the recording at `index` to the one before: the new list and the retained id; none when nothing changes. */
export function joinToPrevious(recordings: readonly Recording[], index: number): { recordings: Recording[]; principal: string } | null {
  const previous = recordings[index - 1];
  const recording = recordings[index];
  if (!previous || !recording || previous.points.length === 0 || recording.points.length === 0) return null;
  const a = startSeconds(previous.debut);
  const b = startSeconds(recording.debut);
  if (a === null || b === null || b <= a) return null;
  const offset = Math.round(b - a);
  const lastOfPrevious = previous.points[previous.points.length - 1];
  const shifted = recording.points.filter((point) => point[0] > 0).map((point): Point => [point[0] + offset, point[1], point[2], point[3]]);
  const keepCapacity = shifted.length > 0 && shifted[0][3] >= lastOfPrevious[3] - 1;
  const appended = shifted
    .map((point): Point => (keepCapacity ? point : [point[0], point[1], point[2], Math.round((point[3] + lastOfPrevious[3]) * 10) / 10]))
    .filter((point) => point[0] > lastOfPrevious[0]);
  const joined: Recording = { ...previous, points: [...previous.points, ...appended], pas: measuringStep([...previous.points, ...appended]) };
  const list = recordings.filter((_, k) => k !== index).map((entry) => (entry.id === previous.id ? joined : entry));
  return { recordings: list, principal: previous.id };
}

/** The median of the differences between successive point times (the upper middle); null under 2 points. */
export function measuringStep(points: readonly Point[]): number | null {
  if (points.length < 2) return null;
  const steps = [];
  for (let k = 1; k < points.length; k += 1) steps.push(points[k][0] - points[k - 1][0]);
  steps.sort((x, y) => x - y);
  return steps[Math.floor(steps.length / 2)];
}
