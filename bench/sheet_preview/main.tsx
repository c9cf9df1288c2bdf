// The live sheet preview in the window host, edited on demand: on the event
// "bench:run" {name, edits}, the preview of that sheet takes `edits` edits
// one after the other, each waiting for its new raster, and the page answers
// the mean milliseconds from an edit to the first new page image shown (the
// page holding the edit) and to the whole document drawn
// through the command map_kml_load (the benchmark serves it). The sheets:
// `bsp`, the largest (a BSP sheet with 200 readings, seven pages), and
// `dbc`, the baseline (a hot box detector sheet with three readings, one page).
// The answer also counts the object URLs still live and the page images shown,
// so that a batch tells held memory from images never let go.

import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { invoke, listen } from '../../web/src/api/transport';
import { LiveSheetPreview } from '../../web/src/sheets/LiveSheetPreview';
import { sampleSheet } from '../../web/src/sheets/sampleSheet';
import type { MaintenanceSheet } from '../../web/src/sheets/sheetDocument';

let liveUrls = 0;
const createUrl = URL.createObjectURL.bind(URL);
const revokeUrl = URL.revokeObjectURL.bind(URL);
URL.createObjectURL = (object: Blob | MediaSource) => {
  liveUrls += 1;
  return createUrl(object);
};
URL.revokeObjectURL = (url: string) => {
  liveUrls -= 1;
  revokeUrl(url);
};

const SHEETS: Record<string, MaintenanceSheet> = { bsp: sampleSheet('bsp', 200), dbc: sampleSheet('dbc', 3) };

const root = createRoot(document.getElementById('bench')!);
let shown = '';
let version = 0;

function draw(name: string, observation: string) {
  const sheet = { ...SHEETS[name], observations: observation };
  sheet.releves = sheet.releves!.map((r, k) => (k === 0 ? { ...r, observations: observation } : r));
  flushSync(() => root.render(<LiveSheetPreview key={name} sheet={sheet} logoHash={null} chantier="Banc" focus="rf:r1:observations" footer="Pied de page du banc" />));
}

const pageImages = () => [...document.querySelectorAll<HTMLImageElement>('.live-sheet-page img')].map((img) => img.getAttribute('src') ?? '');
const done = () => /À jour/.test(document.querySelector('[role="status"]')?.textContent ?? '');

/** Resolves when a page shows an image it did not show `before` and, with `all`, when the whole document is drawn. */
function raster(before: string[], all: boolean): Promise<number> {
  return new Promise((resolve) => {
    const check = () => {
      if (pageImages().some((src) => !before.includes(src)) && (!all || done())) {
        observer.disconnect();
        resolve(performance.now());
      }
    };
    const observer = new MutationObserver(check);
    observer.observe(document.getElementById('bench')!, { subtree: true, childList: true, attributes: true, characterData: true });
    check();
  });
}

async function edit(name: string): Promise<[number, number]> {
  const before = pageImages();
  const started = performance.now();
  const first = raster(before, false);
  const last = raster(before, true);
  draw(name, `Modification ${(version += 1)}`);
  return [(await first) - started, (await last) - started];
}

async function run(name: string, edits: number) {
  if (shown !== name) {
    shown = name;
    const before = pageImages();
    draw(name, 'Départ');
    await raster(before, true);
  }
  let first = 0;
  let last = 0;
  for (let k = 0; k < edits; k += 1) {
    const [a, b] = await edit(name);
    first += a;
    last += b;
  }
  // the images no longer shown go 1.5 s after they leave the view
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const images = document.querySelectorAll('.live-sheet-page img').length;
  await invoke('map_kml_load', { source: JSON.stringify({ first: first / edits, last: last / edits, liveUrls, images }) });
}

await listen<{ name: string; edits: number }>('bench:run', ({ name, edits }) => {
  void run(name, edits).catch((failure) => invoke('map_kml_load', { source: JSON.stringify({ error: String(failure) }) }));
});
await invoke('map_kml_load', { source: 'ready' });
