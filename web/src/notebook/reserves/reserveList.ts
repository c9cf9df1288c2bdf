// The reserves as the reserves screen lists them: search, quick filter and
// order, the tally, the texts of a lift, and the changes that create, lift
// and reopen a reserve in the notebook copy.

import { reopenLift, settleLift, type Stamp } from '../../lib/pointing';
import { nextReserveNumber } from '../fiches/blocks';
import type { Lift, Notebook, Reserve } from '../model';
import { displayDate } from '../words';

export type QuickFilter = 'none' | 'blocking' | 'fa';
export type Order = 'asc' | 'desc';

export const ORDER_KEY = 'cahier-vt-reserves-order';

/** The stored order; a storage that cannot be read gives the ascending order. */
export function storedOrder(): Order {
  try {
    return window.localStorage.getItem(ORDER_KEY) === 'desc' ? 'desc' : 'asc';
  } catch {
    return 'asc';
  }
}

export function storeOrder(order: Order) {
  try {
    window.localStorage.setItem(ORDER_KEY, order);
  } catch {
    // The order is only a preference.
  }
}

export const isBlocking = (reserve: Reserve) => !reserve.lift && reserve.blocking === true;

/** The open and lifted reserves matching the search and the filter, in the chosen order; `toSend` tells a reserve whose sheet awaits sending. */
export function listedReserves(reserves: readonly Reserve[], search: string, filter: QuickFilter, order: Order, toSend: (reserve: Reserve) => boolean = () => false) {
  const wanted = search.trim().toLowerCase();
  const sorted = [...reserves].sort((a, b) => (order === 'asc' ? a.number - b.number : b.number - a.number));
  const kept = sorted.filter(
    (reserve) =>
      (wanted === '' || `r${reserve.number} ${reserve.identification} ${reserve.observations}`.toLowerCase().includes(wanted)) &&
      (filter !== 'blocking' || isBlocking(reserve)) &&
      (filter !== 'fa' || toSend(reserve)),
  );
  return { open: kept.filter((reserve) => !reserve.lift), lifted: kept.filter((reserve) => reserve.lift) };
}

export type Tally = { lifted: number; total: number; percent: number; text: string };

export function reserveTally(reserves: readonly Reserve[]): Tally {
  const lifted = reserves.filter((reserve) => reserve.lift).length;
  const total = reserves.length;
  return {
    lifted,
    total,
    percent: total === 0 ? 0 : Math.round((lifted * 100) / total),
    text: `${lifted} / ${total} levée${lifted > 1 ? 's' : ''}`,
  };
}

/** The line under a collapsed lifted reserve. */
export function liftSummary(lift: Lift): string {
  const note = lift.observations.trim() ? ` — ${lift.observations.trim()}` : '';
  return `Levée le ${displayDate(lift.date)} · ${lift.name} · visa ${lift.visa || '—'}${note}`;
}

/** The lift text of an expanded lifted reserve. */
export function liftText(lift: Lift): string {
  const role = lift.function ? ` (${lift.function})` : '';
  const note = lift.observations.trim() ? ` — ${lift.observations.trim()}` : '';
  return `Levée : ${displayDate(lift.date)} · ${lift.name}${role} · visa ${lift.visa || '—'}${note}. Les cases citées sont passées en C.`;
}

/** Who signed: the name, or "Agent", then the local date and time when the instant is valid; empty when unsigned. */
export function signerText(item: { signedName?: string; signedBy?: string; signedAt?: string }): string {
  if (!item.signedName && !item.signedBy) return '';
  const name = item.signedName || 'Agent';
  const moment = item.signedAt ? new Date(item.signedAt) : null;
  if (!moment || Number.isNaN(moment.getTime())) return name;
  const date = moment.toLocaleDateString('fr-FR');
  const time = moment.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
  return `${name} · ${date} à ${time}`;
}

/** Appends a new reserve to the copy and answers it. */
export function addReserve(copy: Notebook, id: string): Reserve {
  const reserve: Reserve = { id, number: nextReserveNumber(copy), identification: 'Nouvelle réserve', observations: '', blocking: null, lift: null, photos: [] };
  copy.reserves.push(reserve);
  return reserve;
}

/** A reserve identifier: the first 20 characters of a random UUID without its dashes. */
export const newReserveId = () => crypto.randomUUID().replaceAll('-', '').slice(0, 20);

/** Lifts reserve `id` under the stamp; every pointing citing it becomes "C" in the same change. */
export function liftReserve(copy: Notebook, id: string, stamp: Stamp, role: string, observations: string) {
  const reserve = copy.reserves.find((candidate) => candidate.id === id);
  if (!reserve) return;
  reserve.lift = {
    date: stamp.date,
    name: stamp.name,
    visa: stamp.visa,
    function: role.trim(),
    observations: observations.trim(),
    signedBy: stamp.signedBy,
    signedName: stamp.signedName,
    signedAt: stamp.signedAt,
  };
  copy.fiches = settleLift(copy.fiches, reserve.number, stamp);
}

/** Removes the lift of reserve `id`; the cells its lift settled cite it again. */
export function reopenReserve(copy: Notebook, id: string) {
  const reserve = copy.reserves.find((candidate) => candidate.id === id);
  if (!reserve) return;
  reserve.lift = null;
  copy.fiches = reopenLift(copy.fiches, reserve.number);
}
