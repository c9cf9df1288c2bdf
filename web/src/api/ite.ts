// Client of the ITE document commands used outside the ITE screens.

import { invoke } from './transport';

/**
 * Prints PDF bytes: the native side opens the system print dialog on the
 * document itself and renders its pages, so nothing is laid out in the page.
 * Resolves once the print is handed over.
 */
export function printPdf(bytes: Uint8Array | readonly number[]): Promise<null> {
  return invoke('print_ite', { bytes: bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes) });
}
