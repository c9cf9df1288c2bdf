// The summary rows of a recording, shown in the bench tab, the curve
// document and the test's dossier.

import { frNumber, longDuration } from './displays';
import { type Recording, type Summary } from './recording';

const withUnit = (value: number | null, decimals: number, unit: string) => (value === null ? '—' : `${frNumber(value, decimals)} ${unit}`);

/** DD/MM/YYYY HH:MM of YYYY-MM-DDTHH:MM:SS. */
export function startDisplay(debut: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}:\d{2})/.exec(debut);
  return match ? `${match[3]}/${match[2]}/${match[1]} ${match[4]}` : debut;
}

const durationWithSeconds = (seconds: number | null) => (seconds === null ? '—' : `${longDuration(seconds)} (${Math.round(seconds)} s)`);

export function summaryRows(recording: Recording, summary: Summary, end: string): Array<[string, string]> {
  const rows: Array<[string, string]> = [['Banc de test', [recording.banc, recording.version].filter(Boolean).join(' ') || '—']];
  if (recording.debut) rows.push(['Début de la décharge', startDisplay(recording.debut)]);
  rows.push(
    ['Gamme V', withUnit(recording.gammeV, 0, 'V')],
    ['Gamme I', withUnit(recording.gammeI, 0, 'A')],
    ['V batterie (début de décharge)', withUnit(summary.vDebut, 2, 'V')],
    ['V batterie min (fin si décharge complète)', withUnit(recording.vMin, 2, 'V')],
    ['I décharge', withUnit(recording.iDecharge, 1, 'A')],
    ['Durée max', durationWithSeconds(recording.dureeMax)],
    ['Pas de mesure', recording.pas === null ? '—' : `${recording.pas} s`],
    ['V batterie atteinte', withUnit(summary.vAtteinte, 2, 'V')],
    ['Durée atteinte', durationWithSeconds(summary.duree)],
    ['Capacité mesurée', withUnit(summary.capacite, 1, 'Ah')],
    ['Capacité recalculée (intégrale de I)', withUnit(summary.capaciteCalculee, 1, 'Ah')],
    ['Fin', end],
  );
  return rows;
}

/** The rows laid out in two halves side by side: left label, left value, right label, right value. */
export function inHalves(rows: ReadonlyArray<[string, string]>): Array<[string, string, string, string]> {
  const half = Math.ceil(rows.length / 2);
  return Array.from({ length: half }, (_, k) => [rows[k][0], rows[k][1], rows[k + half]?.[0] ?? '', rows[k + half]?.[1] ?? '']);
}
