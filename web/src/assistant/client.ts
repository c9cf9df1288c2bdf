// What the assistant page calls, and a wait that an abort signal ends.

import { assistantClient } from '../api/assistant';
import { authClient } from '../api/authClient';
import { ns1Client, type Ns1Overview } from '../api/ns1';
import { officialLibraryClient } from '../api/officialLibrary';
import { readManualSymbols } from '../ns1/symbols';
import type { ListedReference } from './conversation';
import type { Ns1Reader, ProcedureSearch } from './localAnswers';
import { Aborted, singleRun, type SourceCalls } from './sources';

export const assistantCalls = {
  explain: assistantClient.explain,
  cancel: assistantClient.cancel,
  references: () => authClient.references<ListedReference[]>(''),
  reference: (id: string, remote: boolean) => authClient.reference<ListedReference>(id, remote),
  /** One library synchronisation at a time for every opening of the page. */
  sync: singleRun(() => officialLibraryClient.sync()),
};

export const sourceCalls: SourceCalls = {
  zorvinSearch: assistantClient.search,
  localSearch: assistantClient.searchText,
  reference: assistantCalls.reference,
};

export const ns1Reader: Ns1Reader = {
  overview: () => ns1Client.read<Ns1Overview>('overview'),
  rows: () => ns1Client.read('search', { query: '', field: '', family: '' }),
  catalogueSymbols: async () => (await import('./catalogueSymbols')).catalogueSymbols(),
  manualSymbols: () => readManualSymbols(false).catch(() => readManualSymbols(true)),
};

export const procedureSearch: ProcedureSearch = assistantClient.searchProcedures;

/** The promise's outcome, unless the signal aborts first (then Aborted). */
export function untilAborted<T>(promise: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new Aborted());
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new Aborted());
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      },
      (failure: unknown) => {
        signal.removeEventListener('abort', onAbort);
        reject(failure);
      },
    );
  });
}
