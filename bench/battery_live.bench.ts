// @vitest-environment node
// Benchmarks of the live bench reading, each against a baseline in the same
// run (cd web && BATTERY_BENCH=1 npx vitest run):
// - applying 50,000 discharge frames to one recording against appending the
//   same points to an array (goal: at most 3×; the step median `pas` is kept
//   up to date, not sorted again at each frame);
// - the text form of a recording of 50,000 points, as the autosave writes it,
//   against JSON.stringify of its points (goal: at most 2×).
// Prints the medians of the repetitions and their ratios.

import { applyFrame, newReading, type Reading } from '../web/src/battery/liveFrames';
import { recordingText, type Point, type Recording } from '../web/src/battery/recording';
import { measure as measureAgainst } from './medians';

// Each run takes some 10 ms: more repetitions steady the medians.
const REPEAT = Number(process.env.BATTERY_BENCH_REPEAT ?? 21);
const COUNT = 50_000;

const measure = (label: string, ours: () => unknown, baseline: () => unknown) => measureAgainst(label, ours, baseline, REPEAT);

const two = (n: number, width: number) => String(n).padStart(width, '0');

// Frames of a 100 A discharge, one every 2 s, their voltage falling from 52 V,
// with steps of 1 to 3 s now and then so that the median moves.
function frames(): Array<{ text: string; at: number }> {
  const start = Date.UTC(2026, 4, 14, 6, 30);
  let at = start;
  return Array.from({ length: COUNT }, (_, k) => {
    at += k % 7 === 0 ? 1000 + (k % 3) * 1000 : 2000;
    const volts = Math.round((52 - (k / COUNT) * 9) * 10);
    const elapsed = Math.floor((at - start) / 60_000);
    const text = `200000010005590420000${two(volts, 4)}0${Math.min(9, Math.floor(elapsed / 60))}${two(elapsed % 60, 2)}${two(Math.floor(k / 18), 4)}0X`;
    return { text, at };
  });
}

// The frames as the event stream hands them over: each text parsed out of
// its event (a flat string, not the rope a template builds).
const received = (list: Array<{ text: string; at: number }>) => JSON.parse(JSON.stringify(list)) as typeof list;

it('applies discharge frames and writes the text form', () => {
  const played = received(frames());
  const id = () => 'r';
  const points: Point[] = played.map(({ at }, k) => [Math.round((at - played[0].at) / 1000), 52 - k / 5000, 100, k / 18]);
  let last: Reading | null = null;
  measure(
    `${COUNT} frames applied to one recording / the same points appended to an array`,
    () => {
      const reading = newReading(played[0].at);
      for (const { text, at } of played) applyFrame(reading, text, at, at, id);
      last = reading;
    },
    () => {
      const list: Point[] = [];
      for (const point of points) list.push([point[0], point[1], point[2], point[3]]);
      return list;
    },
  );
  expect(last!.rec!.points).toHaveLength(COUNT);

  const recording: Recording = last!.rec!;
  measure(
    `text form of ${COUNT} points / JSON.stringify of them`,
    () => recordingText(recording),
    () => JSON.stringify(recording.points),
  );
});
