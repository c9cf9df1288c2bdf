// The commands the assistant page calls, and a wait that an abort signal ends.

import { authClient } from '../api/authClient';
import { invoke } from '../api/transport';
import { ns1Client, type Ns1Overview } from '../api/ns1';
import { readManualSymbols } from '../ns1/symbols';
import type { Discussion, ListedReference } from './conversation';
import type { Ns1Reader, ProcedureSearch } from './localAnswers';
import { Aborted, singleRun, type SourceCalls } from './sources';

export const assistantClient = {
  explain: (query: string, requestId: string, discussion: Discussion, sourcesOnly: boolean) =>
    invoke<unknown>('zorvin_explain', { query, requestId, discussion, sourcesOnly }),
  cancel: (requestId: string) => invoke<null>('zorvin_cancel', { requestId }),
  references: () => authClient.references<ListedReference[]>(''),
  reference: (id: string, remote: boolean) => authClient.reference<ListedReference>(id, remote),
  /** One library synchronisation at a time for every opening of the page. */
  sync: singleRun(() => invoke('reference_remote_sync')),
};

export const sourceCalls: SourceCalls = {
  zorvinSearch: (query, discussion) => invoke('zorvin_search', { query, discussion }),
  localSearch: (query, discussion) => invoke('reference_search_text', { query, discussion }),
  reference: assistantClient.reference,
};

export const ns1Reader: Ns1Reader = {
  overview: () => ns1Client.read<Ns1Overview>('overview'),
  rows: () => ns1Client.read('search', { query: '', field: '', family: '' }),
  catalogueSymbols: async () => (await import('./catalogueSymbols')).catalogueSymbols(),
  manualSymbols: () => readManualSymbols(false).catch(() => readManualSymbols(true)),
};

export const procedureSearch: ProcedureSearch = (command, query) => invoke(command, { query });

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
