// The page of the bridge's byte tests, the same in both hosts: byte strings
// of 0, 1, 65,536 and 40 MiB bytes, and files of a list with their bytes
// inside each object, go to the native side and come back
// through the front end's own transport, and are compared bit for bit; the
// refusals of the protocol hold on the binary road; a call without the key,
// binary or not, is refused. The report is window.bytesReport, and is also
// sent through map_kml_load.
import { invoke } from '/transport.js';

const host = window.__CORVANTILE_BRIDGE__?.host;
// The window host's byte road, when its bridge offers it; its function is
// the bridge's alone, gone from the window.
const road = typeof window.__CORVANTILE_BRIDGE__?.invokeBytes === 'function' ? 'bytes' : 'scheme';
const bytesFunctionSeen = '__CORVANTILE_BYTES__' in window;

// A pattern in which every byte value occurs and no two neighbouring
// 64 KiB blocks are alike.
function pattern(size, seed) {
  const bytes = new Uint8Array(size);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 255;
  }
  return bytes;
}

function same(a, b) {
  if (!(b instanceof Uint8Array) || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

const outcome = (promise) =>
  promise.then(
    (value) => ({ ok: true, value }),
    (error) => ({ ok: false, name: error?.constructor?.name, message: String(error?.message ?? error) }),
  );

async function run() {
  const report = { host, road, bytesFunctionSeen, sizes: {} };
  for (const size of [0, 1, 65536, 40 << 20]) {
    const sent = pattern(size, size + 7);
    // A byte argument, and the bytes kept under it read back as a byte answer.
    const hash = await invoke('fa_save_pdf', { id: `p${size}`, pdf: sent, fileName: 'a.pdf' });
    const back = await invoke('read_reference_pdf', { id: `p${size}` });
    // A list of byte strings, answered as one.
    const merged = await invoke('maintenance_merge_pdfs', { parts: [sent.buffer] });
    report.sizes[size] = {
      hash: hash === (await sha256(sent)),
      back: same(sent, back),
      merged: same(sent, merged),
      answerIsBytes: back instanceof Uint8Array && back.buffer instanceof ArrayBuffer,
    };
  }
  // Several parts, some empty, and a view on part of a buffer.
  const whole = pattern(300000, 3);
  const parts = [whole.subarray(0, 100000), new Uint8Array(0), whole.subarray(100000)];
  report.parts = same(whole, await invoke('maintenance_merge_pdfs', { parts }));
  // Files in a list, each with its bytes: 2,000 small ones, and two large
  // ones beside an empty one.
  const files = (sizes) => sizes.map((size, i) => ({ name: `f${i}.pdf`, bytes: pattern(size, i + 11) }));
  const hashes = async (sent) => Promise.all(sent.map(async (file) => [file.name, await sha256(file.bytes)]));
  report.nested = {};
  for (const [label, sizes] of [['many', Array.from({ length: 2000 }, (_, i) => 1 + (i % 97))], ['large', [20 << 20, 0, 9 << 20]]]) {
    const sent = files(sizes);
    const answer = await invoke('maintenance_export_pdfs', { projectId: 'p', files: sent });
    report.nested[label] = JSON.stringify(answer) === JSON.stringify(await hashes(sent));
  }
  // The page may still pass an array of numbers, long or short.
  report.numbers = same(pattern(5000, 9), await invoke('maintenance_merge_pdfs', { parts: [Array.from(pattern(5000, 9))] }));
  report.shortNumbers = await invoke('fa_save_pdf', { id: 'n', pdf: [1, 2, 255], fileName: 'a.pdf' });
  // The refusals stand as the protocol gives them, binary or not.
  report.refusals = [
    await outcome(invoke('fa_save_pdf', { id: 'x', pdf: [1, 2, 256], fileName: 'a.pdf' })),
    await outcome(invoke('maintenance_merge_pdfs', { parts: Uint8Array.from([1, 2]) })),
    await outcome(invoke('fa_save_pdf', { id: Uint8Array.from([65]), pdf: Uint8Array.from([1]), fileName: 'a.pdf' })),
    await outcome(invoke('fa_save_pdf', { id: 'x', fileName: 'a.pdf' })),
  ].map((answer) => answer.message);

  // Without the key, binary or not, the call is refused before admission.
  const binary = new Uint8Array([2, 0, 0, 0, 123, 125, 1, 0, 0, 0, 3, 0, 0, 0, 112, 100, 102, 1, 0, 0, 0, 1, 0, 0, 0, 9]);
  const post = (headers, body) =>
    fetch('/__invoke/fa_save_pdf', { method: 'POST', headers, body }).then(
      (response) => `answered ${response.status}`,
      (error) => `dropped ${error.name}`,
    );
  report.keyless = [
    await post({ 'Content-Type': 'application/vnd.corvantile.call' }, binary),
    await post({ 'Content-Type': 'application/vnd.corvantile.call', 'X-Corvantile-Key': '0'.repeat(64) }, binary),
    await post({ 'Content-Type': 'application/json' }, '{"id":"k","pdf":[9],"fileName":"a.pdf"}'),
  ];
  report.keptNothing = (await outcome(invoke('read_reference_pdf', { id: 'k' }))).ok === false;
  return report;
}

window.bytesReport = await run().catch((error) => ({ failed: String(error?.stack ?? error) }));
await invoke('map_kml_load', { source: JSON.stringify(window.bytesReport) }).catch(() => undefined);
