// Reserve marks in fiche cells and records, and the display of reserve
// numbers, provisional ones (above 9000, given in an agent's entry) included.

export const PROVISIONAL_BASE = 9000;

const MARK = /^\s*[Rr](\d+)\s*$/;

/** The reserve number a cell or record value marks, or undefined. */
export function markedNumber(value: unknown): number | undefined {
  if (typeof value !== 'string') return undefined;
  const found = MARK.exec(value);
  return found ? Number(found[1]) : undefined;
}

export const isReserveMark = (value: unknown): boolean => markedNumber(value) !== undefined;

/** "R12"; a provisional number reads "R ?" (9001) or "R ?2" (9002). */
export function reserveLabel(number: number): string {
  if (number <= PROVISIONAL_BASE) return `R${number}`;
  return number === PROVISIONAL_BASE + 1 ? 'R ?' : `R ?${number - PROVISIONAL_BASE}`;
}
