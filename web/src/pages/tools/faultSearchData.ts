// The tables of the insulation fault search: the two networks of a post, the
// installation states with the criterion each selects, the search plan's
// steps and the frequent causes of each network.

import type { CriterionId } from './insulationData';

export type NetworkId = 'poste' | 'ligne';

export type FaultNetwork = { id: NetworkId; label: string; court: string; plus: string; moins: string; role: string };

export const faultNetworks: readonly FaultNetwork[] = [
  { id: 'poste', label: '24 V Poste', court: 'Poste', plus: '24+ P', moins: '24− P', role: 'Relais, châssis et circuits intérieurs du poste' },
  {
    id: 'ligne',
    label: '24 V Ligne',
    court: 'Ligne',
    plus: '24+ L',
    moins: '24− L',
    role: 'Circuits qui sortent du poste par les câbles, vers le terrain',
  },
];

export function network(id: NetworkId): FaultNetwork {
  return id === 'poste' ? faultNetworks[0] : faultNetworks[1];
}

export type InstallationState = 'service' | 'neuve' | 'provisoire';

export const installationStates: readonly { id: InstallationState; label: string }[] = [
  { id: 'service', label: 'En service' },
  { id: 'neuve', label: 'Neuve (avant mise en service)' },
  { id: 'provisoire', label: 'Provisoire' },
];

/** The criterion of each network in each installation state. */
export const stateCriteria: Readonly<Record<InstallationState, Readonly<Record<NetworkId, CriterionId>>>> = {
  service: { poste: 'service-int', ligne: 'service-ext' },
  neuve: { poste: 'new-poste', ligne: 'new-ligne' },
  provisoire: { poste: 'temp-int', ligne: 'temp-ext' },
};

export type DetectorState = '' | 'aucun' | 'plus' | 'moins';

export const detectorStates: readonly { id: DetectorState; label: string }[] = [
  { id: '', label: 'Non relevé' },
  { id: 'aucun', label: 'Vert' },
  { id: 'plus', label: 'Défaut +' },
  { id: 'moins', label: 'Défaut −' },
];

export type SeparationReading = '' | 'flottante' | 'stable';

export const separationReadings: readonly { id: SeparationReading; label: string }[] = [
  { id: '', label: 'Non relevée' },
  { id: 'flottante', label: 'Flottante' },
  { id: 'stable', label: 'Stable' },
];

export type CutResult = '' | 'reste' | 'disparait';

export const cutResults: readonly { id: CutResult; label: string }[] = [
  { id: '', label: 'À tester' },
  { id: 'reste', label: 'Défaut reste' },
  { id: 'disparait', label: 'Défaut disparaît' },
];

export type SeparationState = 'inconnu' | 'separes' | 'relies' | 'suspect';

export const separationLabels: Readonly<Record<SeparationState, string>> = {
  inconnu: 'À vérifier',
  separes: 'Réseaux séparés',
  relies: 'Réseaux reliés',
  suspect: 'Liaison possible',
};

export type PlanStepId =
  | 'accord'
  | 'mel-consigne'
  | 'mel-section'
  | 'mel-vt'
  | 'l-barrettes'
  | 'l-reste'
  | 'l-terrain'
  | 'p-fusibles'
  | 'p-descendre'
  | 'p-protections'
  | 'megohm'
  | 'remesure';

export type PlanStep = { id: PlanStepId; titre: string; detail: string; securite: boolean };

export const searchPlanSteps: readonly PlanStep[] = [
  {
    id: 'accord',
    titre: 'Accord avant de couper',
    detail:
      'Retirer un fusible ou ouvrir une barrette met des signaux ou des aiguilles en position de sécurité : accord de l’agent du poste, interception ou période de travaux prévue. Ne jamais ponter ni neutraliser le détecteur d’isolement.',
    securite: true,
  },
  {
    id: 'mel-consigne',
    titre: 'Confirmer la liaison Poste / Ligne',
    detail:
      'Alimentations coupées et consignées : mesurer à l’ohmmètre ou au mégohmmètre entre 24− P et 24− L, puis entre 24+ P et 24+ L. Une liaison franche confirme le mélange.',
    securite: false,
  },
  {
    id: 'mel-section',
    titre: 'Trouver le pont entre les réseaux',
    detail:
      'Retirer un à un les fusibles de départ d’un des deux réseaux jusqu’à ce que la liaison disparaisse, puis suivre ce départ : pont oublié, commun partagé, 24− P raccordé sur un 24− L, équipement alimenté par les deux réseaux.',
    securite: false,
  },
  {
    id: 'mel-vt',
    titre: 'Remonter le mélange',
    detail: 'Un mélange Poste / Ligne supprime la protection apportée par la séparation : le consigner et le signaler (VT, responsable).',
    securite: false,
  },
  {
    id: 'l-barrettes',
    titre: 'Ligne : ouvrir les barrettes des câbles',
    detail:
      'Au répartiteur ou aux borniers de départ, ouvrir les barrettes de sectionnement des câbles un par un (ou par moitiés) en surveillant le détecteur. Le câble dont l’ouverture fait disparaître le défaut donne la direction sur le terrain.',
    securite: false,
  },
  {
    id: 'l-reste',
    titre: 'Ligne : défaut toujours là, câbles ouverts',
    detail:
      'Le défaut est entre l’alimentation Ligne et le répartiteur : borniers de départ, parafoudres de ligne (fréquent après un orage), câblage du poste sur le 24 V Ligne.',
    securite: false,
  },
  {
    id: 'l-terrain',
    titre: 'Ligne : suivre le câble en défaut',
    detail:
      'Sur le terrain : boîtes de jonction et coffrets (eau, presse-étoupes), appareil au bout (moteur et connecteurs d’aiguille, réchauffage, détecteurs, douilles de lampes). Sans couper : injecteur de signal et pince de recherche.',
    securite: false,
  },
  {
    id: 'p-fusibles',
    titre: 'Poste : retirer les fusibles de départ',
    detail: 'Au tableau de distribution du 24 V Poste, retirer les fusibles de départ un par un (ou par moitiés) jusqu’à ce que le défaut disparaisse.',
    securite: false,
  },
  {
    id: 'p-descendre',
    titre: 'Poste : descendre sur le départ',
    detail:
      'Châssis → rangée de relais → bornier → fil. Regarder : fil pincé ou dénudé contre le bâti, collier trop serré, porte qui écrase un toron, erreur de câblage après modification, outil ou chute de fil oublié.',
    securite: false,
  },
  {
    id: 'p-protections',
    titre: 'Poste : parafoudres et filtres',
    detail: 'Débrancher un par un les parafoudres et filtres de protection du départ : claqués ou fatigués, ils mettent une polarité à la terre.',
    securite: false,
  },
  {
    id: 'megohm',
    titre: 'Confirmer au mégohmmètre',
    detail:
      'Partie isolée et consignée : conducteur par conducteur vers la terre, puis entre conducteurs, électronique et parafoudres débranchés. Câble en défaut : réflectométrie (défaut franc) ou pont (défaut résistif) pour situer le point.',
    securite: false,
  },
  {
    id: 'remesure',
    titre: 'Après réparation : remesurer',
    detail: 'Refaire les trois tensions de chaque réseau et noter la valeur sur la fiche de maintenance « Isolement ».',
    securite: false,
  },
];

export function planStep(id: PlanStepId): PlanStep {
  return searchPlanSteps.find((step) => step.id === id) as PlanStep;
}

export type FrequentCause = { id: string; label: string };

export const frequentCauses: Readonly<Record<NetworkId, readonly FrequentCause[]>> = {
  ligne: [
    { id: 'eau', label: 'Eau dans un coffret, une boîte de jonction ou un presse-étoupe' },
    { id: 'cable', label: 'Câble blessé (travaux, rongeurs, écrasement)' },
    { id: 'parafoudre-l', label: 'Parafoudre de ligne claqué (après un orage)' },
    { id: 'aiguille', label: 'Moteur, connecteur ou réchauffage d’aiguille' },
    { id: 'lampe', label: 'Douille de lampe humide, boîte de signal' },
    { id: 'detecteur', label: 'Pédale ou détecteur' },
    { id: 'bornier-l', label: 'Bornier de départ oxydé' },
  ],
  poste: [
    { id: 'pince', label: 'Fil pincé ou dénudé contre un châssis ou une porte' },
    { id: 'cablage', label: 'Erreur de câblage après une modification (commun à la masse, blindage, terre sur un commun)' },
    { id: 'parafoudre-p', label: 'Parafoudre ou filtre interne claqué' },
    { id: 'ajout', label: 'Équipement ajouté pendant des travaux, avec sa propre terre' },
    { id: 'condensation', label: 'Condensation, cosses ou borniers oxydés' },
    { id: 'oubli', label: 'Outil ou chute de fil oubliée dans une rangée' },
  ],
};
