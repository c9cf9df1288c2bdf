// The anomaly sheets linked to the reserves of a notebook: the link shown on
// each reserve, the sheet drafted from a reserve, and the marker that keeps a
// reopened reserve from being lifted again from its closed sheet.

import type { AnomalySheet, AnomalySheetView, FaListing, FaStatus } from '../../api/anomaly';
import { installationTypes, newAnomalySheet, statusLabels } from '../../anomaly/rules';
import { closureStamp, type Stamp } from '../../lib/pointing';
import type { Notebook, Reserve } from '../model';
import { liftReserve } from './reserveList';
import { notebookWording } from '../words';

export type SheetLink = { number: number; status: FaStatus; label: string; closure?: string; view: AnomalySheetView };

/** The sheet linked to each reserve of the notebook, by reserve identifier; a cancelled sheet gives way to another one. */
export function reserveSheetLinks(listing: Pick<FaListing, 'items'>, notebookId: string): Map<string, SheetLink> {
  const links = new Map<string, SheetLink>();
  for (const view of listing.items) {
    const { fa } = view;
    if (!fa.reserve || fa.reserve.cahierId !== notebookId) continue;
    const known = links.get(fa.reserve.reserveId);
    if (known && known.status !== 'annulee') continue;
    links.set(fa.reserve.reserveId, { number: fa.number, status: fa.status, label: statusLabels[fa.status], closure: fa.closure?.observation || undefined, view });
  }
  return links;
}

/** The observation of a lift made from a closed sheet. */
export const sheetLiftNote = (link: Pick<SheetLink, 'number' | 'closure'>) =>
  `Levée suite à la clôture de la FA n°${link.number}${link.closure ? ` : ${link.closure}` : ''}`;

const AUTOLIFT_SKIP = 'cahier-vt-fa-autolift-skip:';

/** Marks a reserve that the page must not lift again from its closed sheet; storage errors are ignored. */
export function skipAutolift(notebookId: string, reserveId: string) {
  try {
    window.localStorage.setItem(`${AUTOLIFT_SKIP}${notebookId}:${reserveId}`, '1');
  } catch {
    // Only a preference of this workstation.
  }
}

function autoliftSkipped(notebookId: string, reserveId: string): boolean {
  try {
    return window.localStorage.getItem(`${AUTOLIFT_SKIP}${notebookId}:${reserveId}`) === '1';
  } catch {
    return false;
  }
}

/**
 * The closed sheets that lift their reserve automatically: closed with a
 * closure, their reserve still open in this notebook, not opted out of here.
 */
export function automaticLifts(notebookId: string, notebook: Pick<Notebook, 'reserves'>, listing: Pick<FaListing, 'items'>): AnomalySheetView[] {
  return listing.items.filter(({ fa }) => {
    if (fa.status !== 'cloturee' || !fa.closure || !fa.reserve || fa.reserve.cahierId !== notebookId) return false;
    const reserve = notebook.reserves.find((candidate) => candidate.id === fa.reserve!.reserveId);
    return reserve !== undefined && !reserve.lift && !autoliftSkipped(notebookId, reserve.id);
  });
}

/** Lifts the reserve of each sheet, signed by the closure's signer when he is another account, under its note. */
export function applyAutomaticLifts(copy: Notebook, sheets: readonly AnomalySheetView[], own: Stamp, role: string) {
  for (const { fa } of sheets) {
    const { observation, signature } = fa.closure!;
    const stamp = closureStamp(own, signature.date, signature.name, signature.account ?? '');
    const signerRole = stamp.signedBy === own.signedBy ? role : signature.function;
    liftReserve(copy, fa.reserve!.reserveId, stamp, signerRole, sheetLiftNote({ number: fa.number, closure: observation || undefined }));
  }
}

const POST_CODE = /(?<![\p{L}\d])(PRCI|PRS|PAI|PIPC|SEI\+?|CAI|PAR|PRG|PMV)(?![\p{L}\d])-?\s*(\d+\p{L}?)/iu;
const TITLE_PREFIX = /^\s*cahier(?:\s+(?:vt|de\s+contrôles))?(?:\s+poste)?/iu;

/** The post of a notebook: the first post code of its cover page, else its title without "Cahier VT poste". */
export function sheetPost(header: Pick<Notebook['header'], 'title' | 'location' | 'perimeter' | 'chantier'>): string {
  for (const text of [header.title, header.location, header.perimeter, header.chantier]) {
    const found = POST_CODE.exec(text ?? '');
    if (found) return `${found[1]} ${found[2]}`.toUpperCase();
  }
  const shortened = header.title.replace(TITLE_PREFIX, '').trim();
  return shortened || header.title;
}

const plain = (text: string) => text.normalize('NFD').replace(/\p{M}/gu, '').trim().toLowerCase();

/** The installation type and name of the first fiche marking the reserve, both empty when none does. */
function citingInstallation(notebook: Notebook, number: number): { installation: string; installationName: string } {
  const mark = `R${number}`;
  for (const fiche of notebook.fiches) {
    const row = fiche.kind === 'group' ? (fiche.installations ?? []).find((entry) => Object.values(entry.cells).includes(mark)) : undefined;
    const pointed = fiche.kind === 'unit' && Object.values(fiche.records ?? {}).some((pointing) => pointing.value === mark);
    if (!row && !pointed) continue;
    const generic = fiche.genericId ? notebook.generics.find((candidate) => candidate.id === fiche.genericId) : undefined;
    const title = (generic ?? fiche).templateTitle;
    const type = installationTypes.find((candidate) => plain(candidate) === plain(title));
    return { installation: type ?? title, installationName: row ? row.label : fiche.identification };
  }
  return { installation: '', installationName: '' };
}

/** A new sheet drafted from a reserve of the notebook. */
export function sheetDraft(notebook: Notebook, notebookId: string, reserve: Reserve, orderNumber: string): AnomalySheet {
  const words = notebookWording(notebook);
  return {
    ...newAnomalySheet(orderNumber, words.kind === 'controles' ? 'controles' : 'vt'),
    poste: sheetPost(notebook.header),
    centre: notebook.header.location,
    ...citingInstallation(notebook, reserve.number),
    subject: reserve.identification.trim(),
    description: reserve.observations.trim(),
    blocking: reserve.blocking === true,
    photos: (reserve.photos ?? []).map((photo) => photo.id),
    reserve: { cahierId: notebookId, reserveId: reserve.id, reserveNumber: reserve.number, cahierTitle: `${words.cahier} ${notebook.header.title}` },
  };
}
