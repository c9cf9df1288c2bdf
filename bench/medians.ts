// What the front end's benchmarks share: the median of repetitions, and one
// measure of our code against a baseline in the same run, printed with their
// ratio.

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/**
 * Runs `baseline` then `ours` `warmUps` times untimed, then `repeat` times
 * timed, prints both medians and their ratio, and answers the medians. The
 * warm-up runs let the JIT compile both sides alike before the timing.
 */
export function measure(label: string, ours: () => unknown, baseline: () => unknown, repeat: number, warmUps = 0): [number, number] {
  for (let i = 0; i < warmUps; i += 1) {
    baseline();
    ours();
  }
  const times: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < repeat; i += 1) {
    let t = performance.now();
    baseline();
    bases.push(performance.now() - t);
    t = performance.now();
    ours();
    times.push(performance.now() - t);
  }
  return report(warmUps > 0 ? `${label}, after ${warmUps} untimed runs of each` : label, times, bases);
}

/** Prints the medians of our times and the baseline's, and their ratio; answers both medians. */
export function report(label: string, times: number[], bases: number[]): [number, number] {
  const [a, b] = [median(times), median(bases)];
  console.log(`${label}: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${times.length}`);
  return [a, b];
}
