// The catalogue of the field tools, in display order.

import { counted } from '../../lib/text';

export type ToolId = 'insulation' | 'defaut-isolement' | 'transfo-feux';

export type ToolEntry = { id: ToolId; kicker: string; title: string; description: string; tags: readonly string[] };

export const toolCatalogue: readonly ToolEntry[] = [
  {
    id: 'insulation',
    kicker: 'Mesures électriques',
    title: 'Calcul d’isolement',
    description: 'Méthode du voltmètre : R+, R−, pôle en défaut et verdict en direct selon les critères signalisation, NF C 15-100 ou câbles.',
    tags: ['Méthode du voltmètre', 'Critères signalisation', 'NF C 15-100', 'Câbles', 'R+ / R−'],
  },
  {
    id: 'defaut-isolement',
    kicker: 'Dépannage',
    title: 'Recherche de défaut d’isolement',
    description:
      '24 V Poste et 24 V Ligne : réseau et polarité en défaut, séparation Poste / Ligne, plan de recherche, journal des coupures, mégohmmètre et compte rendu.',
    tags: ['24 V Poste / Ligne', 'Défaut franc ou résistif', 'Mélange Poste / Ligne', 'Sectionnement', 'Compte rendu'],
  },
  {
    id: 'transfo-feux',
    kicker: 'Réglage des feux',
    title: 'Réglage transfo de feux',
    description: 'Tension mesurée au feu → bornes du primaire où mettre la ligne, avec la tension attendue sur chaque couplage.',
    tags: ['N.S1-T1-1/10/20-P', 'Couplages A à I', 'Avec / sans KVB', 'Modules à diodes'],
  },
];

/** "3 outils", "1 outil". */
export function toolCount(count: number): string {
  return counted(count, 'outil');
}
