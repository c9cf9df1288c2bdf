// The front end's mirror of the documentary rights, and the links that rich
// text anywhere uses to reach the reference library and the procedures.
//
// The native side enforces the four rights on every command; this mirror only
// decides which pages and entries to offer. One module-wide store follows the
// signed-in user (`publishRights`), and any screen reads a right through
// `useDocumentaryRight`. Links are turned into window events that the shell
// handles: `corvantile:reference` (a code to preview) and the cancelable
// `corvantile:procedure` (a procedure reference to open).

import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { LibraryRights, User } from '../api/authClient';
import { confirmDialog } from '../components/confirmDialog';

export type RightName = keyof LibraryRights;

export const NO_RIGHTS: LibraryRights = { procedures: false, ns1: false, references: false, knowledge: false };
const LOCAL_DEFAULT: LibraryRights = { procedures: true, ns1: true, references: false, knowledge: false };
const FULL: LibraryRights = { procedures: true, ns1: true, references: true, knowledge: true };
const RIGHT_NAMES: RightName[] = ['procedures', 'ns1', 'references', 'knowledge'];

export function documentaryRights(user: User | null | undefined): LibraryRights {
  if (!user) return NO_RIGHTS;
  if (user.libraryRights) return user.libraryRights;
  return user.role === 'admin' ? FULL : LOCAL_DEFAULT;
}

export function referencesAllowed(user: User | null | undefined): boolean {
  return documentaryRights(user).references;
}

export function sameRights(a: LibraryRights, b: LibraryRights): boolean {
  return RIGHT_NAMES.every((name) => a[name] === b[name]);
}

const PAGE_RIGHTS: Record<string, RightName> = {
  'Z.O.R.V.I.N': 'knowledge',
  Référentiels: 'references',
  'Catalogue NS1': 'ns1',
  'Modes opératoires': 'procedures',
};

export const PROCEDURES_REFUSED = 'Accès aux modes opératoires non autorisé : demandez-le à votre administrateur';

export function pageAllowed(page: string, rights: LibraryRights): boolean {
  const right = PAGE_RIGHTS[page];
  return right === undefined || rights[right];
}

// The current rights store.
let currentRights: LibraryRights = NO_RIGHTS;
const subscribers = new Set<() => void>();

export function publishRights(user: User | null | undefined): void {
  const next = documentaryRights(user);
  if (sameRights(next, currentRights)) return;
  currentRights = next;
  for (const subscriber of [...subscribers]) subscriber();
}

function subscribe(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => subscribers.delete(subscriber);
}

export function useDocumentaryRight(name: RightName): boolean {
  const read = () => currentRights[name];
  return useSyncExternalStore(subscribe, read, read);
}

export function useReferencesRight(): boolean {
  return useDocumentaryRight('references');
}

/** Capitals, without white space, full stops, underscores, hyphen-minus or en dashes. */
export function referenceKey(reference: string): string {
  return reference.toUpperCase().replace(/[\s._\-\u2013]/gu, '');
}

export function sameReference(a: string, b: string): boolean {
  return referenceKey(a) === referenceKey(b);
}

// The public addresses of the documentary service's sites.
export const DOCUMENTARY_ORIGIN = 'https://documentation.corvantile.fr';
export const REFERENCE_LINK_PREFIX = `${DOCUMENTARY_ORIGIN}/referentiel/`;
export const PROCEDURE_LINK_PREFIX = `${DOCUMENTARY_ORIGIN}/mode-operatoire/`;

function decodedRemainder(target: string, prefix: string): string | undefined {
  if (!target.startsWith(prefix)) return undefined;
  try {
    return decodeURIComponent(target.slice(prefix.length));
  } catch {
    return undefined;
  }
}

export function referenceFromLink(target: string): string | undefined {
  return decodedRemainder(target, REFERENCE_LINK_PREFIX);
}

export function procedureFromLink(target: string): string | undefined {
  const reference = decodedRemainder(target, PROCEDURE_LINK_PREFIX)?.trim();
  return reference ? reference : undefined;
}

export const REFERENCE_EVENT = 'corvantile:reference';
export const PROCEDURE_EVENT = 'corvantile:procedure';

export function openReferencePreview(code: string): void {
  if (!currentRights.references) return;
  window.dispatchEvent(new CustomEvent(REFERENCE_EVENT, { detail: code }));
}

/** True when a listener took the request; the caller then keeps the link from navigating. */
export function requestProcedure(reference: string): boolean {
  const event = new CustomEvent(PROCEDURE_EVENT, { detail: reference, cancelable: true });
  window.dispatchEvent(event);
  return event.defaultPrevented;
}

export type CatalogueItem = {
  id: string;
  state: string;
  document: { reference: string; effectiveAt?: string | null; version?: string | number | null };
};
export type ProcedureCatalogue = { items: CatalogueItem[] };

const versionCollator = new Intl.Collator('fr', { numeric: true });

function effectiveTime(item: CatalogueItem): number {
  const time = item.document.effectiveAt ? Date.parse(item.document.effectiveAt) : Number.NaN;
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

/** The published item of that reference with the latest effective date, then the highest version. */
export function pickPublishedProcedure(catalogue: ProcedureCatalogue, reference: string): CatalogueItem | undefined {
  let best: CatalogueItem | undefined;
  for (const item of catalogue.items) {
    if (item.state !== 'published' || !sameReference(item.document.reference, reference)) continue;
    if (!best) {
      best = item;
      continue;
    }
    const byDate = effectiveTime(item) - effectiveTime(best);
    const byVersion = versionCollator.compare(String(item.document.version ?? ''), String(best.document.version ?? ''));
    if (byDate > 0 || (byDate === 0 && byVersion > 0)) best = item;
  }
  return best;
}

/**
 * The procedure a field fiche's `code` opens: among the published items whose
 * reference is the code or starts with it and "." or "-", the first reference
 * in natural French order, at its newest publication.
 */
export function pickFieldProcedure(catalogue: ProcedureCatalogue, code: string): CatalogueItem | undefined {
  const fits = (reference: string) => reference === code || reference.startsWith(`${code}.`) || reference.startsWith(`${code}-`);
  const references = [...new Set(catalogue.items.filter((item) => item.state === 'published' && fits(item.document.reference)).map((item) => item.document.reference))];
  const first = references.sort(versionCollator.compare)[0];
  return first === undefined ? undefined : pickPublishedProcedure(catalogue, first);
}

export const UNSAVED_PROCEDURE_TITLE = 'Abandonner les saisies non enregistrées ?';

/**
 * The shell's listener for procedure requests. Only the latest request may act;
 * a request made while procedure inputs are unsaved asks first.
 */
export function useProcedureLinks(
  loadCatalogue: () => Promise<ProcedureCatalogue>,
  unsaved: boolean,
  open: (revisionId: string) => void,
  notify: (message: string) => void,
): void {
  const latest = useRef({ loadCatalogue, unsaved, open, notify });
  useEffect(() => {
    latest.current = { loadCatalogue, unsaved, open, notify };
  });

  useEffect(() => {
    let installed = true;
    let sequence = 0;
    const onRequest = (event: Event) => {
      const detail = (event as CustomEvent<unknown>).detail;
      if (typeof detail !== 'string' || detail.trim() === '') return;
      event.preventDefault();
      const mine = ++sequence;
      const current = () => installed && mine === sequence;
      void (async () => {
        let chosen: CatalogueItem | undefined;
        try {
          chosen = pickPublishedProcedure(await latest.current.loadCatalogue(), detail);
        } catch {
          if (current()) latest.current.notify('Impossible de consulter votre bibliothèque de modes opératoires. Réessayez.');
          return;
        }
        if (!current()) return;
        if (!chosen) {
          latest.current.notify(`${detail} n’est pas disponible dans votre bibliothèque`);
          return;
        }
        if (latest.current.unsaved) {
          const confirmed = await confirmDialog({
            title: UNSAVED_PROCEDURE_TITLE,
            message: 'Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en ouvrant cet autre mode opératoire.',
            confirm: 'Abandonner',
            danger: true,
          });
          if (!confirmed) return;
        }
        if (current()) latest.current.open(chosen.id);
      })();
    };
    window.addEventListener(PROCEDURE_EVENT, onRequest);
    return () => {
      installed = false;
      window.removeEventListener(PROCEDURE_EVENT, onRequest);
    };
  }, []);
}

// Version labels shown beside reference numbers.
export type ReferenceDocument = {
  number: string;
  aliases_json?: string[] | null;
  withdrawn?: boolean;
  editions?: { label?: string | null; metadata_json?: { versionDate?: unknown } | null }[] | null;
};
export type VersionMap = Map<string, string>;
type VersionLoader = () => Promise<VersionMap>;

const VERSION_CACHE_MS = 60_000;
let versionSource: VersionLoader | null = null;
let versionCache: { startedAt: number; load: Promise<VersionMap> } | null = null;

export function setReferenceVersionSource(loader: VersionLoader | null): void {
  versionSource = loader;
  versionCache = null;
}

function frenchDate(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : text;
}

function versionLabel(document: ReferenceDocument): string {
  if (document.withdrawn) return 'Retiré';
  const edition = document.editions?.at(-1);
  if (!edition) return '';
  const label = (edition.label ?? '').trim();
  const dateValue = edition.metadata_json?.versionDate;
  const date = dateValue === undefined || dateValue === null ? '' : frenchDate(String(dateValue));
  const parts = [];
  if (label) parts.push(/^v/i.test(label) ? label : `V${label}`);
  if (date) parts.push(`du ${date}`);
  return parts.join(' ');
}

/** The version map of a reference library: each label under the document's number and aliases. */
export function referenceVersions(documents: ReferenceDocument[]): VersionMap {
  const versions: VersionMap = new Map();
  for (const document of documents) {
    if (!document.editions?.length) continue;
    const label = versionLabel(document);
    if (!label) continue;
    for (const name of [document.number, ...(document.aliases_json ?? [])]) versions.set(referenceKey(name), label);
  }
  return versions;
}

export type VersionLookup = (reference: string) => string | undefined;

export function useReferenceVersions(): VersionLookup | undefined {
  const [lookup, setLookup] = useState<VersionLookup>();
  useEffect(() => {
    if (!versionSource) return;
    const now = Date.now();
    if (!versionCache || now - versionCache.startedAt > VERSION_CACHE_MS) {
      versionCache = { startedAt: now, load: versionSource().catch(() => new Map()) };
    }
    let shown = true;
    void versionCache.load.then((versions) => {
      if (shown) setLookup(() => (reference: string) => versions.get(referenceKey(reference)));
    });
    return () => {
      shown = false;
    };
  }, []);
  return lookup;
}
