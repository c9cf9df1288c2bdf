// The relay symbols of MT02438's latest edition in force, read for one
// question of the assistant; loaded on demand. Empty when the library has no
// such edition, a file gives no entry, or the files changed during the read.

import { referenceLibraryClient } from '../api/references';
import { EMPTY_SYMBOL_INDEX, symbolSourceFiles, type SymbolIndex, type SymbolSourceFile } from '../ns1/symbolIndex';
import { readSymbolSources } from '../ns1/useSymbolIndex';

const fingerprint = (sources: readonly SymbolSourceFile[]) =>
  JSON.stringify(sources.map(({ file, edition }) => [file.id, file.sha256 ?? null, file.available === true, edition]));

const listSources = async () => symbolSourceFiles((await referenceLibraryClient.list()).documents);

export async function catalogueSymbols(signal: AbortSignal = new AbortController().signal): Promise<SymbolIndex> {
  const sources = await listSources();
  if (sources.length === 0) return EMPTY_SYMBOL_INDEX;
  const reading = await readSymbolSources(sources, signal);
  if (!reading.ready || fingerprint(await listSources()) !== fingerprint(sources)) return EMPTY_SYMBOL_INDEX;
  return reading.index;
}
