// The manual NS1 symbols that administrators set centrally: the document is
// kept as the documentary service answered it; its "revision" is the base of
// the next change and its "entries" name a catalogue row by version and id.

import { ns1Client, type SymbolsDocument } from '../api/ns1';

export type { SymbolsDocument };
export type ManualSymbolEntry = { version: string; rowId: string; symbol: string; [member: string]: unknown };
/** A catalogue row as far as its manual symbol goes. */
export type SymbolRow = { id: string; version: string };

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The id without a leading "official-". */
export const remoteId = (id: string) => (id.startsWith('official-') ? id.slice('official-'.length) : id);

/** The document's first entry for the row, or undefined. */
export function manualSymbolFor(document: SymbolsDocument | null | undefined, row: SymbolRow): ManualSymbolEntry | undefined {
  const entries = isObject(document) && Array.isArray(document.entries) ? document.entries : [];
  const version = remoteId(row.version);
  const rowId = remoteId(row.id);
  return entries.find((entry): entry is ManualSymbolEntry => isObject(entry) && entry.version === version && entry.rowId === rowId);
}

export const readManualSymbols = (cached = false) => ns1Client.symbols(null, cached);

/** Sends the row's new symbol on the document's revision; the answer is the new document. */
export function saveManualSymbol(document: SymbolsDocument, row: SymbolRow, symbol: string) {
  const previous = manualSymbolFor(document, row);
  const change = {
    baseRevision: document.revision,
    version: remoteId(row.version),
    rowId: remoteId(row.id),
    symbol,
    previousSymbol: previous ? previous.symbol : null,
  };
  return ns1Client.symbols(change, false);
}
