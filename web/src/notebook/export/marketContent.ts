// What the three-piece (market) notebook's PDF and workbook print, as plain
// texts: the frame rows, the cover lines, where each reserve was raised, and
// the rows of pieces 1 to 3. The PDF and the workbook lay them out each in
// its own way.

import { reserveMark as citedReserve } from '../../lib/pointing';
import { ficheTitle } from '../fiches/blocks';
import { operationsOf, type Fiche, type Notebook } from '../model';
import { displayDate, fullNumber, lowerFirst, type KindWording, type Signatory } from '../words';
import { byNumber, genericOf, PADDED_ROWS } from './content';

const text = (value: unknown) => (typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value));

export const zoneWord = (notebook: Notebook) => (notebook.header.zone === 'campagne' ? 'Campagne' : 'Poste');

/** The label and value rows of the pieces' frame. */
export const pieceFrameRows = (notebook: Notebook, words: KindWording): [string, string][] => [
  [`${words.cahierOf} N° :`, fullNumber(notebook.header)],
  ['Marché N° :', text(notebook.header.market)],
  ['Zone :', zoneWord(notebook)],
  ["Date d'édition :", displayDate(notebook.header.editionDate)],
  ['Poste :', notebook.header.location],
];

/** The label and value rows of a fiche's frame. */
export const ficheFrameRows = (notebook: Notebook, fiche: Fiche): [string, string][] => [
  ['Edition du :', displayDate(notebook.header.editionDate)],
  ['Marché N° :', text(notebook.header.market)],
  ['Zone :', zoneWord(notebook)],
  ['Centre :', text(fiche.centre)],
];

export const coverTitle = (words: KindWording) => `${words.kind === 'controles' ? 'CAHIER DE CONTRÔLES' : 'CAHIER DE VÉRIFICATIONS TECHNIQUES'}\nDOMAINE SIGNALISATION`;

/** "MARCHÉ N° :", "ZONE :" (with the phase) and "POSTE :", an empty value as "—". */
export function coverLines(notebook: Notebook): [string, string][] {
  const header = notebook.header;
  const phase = text(header.phase).trim();
  const zone = zoneWord(notebook) + (phase === '2.2' ? ' · phase 2.2 (sous tension)' : phase ? ' · phase 2.1 (hors tension)' : '');
  return (
    [
      ['MARCHÉ N° :', text(header.market)],
      ['ZONE :', zone],
      ['POSTE :', header.location],
    ] as [string, string][]
  ).map(([label, value]) => [label, value.trim() ? value : '—']);
}

export const marketSummary = (words: KindWording): [string, string][] => [
  ['Pièce 1 :', 'Documents de référence'],
  ['Pièce 2 :', `Répertoire des fiches de ${words.work}`],
  ['Pièce 3 :', `Réserves associées ${words.work}`],
];

export const marketParties = (notebook: Notebook, words: KindWording): { title: string; signatory: Signatory }[] => [
  { title: `Préparation du ${lowerFirst(words.cahierOf)}`, signatory: notebook.header.preparation },
  { title: 'Responsable des contrôles et VT', signatory: notebook.header.responsible },
];

/** Where a reserve was raised: fiche and operation positions (from 1), equipment, and who pointed it when. */
export type ReserveOrigin = { fiche: number; operation: number; equipment: string; name: string; date: string };

/** The first origin of every reserve number, fiche after fiche: a cited number or a lift recorded on the operation. */
export function reserveOrigins(notebook: Notebook): Map<number, ReserveOrigin> {
  const origins = new Map<number, ReserveOrigin>();
  const note = (number: number | null | undefined, origin: ReserveOrigin) => {
    if (typeof number === 'number' && !origins.has(number)) origins.set(number, origin);
  };
  (notebook.fiches ?? []).forEach((fiche, index) => {
    if (fiche.kind === 'group') {
      const generic = genericOf(notebook, fiche);
      const operations = generic ? operationsOf(generic) : [];
      for (const row of fiche.installations ?? [])
        operations.forEach((operation, k) => {
          const origin = { fiche: index + 1, operation: k + 1, equipment: row.label, name: row.name, date: row.date };
          note(citedReserve(row.cells[operation.id] ?? ''), origin);
          note(row.lifted?.[operation.id], origin);
        });
      return;
    }
    operationsOf(fiche).forEach((operation, k) => {
      const record = fiche.records?.[operation.id];
      if (!record) return;
      const origin = { fiche: index + 1, operation: k + 1, equipment: fiche.identification, name: record.name, date: record.date };
      note(citedReserve(text(record.value)), origin);
      note(record.liftedReserve, origin);
    });
  });
  return origins;
}

/** Piece 1: rank, label, document, index, edition date, rectificatif; padded to 30 rows. */
export function marketReferenceRows(notebook: Notebook): string[][] {
  type Reference = { label?: string; document?: string; editionDate?: string; index?: string; rectificatif?: string };
  const rows = (notebook.references as Reference[]).map((item, k) => [String(k + 1), text(item.label), text(item.document), text(item.index), text(item.editionDate), text(item.rectificatif)]);
  for (let k = rows.length; k < PADDED_ROWS; k += 1) rows.push([String(k + 1), '', '', '', '', '']);
  return rows;
}

/** Piece 2: a centre row each time the trimmed centre changes, then position, title and observations with the reserves raised there. */
export type RepertoryLine = { centre: string } | { cells: string[] };

export function marketRepertory(notebook: Notebook): RepertoryLine[] {
  const fiches = notebook.fiches ?? [];
  if (fiches.length === 0) return [{ cells: ['', 'Aucune fiche', ''] }];
  const raised = new Map<number, number[]>();
  for (const [number, origin] of [...reserveOrigins(notebook)].sort(([a], [b]) => a - b)) raised.set(origin.fiche, [...(raised.get(origin.fiche) ?? []), number]);
  const lines: RepertoryLine[] = [];
  let previous: string | null = null;
  fiches.forEach((fiche, index) => {
    const centre = text(fiche.centre).trim();
    if (centre !== previous) lines.push({ centre: `CENTRE : ${centre || 'à renseigner'}` });
    previous = centre;
    const reserves = (raised.get(index + 1) ?? []).map((number) => `R${number}`).join(', ');
    const remarks = [text(fiche.observations).trim(), reserves].filter(Boolean).join(' · ');
    lines.push({ cells: [String(index + 1), `${ficheTitle(fiche, notebook)} - ${fiche.identification}`, remarks] });
  });
  return lines;
}

/** Piece 3: one row per reserve by number, padded to 30 rows. */
export function marketReserveRows(notebook: Notebook): string[][] {
  const origins = reserveOrigins(notebook);
  const rows = byNumber(notebook).map((reserve) => {
    const origin = origins.get(reserve.number);
    return [
      origin ? String(origin.fiche) : '',
      origin ? String(origin.operation) : '',
      `R${reserve.number}`,
      origin?.equipment.trim() ? origin.equipment : reserve.identification,
      origin ? origin.name : '',
      origin ? displayDate(origin.date) : '',
      reserve.lift?.name ?? '',
      displayDate(reserve.lift?.date ?? ''),
    ];
  });
  for (let k = rows.length; k < PADDED_ROWS; k += 1) rows.push(['', '', '', '', '', '', '', '']);
  return rows;
}

export const APPROVAL_TITLE = 'APPROBATION RESPONSABLE DOCUMENTAIRE';
export const VALIDATION = 'Validation du responsable VT';
export const marketObservations = (fiche: Fiche) => `OBSERVATIONS : * C/NC/NA/Réserve/Mesure\n${text(fiche.observations)}`;

/** The approval of a fiche: name, date as shown, visa. */
export function approvalOf(fiche: Fiche): [string, string, string] {
  const approval = (fiche.approval ?? {}) as Partial<Signatory>;
  return [text(approval.name), displayDate(text(approval.date)), text(approval.visa)];
}

export const MARKET_MATERIAL_HEADS = {
  first: ['Désignation / Type', 'Symbole\n(8 car Num)', 'Constructeur\n(4 car Alpha)'],
  series: ['Lettre\n(3 car Alpha)', 'Numéro\n(5 car Num)'],
  last: ['Date de fabrication\n(JJ/MM/AAAA)', 'Fonction', 'Date de fonction\n(Mise en place)'],
};

/** A material record's rows: designation, symbol, maker, series letter and number, manufacturing date, function, function date; padded to 25. */
export function marketMaterialRows(fiche: Fiche): string[][] {
  const list = (fiche.material ?? []) as Record<string, unknown>[];
  const rows = list.map((item) => ['designation', 'symbol', 'maker', 'seriesLetter', 'seriesNumber', 'manufactured', 'function', 'functionDate'].map((key) => text(item[key])));
  for (let k = rows.length; k < 25; k += 1) rows.push(Array<string>(8).fill(''));
  return rows;
}
