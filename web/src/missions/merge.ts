// An agent's entry and the notebook: merging a received entry into the
// notebook, and building the entry an entry form saves from its working copy.

import type { InstallationRow, Pointing } from '../lib/pointing';
import type { Fiche, Notebook, Reserve } from '../notebook/model';
import type { MissionSaisie } from '../api/missions';
import { PROVISIONAL_BASE, markedNumber } from './reserveMarks';

/** The fiche with every mark of a renumbered reserve rewritten; the fiche itself when nothing changes. */
function renumberMarks(fiche: Fiche, numbers: ReadonlyMap<number, number>): Fiche {
  if (numbers.size === 0) return fiche;
  const rewritten = (value: string) => {
    const number = markedNumber(value);
    const renumbered = number === undefined ? undefined : numbers.get(number);
    return renumbered === undefined ? value : `R${renumbered}`;
  };
  const records = fiche.records
    ? Object.fromEntries(Object.entries(fiche.records).map(([key, record]) => [key, { ...record, value: rewritten(record.value) }]))
    : fiche.records;
  const installations = fiche.installations?.map((row) => ({
    ...row,
    cells: Object.fromEntries(Object.entries(row.cells ?? {}).map(([key, cell]) => [key, rewritten(cell)])),
  }));
  return { ...fiche, ...(records ? { records } : {}), ...(installations ? { installations } : {}) };
}

/** The reserve numbers marked in a fiche's records and installation cells. */
function markedNumbers(fiche: Fiche): Set<number> {
  const values = [
    ...Object.values(fiche.records ?? {}).map((record) => record?.value),
    ...(fiche.installations ?? []).flatMap((row) => Object.values(row.cells ?? {})),
  ];
  return new Set(values.map(markedNumber).filter((number): number is number => number !== undefined));
}

const blank = (value: unknown) => typeof value !== 'string' || value.trim() === '';
const none = (value: unknown) => value === undefined || value === null || value === '' || (Array.isArray(value) && value.length === 0);
const differ = (a: unknown, b: unknown) => JSON.stringify(a) !== JSON.stringify(b);

export type Merged = { notebook: Notebook; applied: number; skipped: number };

/** Merges an entry into the notebook: its reserves renumbered, its author's lines added where the notebook has none. */
export function mergeEntry(notebook: Notebook, saisie: MissionSaisie): Merged {
  const at = notebook.fiches.findIndex((fiche) => fiche.id === saisie.fiche.id);
  if (at < 0) return { notebook, applied: 0, skipped: 1 };

  const reserves = [...notebook.reserves];
  const numbers = new Map<number, number>();
  let next = reserves.reduce((greatest, reserve) => Math.max(greatest, reserve.number), 0) + 1;
  for (const reserve of saisie.reserves ?? []) {
    const known = reserves.find((candidate) => candidate.id === reserve.id);
    if (known) {
      numbers.set(reserve.number, known.number);
      continue;
    }
    const { lift: _lift, ...unlifted } = structuredClone(reserve);
    reserves.push({ ...unlifted, number: next });
    numbers.set(reserve.number, next);
    next += 1;
  }

  const entry = renumberMarks(structuredClone(saisie.fiche), numbers);
  const fiche: Fiche = { ...notebook.fiches[at] };
  let applied = 0;
  let skipped = 0;

  const records: Record<string, Pointing> = { ...(fiche.records ?? {}) };
  for (const [key, record] of Object.entries(entry.records ?? {})) {
    if (record.signedBy !== saisie.author) continue;
    if (!(key in records)) {
      records[key] = record;
      applied += 1;
    } else if (differ(records[key], record)) skipped += 1;
  }
  fiche.records = records;

  const rows: InstallationRow[] = [...(fiche.installations ?? [])];
  for (const row of entry.installations ?? []) {
    if (row.signedBy !== saisie.author || (saisie.installation !== undefined && row.id !== saisie.installation)) continue;
    const index = rows.findIndex((candidate) => candidate.id === row.id);
    if (index < 0) {
      skipped += 1;
      continue;
    }
    const kept = rows[index];
    if (Object.keys(kept.cells ?? {}).length === 0 && !kept.signedBy) {
      rows[index] = { ...row, label: kept.label };
      applied += Object.keys(row.cells ?? {}).length;
    } else if (differ(kept, row)) skipped += 1;
  }
  if (fiche.installations || rows.length > 0) fiche.installations = rows;

  if (saisie.installation === undefined) {
    if (blank(fiche.observations) && !blank(entry.observations)) fiche.observations = entry.observations;
    if (none(fiche.doneDate) && !none(entry.doneDate)) fiche.doneDate = entry.doneDate;
    if (none(fiche.material) && !none(entry.material)) {
      fiche.material = entry.material;
      fiche.materialKind = entry.materialKind;
    }
  }

  const fiches = [...notebook.fiches];
  fiches[at] = fiche;
  return { notebook: { ...notebook, fiches, reserves }, applied, skipped };
}

/** An entry whose merge would apply nothing and whose reserves are all in the notebook already. */
export function alreadyReported(notebook: Notebook, saisie: MissionSaisie): boolean {
  const ids = new Set(notebook.reserves.map((reserve) => reserve.id));
  return (saisie.reserves ?? []).every((reserve) => ids.has(reserve.id)) && mergeEntry(notebook, saisie).applied === 0;
}

/**
 * The `fiche` and `reserves` of the entry to save, from the form's working
 * copy: the reserves it added and marks in the fiche, numbered provisionally.
 */
export function buildEntry(
  working: { fiches: readonly Fiche[]; reserves: readonly Reserve[] },
  notebookReserves: readonly Reserve[],
  ficheId: string,
): { fiche: Fiche; reserves: Reserve[] } {
  const source = working.fiches.find((fiche) => fiche.id === ficheId);
  if (!source) throw new Error(`Fiche ${ficheId} absente de la copie de travail.`);
  const fiche = structuredClone(source);
  const notebookIds = new Set(notebookReserves.map((reserve) => reserve.id));
  const marked = markedNumbers(fiche);
  const taken = working.reserves.filter((reserve) => !notebookIds.has(reserve.id) && marked.has(reserve.number)).map((reserve) => structuredClone(reserve));
  let next = Math.max(PROVISIONAL_BASE, ...taken.map((reserve) => reserve.number)) + 1;
  const numbers = new Map<number, number>();
  for (const reserve of taken) {
    if (reserve.number > PROVISIONAL_BASE) continue;
    numbers.set(reserve.number, next);
    reserve.number = next;
    next += 1;
  }
  return { fiche: renumberMarks(fiche, numbers), reserves: taken };
}
