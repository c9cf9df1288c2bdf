// The new versions of a mission that the manager's and the agent's actions
// save: creation, added targets, withdrawal, review and cancellation; and the
// fiche choices of the new-mission form.

import { blockHeads } from '../notebook/fiches/blocks';
import type { Fiche, Notebook } from '../notebook/model';
import type { Mission, Review, Target } from '../api/missions';
import { ficheProgress, holdersOf, isOpen, sameTarget, type Holders } from './rules';

export type Signer = { by: string; byName: string };

/** A new mission as the form sends it; the native side sets its number and creator. */
export function newMission(fields: { assignee: string; assigneeName: string; instructions: string; targets: Target[]; createdBy: string; createdByName: string }, now = new Date()): Mission {
  const at = now.toISOString();
  const instructions = fields.instructions.trim();
  return {
    number: 1,
    assignee: fields.assignee,
    assigneeName: fields.assigneeName,
    ...(instructions ? { instructions } : {}),
    targets: fields.targets,
    state: 'attribuee',
    createdBy: fields.createdBy,
    createdByName: fields.createdByName,
    createdAt: at,
    updatedAt: at,
  };
}

const touched = (mission: Mission, now: Date): Mission => ({ ...mission, updatedAt: now.toISOString() });

/** The mission with whole fiches appended as targets. */
export function withTargets(mission: Mission, cahierId: string, fiches: readonly string[], now = new Date()): Mission {
  return touched({ ...mission, targets: [...mission.targets, ...fiches.map((fiche) => ({ cahierId, fiche }))] }, now);
}

/**
 * The mission with `chosen` withdrawn, signed by `signer`, with the reason
 * when not blank; `kept` tells for each target whether its entry is reported.
 */
export function withdrawn(mission: Mission, chosen: readonly Target[], signer: Signer, reason: string, kept: (target: Target) => boolean, now = new Date()): Mission {
  const why = reason.trim();
  const targets = mission.targets.map((target) => {
    if (!chosen.some((other) => sameTarget(other, target))) return target;
    return { ...target, withdrawn: { by: signer.by, byName: signer.byName, at: now.toISOString(), kept: kept(target), ...(why ? { reason: why } : {}) } };
  });
  return touched({ ...mission, targets }, now);
}

export type Decision = { decision: 'validee' } | { decision: 'a_reprendre'; reason: string };

/**
 * The mission reviewed: each decided target signed; when one is sent back,
 * the mission returns to the agent without its transmission.
 */
export function reviewed(mission: Mission, decisions: ReadonlyMap<string, Decision>, keyOf: (target: Target) => string, signer: Signer, now = new Date()): Mission {
  let returned = false;
  const targets = mission.targets.map((target) => {
    const decided = decisions.get(keyOf(target));
    if (!decided) return target;
    const review: Review = { by: signer.by, byName: signer.byName, at: now.toISOString(), decision: decided.decision };
    if (decided.decision === 'a_reprendre') {
      returned = true;
      review.reason = decided.reason.trim();
    }
    return { ...target, review };
  });
  const { transmission: _transmission, ...kept } = mission;
  return touched(returned ? { ...kept, targets, state: 'attribuee' } : { ...mission, targets }, now);
}

/** The mission cancelled, without its transmission. */
export function cancelled(mission: Mission, now = new Date()): Mission {
  const { transmission: _transmission, ...kept } = mission;
  return touched({ ...kept, state: 'annulee' }, now);
}

/** A fiche of the new-mission form: what holds it, and how it may be entrusted. */
export type FicheChoice = {
  fiche: Fiche;
  head: boolean;
  members: string[];
  finished: boolean;
  heldBy?: string;
  heldInstallations: number;
  byInstallations: boolean;
};

const finished = (fiche: Fiche, notebook: Pick<Notebook, 'generics'>) => {
  const progress = ficheProgress(fiche, notebook.generics);
  return progress.total > 0 && progress.done === progress.total;
};

/** The notebook's fiches in order with what the form needs of each. */
export function ficheChoices(notebook: Pick<Notebook, 'fiches' | 'generics'>, holders: Holders): FicheChoice[] {
  const heads = blockHeads(notebook.fiches as Fiche[]);
  return notebook.fiches.map((fiche, position) => {
    const held = holders.get(fiche.id);
    const heldInstallations = held?.installations.size ?? 0;
    const members = heads[position] === null ? notebook.fiches.filter((_other, at) => heads[at] === position).map((other) => other.id) : [];
    return {
      fiche,
      head: heads[position] === null,
      members,
      finished: finished(fiche, notebook),
      heldBy: held?.whole?.name,
      heldInstallations,
      byInstallations: heldInstallations > 0,
    };
  });
}

/** The targets of the form's choice, in notebook order. */
export function chosenTargets(notebook: Pick<Notebook, 'fiches'>, cahierId: string, whole: ReadonlySet<string>, installations: ReadonlyMap<string, ReadonlySet<string>>): Target[] {
  const targets: Target[] = [];
  for (const fiche of notebook.fiches) {
    if (whole.has(fiche.id)) {
      targets.push({ cahierId, fiche: fiche.id });
      continue;
    }
    for (const row of fiche.installations ?? []) if (installations.get(fiche.id)?.has(row.id)) targets.push({ cahierId, fiche: fiche.id, installation: row.id });
  }
  return targets;
}

/**
 * The associated fiches of each head fiche the mission holds whole that are
 * neither in the mission nor held by another: the "Ajouter à la mission" offers.
 */
export function newAssociated(mission: Mission, missionId: string, cahierId: string, notebook: Pick<Notebook, 'fiches'>, listing: Parameters<typeof holdersOf>[0]): { head: Fiche; fiches: Fiche[] }[] {
  const heads = blockHeads(notebook.fiches as Fiche[]);
  const holders = holdersOf(listing, cahierId);
  const offers: { head: Fiche; fiches: Fiche[] }[] = [];
  notebook.fiches.forEach((fiche, position) => {
    if (heads[position] !== null) return;
    const holdsWhole = mission.targets.some((target) => target.cahierId === cahierId && target.fiche === fiche.id && target.installation === undefined && isOpen(target));
    if (!holdsWhole) return;
    const fresh = notebook.fiches.filter((other, at) => {
      if (heads[at] !== position) return false;
      if (mission.targets.some((target) => target.cahierId === cahierId && target.fiche === other.id)) return false;
      const held = holders.get(other.id);
      return !held || ((!held.whole || held.whole.missionId === missionId) && held.installations.size === 0);
    });
    if (fresh.length > 0) offers.push({ head: fiche, fiches: fresh });
  });
  return offers;
}
