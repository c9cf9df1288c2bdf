// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { errorText } from '../api/errorText';
import { cleanupPrintPages, PRINT_FAILED } from '../print/printPdf';
import { printPdf, printPdfOrRefuse } from './printing';

// Pages of [width, height] points; a page listed in `failing` does not render.
const pages: { sizes: Array<[number, number]>; failing: number | null; destroyed: number } = {
  sizes: [],
  failing: null,
  destroyed: 0,
};

vi.mock('../components/pdfLibrary', () => ({
  PDF_RESOURCES: {},
  loadPdfLibrary: async () => ({
    pdfjs: {
      getDocument: () => ({
        promise: Promise.resolve({
          numPages: pages.sizes.length,
          getPage: async (n: number) => ({
            getViewport: ({ scale }: { scale: number }) => ({
              width: pages.sizes[n - 1][0] * scale,
              height: pages.sizes[n - 1][1] * scale,
            }),
            render: () => ({ promise: pages.failing === n ? Promise.reject(new Error('render')) : Promise.resolve() }),
            cleanup: () => {},
          }),
        }),
        destroy: async () => {
          pages.destroyed += 1;
        },
      }),
    },
  }),
}));

const invoked: Array<{ command: string; bytes: Uint8Array }> = [];
let refuse = false;
vi.mock('../api/ite', () => ({
  iteDocumentsClient: {
    print: async (bytes: Uint8Array) => {
      invoked.push({ command: 'print_ite', bytes });
      if (refuse) throw new Error('PDF d’impression invalide.');
      return null;
    },
  },
}));

const A4: [number, number] = [595.28, 841.89];
const A3_LANDSCAPE: [number, number] = [1190.55, 841.89];
let made = 0;
const revoked: string[] = [];
const canvases: HTMLCanvasElement[] = [];

beforeEach(() => {
  pages.sizes = [];
  pages.failing = null;
  pages.destroyed = 0;
  invoked.length = 0;
  revoked.length = 0;
  canvases.length = 0;
  refuse = false;
  URL.createObjectURL = () => `blob:page-${(made += 1)}`;
  URL.revokeObjectURL = (url: string) => void revoked.push(url);
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(function (this: HTMLCanvasElement) {
    canvases.push(this);
    return {} as never;
  });
  HTMLCanvasElement.prototype.toBlob = function (done: BlobCallback) {
    done(new Blob(['png'], { type: 'image/png' }));
  };
  HTMLImageElement.prototype.decode = () => Promise.resolve();
});

afterEach(() => {
  cleanupPrintPages();
  vi.restoreAllMocks();
});

const images = () => Array.from(document.querySelectorAll<HTMLImageElement>('#document-print-pages img'));

describe('printPdf', () => {
  it('lays each page out at its paper size, one named page per distinct size', async () => {
    pages.sizes = [A4, A3_LANDSCAPE, A4];
    await printPdf([0x25, 0x50, 0x44, 0x46, 0x2d]);
    expect(images().map((i) => [i.style.width, i.style.height, i.style.getPropertyValue('page')])).toEqual([
      ['210mm', '297mm', 'cv-print-0'],
      ['420mm', '297mm', 'cv-print-1'],
      ['210mm', '297mm', 'cv-print-0'],
    ]);
    expect(images().every((i) => i.alt === '')).toBe(true);
    expect(document.getElementById('document-print-style')?.textContent).toBe(
      '@media print { @page cv-print-0 { size: 210mm 297mm; margin: 0; } }\n' +
        '@media print { @page cv-print-1 { size: 420mm 297mm; margin: 0; } }',
    );
    // Rendered at 250 dpi, each canvas freed once its image is made.
    expect(canvases).toHaveLength(3);
    expect(canvases.every((c) => c.width === 0 && c.height === 0)).toBe(true);
    expect(document.body.classList.contains('printing-document')).toBe(true);
    expect(invoked).toEqual([{ command: 'print_ite', bytes: Uint8Array.from([0x25, 0x50, 0x44, 0x46, 0x2d]) }]);
    expect(pages.destroyed).toBe(1);

    window.dispatchEvent(new Event('afterprint'));
    expect(document.getElementById('document-print-pages')).toBeNull();
    expect(document.getElementById('document-print-style')).toBeNull();
    expect(revoked).toHaveLength(3);
    expect(document.body.classList.contains('printing-document')).toBe(false);
  });

  it('keeps only the pages of the last print', async () => {
    pages.sizes = [A4, A4];
    await printPdf(Uint8Array.from([1]));
    const first = images().map((i) => i.src);
    pages.sizes = [A3_LANDSCAPE];
    await printPdf(Uint8Array.from([2]));
    expect(images()).toHaveLength(1);
    expect(revoked).toEqual(first);
    expect(document.querySelectorAll('#document-print-style')).toHaveLength(1);
  });

  it('frees what it made when a page fails or the native side refuses', async () => {
    pages.sizes = [A4, A4, A4];
    pages.failing = 2;
    await expect(printPdf(Uint8Array.from([1]))).rejects.toThrow('render');
    expect(revoked).toHaveLength(1);
    expect(images()).toHaveLength(0);
    expect(invoked).toHaveLength(0);
    expect(pages.destroyed).toBe(1);

    pages.failing = null;
    refuse = true;
    await expect(printPdf(Uint8Array.from([1]))).rejects.toThrow('PDF d’impression invalide.');
    expect(document.getElementById('document-print-pages')).toBeNull();
    expect(document.body.classList.contains('printing-document')).toBe(false);
  });

  it('gives the screens a refusal they show in French, not the unreachable-service sentence', async () => {
    pages.sizes = [A4];
    pages.failing = 1;
    const failure = await printPdfOrRefuse(Uint8Array.from([1])).catch((error: unknown) => error);
    expect(errorText(failure)).toBe(PRINT_FAILED);
  });

  it('sends the bytes straight to the native dialog on macOS', async () => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue('MacIntel');
    pages.sizes = [A4];
    await printPdf([1, 2, 3]);
    expect(invoked).toEqual([{ command: 'print_ite', bytes: Uint8Array.from([1, 2, 3]) }]);
    expect(images()).toHaveLength(0);
    expect(canvases).toHaveLength(0);
  });
});
