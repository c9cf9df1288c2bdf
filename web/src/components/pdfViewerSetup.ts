// Making and releasing a PDF.js viewer, shared by the inline preview and the
// reader; the library itself comes from pdfLibrary.ts, loaded on demand.

import type { PdfLibrary } from './pdfLibrary';

export type ViewerInstance = InstanceType<PdfLibrary['viewer']['PDFViewer']>;
export type EventBusInstance = InstanceType<PdfLibrary['viewer']['EventBus']>;
export type LinkServiceInstance = InstanceType<PdfLibrary['viewer']['PDFLinkService']>;

const MAX_CANVAS_PIXELS = 16_000_000;
// How long a closed document waits for the pages the viewer is still fetching.
const PAGES_FETCH_WAIT_MS = 5_000;

/** A PDF.js viewer on `container` / `pages`: external links off, annotations off, text layer on, bounded canvases. */
export function createViewer({ pdfjs, viewer: components }: PdfLibrary, container: HTMLDivElement, pages: HTMLDivElement, abortSignal: AbortSignal) {
  const eventBus = new components.EventBus();
  const linkService = new components.PDFLinkService({ eventBus });
  linkService.externalLinkEnabled = false;
  const findController = new components.PDFFindController({ eventBus, linkService });
  // The viewer drops its listeners when the signal fires (not in its type declarations).
  const options: ConstructorParameters<typeof components.PDFViewer>[0] & { abortSignal: AbortSignal } = {
    container,
    viewer: pages,
    eventBus,
    linkService,
    findController,
    textLayerMode: 1,
    annotationMode: pdfjs.AnnotationMode.DISABLE,
    maxCanvasPixels: MAX_CANVAS_PIXELS,
    abortSignal,
  };
  const viewer = new components.PDFViewer(options);
  linkService.setViewer(viewer);
  return { viewer, eventBus, linkService };
}

/** Detaches and destroys a viewer's document once the pages it is fetching have arrived. */
export function releaseViewer(viewer: ViewerInstance | undefined, linkService: LinkServiceInstance | undefined, task: { destroy(): Promise<void> } | undefined) {
  // Once its first page is drawn the viewer fetches every other page and hands
  // each to its page view; detaching the document empties that list and
  // destroying it fails the requests, so both wait for the pages. A viewer
  // that has not started them never ends that wait: it is bounded.
  const pagesFetched: Promise<void> | null | undefined = viewer?.pagesPromise;
  const bounded = new Promise<void>((resolve) => setTimeout(resolve, PAGES_FETCH_WAIT_MS));
  void Promise.race([pagesFetched ?? Promise.resolve(), bounded])
    .catch(() => undefined)
    .then(() => {
      // Detaching takes null, which the viewer's type declarations leave out.
      viewer?.setDocument(null as never);
      linkService?.setDocument(null, null);
      return task?.destroy();
    });
}

/** Opens a copy of `bytes` (the library hands its buffer to the worker) with the resources under /pdfjs/. */
export function openPdf({ pdfjs }: PdfLibrary, resources: object, bytes: Uint8Array | readonly number[]) {
  // The content security policy forbids evaluating text as code.
  return pdfjs.getDocument({ data: Uint8Array.from(bytes), ...resources, isEvalSupported: false });
}

export type FindMatches = { current: number; total: number };
// FindState.PENDING of the viewer's find controller.
const FIND_PENDING = 3;

/** Follows the find controller: its match counts, and whether it is still searching. */
export function followFind(eventBus: EventBusInstance, cancelled: () => boolean, matches: (found: FindMatches) => void, pending: (searching: boolean) => void) {
  eventBus.on('updatefindmatchescount', ({ matchesCount }: { matchesCount: FindMatches }) => {
    if (!cancelled()) matches(matchesCount);
  });
  eventBus.on('updatefindcontrolstate', ({ state, matchesCount }: { state: number; matchesCount: FindMatches }) => {
    if (cancelled()) return;
    pending(state === FIND_PENDING);
    matches(matchesCount);
  });
}
