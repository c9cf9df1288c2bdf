// The four memos of the page "Mémos", with search keywords computed from
// their data, and the list search.

import { searchFolded } from '../lib/text';
import { CABLE_FAMILIES, MAX_PAIR_COUNT } from './cableData';
import { DEVICES } from './coupuresData';
import { LAMP_VOLTAGE_ROWS } from './lampData';
import { SIGNAL_FAMILIES, SIGNALS } from './signalsData';

export type MemoId = 'cable-expansion' | 'signals' | 'lampes' | 'coupures';

export type Memo = { id: MemoId; title: string; kicker: string; description: string; keywords: readonly string[] };

export const MEMOS: readonly Memo[] = [
  {
    id: 'cable-expansion',
    title: 'Épanouissement câbles',
    kicker: 'Câblage',
    description: 'Couleurs des conducteurs paire par paire, pour chaque famille et variante de câble.',
    keywords: [`${CABLE_FAMILIES.length} familles`, `jusqu’à ${MAX_PAIR_COUNT} paires`, ...CABLE_FAMILIES],
  },
  {
    id: 'signals',
    title: 'Signaux',
    kicker: 'Signalisation',
    description: 'Indication présentée, représentation schématique et signification de chaque signal, avec les châssis-écrans C, F et H.',
    keywords: [`${SIGNALS.length} signaux`, 'Châssis C · F · H', ...SIGNAL_FAMILIES.map((family) => family.label)],
  },
  {
    id: 'lampes',
    title: 'Lampes de signalisation',
    kicker: 'Signalisation',
    description: 'Tensions min, nominale et max aux bornes des lampes, tolérances de réglage, intensités contrôlées et périodicités de remplacement.',
    keywords: [`${new Set(LAMP_VOLTAGE_ROWS.map((row) => row.lampe)).size} lampes`, 'Min · nominal · max', 'KVB', 'DATZD', 'PN', 'Périodicités'],
  },
  {
    id: 'coupures',
    title: 'Coupures bipolaires',
    kicker: 'Vérifications',
    description:
      'Vérifier aux deux voltmètres que les contacts coupent les deux polarités : où brancher V1 et V2, quoi manœuvrer et ce qu’on doit lire, par matériel.',
    keywords: [`${DEVICES.length} matériels`, 'Deux CA 5003 S', 'Demi-tension', ...DEVICES.map((device) => device.label)],
  },
];

export const memoById = (id: string | undefined) => MEMOS.find((memo) => memo.id === id);

/** The memos whose title, description, kicker and keywords, joined by spaces, hold the query; all of them for an empty one. */
export function searchMemos(query: string): Memo[] {
  const wanted = searchFolded(query);
  return MEMOS.filter((memo) => searchFolded([memo.title, memo.description, memo.kicker, ...memo.keywords].join(' ')).includes(wanted));
}
