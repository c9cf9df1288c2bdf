// The bench's frames read live: decoding one frame, and the reading state
// that turns the frames of a discharge into a bench recording.

import { LIVE_BENCH, type Point, type Recording } from './recording';

export type BenchState = 'attente' | 'connectee' | 'decharge' | 'fin' | 'inversion' | 'defaut';

export const STATE_LABELS: Record<BenchState, string> = {
  attente: 'Banc en attente',
  connectee: 'Batterie connectée',
  decharge: 'Décharge en cours',
  fin: 'Fin de décharge',
  inversion: 'Inversion de polarité !',
  defaut: 'Défaut du banc',
};

export type Frame = {
  etat: BenchState;
  courant: number;
  tension: number;
  vMin: number;
  dureeMax: number;
  ecoule: number;
  capacite: number;
};

export const FRAME_LENGTH = 35;

const STATE_OF_DIGIT: readonly BenchState[] = ['attente', 'connectee', 'decharge', 'fin', 'defaut', 'defaut', 'defaut', 'defaut', 'inversion', 'defaut'];
// The digit values of the frame being read.
const DIGITS = new Int32Array(FRAME_LENGTH - 1);

/** A frame's text read into its fields; none unless it has 35 characters whose first 34 are digits. */
export function decodeFrame(text: string): Frame | null {
  if (text.length !== FRAME_LENGTH) return null;
  const d = DIGITS;
  // Each character read once: a value outside 0..9 makes `outside` negative.
  let outside = 0;
  for (let k = 0; k < FRAME_LENGTH - 1; k += 1) {
    const digit = text.charCodeAt(k) - 48;
    outside |= digit | (9 - digit);
    d[k] = digit;
  }
  if (outside < 0) return null;
  return {
    etat: STATE_OF_DIGIT[d[0]],
    courant: d[7] * 100 + d[8] * 10 + d[9],
    dureeMax: d[11] * 3600 + (d[12] * 10 + d[13]) * 60,
    vMin: (d[14] * 1000 + d[15] * 100 + d[16] * 10 + d[17]) / 10,
    tension: (d[21] * 1000 + d[22] * 100 + d[23] * 10 + d[24]) / 10,
    ecoule: d[26] * 3600 + (d[27] * 10 + d[28]) * 60,
    capacite: d[29] * 1000 + d[30] * 100 + d[31] * 10 + d[32],
  };
}

/** The voltage range of the bench for a first voltage. */
export function voltageRange(volts: number): number {
  const ranges: Array<[number, number]> = [[18, 12], [30, 24], [42, 36], [87.5, 48], [178.5, 127], [340, 230]];
  return ranges.find(([below]) => volts < below)?.[1] ?? 450;
}

/** The current range of the bench for a first current. */
export const currentRange = (amperes: number) => (amperes <= 50 ? 50 : amperes <= 100 ? 100 : 200);

const two = (value: number) => String(value).padStart(2, '0');

/** A new recording from the first discharging frame received at `at` (local time). */
export function recordingFromFrame(frame: Frame, at: number, id: string): Recording {
  const when = new Date(at);
  const [y, mo, d, h, mi, s] = [when.getFullYear(), when.getMonth() + 1, when.getDate(), when.getHours(), when.getMinutes(), when.getSeconds()];
  return {
    id,
    fichier: `decharge_${y}${two(mo)}${two(d)}_${two(h)}h${two(mi)}m${two(s)}s.txt`,
    banc: LIVE_BENCH,
    version: '',
    gammeV: voltageRange(frame.tension),
    gammeI: currentRange(frame.courant),
    vDebut: frame.tension,
    vMin: frame.vMin,
    iDecharge: frame.courant,
    dureeMax: frame.dureeMax === 0 ? null : frame.dureeMax,
    pas: null,
    debut: `${y}-${two(mo)}-${two(d)}T${two(h)}:${two(mi)}:${two(s)}`,
    client: '',
    testeur: '',
    remarque: '',
    points: [[0, frame.tension, frame.courant, 0]],
    ignorees: 0,
  };
}

/**
 * The running median of the steps between successive point times, the upper
 * middle value on an even count (as `measuringStep`), without sorting again
 * at each new step. Steps are whole seconds and take few distinct values:
 * each is counted under its value, the values kept sorted, and the median
 * found again from where it was (one value at most further per new step).
 */
export class StepMedian {
  private readonly values: number[] = [];
  private readonly counts: number[] = [];
  private total = 0;
  private at = 0; // the index of the median's value
  private below = 0; // how many steps are smaller than it

  static of(points: readonly Point[]): StepMedian {
    const median = new StepMedian();
    for (let k = 1; k < points.length; k += 1) median.add(points[k][0] - points[k - 1][0]);
    return median;
  }

  add(step: number): void {
    const { values, counts } = this;
    let low = 0;
    let high = values.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (values[middle] < step) low = middle + 1;
      else high = middle;
    }
    if (values[low] === step) counts[low] += 1;
    else {
      values.splice(low, 0, step);
      counts.splice(low, 0, 1);
      if (low <= this.at && values.length > 1) this.at += 1;
    }
    if (values.length > 1 && step < values[this.at]) this.below += 1;
    this.total += 1;
    const rank = this.total >> 1;
    while (rank < this.below) {
      this.at -= 1;
      this.below -= counts[this.at];
    }
    while (rank >= this.below + counts[this.at]) {
      this.below += counts[this.at];
      this.at += 1;
    }
  }

  value(): number | null {
    return this.total === 0 ? null : this.values[this.at];
  }
}

/** The reading state of a live session; `applyFrame` changes it in place. */
export type Reading = {
  rec: Recording | null;
  t0: number | null;
  lastAt: number | null;
  recuAt: number | null;
  ah: number;
  derniere: Frame | null;
  trames: number;
  invalides: number;
  derniereBrute: string;
  fini: boolean;
  reprise: number | null;
  /** The steps of `rec`'s points, for its `pas`. */
  steps: StepMedian;
};

/** A fresh reading, or one that continues a copy of `recording` from its last point. */
export function newReading(now: number, recording?: Recording | null): Reading {
  const last = recording?.points.at(-1);
  const rec = recording && last ? { ...recording, points: recording.points.slice() } : null;
  return {
    rec,
    t0: null,
    lastAt: null,
    recuAt: now,
    ah: rec && last ? last[3] : 0,
    derniere: null,
    trames: 0,
    invalides: 0,
    derniereBrute: '',
    fini: false,
    reprise: rec && last ? last[0] : null,
    steps: rec ? StepMedian.of(rec.points) : new StepMedian(),
  };
}

/**
 * Applies the frame `text` received at `at` (ms since the epoch), the local
 * clock reading `now`, to the reading, in place. Answers whether its
 * recording changed: created, a point added (the recording is then changed
 * in place too), or finished.
 */
export function applyFrame(reading: Reading, text: string, at: number, now: number, newId: () => string): boolean {
  reading.trames += 1;
  reading.derniereBrute = text;
  reading.recuAt = now;
  const frame = decodeFrame(text);
  if (!frame) {
    reading.invalides += 1;
    return false;
  }
  reading.derniere = frame;
  const rec = reading.rec;
  if (frame.etat === 'fin' && rec) {
    const changed = !reading.fini;
    reading.fini = true;
    return changed;
  }
  if (frame.etat !== 'decharge' || reading.fini) return false;

  if (rec && reading.t0 === null && reading.reprise !== null) {
    reading.t0 = at - Math.max(reading.reprise, frame.ecoule) * 1000;
    reading.lastAt = at;
    return false;
  }
  if (!rec || reading.t0 === null) {
    reading.rec = recordingFromFrame(frame, at, newId());
    reading.t0 = at;
    reading.lastAt = at;
    reading.ah = 0;
    reading.steps = new StepMedian();
    return true;
  }
  const points = rec.points;
  const last = points[points.length - 1];
  const t1 = last[0];
  const dt = Math.max(0, (at - (reading.lastAt ?? at)) / 1000);
  const integral = reading.ah + (((last[2] + frame.courant) / 2) * dt) / 3600;
  const u = Math.round((at - reading.t0) / 1000);
  reading.lastAt = at;
  if (u <= t1) return false;
  points.push([u, frame.tension, frame.courant, Math.round(Math.max(integral, frame.capacite) * 10) / 10]);
  reading.steps.add(u - t1);
  rec.pas = reading.steps.value();
  reading.ah = integral;
  return true;
}

/** The name the autosave gives a recording: its file name without a final ".txt". */
export const autosaveName = (recording: Recording) => recording.fichier.replace(/\.txt$/i, '');
