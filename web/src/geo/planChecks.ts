// What happens to a plan before it is saved: the inspector's typed edits
// merged in, the checks with their French refusals, and the names of new and
// copied plans, the comparison of two plans and the plans a list shows.

import { isTrackSideShape } from './catalogue';
import { readKilometrePoint, formatKilometrePoint } from './kilometrePoint';
import type { GeoObject, GeoPlan } from './model';

/** A refusal of the geo components, worded for the user. */
export class GeoRefusal extends Error {}

export type EditedMember = 'label' | 'pk' | 'axis' | 'trackId' | 'from' | 'to' | 'installationId' | 'x2' | 'y2';
export type PendingEdits = {
  metadata: { name?: string; centre?: string; siteId?: string };
  objects: Record<string, Partial<Record<EditedMember, string>>>;
};

export const noPendingEdits = (): PendingEdits => ({ metadata: {}, objects: {} });

export const hasPendingEdits = (edits: PendingEdits) =>
  Object.values(edits.metadata).some((value) => value !== undefined) || Object.values(edits.objects).some((entry) => Object.values(entry).some((value) => value !== undefined));

const COORDINATE_LIMIT = 100_000;
const utf8Length = (text: string) => new TextEncoder().encode(text).length;

function typedEnd(text: string, axis: 'X' | 'Y'): number {
  if (text.trim() === '') throw new GeoRefusal(`L’extrémité ${axis} doit être renseignée.`);
  const value = Number(text.trim().replace(',', '.'));
  if (!Number.isFinite(value) || Math.abs(value) > COORDINATE_LIMIT) throw new GeoRefusal(`L’extrémité ${axis} doit être un nombre compris entre −100 000 et 100 000.`);
  return value;
}

const reference = (text: string) => (text === '' ? null : text);

/** The plan with the typed edits applied, or a refusal; nothing is applied when one edit is refused. */
export function applyPendingEdits(plan: GeoPlan, edits: PendingEdits): GeoPlan {
  const ids = new Set(plan.objects.map((object) => object.id));
  for (const [id, entry] of Object.entries(edits.objects))
    if (Object.values(entry).some((value) => value !== undefined) && !ids.has(id)) throw new GeoRefusal('Un objet modifié n’existe plus dans le plan. Conservez votre saisie avant de recharger.');
  const { name, centre, siteId } = edits.metadata;
  const objects = plan.objects.map((object) => {
    const entry = edits.objects[object.id];
    if (!entry || !Object.values(entry).some((value) => value !== undefined)) return object;
    if (plan.locked.includes(object.kind)) throw new GeoRefusal(`Le calque de « ${object.label} » est verrouillé. Déverrouillez-le avant d’enregistrer sa saisie.`);
    const edited: GeoObject = { ...object, decision: 'pending' };
    for (const member of ['label', 'pk', 'axis'] as const) if (entry[member] !== undefined) edited[member] = entry[member];
    for (const member of ['trackId', 'from', 'to', 'installationId'] as const) if (entry[member] !== undefined) edited[member] = reference(entry[member]);
    if (entry.x2 !== undefined) edited.x2 = typedEnd(entry.x2, 'X');
    if (entry.y2 !== undefined) edited.y2 = typedEnd(entry.y2, 'Y');
    return edited;
  });
  return {
    ...plan,
    ...(name !== undefined ? { name } : {}),
    ...(centre !== undefined ? { centre } : {}),
    ...(siteId !== undefined ? { siteId: reference(siteId) } : {}),
    objects,
  };
}

const COORDINATES = ['x', 'y', 'x2', 'y2', 'dx', 'dy'] as const;

function checkedObject(object: GeoObject, seen: Set<string>): GeoObject {
  if (typeof object.id !== 'string' || object.id === '' || seen.has(object.id)) throw new GeoRefusal('Identité d’objet absente ou dupliquée.');
  seen.add(object.id);
  const label = typeof object.label === 'string' ? object.label.trim() : '';
  if (label === '') throw new GeoRefusal('Le libellé de l’objet ne peut pas être vide.');
  if (utf8Length(label) > 300) throw new GeoRefusal('Le libellé de l’objet est trop long (300 octets UTF-8 maximum).');
  const reading = readKilometrePoint(typeof object.pk === 'string' ? object.pk : '');
  if (reading.state === 'invalid' || reading.state === 'ambiguous') throw new GeoRefusal(`PK invalide ou ambigu pour « ${label} ». Exemple : 26+657. Un PK absent doit rester vide.`);
  for (const member of COORDINATES) {
    const value = object[member];
    if (typeof value !== 'number' || !Number.isFinite(value) || Math.abs(value) > COORDINATE_LIMIT) throw new GeoRefusal(`Coordonnée ${member} invalide pour « ${label} ».`);
  }
  return { ...object, label, pk: reading.metres === null ? '' : formatKilometrePoint(reading.metres), pkMetres: reading.metres };
}

/** The plan ready to save: trimmed name and centre, checked objects with canonical kilometre points; or a refusal. */
export function checkGeoPlanBeforeSave(plan: GeoPlan): GeoPlan {
  if (plan.deleted === true) throw new GeoRefusal('Cette situation a été supprimée et ne peut plus être modifiée.');
  const name = plan.name.trim();
  if (name === '') throw new GeoRefusal('Le nom du plan ne peut pas être vide.');
  if (utf8Length(name) > 200) throw new GeoRefusal('Le nom du plan est trop long (200 octets UTF-8 maximum).');
  if (plan.objects.length > 10_000) throw new GeoRefusal('Un plan est limité à 10 000 objets.');
  const seen = new Set<string>();
  const objects = plan.objects.map((object) => checkedObject(object, seen));
  const byId = new Map(objects.map((object) => [object.id, object]));
  for (const object of objects) {
    for (const member of ['trackId', 'from', 'to'] as const) {
      const target = object[member];
      if (target !== null && target !== '' && !byId.has(target)) throw new GeoRefusal(`Rattachement ${member} introuvable pour « ${object.label} ».`);
    }
    if (object.trackId !== null && object.trackId !== '') {
      const carrier = byId.get(object.trackId)!;
      const onConnection = carrier.kind === 'connection' && (object.kind === 'joint' || isTrackSideShape(object.shape));
      if (carrier.kind !== 'track' && !onConnection) throw new GeoRefusal(`La voie de « ${object.label} » n’est pas une voie du plan.`);
    }
    if (object.kind === 'connection' && object.decision === 'accepted' && (!object.from || !object.to)) throw new GeoRefusal('Confirmez les deux ports du raccordement avant de l’accepter.');
  }
  return { ...plan, name, centre: typeof plan.centre === 'string' ? plan.centre.trim() : '', objects };
}

// Names ------------------------------------------------------------------------------

const comparable = (name: string) => name.normalize('NFC').trim().toLocaleLowerCase('fr');
const NEW_PLAN_NAME = 'Nouvelle situation géographique';

export function newGeoPlanName(plans: readonly Pick<GeoPlan, 'name'>[]): string {
  const taken = new Set(plans.map((plan) => comparable(plan.name)));
  if (!taken.has(comparable(NEW_PLAN_NAME))) return NEW_PLAN_NAME;
  for (let number = 2; ; number++) {
    const name = `${NEW_PLAN_NAME} (${number})`;
    if (!taken.has(comparable(name))) return name;
  }
}

const COPY_SUFFIX = /\s*[—–-]\s*copie(?:\s*\d+)?\s*$/iu;

/** The base cut to whole characters so that base + suffix stays within 200 bytes of UTF-8. */
function withinNameLimit(base: string, suffix: string): string {
  const room = 200 - utf8Length(suffix);
  let cut = '';
  for (const character of base) {
    if (utf8Length(cut + character) > room) break;
    cut += character;
  }
  return cut.trimEnd() + suffix;
}

/** The name of a copy: the base without its copy suffixes, then " — copie", " — copie 2", … the first free. */
export function geoCopyName(name: string, plans: readonly Pick<GeoPlan, 'name'>[]): string {
  let base = name.normalize('NFC').trim();
  while (COPY_SUFFIX.test(base)) base = base.replace(COPY_SUFFIX, '').trim();
  if (base === '') base = 'Situation géographique';
  const taken = new Set(plans.map((plan) => comparable(plan.name)));
  for (let number = 1; ; number++) {
    const candidate = withinNameLimit(base, number === 1 ? ' — copie' : ` — copie ${number}`);
    if (!taken.has(comparable(candidate))) return candidate;
  }
}

// Comparison and lists -----------------------------------------------------------------

const IGNORED = new Set(['revision', 'updatedAt', 'author']);

function canonical(value: unknown): unknown {
  if (Array.isArray(value)) return value.map((item) => (item === undefined ? null : canonical(item)));
  if (typeof value !== 'object' || value === null) return value;
  const record = value as Record<string, unknown>;
  return Object.fromEntries(
    Object.keys(record)
      .filter((key) => record[key] !== undefined)
      .sort()
      .map((key) => [key, canonical(record[key])]),
  );
}

/** Whether two plans hold the same document, apart from revision, time and author. */
export function geoPlansEqual(a: GeoPlan, b: GeoPlan): boolean {
  const comparableForm = (plan: GeoPlan) => {
    const members = Object.fromEntries(Object.entries(plan).filter(([key]) => !IGNORED.has(key)));
    return JSON.stringify(canonical({ ...members, shared: plan.shared === true }));
  };
  return comparableForm(a) === comparableForm(b);
}

export const isDeletedGeoPlan = (plan: Pick<GeoPlan, 'deleted'>) => plan.deleted === true;

export const listedGeoPlans = <Plan extends Pick<GeoPlan, 'deleted' | 'archived'>>(plans: readonly Plan[], includeArchived: boolean): Plan[] =>
  plans.filter((plan) => !isDeletedGeoPlan(plan) && (includeArchived || plan.archived !== true));
