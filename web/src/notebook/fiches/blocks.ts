// The directory of a notebook as blocks: a head fiche and the consecutive
// fiches attached to it (same equipment, a fiche the head cites or a survey),
// which move together; the printed code and label of a fiche.

import { reserveMark } from '../../lib/pointing';
import type { Fiche, Notebook } from '../model';
import { modelOf } from '../words';
import { genericLabel, GROUP_TITLE, shownNumber, SURVEY_TITLE } from './catalogue';

type Labelled = Pick<Notebook, 'kind' | 'template' | 'generics'>;

const identityKey = (fiche: Pick<Fiche, 'identification'>) => fiche.identification.trim().toLowerCase();

/** The numbers N of "voir fiche N" in the fiche's operation labels. */
export function referencedFiches(fiche: Pick<Fiche, 'sections'>): Set<number> {
  const numbers = new Set<number>();
  for (const section of fiche.sections ?? []) {
    for (const operation of section.operations) {
      for (const match of operation.label.matchAll(/voir\s+fiche\s*(\d+)/gi)) numbers.add(Number(match[1]));
    }
  }
  return numbers;
}

/** For each fiche, null when it heads a block, else the index of its head. */
export function blockHeads(fiches: readonly Fiche[]): (number | null)[] {
  const heads: (number | null)[] = [];
  let head: number | null = null;
  let key = '';
  let cited = new Set<number>();
  fiches.forEach((fiche, index) => {
    const own = identityKey(fiche);
    const attached = head !== null && own !== '' && own === key && (fiche.kind === 'releve' || (fiche.kind === 'unit' && cited.has(fiche.template)));
    if (attached) {
      for (const number of referencedFiches(fiche)) cited.add(number);
      heads.push(head);
      return;
    }
    head = index;
    key = own;
    cited = referencedFiches(fiche);
    heads.push(null);
  });
  return heads;
}

const blockEnd = (heads: readonly (number | null)[], head: number) => {
  let end = head + 1;
  while (end < heads.length && heads[end] === head) end += 1;
  return end;
};

/** The position just after the block holding the fiche; the list length when there is none. */
export function insertionIndex(fiches: readonly Fiche[], id: string): number {
  const index = fiches.findIndex((fiche) => fiche.id === id);
  if (index < 0) return fiches.length;
  const heads = blockHeads(fiches);
  return blockEnd(heads, heads[index] ?? index);
}

/** The fiches attached to the head at that index, in order, the head excluded. */
export function blockMembers(fiches: readonly Fiche[], head: number): Fiche[] {
  const heads = blockHeads(fiches);
  return fiches.filter((_fiche, index) => heads[index] === head);
}

/** Where the fiche at that index may be placed: a member within its block (edges included), a head at the start of any block or at the end. */
export function dropPositions(fiches: readonly Fiche[], index: number): number[] {
  if (index < 0 || index >= fiches.length) return [];
  const heads = blockHeads(fiches);
  const head = heads[index];
  if (head !== null) return Array.from({ length: blockEnd(heads, head) - head }, (_unused, offset) => head + 1 + offset);
  return [...heads.flatMap((entry, position) => (entry === null ? [position] : [])), fiches.length];
}

const sameHeads = (before: readonly Fiche[], after: readonly Fiche[]) => {
  const headOf = (fiches: readonly Fiche[]) => {
    const heads = blockHeads(fiches);
    return new Map(fiches.map((fiche, index) => [fiche.id, heads[index] === null ? null : fiches[heads[index]!].id]));
  };
  const old = headOf(before);
  const next = headOf(after);
  return [...old].every(([id, head]) => next.get(id) === head);
};

/** A member swaps within its block; a head swaps its whole block with the neighbouring one. None when impossible. */
export function moveFiche(fiches: readonly Fiche[], index: number, step: -1 | 1): Fiche[] | null {
  const heads = blockHeads(fiches);
  if (index < 0 || index >= fiches.length) return null;
  const head = heads[index];
  if (head !== null) {
    const target = index + step;
    if (target <= head || target >= fiches.length || heads[target] !== head) return null;
    const next = [...fiches];
    [next[index], next[target]] = [next[target], next[index]];
    return sameHeads(fiches, next) ? next : null;
  }
  const end = blockEnd(heads, index);
  if (step === -1) {
    if (index === 0) return null;
    const previous = heads[index - 1] ?? index - 1;
    const next = [...fiches.slice(0, previous), ...fiches.slice(index, end), ...fiches.slice(previous, index), ...fiches.slice(end)];
    return sameHeads(fiches, next) ? next : null;
  }
  if (end >= fiches.length) return null;
  const after = blockEnd(heads, end);
  const next = [...fiches.slice(0, index), ...fiches.slice(end, after), ...fiches.slice(index, end), ...fiches.slice(after)];
  return sameHeads(fiches, next) ? next : null;
}

/**
 * The fiche at that index (with its whole block when it heads one) placed at a drop position, counted in the list
 * before the move; none for any other position, a position inside or at an edge of the moved part, or a fiche that
 * would change head.
 */
export function moveToPosition(fiches: readonly Fiche[], index: number, position: number): Fiche[] | null {
  if (!dropPositions(fiches, index).includes(position)) return null;
  const heads = blockHeads(fiches);
  const end = heads[index] === null ? blockEnd(heads, index) : index + 1;
  if (position >= index && position <= end) return null;
  const moved = fiches.slice(index, end);
  const rest = [...fiches.slice(0, index), ...fiches.slice(end)];
  const at = position > end ? position - moved.length : position;
  const next = [...rest.slice(0, at), ...moved, ...rest.slice(at)];
  return sameHeads(fiches, next) ? next : null;
}

/** Blocks ordered by their head's centre in order of first appearance, those without centre last; none when a fiche would change head. */
export function sortBlocksByCentre(fiches: readonly Fiche[]): Fiche[] | null {
  const heads = blockHeads(fiches);
  const blocks: Fiche[][] = [];
  fiches.forEach((fiche, index) => (heads[index] === null ? blocks.push([fiche]) : blocks.at(-1)!.push(fiche)));
  const centre = (block: Fiche[]) => String(block[0].centre ?? '').trim().toLowerCase();
  const ranks = new Map<string, number>();
  for (const block of blocks) if (centre(block) !== '' && !ranks.has(centre(block))) ranks.set(centre(block), ranks.size);
  const rank = (block: Fiche[]) => ranks.get(centre(block)) ?? ranks.size;
  const next = blocks
    .map((block, order) => ({ block, order }))
    .sort((a, b) => rank(a.block) - rank(b.block) || a.order - b.order)
    .flatMap(({ block }) => block);
  return sameHeads(fiches, next) ? next : null;
}

const prefixOf = (notebook: Pick<Notebook, 'kind'>) => (notebook.kind === 'controles' ? 'K' : 'VT');

const genericOf = (fiche: Fiche, notebook: Labelled) => notebook.generics.find((generic) => generic.id === fiche.genericId);

/** "VT9", "K8.1", "VT39"; a group fiche: its generic's number and "bis" ("?" without generic). */
export function ficheCode(fiche: Fiche, notebook: Labelled): string {
  if (fiche.kind === 'group') {
    const generic = genericOf(fiche, notebook);
    return `${prefixOf(notebook)}${generic ? shownNumber(generic.template) : '?'}bis`;
  }
  return `${prefixOf(notebook)}${shownNumber(fiche.template)}`;
}

export function ficheTitle(fiche: Fiche, notebook: Labelled): string {
  let title = fiche.templateTitle;
  if (fiche.kind === 'releve') title = SURVEY_TITLE;
  else if (fiche.kind === 'group') title = genericOf(fiche, notebook)?.templateTitle ?? fiche.templateTitle;
  return `${ficheCode(fiche, notebook)} ${title}`;
}

/** The line of a fiche in the directory. */
export function ficheListLabel(fiche: Fiche, notebook: Labelled): string {
  if (modelOf(notebook) === 'marche') return `${ficheTitle(fiche, notebook)} - ${fiche.identification}`;
  if (fiche.kind === 'group') {
    const generic = genericOf(fiche, notebook);
    return `${fiche.identification} / (${GROUP_TITLE}-F100${generic ? ` · ${genericLabel(generic.template)}` : ''})`;
  }
  return `${fiche.identification} / (${fiche.templateTitle}-F${shownNumber(fiche.template)})`;
}

/** One more than the highest reserve number of the notebook; 1 when there is none. */
export function nextReserveNumber(notebook: Pick<Notebook, 'reserves'>): number {
  return notebook.reserves.reduce((highest, reserve) => Math.max(highest, reserve.number), 0) + 1;
}

/** Where reserve n is cited: "Fiche {p} · {installation}" per citing row of a group fiche, "Fiche {p} · {equipment}" once per citing unit fiche. */
export function reserveCitations(notebook: Pick<Notebook, 'fiches'>, number: number): string[] {
  const cites = (value: string | undefined) => reserveMark(value ?? '') === number;
  return notebook.fiches.flatMap((fiche, index) => {
    const place = `Fiche ${index + 1} · `;
    if (fiche.kind === 'group') return (fiche.installations ?? []).filter((row) => Object.values(row.cells).some(cites)).map((row) => place + row.label);
    return Object.values(fiche.records ?? {}).some((pointing) => cites(pointing.value)) ? [place + fiche.identification] : [];
  });
}
