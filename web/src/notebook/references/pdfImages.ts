// The images the piece 1 import draws from the execution drawings with
// PDF.js: page thumbnails, the directory page for the OCR, and the footer
// strips of the drawing sheets assembled into one mosaic.

import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';

export const THUMBNAIL_PAGES = 10;
export const THUMBNAIL_SIDE = 220;
export const DIRECTORY_SIDE = 5200;
export const STRIP_WIDTH = 1100;
export const MOSAIC_WIDTH = 1220;
export const MOSAIC_ROW = 52;
export const STRIP_BAND = 46;
export const JPEG_QUALITY = 0.85;

/** The file's first bytes say PDF ("%PDF-" within its first kilobyte). */
export async function looksLikePdf(file: Blob): Promise<boolean> {
  const head = new Uint8Array(await file.slice(0, 1024).arrayBuffer());
  const text = String.fromCharCode(...head);
  return text.includes('%PDF-');
}

export async function openPdf(bytes: Uint8Array): Promise<PDFDocumentProxy> {
  const { loadPdfLibrary, PDF_RESOURCES } = await import('../../components/pdfLibrary');
  const { pdfjs } = await loadPdfLibrary();
  return pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES }).promise;
}

function canvasOf(width: number, height: number) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Dessin impossible dans ce navigateur.');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, width, height);
  return { canvas, context };
}

// The page drawn at `scale`, or only the box (points, from the top left) when given.
async function draw(page: PDFPageProxy, scale: number, box?: { x: number; y: number; width: number; height: number }) {
  const whole = page.getViewport({ scale });
  const width = Math.max(1, Math.round(box ? box.width * scale : whole.width));
  const height = Math.max(1, Math.round(box ? box.height * scale : whole.height));
  const viewport = box ? page.getViewport({ scale, offsetX: -box.x * scale, offsetY: -box.y * scale }) : whole;
  const { canvas, context } = canvasOf(width, height);
  await page.render({ canvas, canvasContext: context, viewport }).promise;
  return canvas;
}

function longestSideScale(page: PDFPageProxy, side: number) {
  const size = page.getViewport({ scale: 1 });
  return side / Math.max(size.width, size.height);
}

export async function jpegBytes(canvas: HTMLCanvasElement): Promise<Uint8Array> {
  const blob = await new Promise<Blob | null>((done) => canvas.toBlob(done, 'image/jpeg', JPEG_QUALITY));
  if (!blob) throw new Error('Image JPEG impossible à produire.');
  return new Uint8Array(await blob.arrayBuffer());
}

/** A thumbnail of the page, 220 pixels on its longest side, as a data URL. */
export async function thumbnail(pdf: PDFDocumentProxy, number: number): Promise<string> {
  const page = await pdf.getPage(number);
  const canvas = await draw(page, longestSideScale(page, THUMBNAIL_SIDE));
  page.cleanup();
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
}

/** The directory page, 5200 pixels on its longest side, as JPEG. */
export async function directoryImage(pdf: PDFDocumentProxy, number: number): Promise<Uint8Array> {
  const page = await pdf.getPage(number);
  const canvas = await draw(page, longestSideScale(page, DIRECTORY_SIDE));
  page.cleanup();
  try {
    return await jpegBytes(canvas);
  } finally {
    canvas.width = 0;
    canvas.height = 0;
  }
}

/** The footer band at the bottom right of a page of `width` × `height` points. */
export function footerBox(width: number, height: number) {
  const boxWidth = Math.min(0.42 * width, 430);
  const boxHeight = Math.min(0.04 * height, 30);
  return { x: width - boxWidth, y: height - boxHeight, width: boxWidth, height: boxHeight };
}

/** The footer strip of a page, 1100 pixels wide, at least 8 high. */
export async function footerStrip(pdf: PDFDocumentProxy, number: number): Promise<HTMLCanvasElement> {
  const page = await pdf.getPage(number);
  const size = page.getViewport({ scale: 1 });
  const box = footerBox(size.width, size.height);
  const scale = STRIP_WIDTH / box.width;
  const drawn = await draw(page, scale, box);
  page.cleanup();
  if (drawn.height >= 8) return drawn;
  const { canvas, context } = canvasOf(drawn.width, 8);
  context.drawImage(drawn, 0, 8 - drawn.height);
  return canvas;
}

/** The strips one under the other, each with its page number on the left and a rule under it. */
export function footerMosaic(strips: readonly { page: number; strip: HTMLCanvasElement }[]): HTMLCanvasElement {
  const { canvas, context } = canvasOf(MOSAIC_WIDTH, MOSAIC_ROW * strips.length);
  context.textBaseline = 'middle';
  context.font = 'bold 30px sans-serif';
  strips.forEach(({ page, strip }, k) => {
    const y = MOSAIC_ROW * k;
    context.fillStyle = '#000000';
    context.fillText(`p${page}`, 8, y + 23);
    const rows = Math.min(STRIP_BAND, strip.height);
    context.drawImage(strip, 0, strip.height - rows, strip.width, rows, 120, y + STRIP_BAND - rows, strip.width, rows);
    context.fillRect(0, y + 48, MOSAIC_WIDTH, 2);
  });
  return canvas;
}
