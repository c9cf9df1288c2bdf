// The rules of the lamp replacement sheet built on the memo's lamp data: the
// lookup that fills the lamp's voltages and period when its lamp, signal or
// KVB changes, SEI or CAI, and the lights of frame B on a DATZD sheet.

import { DATZD_LAMP_ROWS, LAMP_VOLTAGE_ROWS, NS1_LAMPS, ns1LampRow, type LampVoltageRow } from '../memos/lampData';

/** A lamp or voltage as compared: lower case, no spaces, "." as ",", no "-". */
export const lampKey = (text: string) => text.toLowerCase().replace(/\s+/g, '').replace(/\./g, ',').replace(/-/g, '');

const LAMP_KEYS = ['uMin', 'uNominal', 'uMax', 'periodicite'] as const;

// Values the lookup wrote, or could have: a field holding one follows the next lookup.
const AUTOMATIC_VALUES = new Set(
  [...LAMP_VOLTAGE_ROWS.flatMap((row) => LAMP_KEYS.map((key) => row[key])), '6,48 V', '17,46 V', '19,4 V'].filter((value) => value.trim()).map(lampKey),
);

const isDatzdType = (typeFeu: string) => /datzd/i.test(typeFeu);

/** The voltage row of a lamp on a signal of that type with that KVB; none for a lamp not listed. */
export function lampRow(typeFeu: string, lampe: string, kvb: string): LampVoltageRow | undefined {
  const lamp = lampKey(lampe);
  if (isDatzdType(typeFeu)) return DATZD_LAMP_ROWS.find((row) => lampKey(row.lampe) === lamp);
  const ns1 = NS1_LAMPS.find((entry) => lampKey(entry.lampe) === lamp);
  if (!ns1) return undefined;
  if (kvb === 'Avec KVB') return ns1LampRow(ns1, 'avec');
  if (kvb === 'Sans KVB') return ns1LampRow(ns1, 'sans');
  return { ...ns1LampRow(ns1, 'sans'), uMin: '', periodicite: '' };
}

/** The identification with the lamp's row put in the fields that are blank or hold an automatic value. */
export function lookUpLamp(identification: Record<string, string>): Record<string, string> {
  const row = lampRow(identification.typeFeu ?? '', identification.lampe ?? '', identification.kvb ?? '');
  if (!row) return identification;
  const next = { ...identification };
  for (const key of LAMP_KEYS) {
    const current = (next[key] ?? '').trim();
    if (!current || AUTOMATIC_VALUES.has(lampKey(current))) next[key] = row[key];
  }
  return next;
}

export const LAMP_LOOKUP_KEYS = new Set(['lampe', 'typeFeu', 'kvb']);

/** "SEI" or "CAI": the sheet's choice, else the whole word CAI, then SEI, anywhere in the name; empty when neither. */
export function seiCaiChoice(identification: Record<string, string | undefined>): 'SEI' | 'CAI' | '' {
  const chosen = identification.seiCai;
  if (chosen === 'SEI' || chosen === 'CAI') return chosen;
  const name = identification.sei ?? '';
  if (/(?<![\p{L}\p{N}])CAI(?![\p{L}\p{N}])/iu.test(name)) return 'CAI';
  if (/(?<![\p{L}\p{N}])SEI(?![\p{L}\p{N}])/iu.test(name)) return 'SEI';
  return '';
}

/** The two lights of a stored text: split at ",", ";" or "/", each trimmed; the first empty when missing. */
export function lightsOf(text: string): [string, string] {
  const [first = '', second = ''] = text.split(/[,;/]/).map((part) => part.trim());
  return [first, second];
}

export const joinLights = (first: string, second: string) => (second.trim() ? `${first.trim()}, ${second.trim()}` : first.trim());

export type FrameBEntry = { voie: string; feux: string[] };

/** Frame B of a DATZD sheet: two tracks, each with its first light (maybe empty) and its second when there is one. */
export function frameBEntries(identification: Record<string, string | undefined>): FrameBEntry[] {
  return [1, 2].map((n) => {
    const [first, second] = lightsOf(identification[`cadreBFeux${n}`] ?? '');
    return { voie: (identification[`cadreBVoie${n}`] ?? '').trim(), feux: second ? [first, second] : [first] };
  });
}

/** The light position (0 to 3) that a reading's lights text designates, or null. */
export function frameBPosition(frame: FrameBEntry[], feux: string): number | null {
  const norm = (t: string) => t.toLowerCase().replace(/[\s.]/g, '');
  const words = new Set((feux ?? '').split(/[\s,;/–-]+/).map(norm).filter(Boolean));
  const positions = frame.flatMap((track, t) => [0, 1].map((l) => ({ index: 2 * t + l, voie: norm(track.voie), feu: norm(track.feux[l] ?? '') })));
  const both = positions.find((p) => p.voie && p.feu && words.has(p.voie) && words.has(p.feu));
  if (both) return both.index;
  const byLight = positions.filter((p) => p.feu && words.has(p.feu));
  return byLight.length === 1 ? byLight[0].index : null;
}
