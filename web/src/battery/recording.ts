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
  const lines = [header, `REM1 Courbe client: ${recording.client}`, `REM2 Testeur: ${recording.testeur}`, `REM3 Remarque: ${recording.remarque}`];
  for (const [t, u, i, c] of recording.points) lines.push(`${t} ${u.toFixed(2)} ${i.toFixed(1)} ${c.toFixed(1)}`);
  return `${lines.join('\n')}\n`;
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
