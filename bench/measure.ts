// The timing of the front end's benchmarks: a piece of ours and its baseline
// run in turn, `repeat` times, and the medians and their ratio printed.

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

export function measure(label: string, repeat: number, ours: () => unknown, baseline: () => unknown) {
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
  const [a, b] = [median(times), median(bases)];
  console.log(`${label}: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${repeat}`);
}
