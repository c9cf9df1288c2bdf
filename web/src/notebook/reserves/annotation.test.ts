import { describe, expect, it } from 'vitest';
import {
  amendStep,
  arrowHead,
  emptyHistory,
  exportSize,
  hitShape,
  keptDrawing,
  pushStep,
  redo,
  resizedShape,
  shapeBox,
  topmostHit,
  undo,
  unitOf,
  type Measure,
  type Shape,
  type TextShape,
} from './annotation';

// A text line as wide as 0.6 of the font size per character.
const measure: Measure = (line, pixels) => line.length * pixels * 0.6;
const red = '#e5322d';
const text = (size: number): TextShape => ({ kind: 'text', color: red, size, at: { x: 100, y: 100 }, text: 'Fuite\ncâble' });

describe('annotation shapes', () => {
  it('gives an arrow on a 4000-pixel photo a head of 56 pixels at width 3, and a wider one at width 11', () => {
    const u = unitOf(4000, 3000);
    expect(arrowHead(3, u)).toBe(56);
    expect(arrowHead(11, u)).toBeCloseTo(184.8);
  });

  it.each([
    ['pen tap', { kind: 'pen', color: red, width: 6, points: [{ x: 5, y: 5 }] }, true],
    ['arrow tap', { kind: 'arrow', color: red, width: 6, a: { x: 5, y: 5 }, b: { x: 6, y: 5 } }, false],
    ['short frame', { kind: 'rect', color: red, width: 6, a: { x: 5, y: 5 }, b: { x: 10, y: 8 } }, false],
    ['frame of 6 u', { kind: 'rect', color: red, width: 6, a: { x: 0, y: 0 }, b: { x: 6, y: 0 } }, true],
  ] as [string, Shape, boolean][])('keeps a drawn %s: %s', (_, shape, kept) => {
    expect(keptDrawing(shape, 1)).toBe(kept);
  });

  it('resizes a text by the drag over its box, between a quarter and eight times', () => {
    const start = text(28);
    const box = shapeBox(start, 1, measure);
    const fixed = { x: box.x, y: box.y };
    const dragged = (factor: number) => resizedShape(start, box, 'se', { x: fixed.x + box.w * factor, y: fixed.y + box.h * factor }, false) as TextShape;
    expect(dragged(3).size).toBeCloseTo(84);
    expect(dragged(3).at).toEqual(start.at);
    expect(dragged(12).size).toBeCloseTo(28 * 8);
    expect(dragged(0.1).size).toBeCloseTo(7);
    // From the north-west corner the south-east corner stays where it was.
    const west = resizedShape(start, box, 'nw', { x: box.x + box.w - box.w * 2, y: box.y + box.h - box.h * 2 }, false) as TextShape;
    const grown = shapeBox(west, 1, measure);
    expect(grown.x + grown.w).toBeCloseTo(box.x + box.w);
    expect(grown.y + grown.h).toBeCloseTo(box.y + box.h);
  });

  it('makes a square of a frame resized with Shift, towards the pointer, and scales a pen about the fixed corner', () => {
    const frame: Shape = { kind: 'rect', color: red, width: 6, a: { x: 0, y: 0 }, b: { x: 10, y: 10 } };
    const box = shapeBox(frame, 1, measure);
    expect(resizedShape(frame, box, 'se', { x: 40, y: -10 }, true)).toMatchObject({ a: { x: 0, y: 0 }, b: { x: 40, y: -40 } });
    expect(resizedShape(frame, box, 'nw', { x: 10, y: -20 }, true)).toMatchObject({ a: { x: 10, y: 10 }, b: { x: 40, y: -20 } });
    const pen: Shape = { kind: 'pen', color: red, width: 6, points: [{ x: 0, y: 0 }, { x: 10, y: 0.5 }, { x: 20, y: 0.5 }] };
    const scaled = resizedShape(pen, shapeBox(pen, 1, measure), 'se', { x: 40, y: 30 }, false) as Extract<Shape, { kind: 'pen' }>;
    // The height is under one pixel: that axis keeps its scale.
    expect(scaled.points).toEqual([{ x: 0, y: 0 }, { x: 20, y: 0.5 }, { x: 40, y: 0.5 }]);
  });

  it('hits the topmost shape, frames inside only where areas count', () => {
    const frame: Shape = { kind: 'rect', color: red, width: 6, a: { x: 0, y: 0 }, b: { x: 100, y: 100 } };
    const line: Shape = { kind: 'line', color: red, width: 6, a: { x: 0, y: 50 }, b: { x: 100, y: 50 } };
    expect(hitShape(frame, { x: 50, y: 30 }, 2, false, 1, measure)).toBe(false);
    expect(hitShape(frame, { x: 50, y: 30 }, 2, true, 1, measure)).toBe(true);
    expect(hitShape(frame, { x: 104, y: 30 }, 2, false, 1, measure)).toBe(true);
    expect(topmostHit([frame, line], { x: 50, y: 52 }, 2, true, 1, measure)).toBe(1);
    expect(topmostHit([frame, line], { x: 50, y: 20 }, 2, true, 1, measure)).toBe(0);
    expect(topmostHit([frame, line], { x: 300, y: 20 }, 2, true, 1, measure)).toBeNull();
    const ellipse: Shape = { kind: 'ellipse', color: red, width: 2, a: { x: 0, y: 0 }, b: { x: 200, y: 100 } };
    expect(hitShape(ellipse, { x: 200, y: 50 }, 1, false, 1, measure)).toBe(true);
    expect(hitShape(ellipse, { x: 195, y: 5 }, 1, false, 1, measure)).toBe(false);
  });
});

describe('annotation history', () => {
  const dot = (x: number): Shape => ({ kind: 'pen', color: red, width: 6, points: [{ x, y: 0 }] });

  it('keeps 100 steps to undo after 101, and redoes what was undone', () => {
    let history = emptyHistory();
    for (let step = 1; step <= 101; step += 1) history = pushStep(history, [...history.present, dot(step)]);
    let undone = 0;
    while (history.past.length > 0) {
      history = undo(history);
      undone += 1;
    }
    expect(undone).toBe(100);
    expect(history.present).toHaveLength(1);
    history = redo(redo(history));
    expect(history.present).toHaveLength(3);
    expect(pushStep(history, []).future).toEqual([]);
  });

  it('undoes a gesture amended several times in one step', () => {
    const start = pushStep(emptyHistory(), [dot(1), dot(2), dot(3)]);
    const stroke = amendStep(amendStep(pushStep(start, [dot(1), dot(2)]), [dot(1)]), []);
    expect(undo(stroke).present).toEqual(start.present);
  });
});

describe('annotated export size', () => {
  it.each([
    [3000, 4000, 2048, 1536, 2048],
    [1200, 900, 1200, 1200, 900],
    [3000, 4000, 1311, 983, 1311],
  ])('%i × %i at limit %i gives %i × %i', (width, height, limit, shownWidth, shownHeight) => {
    expect(exportSize(width, height, limit)).toMatchObject({ width: shownWidth, height: shownHeight });
  });
});
