// Printing PDF bytes: the native command print_ite opens the system print
// dialog on the document; off macOS its pages are first laid out in the page
// (layOutPrintPages), so that printing the web view prints them at their
// exact sizes.

import { iteDocumentsClient } from '../api/ite';
import { InvokeError } from '../api/transport';
import { cleanupPrintPages, layOutPrintPages, PRINT_FAILED } from '../print/printPdf';

/** Prints the PDF; resolves once the native side has taken it. */
export async function printPdf(input: Uint8Array | readonly number[]): Promise<void> {
  const bytes = input instanceof Uint8Array ? input : Uint8Array.from(input);
  if (navigator.platform.includes('Mac')) {
    await iteDocumentsClient.print(bytes);
    return;
  }
  await layOutPrintPages(bytes);
  try {
    await iteDocumentsClient.print(bytes);
  } catch (error) {
    cleanupPrintPages();
    throw error;
  }
}

/** Prints the PDF; any failure becomes the refusal PRINT_FAILED, shown as it stands by `errorText`. */
export async function printPdfOrRefuse(bytes: Uint8Array): Promise<void> {
  try {
    await printPdf(bytes);
  } catch {
    throw new InvokeError(PRINT_FAILED, 'Print');
  }
}
