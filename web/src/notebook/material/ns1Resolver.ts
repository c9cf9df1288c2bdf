// The NS1 resolver of the survey screens: a row's marker to its catalogue
// entry, a scanned relay to the entries it may be, with the relay symbols of
// the MT02438 reference and the symbols entered by hand. Every failure of the
// catalogue, the library or the manual symbols leaves the screens usable: a
// marker that cannot be resolved has no entry, a symbol that cannot be
// established has none, with the reason.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../../api/transport';
import { useReferencesRight } from '../../shell/rights';
import { boundedField, designationKey as designationKeyOf } from '../labels/labelParsers';
import { entryFromHit, lookupMarker, matchScanned } from './materialRules';
import type { Ns1Match } from './rows';

/** A catalogue search hit as `ns1_read` answers it. */
export type Ns1Hit = { id: string; version: string; family: string; cells: string[] };

const MAX_HITS = 10001;
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown) => (typeof value === 'string' ? boundedField(value) : '');

/** The hits of an answer, read member by member; anything else is dropped. */
export function readHits(answer: unknown): Ns1Hit[] {
  if (!Array.isArray(answer)) throw new Error('Réponse du catalogue NS1 invalide.');
  const hits: Ns1Hit[] = [];
  for (const item of answer.slice(0, MAX_HITS)) {
    if (!isObject(item) || !isObject(item.row) || !Array.isArray(item.row.cells)) continue;
    hits.push({ id: text(item.id), version: text(item.version), family: text(item.row.family), cells: item.row.cells.slice(0, 3).map(text) });
  }
  return hits;
}

const search = async (query: string) => readHits(await invoke('ns1_read', { action: 'search', data: { query, field: '', family: '' } }));

/** The key of an NS1 designation: accents dropped, upper case, straight apostrophe, white space single, "PFCO" + digit read as "PFC0". */
export function ns1DesignationKey(designation: string): string {
  return designation
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toUpperCase()
    .replace(/\u2019/g, "'")
    .trim()
    .replace(/\s+/g, ' ')
    .replace(/PFCO(?=\d)/g, 'PFC0');
}

export type ManualSymbols = { revision: string; entries: { version: string; rowId: string; symbol: string }[] };

const remoteId = (id: string) => id.replace(/^official-/, '');

export function readManualSymbolsAnswer(answer: unknown): ManualSymbols {
  if (!isObject(answer) || !Array.isArray(answer.entries)) return { revision: '', entries: [] };
  const entries = answer.entries.filter(isObject).map((entry) => ({ version: text(entry.version), rowId: text(entry.rowId), symbol: text(entry.symbol) }));
  return { revision: text(answer.revision), entries };
}

export const manualSymbolFor = (symbols: ManualSymbols, hit: Pick<Ns1Hit, 'id' | 'version'>) =>
  symbols.entries.find((entry) => entry.version === remoteId(hit.version) && entry.rowId === remoteId(hit.id))?.symbol ?? null;

/** The relay symbols of MT02438 by designation key; `null` where the editions disagree. */
export type SymbolIndex = { ready: boolean; status: string; symbols: ReadonlyMap<string, string | null> };

const MT02438 = /^MT0?2438$/i;

/**
 * The symbol index from the reference library listing (`null` when it could not be read). This build reads no
 * identification sheet of the reference's PDF: with no source the index is empty, as the library leaves it;
 * with one it says that the sheets cannot be read here.
 */
export function symbolIndexOf(library: unknown, referencesRight: boolean): SymbolIndex {
  const documents = isObject(library) && Array.isArray(library.documents) ? library.documents.filter(isObject) : [];
  const sources = documents.filter((document) => MT02438.test(String(document.number ?? '').replace(/\s/g, '')) && !document.archived && !document.withdrawn);
  const empty = new Map<string, string | null>();
  if (!referencesRight) return { ready: true, status: 'Symboles publiés du catalogue · MT02438 : référentiel réservé.', symbols: empty };
  if (sources.length === 0) return { ready: false, status: 'MT02438 non disponible dans Référentiels.', symbols: empty };
  return { ready: false, status: 'Lecture MT02438 impossible : la lecture des fiches d’identification n’est pas disponible dans cette version.', symbols: empty };
}

export type Ns1Resolver = {
  resolve: (marker: string) => Promise<Ns1Match | null>;
  findScanned: (symbol: string, designation: string) => Promise<Ns1Match[]>;
  findDesignation: (text: string) => Promise<Ns1Match[]>;
  symbolsReady: boolean;
  symbolsStatus: string;
};

export function useNs1Resolver(): Ns1Resolver {
  const referencesRight = useReferencesRight();
  const [library, setLibrary] = useState<unknown>(null);
  const [manual, setManual] = useState<ManualSymbols>({ revision: '', entries: [] });

  useEffect(() => {
    let open = true;
    invoke('reference_library').then(
      (answer) => open && setLibrary(answer),
      () => undefined,
    );
    // The stored copy and a fresh one; the answer that arrives last is kept.
    for (const cached of [true, false])
      invoke('ns1_symbols_request', { change: null, cached }).then(
        (answer) => open && setManual(readManualSymbolsAnswer(answer)),
        () => undefined,
      );
    return () => void (open = false);
  }, []);

  const index = useMemo(() => symbolIndexOf(library, referencesRight), [library, referencesRight]);
  const entryOf = useCallback(
    (hit: Ns1Hit) => {
      const key = ns1DesignationKey(hit.cells[1] ?? '');
      const known = index.symbols.has(key);
      const agreed = index.symbols.get(key);
      const found = known ? (agreed ?? '') : (manualSymbolFor(manual, hit) ?? '');
      return entryFromHit(hit, found, known && agreed === null, index);
    },
    [index, manual],
  );

  // The caches belong to one symbol index and one set of manual symbols: a change of either empties them.
  const caches = useRef<{ owner: unknown; markers: Map<string, Promise<Ns1Match | null>>; catalogue: Promise<Ns1Match[]> | null }>({
    owner: null,
    markers: new Map(),
    catalogue: null,
  });
  const cachesFor = useCallback((owner: unknown) => {
    if (caches.current.owner !== owner) caches.current = { owner, markers: new Map(), catalogue: null };
    return caches.current;
  }, []);

  const resolve = useCallback(
    (typed: string) => {
      const marker = lookupMarker(typed);
      if (!marker) return Promise.resolve(null);
      const { markers } = cachesFor(entryOf);
      let found = markers.get(marker);
      if (!found) {
        found = search(marker).then(
          (hits) => {
            const hit = hits.find((candidate) => (candidate.cells[2] ?? '').trim() === marker);
            return hit ? entryOf(hit) : null;
          },
          () => null,
        );
        markers.set(marker, found);
      }
      return found;
    },
    [entryOf, cachesFor],
  );

  const wholeCatalogue = useCallback(() => {
    const cache = cachesFor(entryOf);
    if (!cache.catalogue) {
      const loading = search('').then((hits) => hits.map(entryOf));
      // A failed load is not kept: the next question asks again.
      loading.catch(() => {
        if (cache.catalogue === loading) cache.catalogue = null;
      });
      cache.catalogue = loading;
    }
    return cache.catalogue;
  }, [entryOf, cachesFor]);

  const findScanned = useCallback(
    async (symbol: string, designation: string) => (symbol || designation ? matchScanned(await wholeCatalogue(), symbol, designation) : []),
    [wholeCatalogue],
  );
  const findDesignation = useCallback(
    async (typed: string) => {
      const key = designationKeyOf(typed);
      if (key.length < 4) return [];
      return (await wholeCatalogue()).filter((entry) => designationKeyOf(entry.designation) === key);
    },
    [wholeCatalogue],
  );

  return { resolve, findScanned, findDesignation, symbolsReady: index.ready, symbolsStatus: index.status };
}
