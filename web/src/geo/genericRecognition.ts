// The generic reading of a plan page when neither line-diagram reader applies:
// tracks from strokes (the generic track reading) and from rows of zone
// labels, drawn symbols, kilometre tables turned into joints and chains,
// generic installations from their labels and candidate points between rows.

import { readKilometrePoint } from './kilometrePoint';
import { newGeoObject, newGeoPlan, type GeoEvidence, type GeoObject } from './model';
import { GeoRefusal } from './planChecks';
import { spreadGeoLabels, spreadJointsApart } from './proposals';
import { boxHeight, boxWidth, centreX, centreY, finiteContent } from './readingBoxes';
import { proofMaker, readTracksAndBoundaries, trackNameFromLabel, type Box, type GeoSourceDescriptor, type PageReading, type PageToken } from './reconstruction';
import { recogniseDatzdAndBranchBsp, recogniseDcvAndBsp, recogniseOutlineSignals } from './symbolRecognition';

export const MAX_PAGE_TOKENS = 20_000;
export const MAX_PAGE_LINES = 100_000;
export const DENSE_SELECTION = 'Sélection trop dense : limitez la zone à analyser.';

const ZONE_LABEL = /^z\d{3,8}[a-z]*$/i;
const ZONE_NUMBER = /^\d{3,8}[a-z]*$/i;
const MISREAD_ZONE = /^2\d{4}[a-z]*$/i;
const confidenceOf = (token: PageToken) => token.confidence ?? 100;

/** Zone labels put back together: brackets and bars trimmed, "z" joined to its number, a "z" read as "2" restored, repeats dropped. */
export function normaliseZoneTokens(tokens: readonly PageToken[]): PageToken[] {
  const trimmed = tokens.map((token) => {
    const text = token.text.trim();
    return { ...token, text: text === '|' ? text : text.replace(/^[[|]+/, '').replace(/[\]|]+$/, '') };
  });
  const numbers = trimmed.filter((token) => ZONE_NUMBER.test(token.text));
  const merged = [...trimmed];
  for (const z of trimmed) {
    if (z.text.toLowerCase() !== 'z') continue;
    const h = boxHeight(z.box);
    const after = numbers.filter(
      (number) => number.box[0] >= z.box[2] - 2 && number.box[0] - z.box[2] < Math.max(12, 2 * h) && Math.abs(centreY(number.box) - centreY(z.box)) <= Math.max(5, 0.6 * h),
    );
    if (after.length !== 1) continue;
    const [number] = after;
    merged.push({
      ...number,
      text: `z${number.text}`,
      raw: `${z.raw ?? z.text} ${number.raw ?? number.text}`,
      box: [Math.min(z.box[0], number.box[0]), Math.min(z.box[1], number.box[1]), Math.max(z.box[2], number.box[2]), Math.max(z.box[3], number.box[3])],
      confidence: z.confidence === null && number.confidence === null ? null : Math.min(confidenceOf(z), confidenceOf(number)),
    });
  }
  const zoneLabels = merged.filter((token) => ZONE_LABEL.test(token.text));
  const restored = merged.map((token) => {
    if (!MISREAD_ZONE.test(token.text)) return token;
    const texts = new Set(zoneLabels.filter((label) => Math.abs(centreY(label.box) - centreY(token.box)) <= 4).map((label) => label.text.toLowerCase()));
    return texts.size >= 2 ? { ...token, text: `z${token.text.slice(1)}`, raw: token.raw ?? token.text } : token;
  });
  const byText = new Map<string, PageToken[]>();
  return restored.filter((token) => {
    const key = token.text.toLowerCase();
    const earlier = byText.get(key) ?? [];
    if (earlier.some((other) => Math.abs(centreX(other.box) - centreX(token.box)) <= 8 && Math.abs(centreY(other.box) - centreY(token.box)) <= 4)) return false;
    earlier.push(token);
    byText.set(key, earlier);
    return true;
  });
}

// Generic labels ----------------------------------------------------------------------

const GENERIC_LABEL = /ACCT|ECCT|^BSP[. ]|^M\d{3,5}$|^DCV$|^DCV[. ]?\d|^(?:CAI|SEI)$|^DATZD|^M\s*NF$|^POINT D[’']INFORMATION|^SECTIONNEMENT|^CANTON/i;
const KILOMETRE_VALUE = /^\d{1,6}[+,]\d{3}$/;
const KILOMETRE_MARK = /^(?:km|pk):?$/i;

function genericKind(text: string): GeoObject['kind'] {
  if (/^DCV/i.test(text)) return 'dcv';
  if (/^(?:CAI|SEI)$/i.test(text)) return 'centre';
  if (/^M\d|^M\s*NF$|^DATZD|^POINT|^SECTIONNEMENT|^CANTON/i.test(text)) return 'signal';
  return 'bsp';
}

const sameLine = (a: PageToken, b: PageToken, distance: number) => Math.abs(centreY(a.box) - centreY(b.box)) <= distance;

/** The one kilometre value among `below` with a "km" or "pk" mark before it on its line, or null. */
function markedValue(below: readonly PageToken[], lineDistance: (value: PageToken) => number): { value: PageToken; mark: PageToken } | null {
  const found = below.flatMap((value) => {
    if (!KILOMETRE_VALUE.test(value.text)) return [];
    const mark = below.find((other) => KILOMETRE_MARK.test(other.text) && other.box[2] <= value.box[0] && sameLine(other, value, lineDistance(value)));
    return mark ? [{ value, mark }] : [];
  });
  return found.length === 1 ? found[0] : null;
}

type Installation = { label: string; evidence: PageToken[]; value: PageToken | null };

/** The label, proofs and kilometre point of one generic label, or null for a centre whose poste is not established. */
function readInstallation(token: PageToken, cleaned: readonly PageToken[]): Installation | null {
  const kind = genericKind(token.text);
  const [cx, cy] = [centreX(token.box), centreY(token.box)];
  if (kind !== 'centre') {
    const below = cleaned.filter((other) => Math.abs(centreX(other.box) - cx) <= Math.max(70, boxWidth(token.box)) && centreY(other.box) - cy >= 0 && centreY(other.box) - cy <= 80);
    const found = markedValue(below, () => 5);
    return { label: token.text, evidence: found ? [token, found.mark, found.value] : [token], value: found?.value ?? null };
  }
  const h = boxHeight(token.box);
  const line = cleaned.filter((other) => sameLine(other, token, Math.max(5, 0.8 * h)) && Math.abs(centreX(other.box) - cx) <= Math.max(100, 18 * h));
  const poste = line.find((other) => /^poste$/i.test(other.text));
  if (!poste) return null;
  const [low, high] = [Math.min(poste.box[0], token.box[0]), Math.max(poste.box[0], token.box[0])];
  const numbers = line.filter((other) => /^\d{1,3}$/.test(other.text) && other.box[0] > low && other.box[0] < high);
  if (numbers.length !== 1) return null;
  const below = cleaned.filter((other) => {
    const [ox, oy] = [centreX(other.box), centreY(other.box)];
    return oy - cy >= 0 && oy - cy <= Math.max(80, 12 * h) && ox >= poste.box[0] - 2 * h && ox <= token.box[2] + 2 * h;
  });
  const found = markedValue(below, (value) => Math.max(5, boxHeight(value.box)));
  if (!found) return null;
  return { label: `${token.text} ${numbers[0].text}`, evidence: [token, poste, found.mark, numbers[0], found.value], value: found.value };
}

// Kilometre tables --------------------------------------------------------------------

const HEADING = /^P[.,]?K[.,]?$|KILOM[EÈ]TRE$/iu;
const TABLE_LABEL = /^z?\d{4}[a-z]?(?:[/-]z?\d{4}[a-z]?)?$/i;
const TABLE_VALUE = /^\d{1,6}[,.+]\d{3}$/;

type TableJoint = { object: GeoObject; numbers: string[] };

function headingX(token: PageToken): number {
  if (!/KILOM[EÈ]TRE/iu.test(token.text)) return centreX(token.box);
  return token.box[2] - (boxWidth(token.box) * 9) / [...token.text].length / 2;
}

function tableJoints(cleaned: readonly PageToken[], width: number, axis: string, evidenceOf: (token: PageToken) => GeoEvidence): TableJoint[] {
  const headings: { token: PageToken; x: number }[] = [];
  for (const token of cleaned) {
    if (!HEADING.test(token.text)) continue;
    const x = headingX(token);
    if (headings.some((other) => Math.abs(other.x - x) <= Math.max(30, 0.03 * width) && Math.abs(centreY(other.token.box) - centreY(token.box)) <= Math.max(10, boxHeight(token.box)))) continue;
    headings.push({ token, x });
  }
  const joints: TableJoint[] = [];
  for (const heading of headings) {
    let made = 0;
    const values = cleaned.filter((token) => TABLE_VALUE.test(token.text) && Math.abs(centreX(token.box) - heading.x) <= Math.max(30, 0.05 * width) && token.box[1] > heading.token.box[1]);
    for (const value of values) {
      const labels = cleaned
        .filter(
          (token) =>
            TABLE_LABEL.test(token.text) &&
            sameLine(token, value, Math.max(5, 0.8 * boxHeight(value.box))) &&
            token.box[2] <= value.box[0] &&
            token.box[0] >= heading.x - 0.35 * width,
        )
        .sort((a, b) => a.box[0] - b.box[0])
        .slice(-2);
      if (labels.length === 0) continue;
      const label = labels.map((token) => token.text).join(' / ');
      const x = 150 + 150 * made++;
      joints.push({
        numbers: [...label.matchAll(/\d{4}[a-z]?/gi)].map((match) => match[0]),
        object: newGeoObject('joint', label, {
          axis,
          x,
          y: 240,
          x2: x,
          y2: 240,
          pk: value.text,
          pkMetres: readKilometrePoint(value.text).metres,
          evidence: [...labels, value, heading.token].map(evidenceOf),
          warnings: ['Table de joints : voie non établie. Rattacher au schéma avant acceptation.'],
        }),
      });
    }
  }
  return joints;
}

/** Joints sharing a zone number, chained: each chain in order of its first joint. */
function chainsOf(joints: readonly TableJoint[]): TableJoint[][] {
  const chains: { numbers: Set<string>; joints: TableJoint[] }[] = [];
  for (const joint of joints) {
    const sharing = chains.filter((chain) => joint.numbers.some((number) => chain.numbers.has(number)));
    if (sharing.length === 0) {
      chains.push({ numbers: new Set(joint.numbers), joints: [joint] });
      continue;
    }
    const [first, ...others] = sharing;
    first.joints.push(joint);
    joint.numbers.forEach((number) => first.numbers.add(number));
    for (const other of others) {
      first.joints.push(...other.joints);
      other.numbers.forEach((number) => first.numbers.add(number));
      chains.splice(chains.indexOf(other), 1);
    }
  }
  return chains.map((chain) => chain.joints);
}

function chainObjects(chain: readonly TableJoint[], n: number, axis: string): GeoObject[] {
  const y = 240 + (n - 1) * 280;
  const track = newGeoObject('track', `Axe à identifier ${n}`, {
    axis,
    x: 90,
    x2: Math.max(1500, 180 + 150 * chain.length),
    y,
    y2: y,
    evidence: chain.flatMap((joint) => joint.object.evidence).slice(0, 3),
    warnings: ['Chaîne déduite des paires de zones ; nom et voie à confirmer avec le schéma.'],
  });
  const placed = [...chain]
    .sort((a, b) => (a.object.pkMetres ?? 0) - (b.object.pkMetres ?? 0))
    .map((joint, rank) => ({ ...joint, object: { ...joint.object, trackId: track.id, x: 180 + 150 * rank, x2: 180 + 150 * rank, y, y2: y } }));
  const numbers = [...new Set(placed.flatMap((joint) => joint.numbers))];
  const zones = numbers.map((number) => {
    const naming = placed.filter((joint) => joint.numbers.includes(number));
    const [first, last] = [naming[0].object, naming[naming.length - 1].object];
    const extent =
      naming.length >= 2 ? { x: first.x, x2: last.x, from: first.id, to: last.id } : { x: naming[0] === placed[0] ? first.x - 100 : first.x, x2: first.x + 100, from: null, to: null };
    return newGeoObject('zone', `z${number}`, {
      axis,
      trackId: track.id,
      ...extent,
      y,
      y2: y,
      evidence: naming.flatMap((joint) => joint.object.evidence),
      warnings: ['Zone proposée depuis les joints du tableau.'],
    });
  });
  return [track, ...placed.map((joint) => joint.object), ...zones];
}

// Zone rows ----------------------------------------------------------------------------

type ZoneRow = PageToken[];

function zoneRows(cleaned: readonly PageToken[]): ZoneRow[] {
  const rows: ZoneRow[] = [];
  const tolerance = (token: PageToken) => Math.max(12, 1.5 * boxHeight(token.box));
  const holds = (row: ZoneRow, token: PageToken, text: string) =>
    row.some((other) => other.text.toLowerCase() === text.toLowerCase() && Math.abs(centreX(other.box) - centreX(token.box)) < Math.max(boxWidth(other.box), boxWidth(token.box)));
  const labels = cleaned.filter((token) => ZONE_LABEL.test(token.text)).sort((a, b) => centreY(a.box) - centreY(b.box));
  for (const token of labels) {
    const row = rows.find((candidate) => Math.abs(centreY(candidate[0].box) - centreY(token.box)) <= tolerance(token));
    if (!row) rows.push([token]);
    else if (!holds(row, token, token.text)) row.push(token);
  }
  for (const token of cleaned) {
    if (!MISREAD_ZONE.test(token.text)) continue;
    const row = rows.find((candidate) => candidate.length >= 3 && Math.abs(centreY(candidate[0].box) - centreY(token.box)) <= tolerance(token));
    const text = `z${token.text.slice(1)}`;
    if (row && !holds(row, token, text)) row.push({ ...token, text, raw: token.raw ?? token.text });
  }
  return rows;
}

function rowTracks(rows: readonly ZoneRow[], cleaned: readonly PageToken[], width: number, axis: string, evidenceOf: (token: PageToken) => GeoEvidence): { tracks: GeoObject[]; objects: GeoObject[] } {
  const tracks: GeoObject[] = [];
  const objects: GeoObject[] = [];
  const planX = (x: number) => 100 + (x * 1400) / width;
  rows.forEach((row, index) => {
    const nameToken = cleaned.find((token) => trackNameFromLabel(token.text) !== null && Math.abs(centreY(token.box) - centreY(row[0].box)) <= 60);
    const y = 220 + index * 280;
    const track = newGeoObject('track', nameToken ? trackNameFromLabel(nameToken.text)! : `Voie à identifier ${index + 1}`, {
      axis,
      x: 90,
      x2: 1500,
      y,
      y2: y,
      evidence: [evidenceOf(nameToken ?? row[0])],
      warnings: [nameToken ? 'Attribution géométrique à confirmer.' : 'Libellé de voie non reconnu.'],
    });
    tracks.push(track);
    objects.push(track);
    const sorted = [...row].sort((a, b) => a.box[0] - b.box[0]);
    sorted.forEach((token, at) => {
      const x = planX(token.box[0]);
      objects.push(
        newGeoObject('zone', token.text, {
          axis,
          trackId: track.id,
          x,
          x2: at + 1 < sorted.length ? planX(sorted[at + 1].box[0]) : x + 100,
          y,
          y2: y,
          evidence: [evidenceOf(token)],
          warnings: ['Étendue schématique proposée ; limites à confirmer.'],
        }),
      );
    });
  });
  return { tracks, objects };
}

// Merging -------------------------------------------------------------------------------

const MERGED_KINDS = new Set(['bsp', 'signal', 'dcv', 'centre']);

/** Repeated readings of one symbol kept once, the other label named in a warning. */
function mergeRepeatedReadings(objects: readonly GeoObject[]): GeoObject[] {
  const kept: GeoObject[] = [];
  for (const object of objects) {
    const first = object.evidence[0];
    if (MERGED_KINDS.has(object.kind) && first && first.method !== 'geometry' && first.box?.length === 4) {
      const box = first.box as Box;
      const twin = kept.find((other) => {
        const otherBox = other.evidence[0]?.box as Box | undefined;
        if (other.kind !== object.kind || otherBox?.length !== 4) return false;
        return (
          Math.abs(centreX(otherBox) - centreX(box)) <= 0.7 * Math.max(boxWidth(otherBox), boxWidth(box)) && Math.abs(centreY(otherBox) - centreY(box)) <= Math.max(boxHeight(otherBox), boxHeight(box))
        );
      });
      if (twin) {
        twin.evidence = [...twin.evidence, ...object.evidence];
        if (twin.label !== object.label) twin.warnings = [...twin.warnings, `Autre lecture OCR : ${object.label}.`];
        continue;
      }
    }
    kept.push({ ...object });
  }
  return kept;
}

// The page -----------------------------------------------------------------------------

/** The proposed objects of one page reading, every one pending. */
export function recognisePlanPage(source: GeoSourceDescriptor, page: number, reading: PageReading, axis: string, imagePath?: string, sheet?: string): GeoObject[] {
  if (reading.tokens.length > MAX_PAGE_TOKENS || reading.lines.length > MAX_PAGE_LINES) throw new GeoRefusal(DENSE_SELECTION);
  const content = finiteContent(reading.tokens, reading.lines);
  const tokens = normaliseZoneTokens(content.tokens);
  const cleaned = tokens.map((token) => ({ ...token, text: token.text.trim().replace(/\|/g, '') }));
  const normalised: PageReading = { ...reading, tokens, lines: content.lines };
  const proof = proofMaker(source, page, imagePath, sheet);
  const width = reading.width > 0 && Number.isFinite(reading.width) ? reading.width : 1;

  const objects = readTracksAndBoundaries(source, page, normalised, axis, imagePath, sheet);
  const readTracks = objects.filter((object) => object.kind === 'track');
  objects.push(...recogniseOutlineSignals(normalised, readTracks, axis, proof));
  const dcvAndBsp = recogniseDcvAndBsp(normalised, readTracks, axis, proof);
  const datzd = recogniseDatzdAndBranchBsp(normalised, [...objects, ...dcvAndBsp], axis, proof);
  const drawn = [...dcvAndBsp, ...datzd];
  objects.push(...drawn);

  const rows = zoneRows(cleaned);
  let rowTrackList: GeoObject[] = [];
  if (readTracks.length === 0) {
    const fromRows = rowTracks(rows, cleaned, width, axis, proof.token);
    rowTrackList = fromRows.tracks;
    objects.push(...fromRows.objects);
  }

  for (const chain of chainsOf(tableJoints(cleaned, width, axis, proof.token))) objects.push(...chainObjects(chain, objects.filter((object) => object.kind === 'track').length + 1, axis));

  const textProofs = drawn.flatMap((object) => object.evidence.filter((entry) => entry.method !== 'geometry' && entry.box?.length === 4).map((entry) => ({ object, box: entry.box as Box })));
  const used = (token: PageToken) =>
    textProofs.some(
      ({ object, box }) =>
        box.every((value, at) => value === token.box[at]) ||
        (object.symbol?.type === 'datzd' && /DATZD/i.test(token.text) && Math.abs(box[0] - token.box[0]) <= 5 && Math.abs(box[1] - token.box[1]) <= 15),
    );
  for (const token of cleaned) {
    if (!GENERIC_LABEL.test(token.text) || used(token)) continue;
    const installation = readInstallation(token, cleaned);
    if (!installation) continue;
    const x = 100 + (centreX(token.box) * 1400) / width;
    objects.push(
      newGeoObject(genericKind(token.text), installation.label, {
        axis,
        pk: installation.value?.text ?? '',
        pkMetres: installation.value ? readKilometrePoint(installation.value.text).metres : null,
        x,
        y: 90,
        x2: x,
        y2: 90,
        evidence: installation.evidence.map(proof.token),
        warnings: ['Symbole générique ; identité, voie et PK à confirmer.'],
      }),
    );
  }

  if (readTracks.length === 0) objects.push(...candidatePoints(normalised, rows, rowTrackList, width, proof.geometry, axis));

  const plan = { ...newGeoPlan('', ''), objects: spreadJointsApart(mergeRepeatedReadings(objects)) };
  return spreadGeoLabels(plan).objects;
}

function candidatePoints(reading: PageReading, rows: readonly ZoneRow[], tracks: readonly GeoObject[], width: number, geometry: (box: Box, description: string) => GeoEvidence, axis: string): GeoObject[] {
  const points: GeoObject[] = [];
  const level = (row: ZoneRow) => centreY(row[0].box) + boxHeight(row[0].box);
  for (const line of reading.lines) {
    if (Math.abs(line.y2 - line.y) < 0.1 * reading.height || Math.abs(line.x2 - line.x) < 10) continue;
    const first = rows.findIndex((row) => Math.abs(line.y - level(row)) <= 45);
    const second = rows.findIndex((row, index) => index !== first && Math.abs(line.y2 - level(row)) <= 45);
    if (first < 0 || second < 0) continue;
    const box: Box = [Math.min(line.x, line.x2), Math.min(line.y, line.y2), Math.max(line.x, line.x2), Math.max(line.y, line.y2)];
    points.push(
      newGeoObject('connection', 'Aiguille proposée', {
        axis,
        from: tracks[first].id,
        to: tracks[second].id,
        x: 100 + (line.x * 1400) / width,
        x2: 100 + (line.x2 * 1400) / width,
        y: tracks[first].y,
        y2: tracks[second].y,
        evidence: [geometry(box, 'Trait oblique entre deux voies candidates')],
        warnings: ['Ports et nature du raccordement à confirmer ; un croisement ne crée pas de connexion.'],
      }),
    );
  }
  return points;
}
