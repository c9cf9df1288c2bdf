// Barcodes read from camera frames and photos with ZXing (zxing-wasm, its
// WebAssembly file served from our own assets), and the frame kept for OCR.

import { prepareZXingModule, readBarcodes, type ReaderOptions } from 'zxing-wasm/reader';
import readerWasm from 'zxing-wasm/reader/zxing_reader.wasm?url';
import { labelFromCodes, mergeLabels, type CodeHit, type LabelReading, type Point } from './labelParsers';

export type Drawable = CanvasImageSource;
export type Fitted = { canvas: HTMLCanvasElement; pixels: ImageData; scale: number };

/** The image scaled down to `longest` pixels on its longest side (never up), in a canvas of 1 × 1 at least. */
export function fitToCanvas(image: Drawable, width: number, height: number, longest = 2200, crop?: { x: number; y: number; width: number; height: number }): Fitted {
  const source = crop ?? { x: 0, y: 0, width, height };
  const scale = Math.min(1, longest / Math.max(source.width, source.height, 1));
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.round(source.width * scale));
  canvas.height = Math.max(1, Math.round(source.height * scale));
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('Image illisible.');
  context.drawImage(image, source.x, source.y, source.width, source.height, 0, 0, canvas.width, canvas.height);
  return { canvas, pixels: context.getImageData(0, 0, canvas.width, canvas.height), scale };
}

let prepared = false;
const READER: ReaderOptions = {
  formats: ['Code128', 'Code39', 'Code93', 'ITF', 'EAN13', 'DataMatrix', 'QRCode'],
  tryHarder: true,
  tryRotate: true,
  maxNumberOfSymbols: 6,
};

export async function decodeBarcodes(pixels: ImageData): Promise<CodeHit[]> {
  if (!prepared) {
    prepareZXingModule({ overrides: { locateFile: (path: string, prefix: string) => (path.endsWith('.wasm') ? readerWasm : prefix + path) } });
    prepared = true;
  }
  const results = await readBarcodes(pixels, READER);
  return results
    .filter((result) => result.isValid && result.text.trim() !== '')
    .map((result) => {
      const { topLeft, topRight, bottomRight, bottomLeft } = result.position;
      return { text: result.text.trim(), points: [topLeft, topRight, bottomRight, bottomLeft].map(({ x, y }) => ({ x, y })) as CodeHit['points'] };
    });
}

export function canvasToJpeg(canvas: HTMLCanvasElement, quality = 0.85): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    canvas.toBlob(
      (blob) => {
        if (!blob || blob.size === 0) return reject(new Error('Image illisible.'));
        blob.arrayBuffer().then((buffer) => resolve(new Uint8Array(buffer)), () => reject(new Error('Image illisible.')));
      },
      'image/jpeg',
      quality,
    );
  });
}

/** The crops tried until a symbol and a date are read: left, top, width, height in fractions of the image. */
export const SCAN_CROPS: readonly (readonly [number, number, number, number])[] = [
  [0.15, 0.15, 0.7, 0.7],
  [0, 0, 0.6, 0.6],
  [0.4, 0, 0.6, 0.6],
  [0, 0.4, 0.6, 0.6],
  [0.4, 0.4, 0.6, 0.6],
];
const SCAN_SIDE = 2400;

export type Scan = { reading: LabelReading; canvas: HTMLCanvasElement; hits: CodeHit[] };

const mapped = (hit: CodeHit, map: (point: Point) => Point): CodeHit => ({ text: hit.text, points: hit.points.map(map) as CodeHit['points'] });

export async function scanBitmap(image: Drawable, width: number, height: number): Promise<Scan> {
  const whole = fitToCanvas(image, width, height, SCAN_SIDE);
  const hits = (await decodeBarcodes(whole.pixels)).map((hit) => mapped(hit, ({ x, y }) => ({ x: x / whole.scale, y: y / whole.scale })));
  let reading = labelFromCodes(hits.map((hit) => hit.text));
  for (const [left, top, across, down] of SCAN_CROPS) {
    if (reading.symbol && reading.manufactured) break;
    const crop = { x: left * width, y: top * height, width: across * width, height: down * height };
    const part = fitToCanvas(image, width, height, SCAN_SIDE, crop);
    const found = await decodeBarcodes(part.pixels);
    for (const hit of found)
      if (!hits.some((known) => known.text === hit.text)) hits.push(mapped(hit, ({ x, y }) => ({ x: crop.x + x / part.scale, y: crop.y + y / part.scale })));
    reading = mergeLabels(reading, labelFromCodes(found.map((hit) => hit.text)));
  }
  return { reading, canvas: whole.canvas, hits };
}
