// The page preparation of the private document pages: the pages of the PDF
// and image files cited by the project's active plans that the workstation
// has not read yet, each read by its native text and by local OCR tile by
// tile, then kept by the native side one page at a time. Nothing leaves the
// workstation.
//
//   const { partial, message } = await preparePrivateDocumentPages(projectId, controller.signal, setProgress);

import { projectDocumentsClient, type PrivateDocumentBlock, type PrivateDocumentSource } from '../api/projectDocuments';
import type { Drawable, PageEngine } from '../geo/planReading';
import type { ocrWords, PlanPdfPage } from '../geo/pageExtraction';
import type { Box, PageToken } from '../geo/reconstruction';

export const MAX_NEW_PAGES = 64;
export const MAX_PAGE_TILES = 160;
export const TILE_STEP = 1500;
export const MAX_TILE_SIDE = 1600;
export const MAX_BLOCK_BYTES = 1800;
export const MAX_PAGE_BLOCKS = 5000;
/** A text already on the page closer than this (page units, on x0 and on y0) is the same block. */
export const SAME_PLACE = 8;
export const RECOGNITION_MILLISECONDS = 90_000;

export const RUN_LIMIT = '64 nouvelles pages préparées. Reprenez pour traiter les pages restantes ; aucune page terminée ne sera refaite.';
export const DONE_PARTIAL = 'Préparation des sources affichées terminée ; inventaire partiel. Les pages enregistrées restent disponibles.';
export const DONE = 'Pages privées préparées sur ce poste. Les pages sans texte restent à contrôler ; aucun document téléversé.';
export const TOO_MANY_TILES = 'Page trop grande pour la préparation automatique (160 tuiles). Les pages précédentes sont conservées.';
export const TOO_DENSE = 'Page trop dense pour ce lot. Les pages précédentes sont conservées.';
export const RECOGNITION_TOO_LONG = 'Lecture OCR trop longue. Les pages précédentes sont conservées.';
export const INTERRUPTED = 'Préparation interrompue. Les pages terminées sont conservées.';

export type PreparationResult = { partial: boolean; message: string };

type PdfPage = PlanPdfPage & { cleanup?: () => unknown };
type PdfDocument = { numPages: number; getPage: (number: number) => Promise<PdfPage> };
type Picture = CanvasImageSource & { naturalWidth: number; naturalHeight: number };
/** A loaded source: a PDF document or a decoded image, with what releases it. */
export type LoadedSource = { pdf?: PdfDocument; image?: Picture; dispose?: () => Promise<void> };
type RecognitionResult = Parameters<typeof ocrWords>[0];
type Engine = Pick<PageEngine, 'render' | 'recognise' | 'cancelRender' | 'terminate'>;

/** The loader, the renderer with its OCR engine and the text reader of the web view; the tests give their own. */
export type PreparationTools = {
  open: (projectId: string, source: PrivateDocumentSource) => Promise<LoadedSource>;
  engine: () => Engine;
  nativeText: (page: PdfPage) => Promise<PageToken[]>;
};

async function browserTools(): Promise<PreparationTools> {
  const [{ openPlanSource }, { browserPageEngine }, { pageWrittenText }] = await Promise.all([
    import('../geo/planSources'),
    import('../geo/planReading'),
    import('../geo/pageExtraction'),
  ]);
  return {
    open: (projectId, source) => openPlanSource(projectId, source, false) as Promise<LoadedSource>,
    engine: browserPageEngine,
    nativeText: pageWrittenText,
  };
}

const utf8Length = (character: string) => {
  const point = character.codePointAt(0) ?? 0;
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
};

/** The trimmed text cut, between whole characters, into pieces of at most 1800 UTF-8 bytes. */
export function splitBlockText(text: string): string[] {
  const pieces: string[] = [];
  let piece = '';
  let bytes = 0;
  for (const character of text.trim()) {
    const length = utf8Length(character);
    if (bytes + length > MAX_BLOCK_BYTES) {
      pieces.push(piece);
      piece = '';
      bytes = 0;
    }
    piece += character;
    bytes += length;
  }
  if (piece !== '') pieces.push(piece);
  return pieces;
}

/** The blocks of one page, in the order they are added, clamped to the page and told apart by place. */
class PageBlocks {
  readonly blocks: PrivateDocumentBlock[] = [];
  constructor(
    private readonly width: number,
    private readonly height: number,
  ) {}

  add(text: string, [x0, y0, x1, y1]: Box, method: PrivateDocumentBlock['method'], confidence: number | null) {
    const bounds: Box = [Math.max(0, x0), Math.max(0, y0), Math.min(this.width, x1), Math.min(this.height, y1)];
    if (bounds[2] < bounds[0] || bounds[3] < bounds[1]) return;
    for (const piece of splitBlockText(text)) {
      const known = this.blocks.some(
        (block) => block.text === piece && Math.abs(block.bounds[0] - bounds[0]) < SAME_PLACE && Math.abs(block.bounds[1] - bounds[1]) < SAME_PLACE,
      );
      if (!known) this.blocks.push({ text: piece, bounds: [...bounds] as Box, method, confidence });
    }
    if (this.blocks.length > MAX_PAGE_BLOCKS) throw new Error(TOO_DENSE);
  }
}

type Word = { text?: unknown; confidence?: unknown; bbox?: { x0?: unknown; y0?: unknown; x1?: unknown; y1?: unknown } };

/** Each recognised line's non-blank words: their text, box in tile pixels and least confidence. */
export function recognisedLines(result: RecognitionResult): { text: string; box: Box; confidence: number }[] {
  const lines: { text: string; box: Box; confidence: number }[] = [];
  for (const block of result.blocks ?? [])
    for (const paragraph of block.paragraphs ?? [])
      for (const line of paragraph.lines ?? []) {
        const words = ((line.words ?? []) as Word[]).flatMap((word) => {
          const box = [word.bbox?.x0, word.bbox?.y0, word.bbox?.x1, word.bbox?.y1];
          if (typeof word.text !== 'string' || word.text.trim() === '' || !box.every((value) => typeof value === 'number' && Number.isFinite(value))) return [];
          const confidence = typeof word.confidence === 'number' && Number.isFinite(word.confidence) ? Math.max(0, Math.min(100, word.confidence)) : 0;
          return [{ text: word.text, box: box as Box, confidence }];
        });
        if (words.length === 0) continue;
        lines.push({
          text: words.map((word) => word.text).join(' '),
          box: [Math.min(...words.map((word) => word.box[0])), Math.min(...words.map((word) => word.box[1])), Math.max(...words.map((word) => word.box[2])), Math.max(...words.map((word) => word.box[3]))],
          confidence: Math.min(...words.map((word) => word.confidence)),
        });
      }
  return lines;
}

/** Prepares the missing pages of the project's eligible sources, at most 64 new pages a run. */
export async function preparePrivateDocumentPages(
  projectId: string,
  signal: AbortSignal,
  onProgress: (text: string) => void,
  tools?: PreparationTools,
): Promise<PreparationResult> {
  const inventory = await projectDocumentsClient.inventory(projectId);
  const { open, engine: makeEngine, nativeText } = tools ?? (await browserTools());
  let saved = 0;
  let engine: Engine | undefined;
  let failPending: ((failure: Error) => void) | undefined;
  const checkPoint = () => {
    if (signal.aborted) throw new Error(INTERRUPTED);
  };
  const onAbort = () => {
    engine?.cancelRender();
    engine?.terminate();
    failPending?.(new Error(INTERRUPTED));
  };
  signal.addEventListener('abort', onAbort);

  const recognise = (canvas: HTMLCanvasElement, scale: number) => {
    checkPoint();
    const running = (engine ??= makeEngine());
    return new Promise<RecognitionResult>((resolve, reject) => {
      failPending = reject;
      const timer = setTimeout(() => {
        running.terminate();
        reject(new Error(RECOGNITION_TOO_LONG));
      }, RECOGNITION_MILLISECONDS);
      running.recognise(canvas, '11', false, Math.round(72 * scale)).then(resolve, reject).finally(() => clearTimeout(timer));
    }).finally(() => {
      failPending = undefined;
    });
  };

  const readPage = async (from: Drawable, page: PdfPage | undefined, width: number, height: number, scale: number) => {
    if (Math.ceil((width * scale) / TILE_STEP) * Math.ceil((height * scale) / TILE_STEP) > MAX_PAGE_TILES) throw new Error(TOO_MANY_TILES);
    const blocks = new PageBlocks(width, height);
    if (page) for (const token of await nativeText(page)) blocks.add(token.text, token.box, 'native', null);
    for (let tileY = 0; tileY < height * scale; tileY += TILE_STEP)
      for (let tileX = 0; tileX < width * scale; tileX += TILE_STEP) {
        checkPoint();
        const tileWidth = Math.min(MAX_TILE_SIDE, Math.ceil(width * scale - tileX));
        const tileHeight = Math.min(MAX_TILE_SIDE, Math.ceil(height * scale - tileY));
        const box: Box = [tileX / scale, tileY / scale, (tileX + tileWidth) / scale, (tileY + tileHeight) / scale];
        const canvas = await (engine ??= makeEngine()).render(from, box, scale, 0);
        try {
          for (const line of recognisedLines(await recognise(canvas, scale)))
            blocks.add(line.text, [(tileX + line.box[0]) / scale, (tileY + line.box[1]) / scale, (tileX + line.box[2]) / scale, (tileY + line.box[3]) / scale], 'ocr', line.confidence);
        } finally {
          canvas.width = 0;
          canvas.height = 0;
        }
      }
    return blocks.blocks;
  };

  try {
    for (const source of inventory.sources) {
      checkPoint();
      const loaded = await open(projectId, source);
      try {
        const count = loaded.pdf ? loaded.pdf.numPages : 1;
        for (let number = 1; number <= count; number++) {
          checkPoint();
          if (source.totalPages === count && source.preparedPages.includes(number)) continue;
          if (saved === MAX_NEW_PAGES) return { partial: true, message: RUN_LIMIT };
          onProgress(`${source.name} · page ${number}/${count} · lecture locale`);
          const page = loaded.pdf ? await loaded.pdf.getPage(number) : undefined;
          try {
            const size = page ? page.getViewport({ scale: 1 }) : { width: loaded.image!.naturalWidth, height: loaded.image!.naturalHeight };
            const from: Drawable = page ? { page } : { picture: loaded.image! };
            const blocks = await readPage(from, page, size.width, size.height, page ? 2 : 1);
            checkPoint();
            await projectDocumentsClient.savePage(projectId, {
              sourceId: source.id,
              sourceSha: source.hash,
              page: number,
              totalPages: count,
              width: size.width,
              height: size.height,
              blocks,
              partial: blocks.length === 0,
            });
            saved += 1;
          } finally {
            page?.cleanup?.();
          }
        }
      } finally {
        await loaded.dispose?.();
      }
    }
    return { partial: inventory.partial, message: inventory.partial ? DONE_PARTIAL : DONE };
  } finally {
    signal.removeEventListener('abort', onAbort);
    engine?.cancelRender();
    engine?.terminate();
  }
}
