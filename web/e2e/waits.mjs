// The one deadline source of the browser walks. Every wait lasts its base
// deadline times the slow-machine factor CORVANTILE_E2E_SLOWNESS (a positive
// number, default 1). A step that acts and then waits for its effect either
// waits first for the state that makes the act land (Playwright's actions
// wait for their element, visible and enabled), or repeats the act until its
// effect shows (actUntil): a key pressed before the page listens for it is
// lost, and no wait after it is long enough.
import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';

function readSlowness() {
  const set = process.env.CORVANTILE_E2E_SLOWNESS;
  if (set === undefined || set === '') return 1;
  const value = Number(set);
  if (!(value > 0)) throw new Error(`CORVANTILE_E2E_SLOWNESS=${set} is not a positive number`);
  return value;
}

export const slowness = readSlowness();

/**
 * The deadlines, in milliseconds: `step` for an act or a wait of a screen
 * (every Playwright page's default), `long` for one that renders, converts or
 * reads a whole document, `tool` for an outside program (LibreOffice) that
 * converts one.
 */
export const waits = { step: 30_000 * slowness, long: 90_000 * slowness, tool: 120_000 * slowness };

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Reads `read()` (awaited) until `accept` holds for its value or `timeout`
 * passes; answers the last value read, for the caller's assertion.
 */
export async function eventually(read, accept = Boolean, { timeout = waits.step } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await read();
    if (accept(value) || Date.now() > until) return value;
    await sleep(100);
  }
}

/**
 * Runs `act` until the locator `effect` shows, every `every` ms, or fails
 * after `timeout`: for an act the page may not be listening for yet and that
 * does nothing more once it has landed.
 */
export async function actUntil(act, effect, { timeout = waits.step, every = 500 } = {}) {
  const until = Date.now() + timeout;
  for (;;) {
    await act();
    try {
      await effect.waitFor({ timeout: Math.max(1, Math.min(every, until - Date.now())) });
      return;
    } catch (error) {
      if (error?.name !== 'TimeoutError' || Date.now() >= until) throw error;
    }
  }
}

/**
 * Reads `read()` until its value deep-equals `expected` or the deadline
 * passes, then asserts it does: for a value the page or the program is still
 * bringing after an act or an open.
 */
export async function expectEventually(read, expected, message, options) {
  const value = await eventually(read, (value) => isDeepStrictEqual(value, expected), options);
  assert.deepEqual(value, expected, message);
}

/** Waits until the field of `locator` holds `expected`, then asserts it does. */
export const expectValue = (locator, expected, message, options) => expectEventually(() => locator.inputValue(), expected, message, options);
