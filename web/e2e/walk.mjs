// What a walk owns and what its start-up costs. Every process a walk starts
// carries the walk's mark in its environment, which its descendants inherit;
// those started through spawnOwned (and Chromium, which Playwright starts so)
// lead a process group of their own. When the walk ends, fails or is
// signalled, every marked group and process is killed; at its normal end the
// walk then fails if a marked process is still there. `startUp(phase, work)`
// times a step of the walk's start-up (host, doubles, chromium, data), which
// the walk prints once it ends.
import { spawn } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';
import { constants } from 'node:os';
import { eventually } from './waits.mjs';

const MARK = 'CORVANTILE_E2E_WALK';
export const mark = `${process.pid}-${randomUUID()}`;
process.env[MARK] = mark;

/** spawn() of a process that leads a group of its own, with the walk's mark. */
export function spawnOwned(command, args, options = {}) {
  return spawn(command, args, { ...options, env: { ...(options.env ?? process.env), [MARK]: mark }, detached: true });
}

const readProc = (pid, file) => {
  try {
    return readFileSync(`/proc/${pid}/${file}`, 'latin1');
  } catch {
    return '';
  }
};

// The group is the fifth field of stat, after the command in parentheses.
const groupOf = (pid) => Number(readProc(pid, 'stat').split(') ')[1]?.split(' ')[2]);
const ownGroup = groupOf('self');

/** The live processes with `walkMark` in their environment, this one left out: pid, group and command line. */
export function markedProcesses(walkMark = mark) {
  const entry = `${MARK}=${walkMark}`;
  return readdirSync('/proc')
    .filter((name) => /^\d+$/.test(name) && Number(name) !== process.pid)
    .filter((pid) => readProc(pid, 'environ').split('\0').includes(entry))
    .map((pid) => ({ pid: Number(pid), group: groupOf(pid), command: readProc(pid, 'cmdline').split('\0').join(' ').trim() }));
}

const signalled = (target, signal) => {
  try {
    process.kill(target, signal);
  } catch {
    // Gone already.
  }
};

/**
 * Ends `child`, which spawnOwned started: `signal` to it, then, once it has
 * exited, SIGKILL to what is left of its group, until none of it is left.
 */
export async function endGroup(child, signal = 'SIGTERM') {
  if (child.exitCode === null && child.signalCode === null) {
    const exited = new Promise((resolve) => child.once('exit', resolve));
    child.kill(signal);
    await exited;
  }
  signalled(-child.pid, 'SIGKILL');
  await eventually(() => markedProcesses().filter(({ group }) => group === child.pid), (left) => left.length === 0);
}

/** Kills every marked process with its group, at once: usable in an exit handler. */
function killMarked() {
  const left = markedProcesses();
  for (const group of new Set(left.map((found) => found.group))) if (group > 1 && group !== ownGroup) signalled(-group, 'SIGKILL');
  for (const { pid } of left) signalled(pid, 'SIGKILL');
  return left;
}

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

process.on('exit', () => killMarked());
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP'])
  process.on(signal, () => {
    killMarked();
    process.exit(128 + constants.signals[signal]);
  });

// The walk's normal end: what it left running is killed, and whatever still
// carries its mark a moment later escaped its group and fails the walk.
let ended = false;
process.on('beforeExit', async () => {
  if (ended) return;
  ended = true;
  console.log(startUpLine());
  const killed = killMarked();
  const left = await eventually(() => markedProcesses(), (processes) => processes.length === 0, { timeout: 5_000 });
  if (left.length > 0) {
    console.error(`e2e processes: still running after the walk: ${left.map(({ pid, command }) => `${pid} ${command}`).join('; ')}`);
    killMarked();
    process.exitCode = 1;
    return;
  }
  console.log(`e2e processes: none left${killed.length ? ` (${killed.length} killed at the end: ${killed.map(({ command }) => command.split(' ')[0]).join(', ')})` : ''}`);
});
