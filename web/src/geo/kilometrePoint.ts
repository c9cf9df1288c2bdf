// Kilometre points as users and source pages write them ("PK 26+657",
// "26,6 km") and their canonical text "26+657".

export type KilometrePointState = 'absent' | 'ambiguous' | 'invalid' | 'exact';
export type KilometrePointReading = { metres: number | null; state: KilometrePointState };

const CANONICAL_OR_DECIMAL = /^(\d{1,6})(?:\+(\d{3})|[,.](\d{1,3}))?$/;

/** Reads a kilometre point; never throws. "PK" and "km" are read in any case; O and I are ambiguous. */
export function readKilometrePoint(text: string): KilometrePointReading {
  const core = text
    .trim()
    .replace(/^pk\s*/i, '')
    .replace(/\s*km$/i, '');
  if (core === '') return { metres: null, state: 'absent' };
  if (/[oi]/i.test(core)) return { metres: null, state: 'ambiguous' };
  const match = CANONICAL_OR_DECIMAL.exec(core);
  if (!match) return { metres: null, state: 'invalid' };
  const metres = match[2] ?? (match[3] ?? '').padEnd(3, '0');
  return { metres: Number(match[1]) * 1000 + Number(metres || '0'), state: 'exact' };
}

/** The canonical text of a position in metres, or "PK non établi". */
export function formatKilometrePoint(metres: number | null): string {
  if (metres === null) return 'PK non établi';
  return `${Math.floor(metres / 1000)}+${String(metres % 1000).padStart(3, '0')}`;
}
