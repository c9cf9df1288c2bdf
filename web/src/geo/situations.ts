// The geo page's own rules over situations: typing into the draft, the
// situation selector's groups, the choices of the title form, the counts of
// the status bar, unique names, the bounded undo stacks and the recovery
// drafts' text.

import type { ProjectRecord } from '../api/projects';
import { readCentres, type Centre } from '../lib/centres';
import { objectVisible, type GeoPlan } from './model';
import { geoPlansEqual, listedGeoPlans, type EditedMember, type PendingEdits } from './planChecks';

export const HISTORY_LIMIT = 40;

const comparable = (name: string) => name.trim().toLocaleLowerCase('fr');
const frenchOrder = new Intl.Collator('fr').compare;

// Draft -------------------------------------------------------------------------------

type MetadataMember = keyof PendingEdits['metadata'];

const storedMetadata = (plan: GeoPlan, member: MetadataMember) => (member === 'siteId' ? (plan.siteId ?? '') : plan[member]);

/** The draft after typing `value` into a title field; a value equal to the stored one removes the entry. */
export function withMetadataTyped(draft: PendingEdits, plan: GeoPlan, member: MetadataMember, value: string): PendingEdits {
  const metadata = { ...draft.metadata };
  if (value === storedMetadata(plan, member)) delete metadata[member];
  else metadata[member] = value;
  return { ...draft, metadata };
}

/** The draft after typing into an object's field; an object left without entry leaves the draft. */
export function withObjectTyped(draft: PendingEdits, plan: GeoPlan, id: string, member: EditedMember, value: string): PendingEdits {
  const object = plan.objects.find((candidate) => candidate.id === id);
  const stored = object ? object[member] : undefined;
  const storedText = stored === null || stored === undefined ? '' : String(stored);
  const entry = { ...draft.objects[id] };
  if (object && value === storedText) delete entry[member];
  else entry[member] = value;
  const objects = { ...draft.objects };
  if (Object.keys(entry).length === 0) delete objects[id];
  else objects[id] = entry;
  return { ...draft, objects };
}

/** A stack with one more entry, the oldest dropped beyond 40. */
export const pushBounded = <Entry>(stack: readonly Entry[], entry: Entry): Entry[] => [...stack, entry].slice(-HISTORY_LIMIT);

/** Whether a listed version differs from the base the page holds (another content or revision). */
export const listedVersionDiffers = (listed: GeoPlan | undefined, base: GeoPlan) => !listed || listed.revision !== base.revision || !geoPlansEqual(listed, base);

// Selector and title form ---------------------------------------------------------------

export type SituationGroup = { label: string; options: { id: string; label: string }[] };

/** The options of the "Situation" selector, grouped by poste, "Sans poste" last. */
export function situationGroups(plans: readonly GeoPlan[], shown: GeoPlan | null, records: readonly ProjectRecord[], includeArchived: boolean): SituationGroup[] {
  const listed = listedGeoPlans(plans, includeArchived);
  const names = new Map(records.filter((record) => record.id).map((record) => [record.id!, record.fields.name?.trim() ?? '']));
  const groups = new Map<string, SituationGroup>();
  const option = (plan: GeoPlan, suffix = '') => ({ id: plan.id, label: `${plan.name}${plan.archived ? ' · archivée' : ''}${suffix}` });
  const entries = listed.map((plan) => ({ plan, option: option(plan) }));
  if (shown && !listed.some((plan) => plan.id === shown.id)) entries.push({ plan: shown, option: option(shown, ' · vue conservée') });
  for (const { plan, option: entry } of entries) {
    const key = plan.siteId ?? '';
    const label = key === '' ? 'Sans poste' : names.get(key) ? `Poste ${names.get(key)}` : 'Poste';
    const group = groups.get(key) ?? { label, options: [] };
    group.options.push(entry);
    groups.set(key, group);
  }
  const withSite = [...groups.entries()].filter(([key]) => key !== '').map(([, group]) => group);
  withSite.sort((a, b) => frenchOrder(a.label, b.label));
  const withoutSite = groups.get('');
  return withoutSite ? [...withSite, withoutSite] : withSite;
}

export const installationLabel = (record: ProjectRecord) => {
  const name = record.fields.name ?? '';
  const commune = record.fields.commune?.trim() ?? '';
  return commune === '' ? name : `${name} · ${commune}`;
};

export const installationsOf = (records: readonly ProjectRecord[]) => records.filter((record) => record.kind === 'installation' && record.id);

/** The choices of "Poste": the installations, and the current record when it is a site. */
export function posteChoices(records: readonly ProjectRecord[], siteId: string | null): { id: string; label: string }[] {
  const choices = installationsOf(records).map((record) => ({ id: record.id!, label: installationLabel(record) }));
  const current = records.find((record) => record.id === siteId);
  if (current?.kind === 'site') choices.push({ id: current.id!, label: `${current.fields.name ?? ''} (base)` });
  return choices;
}

export const centreLabel = (centre: Centre) => (centre.from && centre.to ? `${centre.name} · ${centre.from} → ${centre.to}` : centre.name);

/** The centres of the chosen record, from its field `centres`. */
export const centresOf = (records: readonly ProjectRecord[], siteId: string | null): Centre[] => readCentres(records.find((record) => record.id === siteId)?.fields.centres);

// Names ----------------------------------------------------------------------------------

/** The name itself when no listed situation has it, else the first free " (n)". */
export function uniqueSituationName(name: string, plans: readonly Pick<GeoPlan, 'name'>[]): string {
  const taken = new Set(plans.map((plan) => comparable(plan.name)));
  if (!taken.has(comparable(name))) return name;
  for (let number = 2; ; number++) if (!taken.has(comparable(`${name} (${number})`))) return `${name} (${number})`;
}

// Status bar -------------------------------------------------------------------------------

export function situationCounts(plan: GeoPlan): { visible: number; hidden: number; withoutPk: number } {
  const visible = plan.objects.filter((object) => objectVisible(plan, object)).length;
  const withoutPk = plan.objects.filter((object) => object.kind !== 'track' && object.kind !== 'zone' && (object.pkMetres === null || object.pkMetres === undefined)).length;
  return { visible, hidden: plan.objects.length - visible, withoutPk };
}

// Recovery drafts ---------------------------------------------------------------------------

export type RecoveryEntry = { id: string; inputs: Record<string, string>; sheetId: string | null; revision: number | null; recordedAt: string };
export type GeoDraftContent = { plan: GeoPlan; drafts: PendingEdits };

export const geoDraftInputs = (projectId: string, plan: GeoPlan, drafts: PendingEdits): Record<string, string> => ({
  projectId,
  geoDraft: JSON.stringify({ plan, drafts }),
});

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The draft's plan and typing, or null when the text cannot be read as a plan with its draft. */
export function readGeoDraft(text: string | undefined): GeoDraftContent | null {
  if (typeof text !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !isRecord(parsed.plan) || !isRecord(parsed.drafts)) return null;
  const { plan, drafts } = parsed;
  if (typeof plan.id !== 'string' || typeof plan.projectId !== 'string' || typeof plan.name !== 'string' || !Array.isArray(plan.objects)) return null;
  if (!Array.isArray(plan.layers) || !Array.isArray(plan.locked) || !plan.objects.every(isRecord)) return null;
  const metadata = isRecord(drafts.metadata) ? drafts.metadata : {};
  const objects = isRecord(drafts.objects) ? drafts.objects : {};
  const texts = (entry: Record<string, unknown>) => Object.fromEntries(Object.entries(entry).filter(([, value]) => typeof value === 'string'));
  return {
    plan: plan as unknown as GeoPlan,
    drafts: {
      metadata: texts(metadata),
      objects: Object.fromEntries(Object.entries(objects).filter(([, entry]) => isRecord(entry)).map(([id, entry]) => [id, texts(entry as Record<string, unknown>)])),
    },
  };
}

export function recoveryName(entry: RecoveryEntry): string {
  const content = readGeoDraft(entry.inputs.geoDraft);
  if (!content) return 'Ancienne situation géographique';
  return content.plan.name.trim() || 'Situation sans nom';
}

export const UNREADABLE_DRAFT = 'Cette ancienne copie ne peut pas être relue. Elle reste conservée ; le plan enregistré n’a pas été modifié.';
export const CHANGED_SINCE_DRAFT =
  'Ce plan a été modifié depuis cette copie de secours. La reprise est bloquée pour ne pas remplacer votre travail récent. Vos anciennes saisies restent conservées ; ne supprimez cette copie que si vous n’en avez plus besoin.';
export const GONE_SINCE_DRAFT = 'Le plan associé à cette copie n’est plus disponible. La copie est conservée et aucun plan n’a été modifié.';

/** What taking a draft back gives: the base and the content to show, or the notice that refuses it. */
export function examineRecoveryDraft(entry: RecoveryEntry, listed: readonly GeoPlan[], projectId: string): { base: GeoPlan; content: GeoDraftContent } | { notice: string } {
  const content = readGeoDraft(entry.inputs.geoDraft);
  if (!content) return { notice: UNREADABLE_DRAFT };
  const base = listed.find((plan) => plan.id === entry.sheetId && plan.deleted !== true);
  if (!base) return { notice: GONE_SINCE_DRAFT };
  if (base.revision !== entry.revision || content.plan.id !== entry.sheetId || content.plan.projectId !== projectId) return { notice: CHANGED_SINCE_DRAFT };
  return { base, content };
}

/** The drafts of a saved situation written since 2 s before the writer was opened. */
export const draftsToClean = (drafts: readonly RecoveryEntry[], situationId: string, writerOpenedAt: number) =>
  drafts.filter((draft) => draft.sheetId === situationId && Date.parse(draft.recordedAt) >= writerOpenedAt - 2000);
