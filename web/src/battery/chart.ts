// The discharge chart: U, I and C of one or more recordings against time,
// with a cursor, drawn on a 2D canvas context (the screen's canvas, or an
// off-screen one exported into the PDFs).

import { nearestPoint, type Point, type Recording } from './recording';

export type Series = 'U' | 'I' | 'C';

export type ChartOptions = {
  width: number;
  height: number;
  scale: number; // 1 on screen, width / 900 for an exported image
  series: readonly Series[];
  cursor?: number | null;
  dark?: boolean;
};

/** Where the plot lies, for turning a pointer position into a time. */
export type ChartLayout = { left: number; right: number; top: number; bottom: number; tMax: number };

export type Axis = { from: number; to: number; step: number; ticks: number[]; decimals: number };

/** A scale of about 6 intervals over (lo, hi). */
export function axisScale(lo: number, hi: number): Axis {
  const top = hi <= lo ? lo + 1 : hi;
  const raw = (top - lo) / 6;
  const p = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 2.5, 5, 10].map((factor) => factor * p).find((candidate) => candidate >= raw) ?? 10 * p;
  const from = Math.floor(lo / step) * step;
  const to = Math.ceil(top / step) * step;
  const ticks: number[] = [];
  for (let k = 0; from + k * step <= to + step * 1e-9; k += 1) ticks.push(Math.round((from + k * step) * 1e6) / 1e6);
  return { from, to, step, ticks, decimals: step >= 1 ? 0 : step >= 0.1 ? 1 : 2 };
}

const TIME_STEPS = [60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200, 86400];

/** The time grid: the first step giving at most 10 intervals. */
export const timeStep = (tMax: number) => TIME_STEPS.find((step) => tMax / step <= 10) ?? 86400;

const SINGLE_COLOURS = {
  light: { U: '#1c2d37', I: '#d1343b', C: '#1f9d55' },
  dark: { U: '#e6edf3', I: '#ff6b6f', C: '#3ccf7c' },
};
const RECORDING_COLOURS = ['#1d6fd8', '#d1343b', '#1f9d55', '#e0701b', '#7b4fd6', '#0f9aa8', '#c2367f', '#6d7a1f', '#8a5a2b', '#4a5a6a'];
const DASHES: Record<Series, number[]> = { U: [], I: [6, 4], C: [1.5, 3] };
const WIDTHS: Record<Series, number> = { U: 1.8, I: 1.4, C: 1.4 };
const SERIES_INDEX: Record<Series, 1 | 2 | 3> = { U: 1, I: 2, C: 3 };
const LEGEND: Record<Series, string> = { U: 'Tension U', I: 'Intensité I', C: 'Capacité C' };

type Range = { lo: number; hi: number };

function ranges(recordings: readonly Recording[]): Record<Series, Range> {
  let uLo = Infinity;
  let uHi = -Infinity;
  let iHi = 0;
  let cHi = 0;
  for (const recording of recordings) {
    for (const point of recording.points) {
      if (point[1] < uLo) uLo = point[1];
      if (point[1] > uHi) uHi = point[1];
      if (point[2] > iHi) iHi = point[2];
      if (point[3] > cHi) cHi = point[3];
    }
  }
  return { U: { lo: uLo, hi: uHi }, I: { lo: 0, hi: iHi ? iHi * 1.08 : 1 }, C: { lo: 0, hi: cHi ? cHi * 1.04 : 1 } };
}

const hoursMinutes = (seconds: number) => `${Math.floor(seconds / 3600)}:${String(Math.floor((seconds % 3600) / 60)).padStart(2, '0')}`;

/** Draws the chart; the layout, or none when nothing can be drawn. */
export function drawChart(context: CanvasRenderingContext2D, recordings: readonly Recording[], options: ChartOptions): ChartLayout | null {
  const { width, height, scale, series } = options;
  const drawn = recordings.filter((recording) => recording.points.length > 0);
  if (drawn.length === 0 || series.length === 0) return null;
  const tMax = Math.max(60, ...drawn.map((recording) => recording.points[recording.points.length - 1][0]));
  const range = ranges(drawn);
  const axes: Record<Series, Axis> = { U: axisScale(range.U.lo, range.U.hi), I: axisScale(range.I.lo, range.I.hi), C: axisScale(range.C.lo, range.C.hi) };
  const dark = Boolean(options.dark);
  const text = dark ? '#e6edf3' : '#1c2d37';
  const muted = dark ? '#8b9aa8' : '#5f6f7c';
  const grid = dark ? 'rgba(255,255,255,.08)' : 'rgba(28,45,55,.09)';
  const font = (weight = 400) => `${weight} ${11 * scale}px sans-serif`;
  context.font = font();
  const widest = (axis: Axis) => Math.max(...axis.ticks.map((tick) => context.measureText(tick.toFixed(axis.decimals)).width));
  const showU = series.includes('U');
  const rightAxes = (['I', 'C'] as const).filter((name) => series.includes(name));
  const left = (showU ? widest(axes.U) + 10 * scale : 8 * scale) + 8 * scale;
  let right = width;
  for (const name of rightAxes) right -= widest(axes[name]) + 10 * scale + 6 * scale;
  right -= 10 * scale;
  const top = 26 * scale;
  const bottom = height - 28 * scale;
  if (right - left < 40 * scale || bottom - top < 40 * scale) return null;

  const x = (t: number) => left + (t / tMax) * (right - left);
  const y = (axis: Axis, value: number) => bottom - ((value - axis.from) / (axis.to - axis.from)) * (bottom - top);

  // Grid and frame.
  context.save();
  context.lineWidth = 1 * scale;
  context.strokeStyle = grid;
  const step = timeStep(tMax);
  for (let t = 0; t <= tMax; t += step) {
    context.beginPath();
    context.moveTo(x(t), top);
    context.lineTo(x(t), bottom);
    context.stroke();
  }
  const gridAxis = showU ? axes.U : axes[rightAxes[0]];
  for (const tick of gridAxis.ticks) {
    context.beginPath();
    context.moveTo(left, y(gridAxis, tick));
    context.lineTo(right, y(gridAxis, tick));
    context.stroke();
  }
  context.strokeStyle = muted;
  context.strokeRect(left, top, right - left, bottom - top);

  // Tick labels and axis titles.
  context.fillStyle = muted;
  context.textBaseline = 'middle';
  if (showU) {
    context.textAlign = 'right';
    for (const tick of axes.U.ticks) context.fillText(tick.toFixed(axes.U.decimals), left - 6 * scale, y(axes.U, tick));
  }
  let axisX = right;
  context.textAlign = 'left';
  for (const name of rightAxes) {
    for (const tick of axes[name].ticks) context.fillText(tick.toFixed(axes[name].decimals), axisX + 6 * scale, y(axes[name], tick));
    axisX += widest(axes[name]) + 16 * scale;
  }
  context.textBaseline = 'top';
  context.textAlign = 'center';
  for (let t = 0; t <= tMax; t += step) context.fillText(hoursMinutes(t), x(t), bottom + 6 * scale);
  context.textAlign = 'right';
  context.fillText('h:min', right, bottom + 16 * scale);
  context.font = font(600);
  context.fillStyle = text;
  context.textBaseline = 'bottom';
  if (showU) {
    context.textAlign = 'left';
    context.fillText('V', 4 * scale, top - 4 * scale);
  }
  axisX = right;
  context.textAlign = 'left';
  for (const name of rightAxes) {
    context.fillText(name === 'I' ? 'A' : 'Ah', axisX + 6 * scale, top - 4 * scale);
    axisX += widest(axes[name]) + 16 * scale;
  }

  // Curves, clipped to the plot: C, then I, then U of each recording.
  const several = drawn.length > 1;
  const colour = (name: Series, index: number) => (several ? RECORDING_COLOURS[index % RECORDING_COLOURS.length] : SINGLE_COLOURS[dark ? 'dark' : 'light'][name]);
  context.save();
  context.beginPath();
  context.rect(left, top, right - left, bottom - top);
  context.clip();
  drawn.forEach((recording, index) => {
    const points = recording.points;
    const every = Math.max(1, Math.floor(points.length / ((right - left) * 2)));
    for (const name of ['C', 'I', 'U'] as const) {
      if (!series.includes(name)) continue;
      const column = SERIES_INDEX[name];
      context.beginPath();
      context.strokeStyle = colour(name, index);
      context.lineWidth = WIDTHS[name] * scale;
      context.setLineDash(several ? DASHES[name].map((length) => length * scale) : []);
      for (let k = 0; k < points.length; k += every) {
        const px = x(points[k][0]);
        const py = y(axes[name], points[k][column]);
        if (k === 0) context.moveTo(px, py);
        else context.lineTo(px, py);
      }
      const last = points[points.length - 1];
      context.lineTo(x(last[0]), y(axes[name], last[column]));
      context.stroke();
    }
  });
  context.restore();
  context.setLineDash([]);

  // Legend along the top.
  context.font = font();
  context.textBaseline = 'middle';
  context.textAlign = 'left';
  let legendX = left;
  const entries: Array<[string, string]> = several
    ? drawn.map((recording, index) => [recording.fichier.replace(/\.txt$/i, ''), colour('U', index)])
    : series.map((name) => [LEGEND[name], colour(name, 0)]);
  for (const [label, shade] of entries) {
    context.fillStyle = shade;
    context.fillRect(legendX, 10 * scale - 1.5 * scale, 14 * scale, 3 * scale);
    context.fillStyle = text;
    context.fillText(label, legendX + 18 * scale, 10 * scale);
    legendX += 18 * scale + context.measureText(label).width + 14 * scale;
  }

  // Cursor.
  const cursor = options.cursor;
  if (cursor !== null && cursor !== undefined && cursor >= 0 && cursor <= tMax) {
    context.strokeStyle = dark ? '#ffd166' : '#1d6fd8';
    context.lineWidth = 1.2 * scale;
    context.beginPath();
    context.moveTo(x(cursor), top);
    context.lineTo(x(cursor), bottom);
    context.stroke();
    drawn.forEach((recording, index) => {
      const points = recording.points;
      if (points[points.length - 1][0] < cursor) return;
      const point: Point = points[nearestPoint(points, cursor)];
      for (const name of series) {
        context.fillStyle = colour(name, index);
        context.beginPath();
        context.arc(x(point[0]), y(axes[name], point[SERIES_INDEX[name]]), 3.5 * scale, 0, Math.PI * 2);
        context.fill();
      }
    });
  }
  context.restore();
  return { left, right, top, bottom, tMax };
}

/** The time under a pointer at `px`, none outside the plot. */
export function timeAt(layout: ChartLayout, px: number): number | null {
  if (px < layout.left || px > layout.right) return null;
  return ((px - layout.left) / (layout.right - layout.left)) * layout.tMax;
}

/** The chart as a PNG data URL, `width` pixels wide, on white. */
export function chartImage(recordings: readonly Recording[], width: number, height: number, series: readonly Series[] = ['U', 'I', 'C']): string | null {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) return null;
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  return drawChart(context, recordings, { width, height, scale: width / 900, series }) ? canvas.toDataURL('image/png') : null;
}
