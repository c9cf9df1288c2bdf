// Pointings of a notebook's unit fiches and cells of its group rows: the
// codes, the reserve a code cites, and how a user's stamp fills them when he
// points, measures, lifts or reopens a reserve. Pure functions over the JSON
// forms of the records; every change answers new values.

export interface Pointing {
  value: string;
  name: string;
  date: string;
  visa: string;
  measure?: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
  liftedReserve?: number | null;
}

export interface InstallationRow {
  id: string;
  label: string;
  cells: Record<string, string>;
  name: string;
  date: string;
  visa: string;
  signedBy?: string;
  signedName?: string;
  signedAt?: string;
  lifted?: Record<string, number>;
}

export interface PointedOperation {
  id: string;
  value?: boolean;
  applicable?: boolean;
}

export interface PointedFiche {
  records?: Record<string, Pointing>;
  installations?: InstallationRow[];
}

/** Who signs a change: the five members shown on the sheet and the signer's account and moment. */
export interface Stamp {
  name: string;
  date: string;
  visa: string;
  signedBy: string;
  signedName: string;
  signedAt: string;
}

export interface Pointer {
  id: string;
  username: string;
  firstName: string;
  lastName: string;
  visa?: string;
}

const CODE_LABELS: Readonly<Record<string, string>> = { C: 'Conforme', NA: 'Non applicable', NC: 'Non conforme' };

/** The reserve a code cites: optional blanks, "R" or "r", digits fitting 32 bits, optional blanks. */
export function reserveMark(text: string): number | null {
  const match = /^\s*[Rr](\d+)\s*$/.exec(text);
  if (!match) return null;
  const number = Number(match[1]);
  return number <= 0xffff_ffff ? number : null;
}

/** The label of a code, or null for an empty code or a text of no code. */
export function codeLabel(value: string): string | null {
  if (Object.hasOwn(CODE_LABELS, value)) return CODE_LABELS[value];
  return reserveMark(value) === null ? null : 'Réserve';
}

/** A reserve number as shown: field numbers above 9000 are provisional. */
export function reserveShown(number: number): string {
  if (number === 9001) return 'R ?';
  if (number > 9001) return `R ?${number - 9000}`;
  return `R${number}`;
}

function letters(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toUpperCase()
    .replace(/[^A-Z]/g, '');
}

/** First letter of the first name and two of the surname, else the user name's first three characters. */
export function defaultVisa(firstName: string, lastName: string, username: string): string {
  const visa = letters(firstName).slice(0, 1) + letters(lastName).slice(0, 2);
  return visa || [...username].slice(0, 3).join('').toUpperCase();
}

/** A visa the user chose, unless it has the old initials form "J-D" that the default replaces. */
export function chosenVisa(stored: string | undefined, fallback: string): string {
  return !stored || /^[A-Z](-[A-Z])+$/.test(stored) ? fallback : stored;
}

function localDate(moment: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

/** The stamp of the acting user at `moment`: today's local date, the instant in UTC. */
export function pointerStamp(pointer: Pointer, moment: Date): Stamp {
  const surname = pointer.lastName.trim().toUpperCase();
  return {
    name: surname || (pointer.firstName.trim() || pointer.username).toUpperCase(),
    date: localDate(moment),
    visa: chosenVisa(pointer.visa, defaultVisa(pointer.firstName, pointer.lastName, pointer.username)),
    signedBy: pointer.id,
    signedName: [pointer.firstName.trim(), surname].filter(Boolean).join(' '),
    signedAt: moment.toISOString(),
  };
}

/**
 * The stamp of a lift that follows the closure of an anomaly sheet: the
 * closure date (today when empty), and the closure's signer when he is
 * another account than the acting user.
 */
export function closureStamp(own: Stamp, closureDate: string, signerName: string, signerAccount: string): Stamp {
  const date = closureDate || own.date;
  if (!signerAccount || signerAccount === own.signedBy) return { ...own, date };
  const words = signerName.trim().split(/\s+/).filter(Boolean);
  return {
    name: (words.at(-1) ?? '').toUpperCase(),
    date,
    visa: defaultVisa(words[0] ?? '', words.slice(1).join(' '), ''),
    signedBy: signerAccount,
    signedName: signerName,
    signedAt: own.signedAt,
  };
}

function signed(value: string, stamp: Stamp, measure: string | undefined): Pointing {
  const blank = value === 'NA';
  const pointing: Pointing = {
    value,
    name: blank ? '' : stamp.name,
    date: blank ? '' : stamp.date,
    visa: blank ? '' : stamp.visa,
    signedBy: stamp.signedBy,
    signedName: stamp.signedName,
    signedAt: stamp.signedAt,
  };
  if (measure) pointing.measure = measure;
  return pointing;
}

/** Gives an operation a code ("R" + number for a reserve); "NA" leaves name, date and visa empty. */
export function givePointing(records: Record<string, Pointing>, operation: string, code: string, stamp: Stamp) {
  return { ...records, [operation]: signed(code, stamp, records[operation]?.measure) };
}

/** Takes the code back: the operation's pointing goes, measure included. */
export function takeBackPointing(records: Record<string, Pointing>, operation: string) {
  const { [operation]: _removed, ...others } = records;
  return others;
}

/** Types a measure: the pointing (an empty one when none) is stamped, its code unchanged. */
export function typeMeasure(records: Record<string, Pointing>, operation: string, measure: string, stamp: Stamp) {
  return { ...records, [operation]: signed(records[operation]?.value ?? '', stamp, measure) };
}

/** An operation that the bulk "C" left without a code, and why. */
export type LeftOperation = { id: string; reason: 'measure' } | { id: string; reason: 'signed'; signer: string };

/**
 * Points "C" every applicable operation without a code that asks for no
 * measure or already holds one, except those signed by another account than
 * the stamp's: their lines are listed in `left`, with those still waiting
 * for their measure.
 */
export function pointAllConform(records: Record<string, Pointing>, operations: PointedOperation[], stamp: Stamp) {
  const next = { ...records };
  const left: LeftOperation[] = [];
  for (const operation of operations) {
    const current = records[operation.id];
    const measure = current?.measure ?? '';
    if (operation.applicable === false || (current && current.value !== '')) continue;
    if (current?.signedBy && current.signedBy !== stamp.signedBy) left.push({ id: operation.id, reason: 'signed', signer: current.signedName || current.name || 'un autre agent' });
    else if (operation.value && measure.trim() === '') left.push({ id: operation.id, reason: 'measure' });
    else next[operation.id] = signed('C', stamp, measure);
  }
  return { records: next, left };
}

function stampRow(row: InstallationRow, stamp: Stamp): InstallationRow {
  return { ...row, ...stamp };
}

/** Gives a cell a code, or removes it when `code` is null; the whole row takes the stamp, "NA" included. */
export function pointCell(row: InstallationRow, operation: string, code: string | null, stamp: Stamp) {
  const cells = { ...row.cells };
  if (code === null) delete cells[operation];
  else cells[operation] = code;
  return stampRow({ ...row, cells }, stamp);
}

/** Fills every empty cell of a row: "C" for applicable operations, "NA" for the others. */
export function fillRow(row: InstallationRow, operations: PointedOperation[], stamp: Stamp) {
  const cells = { ...row.cells };
  let changed = false;
  for (const operation of operations) {
    if (cells[operation.id]) continue;
    cells[operation.id] = operation.applicable === false ? 'NA' : 'C';
    changed = true;
  }
  return changed ? stampRow({ ...row, cells }, stamp) : row;
}

/** Fills the empty cell of one operation on every row the user may point. */
export function fillColumn(
  rows: InstallationRow[],
  operation: PointedOperation,
  stamp: Stamp,
  mayPoint: (row: InstallationRow) => boolean,
) {
  const code = operation.applicable === false ? 'NA' : 'C';
  return rows.map((row) => (row.cells[operation.id] || !mayPoint(row) ? row : pointCell(row, operation.id, code, stamp)));
}

/** Lifting reserve n: every pointing and cell citing it becomes "C", stamped, with its lift recorded. */
export function settleLift<F extends PointedFiche>(fiches: F[], number: number, stamp: Stamp): F[] {
  return fiches.map((fiche) => {
    const records = { ...fiche.records };
    for (const [key, pointing] of Object.entries(records)) {
      if (reserveMark(pointing.value) !== number) continue;
      records[key] = { ...pointing, ...stamp, value: 'C', liftedReserve: number };
    }
    const installations = (fiche.installations ?? []).map((row) => {
      const cited = Object.keys(row.cells).filter((key) => reserveMark(row.cells[key]) === number);
      if (cited.length === 0) return row;
      const cells = { ...row.cells };
      const lifted = { ...row.lifted };
      for (const key of cited) {
        cells[key] = 'C';
        lifted[key] = number;
      }
      return stampRow({ ...row, cells, lifted }, stamp);
    });
    return { ...fiche, records, installations };
  });
}

/** Reopening reserve n: what its lift settled cites it again when still "C"; stamps are kept. */
export function reopenLift<F extends PointedFiche>(fiches: F[], number: number): F[] {
  return fiches.map((fiche) => {
    const records = { ...fiche.records };
    for (const [key, pointing] of Object.entries(records)) {
      if (pointing.liftedReserve !== number) continue;
      const { liftedReserve: _gone, ...rest } = pointing;
      records[key] = rest.value === 'C' ? { ...rest, value: `R${number}` } : rest;
    }
    const installations = (fiche.installations ?? []).map((row) => {
      const settled = Object.keys(row.lifted ?? {}).filter((key) => row.lifted![key] === number);
      if (settled.length === 0) return row;
      const cells = { ...row.cells };
      const lifted = { ...row.lifted };
      for (const key of settled) {
        delete lifted[key];
        if (cells[key] === 'C') cells[key] = `R${number}`;
      }
      return { ...row, cells, lifted };
    });
    return { ...fiche, records, installations };
  });
}
