// Client of the ITE document commands used outside the ITE screens.

import { invoke } from './transport';

/**
 * Hands PDF bytes to the native print dialog, which renders the document's
 * pages itself; resolves once the dialog is queued (print/printPdf.ts lays the
 * pages out in the page as well).
 */
export function printIte(bytes: Uint8Array): Promise<null> {
  return invoke('print_ite', { bytes });
}

/** A logo as the native ITE writers take it: JPEG bytes and the pixel size. */
export type IteLogo = { jpeg: number[]; width: number; height: number };

/** The values of one ITE zone: the identification, then each reading as a text map. */
export type IteValues = { identification: Record<string, string>; releves: Record<string, string>[] };

/** One ITE maintenance sheet as a workbook or a PDF document, written by the native ITE renderer. */
export function maintenanceIteRender(values: IteValues, format: 'pdf' | 'xlsx', logo: IteLogo | null): Promise<Uint8Array> {
  return invoke('maintenance_ite_render', { ...values, format, logo });
}

/** The boxes [page, x, y, w, h] of a field on the pages of the ITE maintenance PDF. */
export function maintenanceIteFocus(values: IteValues, focus: string): Promise<number[][]> {
  return invoke('maintenance_ite_focus', { ...values, focus });
}

/** PDF documents joined into one, in order. */
export function maintenanceMergePdfs(parts: Uint8Array[]): Promise<Uint8Array> {
  return invoke('maintenance_merge_pdfs', { parts: parts.map((part) => Array.from(part)) });
}
