// The local text recognition of a page image (the French engine of
// ocrWorker.ts) and the cache of its results in the web view's IndexedDB,
// kept across openings of the same PDF.

import { ocrWorker } from '../../components/ocrWorker';
import type { PageText, ProvidedPage, RecognisedWord, Recogniser, RecognitionCache } from './textLayer';

const DATABASE = 'corvantile-pdf-ocr';
const STORE = 'pages';

type RenderablePage = ProvidedPage & {
  render(parameters: { canvas: HTMLCanvasElement; viewport: unknown }): { promise: Promise<void>; cancel(): void };
};

/** The engine, loaded and started on the first page it reads. */
export function tesseractRecogniser(): Recogniser {
  const ocr = ocrWorker();
  let rendering: { cancel(): void } | undefined;
  // Once terminated, the engine takes no more work.
  let terminated = false;
  const ended = () => new Error('Reader closed');
  return {
    async recognise(page, scale) {
      const viewport = page.getViewport({ scale });
      const canvas = document.createElement('canvas');
      canvas.width = Math.ceil(viewport.width);
      canvas.height = Math.ceil(viewport.height);
      try {
        const task = (page as RenderablePage).render({ canvas, viewport });
        rendering = task;
        await task.promise;
        rendering = undefined;
        if (terminated) throw ended();
        const { data } = await ocr.recognise(canvas);
        const words: RecognisedWord[] = [];
        for (const block of data.blocks ?? []) {
          for (const paragraph of block.paragraphs) {
            for (const line of paragraph.lines) {
              line.words.forEach((word, index) => {
                words.push({ text: word.text, box: word.bbox, endsLine: index === line.words.length - 1 });
              });
            }
          }
        }
        return words;
      } finally {
        rendering = undefined;
        canvas.width = 0;
        canvas.height = 0;
      }
    },
    cancel() {
      rendering?.cancel();
    },
    terminate() {
      terminated = true;
      ocr.terminate();
    },
  };
}

const request = <T>(action: IDBRequest<T>) =>
  new Promise<T>((resolve, reject) => {
    action.onsuccess = () => resolve(action.result);
    action.onerror = () => reject(action.error ?? new Error('IndexedDB'));
  });

/** The recognition cache; nothing when the database cannot be opened. */
export async function openRecognitionCache(): Promise<RecognitionCache | undefined> {
  if (typeof indexedDB === 'undefined') return undefined;
  const opening = indexedDB.open(DATABASE, 1);
  opening.onupgradeneeded = () => {
    if (!opening.result.objectStoreNames.contains(STORE)) opening.result.createObjectStore(STORE);
  };
  const database = await request(opening).catch(() => undefined);
  if (!database) return undefined;
  return {
    async get(key) {
      const found = await request(database.transaction(STORE).objectStore(STORE).get(key));
      return (found as PageText | undefined) ?? undefined;
    },
    async put(key, content) {
      const transaction = database.transaction(STORE, 'readwrite');
      transaction.objectStore(STORE).put(content, key);
      await new Promise<void>((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error ?? new Error('IndexedDB'));
        transaction.onabort = () => reject(transaction.error ?? new Error('IndexedDB'));
      });
    },
    close() {
      database.close();
    },
  };
}
