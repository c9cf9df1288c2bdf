// What a walk's start-up costs: `startUp(phase, work)` times a step of it
// (host, doubles, chromium, data), and the walk prints the steps once it ends.

const phases = new Map();

/** Runs `work` as a step of the start-up named `phase`, timed. */
export async function startUp(phase, work) {
  const begin = performance.now();
  try {
    return await work();
  } finally {
    if (!phases.has(phase)) phases.set(phase, []);
    phases.get(phase).push(performance.now() - begin);
  }
}

function startUpLine() {
  const spent = [...phases].map(([phase, times]) => {
    const total = Math.round(times.reduce((sum, time) => sum + time, 0));
    return times.length === 1 ? `${phase} ${total} ms` : `${phase} ${total} ms (${times.map(Math.round).join(' + ')})`;
  });
  return `e2e start-up: ${spent.join(', ') || 'none'}`;
}

process.once('beforeExit', () => console.log(startUpLine()));
