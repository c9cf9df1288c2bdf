// The symbol index of the screens: MT02438's latest edition in force, read
// from the library's local PDFs each time its files or their availability
// change; a newer reading cancels the one still running.

import { useEffect, useMemo, useRef, useState } from 'react';
import { authClient } from '../api/authClient';
import { loadPdfLibrary, PDF_RESOURCES } from '../components/pdfLibrary';
import type { LibraryDocument } from '../api/libraryModel';
import { useReferencesRight } from '../platform/rights';
import { textItemsOf } from './pdfPage';
import { buildSymbolIndex, EMPTY_SYMBOL_INDEX, readIdentificationSheet, symbolSourceFiles, type ReadSymbolFile, type SymbolIndex, type SymbolSourceFile } from './symbolIndex';

export type SymbolIndexState = { ready: boolean; fingerprint: string; index: SymbolIndex; status: string; retry: () => void };
type Reading = { ready: boolean; index: SymbolIndex; status: string };

export const CANCELLED_READING = 'Lecture annulée';

/** The part of an open pdf.js document the reading uses. */
export type SheetDocument = {
  numPages: number;
  getPage(page: number): Promise<{ getTextContent(): Promise<{ items: ArrayLike<unknown> }> }>;
  destroy(): Promise<void>;
};

async function openWithPdfJs(bytes: Uint8Array): Promise<SheetDocument> {
  const { pdfjs } = await loadPdfLibrary();
  return pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES }).promise;
}

/** The index of the sources' identification sheets, or the reason there is none. */
export async function readSymbolSources(
  sources: readonly SymbolSourceFile[],
  signal: AbortSignal,
  open: (bytes: Uint8Array) => Promise<SheetDocument> = openWithPdfJs,
): Promise<Reading> {
  if (sources.some((source) => source.file.available !== true)) throw new Error('La dernière édition de MT02438 doit être téléchargée dans Référentiels.');
  const stopIfCancelled = () => {
    if (signal.aborted) throw new Error(CANCELLED_READING);
  };
  const read: ReadSymbolFile[] = [];
  for (const source of sources) {
    stopIfCancelled();
    const document = await open(await authClient.referencePdf<Uint8Array>(source.file.id));
    try {
      const entries = [];
      for (let page = 1; page <= document.numPages; page++) {
        stopIfCancelled();
        const content = await (await document.getPage(page)).getTextContent();
        entries.push(...readIdentificationSheet(textItemsOf(content), page));
      }
      read.push({ file: source.file.id, sha256: source.file.sha256 ?? '', edition: source.edition, entries });
    } finally {
      await document.destroy();
    }
  }
  if (read.some((file) => file.entries.length === 0))
    return { ready: false, index: EMPTY_SYMBOL_INDEX, status: 'MT02438 : aucune fiche d’identification lisible dans un des fichiers. Vérifiez le PDF source.' };
  const index = buildSymbolIndex(read);
  const labels = [...new Set(sources.map((source) => source.edition))].join(', ');
  return { ready: true, index, status: `Symboles MT02438 · ${index.size} désignations · édition ${labels}` };
}

/** The symbol index of the library's documents (null while the library is not read). */
export function useSymbolIndex(documents: readonly LibraryDocument[] | null): SymbolIndexState {
  const right = useReferencesRight();
  const sources = right && documents ? symbolSourceFiles(documents) : [];
  const fingerprint = `${right}:${JSON.stringify(sources.map(({ file, edition }) => [file.id, file.sha256 ?? null, file.available === true, edition]))}`;
  const current = useRef(sources);
  current.current = sources;
  const [attempt, setAttempt] = useState(0);
  const retryRef = useRef(() => setAttempt((count) => count + 1));
  const [state, setState] = useState<Reading & { fingerprint: string }>({ fingerprint: '', ready: false, index: EMPTY_SYMBOL_INDEX, status: '' });
  const noSource = sources.length === 0;

  useEffect(() => {
    if (noSource) return undefined;
    const controller = new AbortController();
    const settle = (reading: Reading) => {
      if (!controller.signal.aborted) setState({ fingerprint, ...reading });
    };
    settle({ ready: false, index: EMPTY_SYMBOL_INDEX, status: 'Lecture des symboles MT02438…' });
    readSymbolSources(current.current, controller.signal).then(settle, (error: unknown) =>
      settle({ ready: false, index: EMPTY_SYMBOL_INDEX, status: `Lecture MT02438 impossible : ${error instanceof Error ? error.message : String(error)}` }),
    );
    return () => controller.abort();
  }, [fingerprint, noSource, attempt]);

  const retry = retryRef.current;
  let shown: Reading;
  if (noSource)
    shown = {
      ready: !right,
      index: EMPTY_SYMBOL_INDEX,
      status: right ? 'MT02438 non disponible dans Référentiels.' : 'Symboles publiés du catalogue · MT02438 : référentiel réservé.',
    };
  else if (state.fingerprint !== fingerprint) shown = { ready: false, index: EMPTY_SYMBOL_INDEX, status: 'Actualisation des symboles MT02438…' };
  else shown = state;
  const { ready, index, status } = shown;
  // One object while nothing changes: screens key their caches on it.
  return useMemo(() => ({ ready, fingerprint, index, status, retry }), [ready, fingerprint, index, status, retry]);
}
