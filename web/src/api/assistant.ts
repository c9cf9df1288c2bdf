// Client of the document assistant's commands: an explanation and its stop,
// and the searches over its sources.

import type { Discussion } from '../assistant/conversation';
import { invoke } from './transport';

export const assistantClient = {
  explain: (query: string, requestId: string, discussion: Discussion, sourcesOnly: boolean) =>
    invoke<unknown>('zorvin_explain', { query, requestId, discussion, sourcesOnly }),
  cancel: (requestId: string) => invoke<null>('zorvin_cancel', { requestId }),
  search: (query: string, discussion: Discussion) => invoke<unknown>('zorvin_search', { query, discussion }),
  searchText: (query: string, discussion: Discussion) => invoke<unknown>('reference_search_text', { query, discussion }),
  searchProcedures: (command: 'procedure_remote_search' | 'procedure_search', query: string) => invoke<unknown>(command, { query }),
};
