// Laying PDF bytes out for printing the web view: the pages as images rendered
// at 250 dpi, each on a named page of its own paper size, so that printing the
// web view prints them at their exact sizes. The pages stay until the
// after-print event, the next print, a failure, or the closing of the inline
// PDF viewer (cleanupPrintPages).

import './printPdf.css';

const PAGES_ID = 'document-print-pages';
const STYLE_ID = 'document-print-style';
const PRINTING = 'printing-document';
const DPI = 250;

const millimetres = (points: number) => Math.round(((points * 25.4) / 72) * 100) / 100;

/** Removes the print pages left in the page and frees their images. */
export function cleanupPrintPages(): void {
  document.body.classList.remove(PRINTING);
  const pages = document.getElementById(PAGES_ID);
  for (const url of (pages?.dataset.urls ?? '').split(' ').filter(Boolean)) URL.revokeObjectURL(url);
  pages?.remove();
  document.getElementById(STYLE_ID)?.remove();
}

async function png(canvas: HTMLCanvasElement): Promise<Blob> {
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error('page');
  return blob;
}

/** Lays the PDF's pages out in the page for the print of the web view. */
export async function layOutPrintPages(bytes: Uint8Array): Promise<void> {
  cleanupPrintPages();
  const { loadPdfLibrary, PDF_RESOURCES } = await import('../components/pdfLibrary');
  const { pdfjs } = await loadPdfLibrary();
  // The library hands its buffer to the worker: it gets a copy.
  const task = pdfjs.getDocument({ data: bytes.slice(), ...PDF_RESOURCES });
  const container = document.createElement('div');
  container.id = PAGES_ID;
  const urls: string[] = [];
  const sizes: Array<{ name: string; width: number; height: number }> = [];
  try {
    const pdf = await task.promise;
    for (let number = 1; number <= pdf.numPages; number += 1) {
      const page = await pdf.getPage(number);
      const size = page.getViewport({ scale: 1 });
      const width = millimetres(size.width);
      const height = millimetres(size.height);
      const viewport = page.getViewport({ scale: DPI / 72 });
      const canvas = document.createElement('canvas');
      canvas.width = Math.round(viewport.width);
      canvas.height = Math.round(viewport.height);
      const context = canvas.getContext('2d');
      if (!context) throw new Error('page');
      await page.render({ canvas, canvasContext: context, viewport }).promise;
      const image = await png(canvas);
      canvas.width = 0;
      canvas.height = 0;
      const url = URL.createObjectURL(image);
      urls.push(url);
      let named = sizes.find((s) => s.width === width && s.height === height);
      if (!named) {
        named = { name: `cv-print-${sizes.length}`, width, height };
        sizes.push(named);
      }
      const element = document.createElement('img');
      element.src = url;
      element.alt = '';
      element.style.width = `${width}mm`;
      element.style.height = `${height}mm`;
      element.style.setProperty('page', named.name);
      container.appendChild(element);
      page.cleanup();
    }
  } catch (error) {
    for (const url of urls) URL.revokeObjectURL(url);
    throw error;
  } finally {
    void task.destroy();
  }
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = sizes
    .map(({ name, width, height }) => `@media print { @page ${name} { size: ${width}mm ${height}mm; margin: 0; } }`)
    .join('\n');
  document.head.appendChild(style);
  document.body.appendChild(container);
  await Promise.all(Array.from(container.querySelectorAll('img'), (image) => image.decode().catch(() => undefined)));
  container.dataset.urls = urls.join(' ');
  window.addEventListener('afterprint', cleanupPrintPages, { once: true });
  document.body.classList.add(PRINTING);
}

/** What a screen shows when the document could not be printed. */
export const PRINT_FAILED = 'Impossible de préparer l’impression du PDF.';
