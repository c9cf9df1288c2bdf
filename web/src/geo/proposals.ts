// Objects read from sources: merging them into a plan, turning zones into
// labels, the summary sentence of an analysis, and the layouts that spread
// symbols, labels and joints apart.

import { formatKilometrePoint } from './kilometrePoint';
import { isLocked, objectVisible, type GeoObject, type GeoPlan } from './model';

const identityOf = (object: GeoObject) =>
  JSON.stringify([
    object.kind,
    object.evidence.map((entry) => [entry.sourceId, entry.page, entry.sheet, entry.cell, entry.image, entry.box, entry.raw, entry.pipeline]),
  ]);

const hasKilometrePoint = (object: GeoObject) => object.pk.trim() !== '' || object.pkMetres !== null;

/** The joints that the breaks of a connection stand for, and the connection without its breaks. */
function splitAtBreaks(connection: GeoObject): GeoObject[] {
  const breaks = (connection.breaks ?? []).filter((value) => typeof value === 'number' && value > 0 && value < 1);
  const joints = breaks.map(
    (fraction, index): GeoObject => ({
      ...connection,
      id: crypto.randomUUID(),
      kind: 'joint',
      label: 'Joint',
      trackId: connection.id,
      pk: '',
      pkMetres: null,
      x: connection.x + (connection.x2 - connection.x) * fraction,
      y: connection.y + (connection.y2 - connection.y) * fraction,
      x2: connection.x + (connection.x2 - connection.x) * fraction,
      y2: connection.y + (connection.y2 - connection.y) * fraction,
      dx: 0,
      dy: 0,
      from: null,
      to: null,
      breaks: undefined,
      jointStyle: connection.jointStyle ?? 'cut',
      evidence: connection.evidence.map((entry) => ({ ...entry, raw: `joint ${index + 1} de ${connection.label} · ${entry.raw ?? ''}` })),
      warnings: [],
    }),
  );
  const { breaks: _dropped, ...rest } = connection;
  let kept: GeoObject = rest;
  if (joints.length === 1 && hasKilometrePoint(connection)) {
    joints[0] = { ...joints[0], pk: connection.pk, pkMetres: connection.pkMetres };
    kept = { ...kept, pk: '', pkMetres: null };
  }
  return [kept, ...joints.map(({ breaks: _none, ...joint }) => joint)];
}

const comparedLabel = (label: string) => label.toUpperCase().replace(/\s/g, '').replace(/Z(?=\d)/g, '');

/** The plan with the imported objects merged: known ones are not added again, breaks become joints, observations are compared. */
export function mergeGeoProposals(plan: GeoPlan, proposals: readonly GeoObject[]): GeoPlan {
  const present = new Map(plan.objects.map((object) => [identityOf(object), object]));
  const redirect = new Map<string, string>();
  const added: GeoObject[] = [];
  for (const proposal of proposals) {
    const twin = present.get(identityOf(proposal));
    const pieces = proposal.kind === 'connection' && (proposal.breaks?.length ?? 0) > 0 && !(twin?.breaks?.length) ? splitAtBreaks(proposal) : [proposal];
    for (const piece of pieces) {
      const known = present.get(identityOf(piece));
      if (known) {
        if (known.id !== piece.id) redirect.set(piece.id, known.id);
        continue;
      }
      present.set(identityOf(piece), piece);
      added.push(piece);
    }
  }
  const redirected = (reference: string | null) => (reference !== null ? (redirect.get(reference) ?? reference) : null);
  let fresh = added.map((object) => ({ ...object, trackId: redirected(object.trackId), from: redirected(object.from), to: redirected(object.to) }));

  const existingTracks = plan.objects.filter((object) => object.kind === 'track');
  const importedTracks = proposals.filter((object) => object.kind === 'track');
  const newTracks = fresh.filter((object) => object.kind === 'track');
  if (existingTracks.length > 0 && importedTracks.length > 0 && newTracks.length === importedTracks.length) {
    const lowest = Math.max(...existingTracks.map((track) => Math.max(track.y, track.y2)));
    const shift = lowest + 270 - Math.min(...newTracks.map((track) => track.y));
    fresh = fresh.map((object) => shiftedDown(object, shift));
  }
  return { ...plan, objects: withObservationWarnings([...plan.objects, ...fresh]) };
}

function withObservationWarnings(objects: GeoObject[]): GeoObject[] {
  return objects.map((object) => {
    if (object.pkMetres === null) return object;
    const warnings = [...object.warnings];
    for (const other of objects) {
      if (
        other === object ||
        other.kind !== object.kind ||
        other.axis !== object.axis ||
        other.pkMetres === null ||
        other.pkMetres === object.pkMetres ||
        comparedLabel(other.label) !== comparedLabel(object.label) ||
        other.evidence[0]?.sourceId === object.evidence[0]?.sourceId
      )
        continue;
      const warning = `Autre observation de ${other.label} : ${formatKilometrePoint(other.pkMetres)}. Identité et valeur à rapprocher.`;
      if (!warnings.includes(warning)) warnings.push(warning);
    }
    return warnings.length === object.warnings.length ? object : { ...object, warnings };
  });
}

/** The object moved down by `dy`. */
export const shiftedDown = (object: GeoObject, dy: number): GeoObject => ({
  ...object,
  y: object.y + dy,
  y2: object.y2 + dy,
  ...(Array.isArray(object.route) ? { route: object.route.map((value, index) => (index % 2 === 1 ? value + dy : value)) } : {}),
});

/** Zone proposals turned into annotations at their middle, without limits. */
export function zonesToLabels(proposals: readonly GeoObject[]): GeoObject[] {
  return proposals.map((object) => {
    if (object.kind !== 'zone') return object;
    const x = (object.x + object.x2) / 2 - 30;
    const y = object.y - 14;
    return { ...object, kind: 'annotation', x, x2: x, y, y2: y, from: null, to: null };
  });
}

export function geoProposalSummary(proposals: readonly GeoObject[]): string {
  if (proposals.length === 0) return 'Aucun objet reconnu dans cette sélection.';
  const tracks = proposals.filter((object) => object.kind === 'track').length;
  if (tracks === 0) return 'Aucune voie reconstruite : les objets isolés ne constituent pas un schéma.';
  const joints = proposals.filter((object) => object.kind === 'joint');
  const zones = proposals.filter((object) => object.kind === 'zone');
  const placedJoints = joints.filter(hasKilometrePoint).length;
  const boundZones = zones.filter((zone) => zone.from !== null && zone.to !== null).length;
  return `${tracks} voie(s) proposée(s) · ${placedJoints}/${joints.length} PK de frontière établis · ${boundZones}/${zones.length} CDV reliés à deux limites observées. Revue technique nécessaire.`;
}

/** The new objects moved so that they start 120 units below the lowest existing object. */
export function stackBelowObjects(existing: readonly GeoObject[], added: readonly GeoObject[]): GeoObject[] {
  if (existing.length === 0 || added.length === 0) return [...added];
  const lowest = Math.max(...existing.map((object) => Math.max(object.y, object.y2)));
  const top = Math.min(...added.map((object) => Math.min(object.y, object.y2)));
  return added.map((object) => shiftedDown(object, lowest + 120 - top));
}

/** The objects stretched horizontally so that consecutive distinct joint positions are at least 110 apart. */
export function spreadJointsApart(objects: readonly GeoObject[]): GeoObject[] {
  const positions = [...new Set(objects.filter((object) => object.kind === 'joint').map((joint) => joint.x))].sort((a, b) => a - b);
  if (!objects.some((object) => object.kind === 'track') || positions.length < 2) return [...objects];
  const mapped = [positions[0]];
  for (let index = 1; index < positions.length; index += 1) mapped.push(mapped[index - 1] + Math.max(110, positions[index] - positions[index - 1]));
  const map = (value: number) => {
    if (value <= positions[0]) return value;
    const last = positions.length - 1;
    if (value >= positions[last]) return value + mapped[last] - positions[last];
    const index = positions.findIndex((position) => position >= value);
    const [t0, t1, n0, n1] = [positions[index - 1], positions[index], mapped[index - 1], mapped[index]];
    return n0 + ((value - t0) / (t1 - t0)) * (n1 - n0);
  };
  return objects.map((object) => ({ ...object, x: map(object.x), x2: map(object.x2) }));
}

// Automatic layout --------------------------------------------------------------

type Box = [number, number, number, number];
const GAP = 12;
const overlaps = (a: Box, b: Box) => a[0] - GAP < b[2] && b[0] - GAP < a[2] && a[1] - GAP < b[3] && b[1] - GAP < a[3];

const kilometreText = (object: GeoObject) => (object.pkMetres !== null ? formatKilometrePoint(object.pkMetres) : object.pk.trim());
const readFromGeometry = (object: GeoObject) => object.kind === 'bsp' && object.evidence[0]?.method === 'geometry';
const awayFromTrack = (object: GeoObject) => (object.symbol?.side === 1 ? 1 : -1);
const offsetXOf = (object: GeoObject) => (typeof object.symbol?.offsetX === 'number' && Number.isFinite(object.symbol.offsetX) ? object.symbol.offsetX : -45);

function glyphBox(object: GeoObject): Box {
  const gx = object.kind === 'signal' ? object.x + offsetXOf(object) : object.x;
  return [Math.min(gx - 24, object.x), object.y - 28, Math.max(gx + 24, object.x), object.y + 28];
}

function labelBox(object: GeoObject): Box {
  const X = object.x + object.dx;
  const Y = object.y + object.dy;
  const label = [...object.label].length;
  if (object.kind === 'joint') {
    const w = 4 * formatKilometrePoint(object.pkMetres).length;
    return [X - w, Y + 17, X + w, Y + 34];
  }
  if (object.kind === 'track' || object.kind === 'connection' || object.kind === 'annotation' || object.kind === 'zone') {
    const L = object.kind === 'zone' ? (object.x + object.x2) / 2 - 30 + object.dx : X;
    const T = object.kind === 'annotation' ? Y : Y - 14;
    return [L, T - 18, L + 9 * label, T + 4];
  }
  if (object.symbol || readFromGeometry(object)) {
    const bsp = object.kind === 'bsp';
    const L = bsp ? X + 36 : object.kind === 'signal' && object.symbol ? X + (offsetXOf(object) > 0 ? 81 : 36) : X + 14;
    return [L, Y - (bsp ? 45 : 18), L + Math.max(8 * label, 7 * kilometreText(object).length), Y + (bsp ? -8 : 19)];
  }
  const width = Math.max(98, Math.min(260, 8 * label + 20));
  return [X - width / 2, Y - (object.kind === 'signal' ? 62 : 25), X + width / 2, Y + 29];
}

type Obstacle = { owner: string; box: Box };

/** The plan with recognised symbols moved away from their track and labels shifted until nothing overlaps. */
export function spreadGeoLabels(plan: GeoPlan): GeoPlan {
  const objects = plan.objects.map((object) => ({ ...object }));
  const visible = objects.filter((object) => objectVisible(plan, object));
  const glyphs: Obstacle[] = visible.filter((object) => object.symbol && isLocked(plan, object)).map((object) => ({ owner: object.id, box: glyphBox(object) }));
  for (const object of visible) {
    if (!object.symbol || isLocked(plan, object)) continue;
    for (let step = 0; step < objects.length && glyphs.some((obstacle) => overlaps(obstacle.box, glyphBox(object))); step += 1) object.y += 80 * awayFromTrack(object);
    glyphs.push({ owner: object.id, box: glyphBox(object) });
  }

  const obstacles: Obstacle[] = [
    ...visible.filter((object) => object.symbol).map((object) => ({ owner: object.id, box: glyphBox(object) })),
    ...visible.filter(readFromGeometry).map((object): Obstacle => ({ owner: object.id, box: [object.x - 22, object.y - 22, object.x + 22, object.y + 22] })),
    ...visible.filter((object) => isLocked(plan, object)).map((object) => ({ owner: object.id, box: labelBox(object) })),
  ];
  const blocked = (owner: string, box: Box) => obstacles.some((obstacle) => obstacle.owner !== owner && overlaps(obstacle.box, box));
  for (const object of visible) {
    if (isLocked(plan, object)) continue;
    object.dx = 0;
    object.dy = 0;
    for (let step = 0; step < visible.length && (blocked(object.id, labelBox(object)) || (object.symbol !== undefined && blocked(object.id, glyphBox(object)))); step += 1) {
      if (object.symbol) object.y += 80 * awayFromTrack(object);
      else {
        const box = labelBox(object);
        object.dy += (box[3] - box[1] + 12) * (object.kind === 'joint' ? 1 : -1);
      }
    }
    if (object.symbol) {
      const own = obstacles.find((obstacle) => obstacle.owner === object.id);
      if (own) own.box = glyphBox(object);
    }
    obstacles.push({ owner: object.id, box: labelBox(object) });
  }
  return { ...plan, objects };
}
