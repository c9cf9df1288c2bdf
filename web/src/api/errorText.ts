// The French sentence a screen shows for a refused call. The native side
// words its own refusals ({code, message}); everything else, the engine's
// own errors included, falls back to one fixed sentence.

import { InvokeError } from './transport';

export const UNREACHABLE_SERVICE =
  'Impossible de joindre le service local. En développement, démarrez l’application de bureau avec « make run ».';

export function errorText(refusal: unknown): string {
  // A refusal of the shell itself reaches us as a bare text without a code.
  if (refusal instanceof InvokeError) return refusal.code === null ? UNREACHABLE_SERVICE : refusal.message;
  // Any other error is the browser's or the engine's, in English ("Failed to fetch").
  if (refusal instanceof Error) return UNREACHABLE_SERVICE;
  if (typeof refusal === 'object' && refusal !== null && 'message' in refusal) {
    const { message } = refusal as { message: unknown };
    if (typeof message === 'string') return message;
  }
  return UNREACHABLE_SERVICE;
}
