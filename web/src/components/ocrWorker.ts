// The French text-recognition engine (tesseract.js, LSTM model, every file
// served by the front end under /pdfjs/ocr/), started on the first job. Its
// worker ends only once the jobs under way have settled: tesseract.js posts a
// job to its worker after reading the job's image, and a worker ended in
// between leaves it posting to nothing, an error no caller can catch.

type Engine = import('tesseract.js').Worker;

const OCR_ROOT = '/pdfjs/ocr/';

async function startEngine(): Promise<Engine> {
  const { createWorker, OEM } = await import('tesseract.js');
  const root = new URL(OCR_ROOT, window.location.href).href;
  return createWorker('fra', OEM.LSTM_ONLY, { workerPath: `${root}worker.min.js`, corePath: root, langPath: root, workerBlobURL: false, cacheMethod: 'none', gzip: true });
}

export type OcrWorker = {
  /** Runs `job` on the engine, started on the first job after a start or an end. */
  run<T>(job: (engine: Engine) => Promise<T>): Promise<T>;
  /** Ends the engine once its jobs have settled; the next job starts another. */
  terminate(): void;
};

export function ocrWorker(): OcrWorker {
  let current: { engine: Promise<Engine>; jobs: Set<Promise<unknown>> } | null = null;
  return {
    run(job) {
      if (!current) {
        const started = { engine: startEngine(), jobs: new Set<Promise<unknown>>() };
        // A start that failed is tried again by the next job.
        started.engine.catch(() => {
          if (current === started) current = null;
        });
        current = started;
      }
      const { engine, jobs } = current;
      const running = engine.then(job);
      const settled = running.then(
        () => undefined,
        () => undefined,
      );
      jobs.add(settled);
      void settled.then(() => jobs.delete(settled));
      return running;
    },
    terminate() {
      const ending = current;
      current = null;
      if (!ending) return;
      void Promise.all(ending.jobs)
        .then(() => ending.engine)
        .then((engine) => engine.terminate())
        .catch(() => undefined);
    },
  };
}
