// @vitest-environment node
// Benchmarks of the plan extraction, each against a baseline in the same run:
//   cd web && PLAN_EXTRACTION_BENCH=1 npx vitest run
// - `vectorLinesFromOperators` over 600,000 stroked segments against one pass
//   over the operator list (goal: at most 3×);
// - `dedupeTokens` of 5,000 tokens against sorting them (goal: at most 5×);
// - `recogniseOutlineSignals` over 100,000 lines against building a 1-point
//   grid of their ends alone (goal: at most 4×).
// Prints the medians of the repetitions and their ratios, and for the first
// the floor of any walk that answers line objects: building them alone.

import { dedupeTokens } from '../web/src/geo/pageExtraction';
import { newGeoObject } from '../web/src/geo/model';
import { proofMaker, type PageLine, type PageToken } from '../web/src/geo/reconstruction';
import { recogniseOutlineSignals } from '../web/src/geo/symbolRecognition';
import { vectorLinesFromOperators } from '../web/src/geo/vectorLines';
import { measure } from './medians';

const REPEAT = Number(process.env.PLAN_EXTRACTION_BENCH_REPEAT ?? 7);
const OPS = { save: 10, restore: 11, transform: 12, setGState: 9, constructPath: 91, stroke: 20 };
type Matrix = [number, number, number, number, number, number];
const util = {
  transform: (m: Matrix, n: Matrix): Matrix => [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]],
};

function operatorList(segments: number) {
  const fnArray: number[] = [];
  const argsArray: unknown[] = [];
  for (let path = 0; path < segments / 10; path++) {
    const data = new Float32Array(3 + 10 * 3);
    data.set([0, path % 800, path % 600]);
    for (let step = 0; step < 10; step++) data.set([1, (path + step * 7) % 800, (path * 3 + step) % 600], 3 + step * 3);
    if (path % 100 === 0) fnArray.push(OPS.save), argsArray.push(null), fnArray.push(OPS.transform), argsArray.push([1, 0, 0, 1, 5, 5]);
    fnArray.push(OPS.constructPath);
    argsArray.push([OPS.stroke, [data], null]);
    if (path % 100 === 0) fnArray.push(OPS.restore), argsArray.push(null);
  }
  return { fnArray, argsArray };
}

/** One pass that reads every path's numbers: the least any walk must do. */
function onePass(list: ReturnType<typeof operatorList>) {
  let sum = 0;
  for (let index = 0; index < list.fnArray.length; index++) {
    const args = list.argsArray[index];
    if (list.fnArray[index] !== OPS.constructPath || !Array.isArray(args)) continue;
    const data = (args[1] as Float32Array[])[0];
    for (let at = 0; at < data.length; at++) sum += data[at];
  }
  return sum;
}

/** The line object of every segment, flipped as the viewport does, and nothing else. */
function lineObjectsAlone(list: ReturnType<typeof operatorList>) {
  const lines: PageLine[] = [];
  for (let index = 0; index < list.fnArray.length; index++) {
    const args = list.argsArray[index];
    if (list.fnArray[index] !== OPS.constructPath || !Array.isArray(args)) continue;
    const data = (args[1] as Float32Array[])[0];
    for (let at = 1; at + 5 < data.length; at += 3) lines.push({ x: data[at], y: 600 - data[at + 1], x2: data[at + 3], y2: 600 - data[at + 4] });
  }
  return lines;
}

function tokens(count: number): PageToken[] {
  return Array.from({ length: count }, (_, index) => {
    const [x, y] = [(index * 37) % 4000, (index * 53) % 3000];
    return { text: index % 7 === 0 ? 'Poste' : `T${index % 500}`, box: [x, y, x + 30, y + 10], method: 'ocr', confidence: 50 + (index % 50) };
  });
}

function signalPage(count: number) {
  const lines: PageLine[] = [];
  const words: PageToken[] = [];
  for (let signal = 0; lines.length < count - 10; signal++) {
    const [x, y] = [60 + (signal % 80) * 100, 100 + Math.floor(signal / 80) * 200];
    lines.push({ x, y: y - 10, x2: x, y2: y + 10 }, { x, y: y - 10, x2: x - 15, y2: y }, { x: x - 15, y, x2: x, y2: y + 10 }, { x, y: y + 10, x2: x, y2: y + 60 });
    words.push({ text: String(100 + (signal % 900)), box: [x - 40, y - 5, x - 20, y + 5], method: 'native', confidence: null });
    for (let noise = 0; noise < 20; noise++) lines.push({ x: x + noise, y: y + 70 + noise, x2: x + noise + 3, y2: y + 75 + noise });
  }
  return { lines: lines.slice(0, count), words };
}

it('extracts lines, dedupes tokens and recognises outline signals', () => {
  const list = operatorList(600_000);
  measure('600,000 segments: vectorLinesFromOperators / one pass over the list', () => vectorLinesFromOperators(list, { transform: [1, 0, 0, -1, 0, 600] }, OPS, util, 600_000), () => onePass(list), REPEAT);
  measure('600,000 segments: their line objects alone (the floor) / one pass over the list', () => lineObjectsAlone(list), () => onePass(list), REPEAT);

  const many = tokens(5000);
  measure('5,000 tokens: dedupeTokens / sorting them', () => dedupeTokens(many), () => [...many].sort((a, b) => a.box[1] - b.box[1] || a.box[0] - b.box[0]), REPEAT);

  const { lines, words } = signalPage(100_000);
  const proof = proofMaker({ id: 'bench', name: 'plan.pdf', kind: 'pdf', size: 0, hash: '' }, 1);
  const rows = Math.ceil(lines.length / 24 / 80);
  const tracks = Array.from({ length: rows }, (_, row) => newGeoObject('track', `V${row + 1}`, { y: 220 + 260 * row, evidence: [proof.geometry([0, 160 + row * 200, 8200, 160 + row * 200], 'Ligne de voie candidate')] }));
  const reading = { width: 8200, height: 200 * rows + 200, lines, tokens: words };
  const grid = () => {
    const cells = new Map<number, PageLine[]>();
    for (const line of lines)
      for (const [x, y] of [
        [line.x, line.y],
        [line.x2, line.y2],
      ]) {
        const key = Math.trunc(x) * 16_777_216 + Math.trunc(y);
        (cells.get(key) ?? cells.set(key, []).get(key)!).push(line);
      }
    return cells;
  };
  measure(`${lines.length} lines: recogniseOutlineSignals / the 1-point grid alone`, () => recogniseOutlineSignals(reading, tracks, '', proof), grid, REPEAT);
});
