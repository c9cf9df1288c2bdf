// Choosing the coupling of a signal-lamp transformer from one measured
// voltage: the arrival voltage on the primary, the lamp voltage each coupling
// would give, and the coupling to advise.

import {
  findLoad,
  transformerCouplings,
  type Coupling,
  type CouplingId,
  type LampLoad,
  type LoadId,
  type PrimaryTerminal,
  type VoltageRange,
} from './lampTransformerData';
import { formatFixed } from './numbers';

export type Measured = 'charge' | 'arrivee';

/** The coupling a pair of terminals names, whatever their order. */
export function couplingOf(terminals: readonly PrimaryTerminal[]): Coupling | undefined {
  if (terminals.length !== 2) return undefined;
  const [a, b] = terminals;
  return transformerCouplings.find(({ bornes }) => (bornes[0] === a && bornes[1] === b) || (bornes[0] === b && bornes[1] === a));
}

export function couplingById(id: CouplingId): Coupling {
  return transformerCouplings.find((coupling) => coupling.id === id) as Coupling;
}

export function couplingTerminals(coupling: Coupling): string {
  return `${coupling.bornes[0]} / ${coupling.bornes[1]}`;
}

/** A click on a terminal of the current-terminals strip: off when chosen, else on, keeping the last two. */
export function toggleTerminal(chosen: readonly PrimaryTerminal[], terminal: PrimaryTerminal): PrimaryTerminal[] {
  if (chosen.includes(terminal)) return chosen.filter((entry) => entry !== terminal);
  return [...chosen, terminal].slice(-2);
}

/** A typed voltage: a decimal comma and a final "V" accepted; only a finite number above 0 counts. */
export function readVoltage(text: string): number | undefined {
  const trimmed = text.trim();
  if (trimmed === '') return undefined;
  const compact = trimmed.replace(',', '.').replace(/\s+/g, '').replace(/[vV]$/, '');
  const value = Number(compact);
  return compact !== '' && Number.isFinite(value) && value > 0 ? value : undefined;
}

export function targetRange(load: LampLoad, kvb: boolean): VoltageRange {
  return kvb ? load.withKvb : load.withoutKvb;
}

export type ForecastState = 'haut' | 'bas' | 'ok';

export type Prevision = { couplage: CouplingId; tension: number; etat: ForecastState; actuel: boolean };

export type Forecast = {
  arrivee: number;
  previsions: Prevision[];
  conseil?: Prevision;
  approche?: { prevision: Prevision; raison: 'trop-bas' | 'trop-haut' };
};

export type ForecastInputs = { load: LoadId; kvb: boolean; measured: number; mode: Measured; current?: CouplingId };

const TOLERANCE = 1e-9;

export function transformerForecast({ load: loadId, kvb, measured, mode, current }: ForecastInputs): Forecast {
  const load = findLoad(loadId);
  const range = targetRange(load, kvb);
  const reference = couplingById(current ?? 'I');
  const arrivee = mode === 'arrivee' ? measured : (measured * reference.v[load.colonne]) / load.nominal;
  const previsions = transformerCouplings.map((coupling): Prevision => {
    const tension = (load.nominal * arrivee) / coupling.v[load.colonne];
    const etat: ForecastState = tension > range.haut + TOLERANCE ? 'haut' : tension < range.bas - TOLERANCE ? 'bas' : 'ok';
    return { couplage: coupling.id, tension, etat, actuel: mode === 'charge' && coupling.id === current };
  });

  // Lamps: the highest voltage in range; diode modules: the lowest. Ties keep the earlier row.
  const diodes = load.colonne === 'diodes';
  const better = (candidate: Prevision, best: Prevision) => (diodes ? candidate.tension < best.tension : candidate.tension > best.tension);
  const pick = (rows: Prevision[], prefer: (candidate: Prevision, best: Prevision) => boolean) =>
    rows.reduce<Prevision | undefined>((best, row) => (best === undefined || prefer(row, best) ? row : best), undefined);

  const conseil = pick(
    previsions.filter((row) => row.etat === 'ok'),
    better,
  );
  if (conseil) return { arrivee, previsions, conseil };
  const low = previsions.filter((row) => row.etat === 'bas');
  if (low.length > 0)
    return { arrivee, previsions, approche: { prevision: pick(low, (a, b) => a.tension > b.tension) as Prevision, raison: 'trop-bas' } };
  return { arrivee, previsions, approche: { prevision: pick(previsions, (a, b) => a.tension < b.tension) as Prevision, raison: 'trop-haut' } };
}

/** A voltage in French with two decimals (or the given number) and " V". */
export function formatVolts(value: number, decimals = 2): string {
  return `${formatFixed(value, decimals)} V`;
}
