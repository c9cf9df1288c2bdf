// The shared pointing as the "Mon travail" screen reads it: the records of
// the collaboration view, what the screen derives from them on each render,
// the people present read from the presence answer, and the actions the
// screen sends through cahier_vt_act. Pure functions over the JSON forms.

import type { InstallationRow, Pointing } from '../../lib/pointing';
import type { Fiche, Notebook } from '../model';
import { todayIso } from '../words';

export const COLLABORATION_REFRESH = 'corvantile-collaboration-refresh';
export const VIEW_POLL_MS = 4000;
export const PRESENCE_POLL_MS = 6000;
export const REASON_LIMIT = 2000;

export type Target = { fiche: string; installation: string; operation: string };

export type Action = { type: string; data: Record<string, unknown> };

export type Act = {
  event: { id: string; cahierId: string; actor: string; actorName: string; at: string; action: Action };
  receivedAt: string;
  late: boolean;
  reserveNumber?: number | null;
};

export type Lot = { fiche: string; installation: string | null; assignee: string; assigneeName: string };

export type PointState = { target: Target; candidates: string[]; retained: string | null; needsReview: boolean; reason: string | null };

export type TargetRow = {
  applicable: boolean;
  definition: string | null;
  label: string;
  measure: boolean;
  sheet: string;
  target: Target;
  tolerance: string;
};

export type RejectedAct = Act & { rejectionCode: string | null };

export type ReserveConflict = { heads: Act[]; id: string };

/** The collaboration view (cahier_vt_collaboration, cahier_vt_act). */
export type View = {
  activated: boolean;
  assignments: Act[];
  enabled: boolean;
  events: Act[];
  issues: string[];
  pending: number;
  points: PointState[];
  projected: Notebook;
  rejectedEvents: RejectedAct[];
  reserveConflicts: ReserveConflict[];
  targets: TargetRow[];
};

export type Assignment = { act: Act; lot: Lot };

export type Person = { accountId: string; name: string; target: Target | null; reserved: boolean };

export const sameTarget = (a: Target, b: Target) => a.fiche === b.fiche && a.installation === b.installation && a.operation === b.operation;

const typeOf = (act: Act) => act.event.action.type;

export const statementTarget = (act: Act) => act.event.action.data.target as Target;
export const statementRecord = (act: Act) => act.event.action.data.record as Pointing;

export const assignmentsOf = (view: View): Assignment[] =>
  view.assignments.filter((act) => typeOf(act) === 'assign').map((act) => ({ act, lot: act.event.action.data.lot as Lot }));

export const covers = (lot: Lot, target: Target) => lot.fiche === target.fiche && (!lot.installation || lot.installation === target.installation);

/** Codes, assignments, transmissions and take-overs wait for a confirmed activation on an open notebook. */
export const canActOn = (view: View, state: string, busy: boolean) => view.activated && (state === 'preparation' || state === 'execution') && !busy;

export type TargetFilter = { showOthers: boolean; mine: readonly Assignment[]; fiche: string; search: string };

export function shownTargets(view: View, filter: TargetFilter): TargetRow[] {
  const wanted = filter.search.toLocaleLowerCase('fr');
  return view.targets.filter(
    (row) =>
      (filter.showOthers || filter.mine.some((share) => covers(share.lot, row.target))) &&
      (!filter.fiche || row.target.fiche === filter.fiche) &&
      `${row.sheet} ${row.label}`.toLocaleLowerCase('fr').includes(wanted),
  );
}

/** The fiches of the targets, once each, labelled by the sheet text of their first target. */
export function targetFiches(view: View): { fiche: string; sheet: string }[] {
  const seen = new Map<string, string>();
  for (const row of view.targets) if (!seen.has(row.target.fiche)) seen.set(row.target.fiche, row.sheet);
  return [...seen].map(([fiche, sheet]) => ({ fiche, sheet }));
}

/** The statements of the work share's assignee on what it covers, sorted. */
export const shareStatements = (view: View, lot: Lot): string[] =>
  view.events
    .filter((act) => typeOf(act) === 'statement' && act.event.actor === lot.assignee && covers(lot, statementTarget(act)))
    .map((act) => act.event.id)
    .sort();

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((id, index) => id === b[index]);

export type Transmission = 'received' | 'local' | 'none';

export function transmission(view: View, share: Assignment): Transmission {
  const statements = shareStatements(view, share.lot);
  const sent = (act: Act, types: string[]) =>
    types.includes(typeOf(act)) &&
    act.event.action.data.assignment === share.act.event.id &&
    sameList([...((act.event.action.data.statements as string[]) ?? [])].sort(), statements);
  if (view.events.some((act) => sent(act, ['transmit', 'take_over']) && act.receivedAt !== '')) return 'received';
  if (view.events.some((act) => sent(act, ['transmit']) && act.receivedAt === '')) return 'local';
  return 'none';
}

export const TRANSMISSION_TEXT: Record<Transmission, string> = {
  received: 'Transmis et reçu',
  local: 'Transmission enregistrée · envoi au retour du réseau',
  none: 'À transmettre',
};

export const pointOf = (view: View, target: Target) => view.points.find((point) => sameTarget(point.target, target));

export const actById = (view: View, id: string | null | undefined) => (id ? view.events.find((act) => act.event.id === id) : undefined);

/** done / total of a work share: its applicable targets, and those retained without review. */
export function shareProgress(view: View, lot: Lot): { done: number; total: number } {
  const covered = view.targets.filter((row) => row.applicable && covers(lot, row.target));
  const done = covered.filter((row) => {
    const point = pointOf(view, row.target);
    return Boolean(point?.retained) && !point!.needsReview;
  });
  return { done: done.length, total: covered.length };
}

export function dateText(value: string): string {
  if (!value) return 'Date historique non renseignée';
  const moment = new Date(value);
  return Number.isNaN(moment.getTime()) ? value : moment.toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' });
}

const isText = (value: unknown): value is string => typeof value === 'string';

function readTarget(value: unknown): Target | null | undefined {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'object') return undefined;
  const { fiche, installation, operation } = value as Record<string, unknown>;
  return isText(fiche) && isText(installation) && isText(operation) ? { fiche, installation, operation } : undefined;
}

/** The people of a presence answer; an entry whose members are not of their type is left out. */
export function readPeople(answer: unknown): Person[] {
  if (typeof answer !== 'object' || answer === null) return [];
  const people = (answer as Record<string, unknown>).people;
  if (!Array.isArray(people)) return [];
  const read: Person[] = [];
  for (const entry of people) {
    if (typeof entry !== 'object' || entry === null) continue;
    const { accountId, name, target, reserved } = entry as Record<string, unknown>;
    const place = readTarget(target);
    if (isText(accountId) && isText(name) && place !== undefined && typeof reserved === 'boolean') read.push({ accountId, name, target: place, reserved });
  }
  return read;
}

export function presenceText(view: View, person: Person): string {
  if (!person.target) return `${person.name} · consulte le cahier`;
  const row = view.targets.find((candidate) => sameTarget(candidate.target, person.target!));
  return `${person.name} · ${row ? row.sheet : 'une fiche'}${person.reserved ? ' · saisit un pointage' : ''}`;
}

const SNAPSHOT_CHANGED =
  ' · Le contenu ou la date technique ne correspondait pas à la copie serveur. Synchronisez puis réessayez avec la nouvelle version.';

export function rejectedText(act: RejectedAct): string {
  let what = 'Modification du cahier';
  if (typeOf(act) === 'statement') {
    const record = statementRecord(act);
    what = `${record.value} · ${record.measure ?? ''}`;
  } else if (typeOf(act) === 'start') what = 'Tentative d’activation du travail partagé';
  return `${act.event.actorName} · ${dateText(act.event.at)} · ${what}${act.rejectionCode === 'vt_snapshot_changed' ? SNAPSHOT_CHANGED : ''}`;
}

export const HISTORY_LABELS: Record<string, string> = {
  reserve_change: 'Modification de réserve',
  start: 'Activation',
  statement: 'Constat signé',
  assign: 'Attribution',
  withdraw: 'Retrait',
  decide: 'Décision',
  transmit: 'Transmission',
  take_over: 'Reprise',
};

/** The fiches a work share may be handed out for, labelled by identification or template title. */
export const assignableFiches = (notebook: Pick<Notebook, 'fiches'>): Fiche[] =>
  (notebook.fiches ?? []).filter((fiche) => fiche.kind === 'unit' || fiche.kind === 'group');

export const ficheLabel = (fiche: Fiche) => fiche.identification.trim() || fiche.templateTitle;

// The actions, in the JSON form cahier_vt_act reads.

export function assignAction(view: View, fiche: string, installation: string | null, member: { id: string; name: string }): Action {
  const replaces = assignmentsOf(view)
    .filter(({ lot }) => lot.assignee === member.id && lot.fiche === fiche && (lot.installation ?? null) === installation)
    .map(({ act }) => act.event.id);
  return { type: 'assign', data: { lot: { fiche, installation, assignee: member.id, assigneeName: member.name ?? '' }, replaces } };
}

export const transmitAction = (view: View, share: Assignment): Action => ({
  type: 'transmit',
  data: { assignment: share.act.event.id, statements: shareStatements(view, share.lot) },
});

export const takeOverAction = (view: View, share: Assignment, reason: string): Action => ({
  type: 'take_over',
  data: { assignment: share.act.event.id, statements: shareStatements(view, share.lot), reason },
});

export type Signer = { me: string; name: string; visa: string };

export function statementAction(view: View, row: TargetRow, code: string, measure: string, reserveId: string | null, signer: Signer, now = new Date()): Action {
  const supersedes = (pointOf(view, row.target)?.candidates ?? []).filter((id) => actById(view, id)?.event.actor === signer.me);
  return {
    type: 'statement',
    data: {
      target: row.target,
      definition: row.definition,
      record: {
        value: code,
        name: signer.name,
        date: todayIso(now),
        visa: signer.visa,
        measure,
        signedBy: signer.me,
        signedName: signer.name,
        signedAt: now.toISOString(),
      },
      signature: null,
      reserveId,
      supersedes,
    },
  };
}

/** A decision on a point: one candidate retained, or all of them set aside (null). */
export function decideAction(view: View, point: PointState, retained: string | null, reason: string): Action {
  const row = view.targets.find((candidate) => sameTarget(candidate.target, point.target));
  const replaces = view.events.filter((act) => typeOf(act) === 'decide' && sameTarget(act.event.action.data.target as Target, point.target)).map((act) => act.event.id);
  return { type: 'decide', data: { target: point.target, candidates: point.candidates, retained, definition: row?.definition ?? null, replaces, reason } };
}

export const withdrawAction = (statement: string, reason: string): Action => ({ type: 'withdraw', data: { statement, reason } });

/** One head of a reserve conflict retained: its change again, following every head. */
export const retainReserveAction = (conflict: ReserveConflict, head: Act, reason: string): Action => ({
  type: 'reserve_change',
  data: { ...head.event.action.data, parents: conflict.heads.map((act) => act.event.id), reason },
});

/**
 * A change of the reserves tab on a notebook kept through acts: its
 * pointings stay as they were before it, since only acts change them there.
 */
export function keepingPointings(apply: (copy: Notebook) => void): (copy: Notebook) => void {
  return (copy) => {
    const before = new Map((copy.fiches ?? []).map((fiche) => [fiche.id, structuredClone({ records: fiche.records, installations: fiche.installations ?? [] })]));
    apply(copy);
    for (const fiche of copy.fiches ?? []) {
      const kept = before.get(fiche.id);
      if (!kept) continue;
      if (kept.records === undefined) delete fiche.records;
      else fiche.records = kept.records;
      fiche.installations = fiche.installations?.map((row) => {
        const old = kept.installations.find((candidate: InstallationRow) => candidate.id === row.id);
        if (!old) return row;
        const { cells, name, date, visa, signedBy, signedName, signedAt, lifted } = old;
        return { ...row, cells, name, date, visa, signedBy, signedName, signedAt, lifted };
      });
    }
  };
}
