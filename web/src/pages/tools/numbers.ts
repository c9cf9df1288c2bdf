// Reading and showing numbers in the field tools: typed numbers accept white
// space and a decimal comma; shown numbers use the French format (decimal
// comma, thousands grouped by a narrow no-break space).

export const NARROW_NBSP = '\u202f';

/** A typed number: white space dropped, the first comma read as the decimal point; nothing unless finite. */
export function parseDecimal(text: string): number | undefined {
  const compact = text.replace(/\s+/g, '').replace(',', '.');
  if (compact === '') return undefined;
  const value = Number(compact);
  return Number.isFinite(value) ? value : undefined;
}

const formatters = new Map<string, Intl.NumberFormat>();

function formatter(minimum: number, maximum: number): Intl.NumberFormat {
  const key = `${minimum}:${maximum}`;
  let found = formatters.get(key);
  if (!found) {
    found = new Intl.NumberFormat('en-US', { minimumFractionDigits: minimum, maximumFractionDigits: maximum, useGrouping: true });
    formatters.set(key, found);
  }
  return found;
}

function frenchDigits(english: string): string {
  const french = english.replace(/[,.]/g, (mark) => (mark === ',' ? NARROW_NBSP : ','));
  // A value that rounds to zero shows no sign.
  return /^-0(,0*)?$/.test(french) ? french.slice(1) : french;
}

/** At most `decimals` decimals (2 by default), none forced. */
export function formatNumber(value: number, decimals = 2): string {
  return frenchDigits(formatter(0, decimals).format(value));
}

/** Exactly `decimals` decimals. */
export function formatFixed(value: number, decimals: number): string {
  return frenchDigits(formatter(decimals, decimals).format(value));
}

/** A resistance with the unit of its magnitude; "—" without a value, "∞" for infinity. */
export function formatOhms(value: number | undefined): string {
  if (value === undefined || Number.isNaN(value)) return '—';
  if (value === Infinity) return '∞';
  if (value >= 1e9) return `${formatNumber(value / 1e9)} GΩ`;
  if (value >= 1e6) return `${formatNumber(value / 1e6)} MΩ`;
  if (value >= 1e3) return `${formatNumber(value / 1e3)} kΩ`;
  return `${formatNumber(value)} Ω`;
}

/** A resistance in MΩ with at most three decimals; "—" without a finite value. */
export function formatMegohms(value: number | undefined): string {
  if (value === undefined || !Number.isFinite(value)) return '—';
  return `${formatNumber(value / 1_000_000, 3)} MΩ`;
}
