// What the signer's trigram touches in a notebook: the visas of other
// accounts it would collide with, and the renewal of visas of the old form.

import type { InstallationRow, Pointing } from '../lib/pointing';
import type { Notebook } from './model';
import { oldTrigram } from './pointerIdentity';

type Signed = { visa: string; signedBy?: string };

function* signedEntries(notebook: Notebook): Generator<Signed> {
  for (const fiche of notebook.fiches ?? []) {
    for (const pointing of Object.values(fiche.records ?? {}) as Pointing[]) yield pointing;
    for (const row of (fiche.installations ?? []) as InstallationRow[]) yield row;
  }
  for (const reserve of notebook.reserves ?? []) if (reserve.lift) yield reserve.lift;
}

export const TRIGRAM_TAKEN = 'Ce trigramme est déjà utilisé par un autre agent de ce cahier.';

/** Whether `visa` is carried by a visa that another account signed in this notebook. */
export function trigramTaken(notebook: Notebook, visa: string, actorId: string): boolean {
  const wanted = visa.trim();
  if (!wanted) return false;
  for (const entry of signedEntries(notebook)) {
    if (entry.signedBy && entry.signedBy !== actorId && entry.visa.trim() === wanted) return true;
  }
  return false;
}

/** Whether the actor still has visas of the old "J-D" form that `renewVisas` would change. */
export function hasOldVisas(notebook: Notebook, actorId: string): boolean {
  for (const entry of signedEntries(notebook)) if (entry.signedBy === actorId && oldTrigram(entry.visa)) return true;
  return false;
}

/** Gives `visa` to every pointing, installation visa and lift the actor signed with a trigram of the old form. */
export function renewVisas(notebook: Notebook, actorId: string, visa: string) {
  for (const entry of signedEntries(notebook)) if (entry.signedBy === actorId && oldTrigram(entry.visa)) entry.visa = visa;
}
