// Client of the shared glossary's command: one change sent, or none to read it.

import { invoke } from './transport';

export const glossaryClient = {
  request: (change: unknown) => invoke<unknown>('glossary_request', { change }),
};
