// The French text-recognition engine (tesseract.js, LSTM model, every file
// served by the front end under /pdfjs/ocr/), started on the first reading.
// A reading takes its canvas's picture at once, so the caller may free the
// canvas as soon as it stops waiting; the worker ends only once the readings
// under way have settled, since tesseract.js posts a job to its worker after
// reading the job's picture and an ended worker leaves it posting to nothing,
// an error no caller can catch.

import type { RecognizeResult, Worker as Engine, WorkerParams } from 'tesseract.js';

const OCR_ROOT = '/pdfjs/ocr/';
const ENDED = 'Reconnaissance du texte arrêtée.';

async function startEngine(): Promise<Engine> {
  const { createWorker, OEM } = await import('tesseract.js');
  const root = new URL(OCR_ROOT, window.location.href).href;
  return createWorker('fra', OEM.LSTM_ONLY, { workerPath: `${root}worker.min.js`, corePath: root, langPath: root, workerBlobURL: false, cacheMethod: 'none', gzip: true });
}

/** The canvas's picture as it is now: the browser copies the bitmap when asked. */
function picture(canvas: HTMLCanvasElement): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Image vide')))));
}

export type OcrWorker = {
  /** The text and blocks of `canvas`, `parameters` set first when given; the first reading after an end starts another engine. */
  recognise(canvas: HTMLCanvasElement, parameters?: Partial<WorkerParams>): Promise<RecognizeResult>;
  /** Ends the engine once its readings have settled; those not yet sent to it are refused. */
  terminate(): void;
};

type Started = { engine: Promise<Engine>; readings: Set<Promise<unknown>>; ended: boolean };

export function ocrWorker(): OcrWorker {
  let current: Started | null = null;

  const engineNow = (): Started => {
    if (current) return current;
    const started: Started = { engine: startEngine(), readings: new Set(), ended: false };
    // A start that failed is tried again by the next reading.
    started.engine.catch(() => {
      if (current === started) current = null;
    });
    current = started;
    return started;
  };

  return {
    recognise(canvas, parameters) {
      const image = picture(canvas);
      const started = engineNow();
      const live = () => {
        if (started.ended) throw new Error(ENDED);
      };
      const reading = (async () => {
        const [engine, taken] = await Promise.all([started.engine, image]);
        live();
        if (parameters) await engine.setParameters(parameters);
        live();
        return engine.recognize(taken, {}, { text: true, blocks: true });
      })();
      const settled = reading.then(
        () => undefined,
        () => undefined,
      );
      started.readings.add(settled);
      void settled.then(() => started.readings.delete(settled));
      return reading;
    },
    terminate() {
      const ending = current;
      current = null;
      if (!ending) return;
      ending.ended = true;
      void Promise.all(ending.readings)
        .then(() => ending.engine)
        .then((engine) => engine.terminate())
        .catch(() => undefined);
    },
  };
}
