// The signal icon model: the outline and mark of a recognised signal symbol,
// its strokes in unit coordinates, and the classification of drawn strokes.

export type Stroke = [number, number, number, number];
export type SignalIcon = { shape: 'triangle' | 'diamond'; direction: 'left' | 'right'; mark: 'F' | 'M' | 'M-Nf' | 'unknown' };

const OUTLINES: Readonly<Record<SignalIcon['shape'], readonly Stroke[]>> = {
  triangle: [
    [1, 0, 0, 0.5],
    [0, 0.5, 1, 1],
    [1, 1, 1, 0],
  ],
  diamond: [
    [0.5, 0, 0, 0.5],
    [0, 0.5, 0.5, 1],
    [0.5, 1, 1, 0.5],
    [1, 0.5, 0.5, 0],
  ],
};

const MARKS: Readonly<Record<Exclude<SignalIcon['mark'], 'unknown'>, readonly Stroke[]>> = {
  F: [
    [0.76, 0.554, 0.512, 0.554],
    [0.512, 0.554, 0.512, 0.446],
    [0.624, 0.554, 0.624, 0.474],
  ],
  M: [
    [0.665, 0.581, 0.347, 0.581],
    [0.347, 0.581, 0.521, 0.473],
    [0.521, 0.473, 0.347, 0.371],
    [0.347, 0.371, 0.665, 0.371],
  ],
  'M-Nf': [
    [0.547, 0.585, 0.292, 0.585],
    [0.292, 0.585, 0.434, 0.5],
    [0.434, 0.5, 0.292, 0.415],
    [0.292, 0.415, 0.547, 0.415],
    [0.877, 0.642, 0.627, 0.642],
    [0.627, 0.642, 0.877, 0.5],
    [0.877, 0.5, 0.627, 0.5],
    [0.877, 0.415, 0.684, 0.415],
    [0.712, 0.443, 0.712, 0.363],
  ],
};

const mirrored = (strokes: readonly Stroke[]): Stroke[] => strokes.map((stroke) => stroke.map((value) => 1 - value) as Stroke);

/** The icon's outline and mark strokes; every coordinate c becomes 1 − c for direction "right". */
export function signalIconStrokes(icon: SignalIcon): Stroke[] {
  const strokes = [...OUTLINES[icon.shape], ...(icon.mark === 'unknown' ? [] : MARKS[icon.mark])];
  return icon.direction === 'right' ? mirrored(strokes) : [...strokes];
}

const length = (stroke: Stroke) => Math.hypot(stroke[2] - stroke[0], stroke[3] - stroke[1]);

function distanceToStroke(x: number, y: number, stroke: Stroke): number {
  const [x0, y0, x1, y1] = stroke;
  const dx = x1 - x0;
  const dy = y1 - y0;
  const squared = dx * dx + dy * dy;
  const t = squared === 0 ? 0 : Math.min(1, Math.max(0, ((x - x0) * dx + (y - y0) * dy) / squared));
  return Math.hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

/** The largest distance from a point of `from` (ends and middle of each stroke) to the nearest stroke of `to`. */
function oneWay(from: readonly Stroke[], to: readonly Stroke[]): number {
  if (from.length === 0 || to.length === 0) return Infinity;
  let worst = 0;
  for (const [x0, y0, x1, y1] of from)
    for (const t of [0, 0.5, 1]) {
      const x = x0 + (x1 - x0) * t;
      const y = y0 + (y1 - y0) * t;
      worst = Math.max(worst, Math.min(...to.map((stroke) => distanceToStroke(x, y, stroke))));
    }
  return worst;
}

const isStroke = (value: unknown): value is Stroke => Array.isArray(value) && value.length === 4 && value.every((part) => typeof part === 'number' && Number.isFinite(part));
const inside = (value: number) => value > 0.08 && value < 0.92;

/** The icon that strokes in unit coordinates draw; a mark that matches no template within 0.04 is "unknown". */
export function classifySignalIcon(strokes: readonly unknown[]): SignalIcon {
  const kept = strokes.filter(isStroke).filter((stroke) => length(stroke) > 0.05);
  const base = kept.find((stroke) => Math.abs(stroke[0] - stroke[2]) < 0.02 && length(stroke) > 0.8);
  const shape: SignalIcon['shape'] = base ? 'triangle' : 'diamond';
  const interior = kept.filter((stroke) => stroke.every(inside));
  const directions: SignalIcon['direction'][] = base ? [base[0] > 0.5 ? 'left' : 'right'] : ['left', 'right'];
  const marks: Exclude<SignalIcon['mark'], 'unknown'>[] = base ? ['F', 'M-Nf'] : ['M'];
  let best: { icon: SignalIcon; score: number } | undefined;
  for (const direction of directions)
    for (const mark of marks) {
      const template = direction === 'right' ? mirrored(MARKS[mark]) : [...MARKS[mark]];
      const score = Math.max(oneWay(interior, template), oneWay(template, interior));
      if (best === undefined || score < best.score) best = { icon: { shape, direction, mark }, score };
    }
  if (best && best.score < 0.04) return best.icon;
  return { shape, direction: base && base[0] < 0.5 ? 'right' : 'left', mark: 'unknown' };
}
