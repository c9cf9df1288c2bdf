// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ocrWorker } from './ocrWorker';

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((settle) => (resolve = settle));
  return { promise, resolve };
}

type FakeEngine = {
  name: string;
  recognize: ReturnType<typeof vi.fn>;
  setParameters: ReturnType<typeof vi.fn>;
  terminate: ReturnType<typeof vi.fn>;
};

const engines: FakeEngine[] = [];
let failNextStart = false;
// What the next engine's recognize waits for before answering.
let answer: Promise<unknown> = Promise.resolve();

vi.mock('tesseract.js', () => ({
  OEM: { LSTM_ONLY: 1 },
  createWorker: vi.fn(async () => {
    if (failNextStart) {
      failNextStart = false;
      throw new Error('worker script missing');
    }
    const name = `engine ${engines.length + 1}`;
    const waiting = answer;
    const engine = {
      name,
      recognize: vi.fn(async (image: Blob) => {
        await waiting;
        return { data: { text: `${name}: ${await image.text()}` } };
      }),
      setParameters: vi.fn(async () => ({})),
      terminate: vi.fn(async () => undefined),
    };
    engines.push(engine);
    return engine;
  }),
}));

/** A canvas whose picture, taken when asked, is `text`; null once `freed`. */
function canvasOf(text: string) {
  const canvas = { freed: false, toBlob: vi.fn((done: (blob: Blob | null) => void) => done(canvas.freed ? null : new Blob([text]))) };
  return canvas;
}

const asCanvas = (canvas: ReturnType<typeof canvasOf>) => canvas as unknown as HTMLCanvasElement;
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('ocrWorker', () => {
  beforeEach(() => {
    engines.length = 0;
    failNextStart = false;
    answer = Promise.resolve();
  });

  it('ends its engine only once the reading under way has settled', async () => {
    const held = deferred<void>();
    answer = held.promise;
    const ocr = ocrWorker();
    const reading = ocr.recognise(asCanvas(canvasOf('PN 12')));
    await settle();
    expect(engines[0].recognize).toHaveBeenCalledTimes(1);
    ocr.terminate();
    await settle();
    expect(engines[0].terminate).not.toHaveBeenCalled();
    held.resolve();
    await expect(reading).resolves.toEqual({ data: { text: 'engine 1: PN 12' } });
    await settle();
    expect(engines[0].terminate).toHaveBeenCalledTimes(1);
  });

  it('takes the picture at once, so the caller may free its canvas while the engine starts', async () => {
    const ocr = ocrWorker();
    const canvas = canvasOf('CV 101');
    const reading = ocr.recognise(asCanvas(canvas), { user_defined_dpi: '300' });
    canvas.freed = true;
    await expect(reading).resolves.toEqual({ data: { text: 'engine 1: CV 101' } });
    expect(engines[0].setParameters).toHaveBeenCalledWith({ user_defined_dpi: '300' });
    await expect(ocr.recognise(asCanvas(canvas))).rejects.toThrow('Image vide');
  });

  it('refuses the readings not yet sent when it ends, and the next reading starts another engine', async () => {
    const ocr = ocrWorker();
    const refused = ocr.recognise(asCanvas(canvasOf('S 4')));
    ocr.terminate();
    await expect(refused).rejects.toThrow('Reconnaissance du texte arrêtée.');
    await settle();
    expect(engines[0].recognize).not.toHaveBeenCalled();
    expect(engines[0].terminate).toHaveBeenCalledTimes(1);
    await expect(ocr.recognise(asCanvas(canvasOf('S 4')))).resolves.toEqual({ data: { text: 'engine 2: S 4' } });
  });

  it('starts again after a start that failed', async () => {
    const ocr = ocrWorker();
    failNextStart = true;
    await expect(ocr.recognise(asCanvas(canvasOf('C 3')))).rejects.toThrow('worker script missing');
    await expect(ocr.recognise(asCanvas(canvasOf('C 3')))).resolves.toEqual({ data: { text: 'engine 1: C 3' } });
  });

  it('shares one engine between the readings of one start and ends it once', async () => {
    const ocr = ocrWorker();
    const texts = await Promise.all(['A', 'B', 'C'].map((text) => ocr.recognise(asCanvas(canvasOf(text)))));
    expect(texts.map(({ data }) => data.text)).toEqual(['engine 1: A', 'engine 1: B', 'engine 1: C']);
    ocr.terminate();
    ocr.terminate();
    await settle();
    expect(engines).toHaveLength(1);
    expect(engines[0].terminate).toHaveBeenCalledTimes(1);
  });
});
