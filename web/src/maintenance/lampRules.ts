// The lamp reference table of the lamp replacement sheet and the lookup that
// fills the lamp's voltages and period when its lamp, signal or KVB changes.

type LampRow = { uMin: string; uNominal: string; uMax: string; periodicite: string };

const DATZD_LAMPS: Record<string, LampRow> = {
  '7,2v15w': { uMin: '6,8 V', uNominal: '7,2 V', uMax: '7,2 V', periodicite: '48 mois' },
  '19,4v25w': { uMin: '17,5 V', uNominal: '19,4 V', uMax: '21,3 V', periodicite: '48 mois' },
};

// Signal lamps: nominal = maximum; U min with KVB / without KVB; no period.
const SIGNAL_LAMPS: Record<string, { nominal: string; withKvb: string; withoutKvb: string }> = {
  '7,2v15w': { nominal: '7,2 V', withKvb: '6,5 V', withoutKvb: '6,8 V' },
  '6,5v25w': { nominal: '6,5 V', withKvb: '5,9 V', withoutKvb: '6,2 V' },
  '8v3w': { nominal: '8 V', withKvb: '7,6 V', withoutKvb: '7,6 V' },
};

const FURTHER_KNOWN = ['6,48 V', '17,46 V', '19,4 V'];

/** A lamp or voltage as compared: lower case, no spaces, "." as ",", no "-". */
export const lampKey = (text: string) => text.toLowerCase().replace(/\s+/g, '').replace(/\./g, ',').replace(/-/g, '');

const KNOWN_VALUES = new Set(
  [
    ...Object.values(DATZD_LAMPS).flatMap((row) => Object.values(row)),
    ...Object.values(SIGNAL_LAMPS).flatMap((row) => [row.nominal, row.withKvb, row.withoutKvb]),
    ...FURTHER_KNOWN,
  ].map(lampKey),
);

const LAMP_KEYS = ['uMin', 'uNominal', 'uMax', 'periodicite'] as const;

/** The identification with the lamp's table values put in the fields that are empty or hold a table value. */
export function lookUpLamp(identification: Record<string, string>): Record<string, string> {
  const lamp = lampKey(identification.lampe ?? '');
  const datzd = /datzd/i.test(identification.typeFeu ?? '');
  let row: LampRow | undefined;
  if (datzd) row = DATZD_LAMPS[lamp];
  else {
    const signal = SIGNAL_LAMPS[lamp];
    if (signal) {
      const kvb = identification.kvb;
      const uMin = kvb === 'Avec KVB' ? signal.withKvb : kvb === 'Sans KVB' ? signal.withoutKvb : '';
      row = { uMin, uNominal: signal.nominal, uMax: signal.nominal, periodicite: '' };
    }
  }
  if (!row) return identification;
  const next = { ...identification };
  for (const key of LAMP_KEYS) {
    const current = (next[key] ?? '').trim();
    if (!current || KNOWN_VALUES.has(lampKey(current))) next[key] = row[key];
  }
  return next;
}

export const LAMP_LOOKUP_KEYS = new Set(['lampe', 'typeFeu', 'kvb']);
