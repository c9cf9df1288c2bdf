// The display rules shared by every screen that shows anomaly sheets: the
// register a sheet is numbered in, its title, its status words, the reminder
// rule, number ranges and the blank new sheet. Pure functions, except today.

import type { AnomalySheet, AnomalySheetView, FaListing, FaRegister, FaSignature, FaStatus } from '../api/anomaly';
import { dateToValue, valueToDate } from '../components/dates';

export const statusLabels: Record<FaStatus, string> = {
  a_envoyer: 'À envoyer',
  envoyee: 'Envoyée',
  ar_moe: 'A/R MOE',
  cloturee: 'Clôturée',
  annulee: 'Annulée',
};

export const registers: readonly FaRegister[] = ['vt', 'controles'];
export const registerLabels: Record<FaRegister, string> = { vt: 'VT', controles: 'Contrôles' };

export const OPEN_STATUSES: readonly FaStatus[] = ['a_envoyer', 'envoyee', 'ar_moe'];
export const isOpenStatus = (status: FaStatus) => OPEN_STATUSES.includes(status);
export const isFinalStatus = (status: FaStatus) => status === 'cloturee' || status === 'annulee';

/** The days without acknowledgement after which a sent sheet wants a reminder. */
export const REMINDER_DAYS = 15;

export const faRegister = (sheet: Pick<AnomalySheet, 'origin'>): FaRegister => (sheet.origin === 'Contrôles' ? 'controles' : 'vt');

export const faTitle = (sheet: Pick<AnomalySheet, 'origin' | 'number'>) => `FA ${registerLabels[faRegister(sheet)]} n°${sheet.number}`;

/** A reserve lifted without sheet, taken over and sent to the MOE for information only. */
export const isClosedReprise = (sheet: Pick<AnomalySheet, 'reprise' | 'reserve' | 'closure'>) =>
  sheet.reprise && Boolean(sheet.reserve) && Boolean(sheet.closure);

export const statusAfterSending = (sheet: AnomalySheet): FaStatus => (isClosedReprise(sheet) ? 'cloturee' : 'envoyee');

/** Whole days from local midnight of a "AAAA-MM-JJ" date to now, or none for another text. */
export function daysSince(date: string | undefined, now = new Date()): number | undefined {
  const day = valueToDate(date);
  return day ? Math.floor((now.getTime() - day.getTime()) / 86_400_000) : undefined;
}

export function needsReminder(sheet: AnomalySheet, now = new Date()): boolean {
  if (sheet.status !== 'envoyee' || sheet.acknowledged || !sheet.sent?.date) return false;
  const days = daysSince(sheet.sent.date, now);
  return days !== undefined && days > REMINDER_DAYS;
}

/** "1 à 3, 5, 7, 8": the distinct numbers in ascending order, runs of three or more as "a à b". */
export function numberRanges(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let start = 0; start < sorted.length; ) {
    let end = start;
    while (end + 1 < sorted.length && sorted[end + 1] === sorted[end] + 1) end += 1;
    const run = end - start + 1;
    if (run >= 3) parts.push(`${sorted[start]} à ${sorted[end]}`);
    else parts.push(...sorted.slice(start, end + 1).map(String));
    start = end + 1;
  }
  return parts.join(', ');
}

export const today = (now = new Date()) => dateToValue(now);

/** "JJ/MM/AAAA" for a "AAAA-MM-JJ" date; empty for anything else. */
export function dateDisplay(value: string | null | undefined): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value ?? '');
  return match ? `${match[3]}/${match[2]}/${match[1]}` : '';
}

export function nextNumberFor(listing: Pick<FaListing, 'nextNumber' | 'nextNumbers'>, register: FaRegister): number {
  return listing.nextNumbers?.[register] ?? (register === 'vt' ? listing.nextNumber : 1);
}

export function newAnomalySheet(orderNumber: string, register: FaRegister): AnomalySheet {
  return {
    number: 0, status: 'a_envoyer', origin: register === 'controles' ? 'Contrôles' : 'VT', orderNumber, poste: '', centre: '',
    installation: '', installationName: '', referenceDocs: '', indice: '', subject: '', description: '', proposals: '',
    blocking: false, reprise: false, reserve: null, photos: [], createdBy: '', createdAt: '', sent: null, acknowledged: null,
    decision: null, closure: null, cancelReason: '',
  };
}

export const personName = (user: { firstName: string; lastName: string }) =>
  `${user.firstName} ${user.lastName.toLocaleUpperCase('fr')}`.trim();

export const faSigner = (user: { firstName: string; lastName: string }): FaSignature => ({
  name: personName(user),
  function: 'Responsable VT',
  date: '',
});

const INSTALLATION_TYPES_TEXT =
  'Aménagement des locaux de signalisation.Armoires extérieures (coffret).Artères - chambres de tirage.Baies alimentations.' +
  'Baies informatiques.Balises fixes, polarisées, commutables.Balises KCVP - KCVB.Boucles à Sauts de Phase.Boutons - commutateurs.' +
  'Câbles.Centres à accus.Châssis.Circuits de voie ITE.Circuits de voie sans joint à boucle.Circuits de voie sans joint court.' +
  'Circuits de voie UM 71.CM - VCM.Coffrets annulation de transit.Conformité de câblage.Contrôleurs conduit.Contrôleurs VCC.' +
  'Crocodiles.DBC.DCV - DCR.Détecteurs électromécaniques.Détonateurs.Eurobalises Points d’Informations.Guérites.' +
  'KVB coffrets codeurs.KVB Points d’Informations.Massifs de signaux.Mécanisme d\'aiguille.Mécanismes électriques de sectionneur.' +
  'Pancartes - tableaux non éclairés.Panneaux lumineux.Pédales électroniques.Pictogrammes – TVP - DAELZD - DATZD.PN.' +
  'Réchauffages d’aiguilles.Relevé du matériel de signalisation.Repères et jalons LGV.Répétiteurs électromécaniques.' +
  'Retour Traction 1500V.Retour Traction 25 KV.Serrures - transmetteurs.Sonneries.STM.Tableaux lumineux - caissons.' +
  'Téléphones et VAT.Télésurveillance coffrets SIAM';

/** The 50 installation kinds offered for a sheet's installation. */
export const installationTypes: readonly string[] = INSTALLATION_TYPES_TEXT.split('.');

export type FaCounts = Record<FaStatus, number> & { all: number; open: number; blocking: number; reminder: number };

export function faCounts(views: readonly Pick<AnomalySheetView, 'fa'>[], now = new Date()): FaCounts {
  const counts: FaCounts = { all: views.length, open: 0, blocking: 0, reminder: 0, a_envoyer: 0, envoyee: 0, ar_moe: 0, cloturee: 0, annulee: 0 };
  for (const { fa } of views) {
    counts[fa.status] += 1;
    if (isOpenStatus(fa.status)) {
      counts.open += 1;
      if (fa.blocking) counts.blocking += 1;
    }
    if (needsReminder(fa, now)) counts.reminder += 1;
  }
  return counts;
}

/** French order, numbers compared by value. */
export const frenchCollator = new Intl.Collator('fr', { numeric: true });
