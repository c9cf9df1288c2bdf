// The insulation fault search of a post with two networks: the diagnosis of
// each network, the separation between them, the search plan, the
// megohmmeter limits, the stored search and its written report.

import {
  cutResults,
  faultNetworks,
  frequentCauses,
  installationStates,
  network,
  separationLabels,
  stateCriteria,
  type CutResult,
  type DetectorState,
  type FaultNetwork,
  type InstallationState,
  type NetworkId,
  type PlanStepId,
  type SeparationReading,
  type SeparationState,
} from './faultSearchData';
import { findCriterion, CABLE_IN_SERVICE_MOHM_KM, CABLE_NEW_MOHM_KM } from './insulationData';
import { meterSettings, voltmeterInsulation, voltmeterResistance, type InsulationResult } from './insulation';
import { formatNumber, formatOhms, parseDecimal } from './numbers';
import { overlayTexts, readStoredObject } from './storage';

export type NetworkReadings = { u: string; plus: string; moins: string; voyant: string };
export type SeparationEntries = { uMoins: string; uPlus: string; lecture: string; mohms: string };
export type Cut = { id: string; reseau: NetworkId; depart: string; resultat: CutResult; note: string };
export type MegohmReading = { id: string; reseau: NetworkId; repere: string; mohms: string; km: string };

export type FaultSearch = {
  lieu: string;
  etat: InstallationState;
  meter: string;
  calibre: string;
  sensitivity: string;
  customKohms: string;
  mesures: Record<NetworkId, NetworkReadings>;
  sep: SeparationEntries;
  faits: string[];
  causes: string[];
  journal: Cut[];
  megohm: MegohmReading[];
};

export const FAULT_SEARCH_STORAGE_KEY = 'cvs.tools.defaut-isolement';

const emptyReadings: NetworkReadings = { u: '', plus: '', moins: '', voyant: '' };
const emptySeparation: SeparationEntries = { uMoins: '', uPlus: '', lecture: '', mohms: '' };

export function defaultFaultSearch(): FaultSearch {
  return {
    lieu: '',
    etat: 'service',
    meter: 'ca5003',
    calibre: '30',
    sensitivity: '20',
    customKohms: '',
    mesures: { poste: { ...emptyReadings }, ligne: { ...emptyReadings } },
    sep: { ...emptySeparation },
    faits: [],
    causes: [],
    journal: [],
    megohm: [],
  };
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value);
const networkId = (value: unknown): NetworkId => (value === 'poste' ? 'poste' : 'ligne');
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((item): item is string => typeof item === 'string') : []);

function rows<T extends { id: string; reseau: NetworkId }>(value: unknown, defaults: Omit<T, 'id' | 'reseau'>): T[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((row) => ({
    ...overlayTexts(defaults as Record<string, string>, row),
    id: typeof row.id === 'string' && row.id !== '' ? row.id : crypto.randomUUID(),
    reseau: networkId(row.reseau),
  })) as unknown as T[];
}

/**
 * The stored search laid over the defaults, `mesures` and `sep` merged with
 * theirs; what does not have its stored shape keeps its default.
 */
export function storedFaultSearch(): FaultSearch {
  const stored = readStoredObject(FAULT_SEARCH_STORAGE_KEY);
  const search = defaultFaultSearch();
  if (!stored) return search;
  const top = overlayTexts(
    { lieu: search.lieu, etat: search.etat as string, meter: search.meter, calibre: search.calibre, sensitivity: search.sensitivity, customKohms: search.customKohms },
    stored,
  );
  const mesures = isRecord(stored.mesures) ? stored.mesures : {};
  return {
    ...top,
    etat: installationStates.some((state) => state.id === top.etat) ? (top.etat as InstallationState) : 'service',
    mesures: {
      poste: overlayTexts(emptyReadings, isRecord(mesures.poste) ? mesures.poste : undefined),
      ligne: overlayTexts(emptyReadings, isRecord(mesures.ligne) ? mesures.ligne : undefined),
    },
    sep: overlayTexts(emptySeparation, isRecord(stored.sep) ? stored.sep : undefined),
    faits: texts(stored.faits),
    causes: texts(stored.causes),
    journal: rows<Cut>(stored.journal, { depart: '', resultat: '', note: '' }).map((cut) => ({
      ...cut,
      resultat: cutResults.some((result) => result.id === cut.resultat) ? cut.resultat : '',
    })),
    megohm: rows<MegohmReading>(stored.megohm, { repere: '', mohms: '', km: '' }),
  };
}

/** The threshold of a network in an installation state, with its rule. */
export function networkThreshold(etat: InstallationState, id: NetworkId): { threshold: number; rule: string } {
  const criterion = findCriterion(stateCriteria[etat][id]);
  return { threshold: criterion?.ohms ?? 0, rule: criterion?.rule ?? '' };
}

export type DiagnosisPole = 'plus' | 'moins' | 'deux';

export type Diagnosis = {
  etat: 'sain' | 'defaut' | 'invalide' | 'inconnu';
  pole?: DiagnosisPole;
  /** A dead fault; absent when the detector reported it. */
  franc?: boolean;
  calcul?: InsulationResult;
  source: 'mesure' | 'voyant' | 'aucune';
  texte: string;
};

export type ParsedReadings = { u?: number; plus?: number; moins?: number; voyant: string };

export function parsedReadings(readings: NetworkReadings): ParsedReadings {
  return { u: parseDecimal(readings.u), plus: parseDecimal(readings.plus), moins: parseDecimal(readings.moins), voyant: readings.voyant };
}

/** A network's state from its three voltages, else from its insulation detector. */
export function networkDiagnosis(readings: ParsedReadings, rv: number | undefined, threshold: number): Diagnosis {
  const { u, plus, moins } = readings;
  if (u !== undefined && plus !== undefined && moins !== undefined && rv !== undefined) {
    const calcul = voltmeterInsulation({ u, pPlus: plus, pMinus: moins, rv, threshold });
    switch (calcul.verdict) {
      case 'invalid':
        return { etat: 'invalide', calcul, source: 'mesure', texte: calcul.notes[0] ?? 'Mesures incohérentes : les refaire.' };
      case 'good':
        return { etat: 'sain', calcul, source: 'mesure', texte: `Isolement ${formatOhms(calcul.global)} : au-dessus du seuil.` };
      case 'fault': {
        const weaker: DiagnosisPole = (calcul.plus as number) < (calcul.minus as number) ? 'plus' : 'moins';
        const pole: DiagnosisPole =
          calcul.pole === 'both' ? 'deux' : calcul.pole === 'plus' ? 'plus' : calcul.pole === 'minus' ? 'moins' : weaker;
        const faulty = pole === 'plus' ? plus : pole === 'moins' ? moins : Math.min(plus, moins);
        return {
          etat: 'defaut',
          pole,
          franc: faulty <= 0.05 * u,
          calcul,
          source: 'mesure',
          texte: `Isolement ${formatOhms(calcul.global)} : sous le seuil.`,
        };
      }
      case 'incomplete':
        break;
    }
  }
  const voyant = readings.voyant as DetectorState;
  if (voyant === 'aucun') return { etat: 'sain', source: 'voyant', texte: 'Détecteur au vert.' };
  if (voyant === 'plus' || voyant === 'moins')
    return { etat: 'defaut', pole: voyant, source: 'voyant', texte: 'Signalé par le détecteur (valeur non mesurée).' };
  return { etat: 'inconnu', source: 'aucune', texte: 'Saisir les trois tensions ou l’état du détecteur.' };
}

/** The names of a diagnosis's poles on a network ("24+ P", "24+ P et 24− P"); "—" without a pole. */
export function poleNames(pole: DiagnosisPole | undefined, of: FaultNetwork): string {
  if (pole === 'plus') return of.plus;
  if (pole === 'moins') return of.moins;
  if (pole === 'deux') return `${of.plus} et ${of.moins}`;
  return '—';
}

export type ParsedSeparation = { uMoins?: number; uPlus?: number; lecture: string; mohms?: number };

export function parsedSeparation(entries: SeparationEntries): ParsedSeparation {
  return { uMoins: parseDecimal(entries.uMoins), uPlus: parseDecimal(entries.uPlus), lecture: entries.lecture, mohms: parseDecimal(entries.mohms) };
}

export type Separation = { etat: SeparationState; raisons: string[] };

export const REASON_STABLE_LINKED =
  'Tension stable proche de 0 V entre deux pôles de même signe : les réseaux Poste et Ligne sont reliés (pont, commun partagé, erreur de câblage).';
export const REASON_STABLE_BOTH_FAULTY =
  'Tension stable entre Poste et Ligne alors que les deux réseaux sont en défaut : la liaison peut passer par la terre (un défaut sur chaque réseau). Traiter les défauts, puis vérifier consignés à l’ohmmètre.';
export const REASON_STABLE = 'Tension stable entre Poste et Ligne : liaison possible. Vérifier consignés à l’ohmmètre ou au mégohmmètre.';
export const REASON_FLOATING = 'Tension flottante entre Poste et Ligne : pas de liaison directe sous tension.';
export const REASON_SAME_POLE = 'Défaut sur la même polarité des deux réseaux : penser à un mélange Poste / Ligne avant de chercher deux défauts.';
export const REASON_MEASURE = 'Mesurer entre 24− P et 24− L, et entre 24+ P et 24+ L.';

/** Whether the two networks are kept apart, from the voltages between them and the locked-out insulation. */
export function networkSeparation(entries: ParsedSeparation, poste: Diagnosis, ligne: Diagnosis, posteThreshold: number): Separation {
  const raisons: string[] = [];
  const locked = entries.mohms;
  if (locked !== undefined) {
    const ohms = locked * 1_000_000;
    if (ohms < posteThreshold)
      return { etat: 'relies', raisons: [`Isolement entre Poste et Ligne de ${formatOhms(ohms)} (consignés) : les deux réseaux sont reliés.`] };
    raisons.push(`Isolement entre Poste et Ligne de ${formatOhms(ohms)} (consignés) : séparation correcte.`);
  }
  const bothFaulty = poste.etat === 'defaut' && ligne.etat === 'defaut';
  const reading = entries.lecture as SeparationReading;
  if (reading === 'stable') {
    const nearZero = (value: number | undefined) => value !== undefined && Math.abs(value) < 1;
    if ((nearZero(entries.uMoins) || nearZero(entries.uPlus)) && !bothFaulty && locked === undefined)
      return { etat: 'relies', raisons: [REASON_STABLE_LINKED] };
    raisons.push(bothFaulty ? REASON_STABLE_BOTH_FAULTY : REASON_STABLE);
    if (locked === undefined) return { etat: 'suspect', raisons };
  }
  if (reading === 'flottante') raisons.push(REASON_FLOATING);
  if (bothFaulty && poste.pole === ligne.pole && locked === undefined) return { etat: 'suspect', raisons: [...raisons, REASON_SAME_POLE] };
  if (locked !== undefined || reading === 'flottante') return { etat: 'separes', raisons };
  return { etat: 'inconnu', raisons: [REASON_MEASURE] };
}

/** The ordered steps of the search; empty when there is nothing to search. */
export function searchPlan(poste: Diagnosis, ligne: Diagnosis, separation: SeparationState): PlanStepId[] {
  const steps: PlanStepId[] = [];
  if (separation === 'relies' || separation === 'suspect') steps.push('mel-consigne', 'mel-section', 'mel-vt');
  if (ligne.etat === 'defaut') steps.push('l-barrettes', 'l-reste', 'l-terrain');
  if (poste.etat === 'defaut') steps.push('p-fusibles', 'p-descendre', 'p-protections');
  return steps.length === 0 ? [] : ['accord', ...steps, 'megohm', 'remesure'];
}

/** The limit in ohms of a megohmmeter reading, with its explanation. */
export function megohmThreshold(reseau: NetworkId, km: number | undefined, etat: InstallationState): { limit: number; rule: string } {
  if (km !== undefined && km > 0) {
    const perKm = etat === 'neuve' ? CABLE_NEW_MOHM_KM : CABLE_IN_SERVICE_MOHM_KM;
    return {
      limit: (perKm / km) * 1_000_000,
      rule: `Câble ${etat === 'neuve' ? 'neuf' : 'en service'} : ${perKm} MΩ·km ÷ ${formatNumber(km)} km`,
    };
  }
  const { threshold, rule } = networkThreshold(etat, reseau);
  return { limit: threshold, rule };
}

export type MegohmVerdict = { limit: number; rule: string; correct?: boolean };

export function megohmVerdict(reading: MegohmReading, etat: InstallationState): MegohmVerdict {
  const { limit, rule } = megohmThreshold(reading.reseau, parseDecimal(reading.km), etat);
  const value = parseDecimal(reading.mohms);
  return { limit, rule, correct: value === undefined ? undefined : value * 1_000_000 >= limit };
}

export type FaultAnalysis = {
  rv?: number;
  thresholds: Record<NetworkId, { threshold: number; rule: string }>;
  diagnoses: Record<NetworkId, Diagnosis>;
  separation: Separation;
  plan: PlanStepId[];
  /** The networks whose causes step 7 shows. */
  causeNetworks: NetworkId[];
};

export function analyseFaultSearch(search: FaultSearch): FaultAnalysis {
  const rv = voltmeterResistance(search.meter, meterSettings(search.calibre, search.sensitivity, search.customKohms));
  const thresholds = { poste: networkThreshold(search.etat, 'poste'), ligne: networkThreshold(search.etat, 'ligne') };
  const diagnoses = {
    poste: networkDiagnosis(parsedReadings(search.mesures.poste), rv, thresholds.poste.threshold),
    ligne: networkDiagnosis(parsedReadings(search.mesures.ligne), rv, thresholds.ligne.threshold),
  };
  const separation = networkSeparation(parsedSeparation(search.sep), diagnoses.poste, diagnoses.ligne, thresholds.poste.threshold);
  const faulty = faultNetworks.map((entry) => entry.id).filter((id) => diagnoses[id].etat === 'defaut');
  return {
    rv,
    thresholds,
    diagnoses,
    separation,
    plan: searchPlan(diagnoses.poste, diagnoses.ligne, separation.etat),
    causeNetworks: faulty.length > 0 ? faulty : ['poste', 'ligne'],
  };
}

/** The network of a new cut: the first network in fault, else Ligne. */
export function networkForNewCut(diagnoses: Record<NetworkId, Diagnosis>): NetworkId {
  return diagnoses.poste.etat === 'defaut' ? 'poste' : 'ligne';
}

/** The network of a new reading: that of the first cut that made the fault go, else of a new cut. */
export function networkForNewReading(journal: readonly Cut[], diagnoses: Record<NetworkId, Diagnosis>): NetworkId {
  return journal.find((cut) => cut.resultat === 'disparait')?.reseau ?? networkForNewCut(diagnoses);
}

function diagnosisSummary(diagnosis: Diagnosis, of: FaultNetwork): string {
  switch (diagnosis.etat) {
    case 'defaut': {
      const kind = diagnosis.franc === true ? ' (franc)' : diagnosis.franc === false ? ' (résistif)' : '';
      return `défaut sur ${poleNames(diagnosis.pole, of)}${kind}`;
    }
    case 'sain':
      return 'sain';
    case 'invalide':
      return 'mesures à refaire';
    case 'inconnu':
      return 'non relevé';
  }
}

const orDash = (text: string) => (text.trim() === '' ? '—' : text);

/** The written report copied to the clipboard. */
export function faultSearchReport(search: FaultSearch, analysis: FaultAnalysis): string {
  const lines: string[] = [];
  const place = search.lieu.trim();
  lines.push(`Recherche de défaut d’isolement${place ? ` – ${place}` : ''}`);
  lines.push(`Installation : ${installationStates.find((state) => state.id === search.etat)?.label ?? ''}`, '');
  for (const of of faultNetworks) {
    const diagnosis = analysis.diagnoses[of.id];
    const readings = search.mesures[of.id];
    lines.push(`${of.label} : ${diagnosisSummary(diagnosis, of)}`);
    if ([readings.u, readings.plus, readings.moins].some((text) => text.trim() !== ''))
      lines.push(
        `  U = ${orDash(readings.u)} V ; ${of.plus} / terre = ${orDash(readings.plus)} V ; ${of.moins} / terre = ${orDash(readings.moins)} V`,
      );
    const calcul = diagnosis.calcul;
    if (calcul?.global !== undefined)
      lines.push(
        `  R+ = ${formatOhms(calcul.plus)} ; R− = ${formatOhms(calcul.minus)} ; isolement = ${formatOhms(calcul.global)} (seuil ${formatOhms(analysis.thresholds[of.id].threshold)})`,
      );
  }
  lines.push('', `Séparation Poste / Ligne : ${separationLabels[analysis.separation.etat]}`);
  if (search.journal.length > 0) {
    lines.push('', 'Sectionnement :');
    for (const cut of search.journal) {
      const result = cutResults.find((entry) => entry.id === cut.resultat)?.label ?? '';
      const note = cut.note.trim() ? ` (${cut.note.trim()})` : '';
      lines.push(`  ${network(cut.reseau).label} – ${cut.depart.trim() || 'départ sans nom'} : ${result}${note}`);
    }
  }
  if (search.megohm.length > 0) {
    lines.push('', 'Mégohmmètre :');
    for (const reading of search.megohm) {
      const { correct } = megohmVerdict(reading, search.etat);
      const verdict = correct === undefined ? '' : correct ? ' – correct' : ' – insuffisant';
      lines.push(`  ${orDash(reading.repere.trim())} (${network(reading.reseau).label}) : ${orDash(reading.mohms.trim())} MΩ${verdict}`);
    }
  }
  const ticked = analysis.causeNetworks.flatMap((id) =>
    frequentCauses[id].filter((cause) => search.causes.includes(`${id}:${cause.id}`)).map((cause) => cause.label),
  );
  if (ticked.length > 0) lines.push('', 'Points vérifiés :', ...ticked.map((label) => `  ${label}`));
  return lines.join('\n');
}
