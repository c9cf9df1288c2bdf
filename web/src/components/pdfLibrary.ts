// PDF.js and its viewer component, loaded on demand with the first preview.
// The legacy build carries the polyfills that older WebKit releases need. The
// worker is one of our hashed assets; character maps, standard fonts, image
// decoders and colour profiles are served by the front end under /pdfjs/.

import workerUrl from 'pdfjs-dist/legacy/build/pdf.worker.min.mjs?url';
import 'pdfjs-dist/legacy/web/pdf_viewer.css';

export const PDF_RESOURCES = {
  cMapUrl: '/pdfjs/cmaps/',
  cMapPacked: true,
  standardFontDataUrl: '/pdfjs/standard_fonts/',
  wasmUrl: '/pdfjs/wasm/',
  iccUrl: '/pdfjs/iccs/',
} as const;

export async function loadPdfLibrary() {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  // The viewer component reads the library from the global its module sets.
  const viewer = await import('pdfjs-dist/legacy/web/pdf_viewer.mjs');
  return { pdfjs, viewer };
}

export type PdfLibrary = Awaited<ReturnType<typeof loadPdfLibrary>>;
