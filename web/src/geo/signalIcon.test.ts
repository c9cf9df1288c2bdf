import { classifySignalIcon, signalIconStrokes, type SignalIcon, type Stroke } from './signalIcon';

const nudged = (strokes: Stroke[], by: number) => strokes.map(([a, b, c, d]) => [a + by, b, c + by, d] as Stroke);

describe('signal icons', () => {
  it.each<[string, SignalIcon]>([
    ['triangle, left, F', { shape: 'triangle', direction: 'left', mark: 'F' }],
    ['triangle, right, M-Nf', { shape: 'triangle', direction: 'right', mark: 'M-Nf' }],
    ['diamond, left, M', { shape: 'diamond', direction: 'left', mark: 'M' }],
    ['diamond, right, M', { shape: 'diamond', direction: 'right', mark: 'M' }],
  ])('%s is classified back from its own strokes', (_, icon) => {
    expect(classifySignalIcon(signalIconStrokes(icon))).toEqual(icon);
  });

  it('mirrors every coordinate for direction right', () => {
    expect(signalIconStrokes({ shape: 'triangle', direction: 'right', mark: 'unknown' })).toEqual([
      [0, 1, 1, 0.5],
      [1, 0.5, 0, 0],
      [0, 0, 0, 1],
    ]);
  });

  it('reads a triangle based at the right without marks as left and unknown', () => {
    expect(classifySignalIcon(signalIconStrokes({ shape: 'triangle', direction: 'left', mark: 'unknown' }))).toEqual({ shape: 'triangle', direction: 'left', mark: 'unknown' });
  });

  it('accepts a mark within 0.04 of its template and refuses one beyond', () => {
    const outline = signalIconStrokes({ shape: 'diamond', direction: 'left', mark: 'unknown' });
    const mark = signalIconStrokes({ shape: 'diamond', direction: 'left', mark: 'M' }).slice(outline.length);
    expect(classifySignalIcon([...outline, ...nudged(mark, 0.03)]).mark).toBe('M');
    expect(classifySignalIcon([...outline, ...nudged(mark, 0.05)])).toEqual({ shape: 'diamond', direction: 'left', mark: 'unknown' });
  });

  it('ignores strokes that are not four finite numbers or are too short', () => {
    const icon: SignalIcon = { shape: 'triangle', direction: 'left', mark: 'F' };
    expect(classifySignalIcon([...signalIconStrokes(icon), [0.5, 0.5, 0.51, 0.5], [Number.NaN, 0, 1, 1], 'stroke', [0.3, 0.3, 0.6]])).toEqual(icon);
  });
});
