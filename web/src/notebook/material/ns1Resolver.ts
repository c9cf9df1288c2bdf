// The NS1 resolver of the survey screens: a row's marker to its catalogue
// entry, a scanned relay to the entries it may be, with the relay symbols read
// from MT02438's identification sheets and the symbols entered by hand. Every
// failure of the catalogue, the library or the manual symbols leaves the
// screens usable: a marker that cannot be resolved has no entry, a symbol that
// cannot be established has none, with the reason.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ns1Client } from '../../api/ns1';
import { referenceLibraryClient } from '../../api/references';
import { symbolDesignationKey } from '../../ns1/symbolIndex';
import { manualSymbolFor, readManualSymbols, type SymbolsDocument } from '../../ns1/symbols';
import { useSymbolIndex } from '../../ns1/useSymbolIndex';
import { consultationView, type LibraryDocument } from '../../api/libraryModel';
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

const search = async (query: string) => readHits(await ns1Client.read('search', { query, field: '', family: '' }));

export type Ns1Resolver = {
  resolve: (marker: string) => Promise<Ns1Match | null>;
  findScanned: (symbol: string, designation: string) => Promise<Ns1Match[]>;
  findDesignation: (text: string) => Promise<Ns1Match[]>;
  symbolsReady: boolean;
  symbolsStatus: string;
};

export function useNs1Resolver(): Ns1Resolver {
  const [documents, setDocuments] = useState<LibraryDocument[] | null>(null);
  const [manual, setManual] = useState<SymbolsDocument | null>(null);

  useEffect(() => {
    let open = true;
    referenceLibraryClient.library().then(
      (answer) => open && setDocuments(consultationView(answer).documents),
      () => undefined,
    );
    // The stored copy and a fresh one; the answer that arrives last is kept.
    for (const cached of [true, false])
      readManualSymbols(cached).then(
        (answer) => open && setManual(answer),
        () => undefined,
      );
    return () => void (open = false);
  }, []);

  const index = useSymbolIndex(documents);
  const entryOf = useCallback(
    (hit: Ns1Hit) => {
      const record = index.index.get(symbolDesignationKey(hit.cells[1] ?? ''));
      const manualSymbol = manualSymbolFor(manual, hit)?.symbol;
      const found = record ? (record.symbol ?? '') : typeof manualSymbol === 'string' ? boundedField(manualSymbol) : '';
      return entryFromHit(hit, found, record?.conflict === true, index);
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
