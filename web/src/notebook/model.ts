// The notebook record as the screens edit it, and the counts drawn from it:
// pointing progress of a fiche and of the whole notebook, open reserves.

import type { CahierRecord } from '../api/cahierVt';
import type { InstallationRow, Pointing } from '../lib/pointing';
import type { AideMemoireText, CoverPage } from './words';

export type Operation = { id: string; label: string; value: boolean; applicable: boolean; tolerance: string; added: boolean };
export type Section = { title: string; operations: Operation[] };

export type Fiche = {
  id: string;
  kind: 'generic' | 'unit' | 'group' | 'releve';
  template: number;
  templateTitle: string;
  identification: string;
  sections: Section[];
  records?: Record<string, Pointing>;
  genericId?: string | null;
  installations?: InstallationRow[];
  [member: string]: unknown;
};

export type Lift = {
  date: string;
  name: string;
  function: string;
  visa: string;
  observations: string;
  signedBy: string;
  signedName: string;
  signedAt: string;
};

export type Reserve = {
  id: string;
  number: number;
  identification: string;
  observations: string;
  blocking?: boolean | null;
  lift?: Lift | null;
  photos: { id: string; name: string }[];
};

/** The whole record of a notebook as the editor page holds it. */
export type Notebook = CahierRecord & {
  creator: string;
  creatorName: string;
  responsible?: string | null;
  createdAt: string;
  updatedAt: string;
  previousEdition?: string | null;
  header: CoverPage;
  references: unknown[];
  aideMemoire: (AideMemoireText & { id: string })[];
  generics: Fiche[];
  fiches: Fiche[];
  reserves: Reserve[];
  signatures?: Record<string, string>;
};

/** Every operation of a fiche, section after section. */
export const operationsOf = (fiche: Pick<Fiche, 'sections'>): Operation[] => (fiche.sections ?? []).flatMap((section) => section.operations);

const filled = (text: string | undefined) => (text ?? '').trim() !== '';

/** [pointed, total] operations of one fiche; a group fiche counts its generic's operations on every installation. */
/** Pointed over total: a unit fiche's pointed operations, a group fiche's filled cells, a survey's material (1 / 1 once it has a row, else 0 / 1). */
export function ficheProgress(fiche: Fiche, generics: readonly Fiche[]): [number, number] {
  if (fiche.kind === 'group') {
    const generic = generics.find((candidate) => candidate.id === fiche.genericId);
    const operations = generic ? operationsOf(generic) : [];
    const rows = fiche.installations ?? [];
    const pointed = rows.reduce((sum, row) => sum + operations.filter((operation) => filled(row.cells[operation.id])).length, 0);
    return [pointed, operations.length * rows.length];
  }
  if (fiche.kind !== 'unit') return [Array.isArray(fiche.material) && fiche.material.length > 0 ? 1 : 0, 1];
  const operations = operationsOf(fiche);
  return [operations.filter((operation) => filled(fiche.records?.[operation.id]?.value)).length, operations.length];
}

export type Progress = { pointed: number; total: number; percent: number };

export function notebookProgress(notebook: Pick<Notebook, 'fiches' | 'generics'>): Progress {
  let pointed = 0;
  let total = 0;
  for (const fiche of notebook.fiches ?? []) {
    const [p, t] = ficheProgress(fiche, notebook.generics ?? []);
    pointed += p;
    total += t;
  }
  return { pointed, total, percent: total === 0 ? 0 : Math.round((100 * pointed) / total) };
}

export const isOpen = (reserve: Reserve) => !reserve.lift;
export const openReserves = (notebook: Pick<Notebook, 'reserves'>) => (notebook.reserves ?? []).filter(isOpen);

/** "{n} {word}", the plural only above one. */
export function counted(n: number, singular: string, plural: string): string {
  return `${n} ${n > 1 ? plural : singular}`;
}
