import { createReadStream, readdirSync, readFileSync, statSync } from 'node:fs';
import { availableParallelism } from 'node:os';
import { extname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';
import { configDefaults, defineConfig } from 'vitest/config';
import { countries } from './build-tools/countries';
import { helveticaWidths } from './build-tools/helveticaWidths';
import { sheetModels } from './build-tools/sheetModels';

// Calendar code is checked in the users' own time zone, clock changes
// included: the zone is set here, before vitest starts its workers, as the
// worker threads share this process's zone.
if (process.env.VITEST) process.env.TZ = 'Europe/Paris';

// The .test.tsx files that redefine what jsdom's window holds unforgeable
// (`window.location`), which a VM context's window refuses: each runs in a
// process of its own.
const processIsolatedDomTests = ['src/shell/signIn.test.tsx'];

// Fonts come from Debian's font packages at build time (scripts/apt-packages.txt)
// and are emitted as hashed assets of our own; nothing is loaded from a network.
const DEBIAN_FONTS = '/usr/share/fonts/truetype';
const DEBIAN_OPENTYPE = '/usr/share/fonts/opentype';

// PDF.js reads its character maps, standard fonts, image decoders and colour
// profiles at run time from fixed addresses under /pdfjs/.
const PDFJS_ROOT = fileURLToPath(new URL('./node_modules/pdfjs-dist/', import.meta.url));
const PDFJS_RESOURCES = ['cmaps', 'standard_fonts', 'wasm', 'iccs', 'LICENSE'];

function filesUnder(path: string): string[] {
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path).flatMap((name) => filesUnder(join(path, name)));
}

function pdfjsResources(): Plugin {
  const resourceFiles = () => PDFJS_RESOURCES.flatMap((name) => filesUnder(join(PDFJS_ROOT, name)));
  return {
    name: 'pdfjs-resources',
    configureServer(server) {
      server.middlewares.use('/pdfjs/', (request, response, next) => {
        const wanted = decodeURIComponent((request.url ?? '').split('?')[0]);
        const path = resolve(PDFJS_ROOT, `.${sep}${wanted}`);
        const inside = PDFJS_RESOURCES.some((name) => path === join(PDFJS_ROOT, name) || path.startsWith(join(PDFJS_ROOT, name) + sep));
        if (!inside || !statSync(path, { throwIfNoEntry: false })?.isFile()) return next();
        if (extname(path) === '.wasm') response.setHeader('Content-Type', 'application/wasm');
        createReadStream(path).pipe(response);
      });
    },
    generateBundle() {
      for (const file of resourceFiles()) {
        this.emitFile({
          type: 'asset',
          fileName: `pdfjs/${relative(PDFJS_ROOT, file).split(sep).join('/')}`,
          source: readFileSync(file),
        });
      }
    },
  };
}

// The local text recognition (Tesseract, French LSTM model) reads its worker,
// engines and language file from /pdfjs/ocr/; the engines are the LSTM-only ones.
const OCR_FILES: Record<string, string> = {
  'worker.min.js': 'tesseract.js/dist/worker.min.js',
  'tesseract-core-lstm.wasm.js': 'tesseract.js-core/tesseract-core-lstm.wasm.js',
  'tesseract-core-simd-lstm.wasm.js': 'tesseract.js-core/tesseract-core-simd-lstm.wasm.js',
  'tesseract-core-relaxedsimd-lstm.wasm.js': 'tesseract.js-core/tesseract-core-relaxedsimd-lstm.wasm.js',
  'fra.traineddata.gz': '@tesseract.js-data/fra/4.0.0_best_int/fra.traineddata.gz',
};
const ocrFile = (name: string) => fileURLToPath(new URL(`./node_modules/${OCR_FILES[name]}`, import.meta.url));

function ocrResources(): Plugin {
  return {
    name: 'ocr-resources',
    configureServer(server) {
      server.middlewares.use('/pdfjs/ocr/', (request, response, next) => {
        const wanted = decodeURIComponent((request.url ?? '').split('?')[0]).replace(/^\//, '');
        if (!Object.hasOwn(OCR_FILES, wanted)) return next();
        createReadStream(ocrFile(wanted)).pipe(response);
      });
    },
    generateBundle() {
      for (const name of Object.keys(OCR_FILES)) {
        this.emitFile({ type: 'asset', fileName: `pdfjs/ocr/${name}`, source: readFileSync(ocrFile(name)) });
      }
    },
  };
}

// The build output is embedded into the native program; the entry page must
// hold no inline script or style, so nothing is inlined.
// The benchmarks of bench/, run when their variable is set (e.g. BATTERY_BENCH=1).
const BENCHMARKS: Record<string, string[]> = {
  // sheet drawing and the UM71-CB pages
  SHEET_BENCH: ['../bench/sheet_pdf.bench.ts', '../bench/um71cb_pages.bench.ts'],
  // battery bench files, charts and the live reading
  BATTERY_BENCH: ['../bench/battery.bench.ts', '../bench/battery_live.bench.ts'],
  // maintenance rules and the battery workbook
  MAINTENANCE_BENCH: ['../bench/maintenance_checks.bench.ts'],
  // the maintenance list and sheet editor screens
  MAINTENANCE_SCREENS_BENCH: ['../bench/maintenance_screens.bench.ts'],
  // the NS1 annex reader and the MT02438 symbol index against pdf.js alone
  NS1_BENCH: ['../bench/ns1_readers.bench.ts'],
  // the plan of the NS1 symbols sent to the phones against normalising the codes
  SYMBOL_BENCH: ['../bench/symbol_sending.bench.ts'],
  // the PDF reader's text layer and passage locator
  PDF_VIEWER_BENCH: ['../bench/pdf_viewer.bench.ts'],
  // the NS1 catalogue table of 10,001 hits, rendered and sorted, against plain rows sorted by Intl.Collator
  NS1_TABLE_BENCH: ['../bench/ns1_table.bench.ts'],
  // the anomaly sheet and its dispatch note
  ANOMALY_BENCH: ['../bench/anomaly_pdf.bench.ts'],
  // one change of the maximal notebook on the editor page, and the search-table import
  NOTEBOOK_BENCH: ['../bench/notebook_update.bench.ts', '../bench/notebook_import.bench.ts'],
  // the work sheet PDF
  WORKSHEET_BENCH: ['../bench/work_sheet_pdf.bench.ts'],
  // the calendar export and the month view of the planning
  PLANNING_BENCH: ['../bench/planning.bench.ts'],
  // the cable matrix dialog and list page (run with --pool=forks --execArgv=--expose-gc)
  CABLES_BENCH: ['../bench/cables.bench.tsx'],
  // the notebook's PDF and workbook
  NOTEBOOK_EXPORT_BENCH: ['../bench/notebook_export.bench.ts'],
  // pasting spreadsheet rows into the work sheet reference
  REFERENCE_PASTE_BENCH: ['../bench/reference_paste.bench.ts'],
  // merging an agent's entry into the maximal notebook
  MISSION_BENCH: ['../bench/mission_merge.bench.ts'],
  // reading tracks, joints and zones from a page, and strokes from a picture
  GEO_RECONSTRUCT_BENCH: ['../bench/geo_reconstruct.bench.ts'],
  // the rows of "Mon travail"
  FIELD_BENCH: ['../bench/field_work.bench.ts'],
  // the printed cable life sheet: one large dossier and an export of 500 cables
  CABLE_PDF_BENCH: ['../bench/cable_pdf.bench.ts'],
  // the briefing's attendance sheet: 200 participants against 1
  SAFETY_BENCH: ['../bench/attendance_sheet.bench.ts'],
  // the reserve photos' compression and annotation export, in headless Chromium
  PHOTO_BENCH: ['../bench/photo_annotation.bench.ts'],
  // the dashboard of 50 projects, 2,000 events, 500 missions and 200 notebooks against its card lists built without drawing
  DASHBOARD_BENCH: ['../bench/dashboard.bench.ts'],
  // geo plans of 1,000 and 10,000 objects rendered, and a PDF of 100 pages against its SVG
  GEO_BENCH: ['../bench/geo_render.bench.ts'],
  // the procedure reader's first render of a large document, and a search keystroke over the catalogue
  PROCEDURES_BENCH: ['../bench/procedures.bench.tsx'],
  // the map page's KML import: a 20 MiB map read and tested for duplicates against DOMParser alone
  KML_BENCH: ['../bench/kml_import.bench.ts'],
  // plan page strokes, token deduplication and outline signals against their baselines
  PLAN_EXTRACTION_BENCH: ['../bench/plan_extraction.bench.ts'],
  // the geo page's object list filtered over 10,000 objects and a paste of 1,000 copies, against a structured clone
  GEO_PANELS_BENCH: ['../bench/geo_panels.bench.ts'],
  // the generic, canton and tick readers on dense pages, and a run over 160 cached tiles
  PLAN_READING_BENCH: ['../bench/plan_reading.bench.ts'],
};

function chosenBenchmarks(): string[] | undefined {
  const chosen = Object.keys(BENCHMARKS).filter((variable) => process.env[variable]);
  return chosen.length > 0 ? chosen.flatMap((variable) => BENCHMARKS[variable]) : undefined;
}

// SHEET_OUTPUTS=dir writes the models' PDFs for the outside checks instead of
// the unit suite, GEO_EXPORTS=dir the geo plan exports; each variable of
// BENCHMARKS runs its benchmarks of bench/ instead.
const outsideRun = process.env.SHEET_OUTPUTS
  ? ['src/sheets/outputs.check.ts']
  : process.env.GEO_EXPORTS
    ? ['src/geo/exports.check.ts']
    : chosenBenchmarks();

// The outside origins the front end uses, as the native build sets them
// (CORVANTILE_WEB_SETTINGS names its file); the program's defaults otherwise.
type WebSettings = { tileServiceOrigin: string; mapsWebOrigin: string; documentaryAdminOrigin: string };
const webSettings: WebSettings = {
  tileServiceOrigin: 'https://data.geopf.fr',
  mapsWebOrigin: 'https://www.google.com',
  documentaryAdminOrigin: 'https://docs.corvantile.fr',
  ...(process.env.CORVANTILE_WEB_SETTINGS ? (JSON.parse(readFileSync(process.env.CORVANTILE_WEB_SETTINGS, 'utf8')) as Partial<WebSettings>) : {}),
};

export default defineConfig({
  base: '/',
  define: {
    __TILE_SERVICE_ORIGIN__: JSON.stringify(webSettings.tileServiceOrigin),
    __MAPS_WEB_ORIGIN__: JSON.stringify(webSettings.mapsWebOrigin),
    __DOCUMENTARY_ADMIN_ORIGIN__: JSON.stringify(webSettings.documentaryAdminOrigin),
  },
  // The report templates' workbooks and the sheet models generated from them;
  // the country names of iso-codes; the Helvetica widths of the geo plan PDF.
  plugins: [pdfjsResources(), ocrResources(), countries(), helveticaWidths(), sheetModels(fileURLToPath(new URL('./templates/xlsx/', import.meta.url)))],
  resolve: {
    alias: { '@debian-fonts': DEBIAN_FONTS, '@debian-opentype': DEBIAN_OPENTYPE },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true, fs: { allow: ['.', '../bench', DEBIAN_FONTS, DEBIAN_OPENTYPE] } },
  test: {
    environment: 'jsdom',
    globals: true,
    // The unit suite: a .test.tsx file renders, in jsdom, in a VM context of a
    // worker thread that keeps jsdom loaded (a fresh window for each file: a
    // tenth of the environment's start-up in a process of its own); a .test.ts
    // file runs in node, without jsdom's start-up, unless its first line is
    // `// @vitest-environment jsdom` (DOMParser, localStorage, window…).
    ...(outsideRun
      ? { include: outsideRun }
      : {
          projects: [
            {
              extends: true,
              test: {
                name: 'dom',
                include: ['src/**/*.test.tsx'],
                exclude: [...configDefaults.exclude, ...processIsolatedDomTests],
                pool: 'vmThreads',
              },
            },
            { extends: true, test: { name: 'dom-process', include: processIsolatedDomTests } },
            { extends: true, test: { name: 'node', include: ['src/**/*.test.ts'], environment: 'node' } },
          ],
        }),
    setupFiles: ['src/testSetup.ts'],
    testTimeout: 30_000,
    // A worker a core: vitest's own default leaves one core idle, half the
    // machine on two cores, where ctest runs nothing beside this suite.
    maxWorkers: availableParallelism(),
  },
});
