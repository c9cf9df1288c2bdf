// The rules of the procedure reader that need no screen: labels, furniture
// and reading headings, the outline, numbered paragraph headings, the figure
// index, link forms, marks in text, the search filter and table layout.

import { DOCUMENTARY_ORIGIN, procedureFromLink, referenceFromLink } from '../platform/rights';
import type { Block, ImageAsset, ProcedureDocument, RichText, Section, TableRich } from '../api/procedures';

const STATUS_LABELS: Record<string, string> = {
  draft: 'Brouillon',
  in_review: 'En revue',
  approved: 'Approuvé',
  published: 'Publié',
  withdrawn: 'Retiré',
  superseded: 'Remplacé',
  rejected: 'Rejeté',
};

export const statusLabel = (status: string) => STATUS_LABELS[status] ?? status;

/** An RFC 3339 instant as a French local date, or nothing when absent or unreadable. */
export function frenchDay(text: string | null | undefined): string | undefined {
  const time = text ? Date.parse(text) : Number.NaN;
  return Number.isNaN(time) ? undefined : new Date(time).toLocaleDateString('fr-FR');
}

export const KIND_LABELS: Record<string, string> = {
  rich_text: 'Texte',
  technical_step: 'Étape technique',
  safety_notice: 'Avertissement de sécurité',
  prerequisite: 'Prérequis',
  image: 'Image source',
  annotated_figure: 'Figure annotée',
  diagram: 'Schéma source',
  structured_table: 'Tableau',
  measurement: 'Mesure',
  check: 'Contrôle',
  branch: 'Branche conditionnelle',
  calculation: 'Calcul à homologuer',
  document_reference: 'Référence documentaire',
  observation: 'Observation',
  evidence_requirement: 'Justificatif requis',
  final_review: 'Revue finale',
};

export const isFigureKind = (kind: string) => kind === 'image' || kind === 'diagram' || kind === 'annotated_figure';

export function isFurniture(block: Block): boolean {
  if (block.image?.behindText) return true;
  const top = block.layout?.topPt ?? block.image?.pagePosition?.[1];
  return top !== undefined && (top < 95 || top > 805);
}

function lines(block: Block): RichText {
  return block.rich ?? (block.text ?? '').split('\n').map((text) => [{ text }]);
}

export function isReadingHeading(block: Block): boolean {
  const text = block.text ?? '';
  if (isFurniture(block) || block.image || (block.rows?.length ?? 0) > 0) return false;
  if (text.trim() === '' || [...text].length > 180) return false;
  if ((block.format?.level ?? 0) >= 1) return true;
  const rich = block.rich;
  if (!rich || rich.length !== 1) return false;
  const runs = rich[0].filter((run) => run.text.trim() !== '');
  const trimmed = text.trim();
  return runs.length > 0 && runs.every((run) => run.bold) && [...trimmed].length <= 80 && !/[.!?]$/u.test(trimmed);
}

export type OutlineEntry = { target: string; title: string };

const PAGE_TITLE = /^Page \d+$/u;

export function outline(document: ProcedureDocument): OutlineEntry[] {
  const entries: OutlineEntry[] = [];
  for (const section of document.sections ?? []) {
    const headings = section.blocks.filter(isReadingHeading);
    if (headings.length > 0) {
      for (const block of headings) entries.push({ target: `block-${block.id}`, title: (block.text ?? '').trim() });
    } else if (section.title !== 'Suite') {
      const title = PAGE_TITLE.test(section.title) ? `Suite · source ${section.title.toLowerCase()}` : section.title;
      entries.push({ target: `section-${section.id}`, title });
    }
  }
  return entries;
}

export type NumberedHeading = { index: string; title: string; keys: string[]; control: boolean };

const NUMBERED = /^(\d+)\.\s+(.+)$/su;
const CONTROL = /^([A-Z]{1,2}\d?)(?: à ([A-Z]))?\s*[–-]\s*(.+)$/su;
const CODE_AFTER_ET = /\bet\s+([A-Z]{1,2}\d?)\s*[–-]/gu;

export function numberedHeading(text: string): NumberedHeading | undefined {
  const numbered = NUMBERED.exec(text);
  if (numbered) return { index: numbered[1], title: numbered[2], keys: [numbered[1]], control: false };
  const control = CONTROL.exec(text);
  if (!control) return undefined;
  const [, code, last, title] = control;
  const keys = [code];
  if (last && code.length === 1) {
    for (let letter = code.charCodeAt(0) + 1; letter <= last.charCodeAt(0); letter += 1) keys.push(String.fromCharCode(letter));
  }
  for (const found of title.matchAll(CODE_AFTER_ET)) keys.push(found[1]);
  return { index: last ? `${code}–${last}` : code, title, keys, control: true };
}

/** The block shown for each key of a numbered heading of level 2 or more (first block per key). */
export function headingTargets(document: ProcedureDocument): Map<string, string> {
  const targets = new Map<string, string>();
  for (const section of document.sections ?? []) {
    for (const block of section.blocks) {
      if ((block.format?.level ?? 0) < 2) continue;
      const heading = numberedHeading((block.text ?? '').trim());
      for (const key of heading?.keys ?? []) if (!targets.has(key)) targets.set(key, block.id);
    }
  }
  return targets;
}

// Figures.
const FIGURE_KEY = /^\s*figure\s+(\d+)(?: ?([a-z]))?(?![\p{L}\p{N}_])/iu;

export function figureKey(caption: string): string | undefined {
  const match = FIGURE_KEY.exec(caption.replace(/[*_]/gu, ''));
  return match ? `${match[1]}${match[2] ?? ''}`.toLowerCase() : undefined;
}

export type FigureEntry = { blockId: string; caption: string; images: ImageAsset[] };

const richPlain = (rich: RichText | undefined) => (rich ?? []).map((line) => line.map((run) => run.text).join('')).join('\n');

function cellImages(block: Block): ImageAsset[] {
  return (block.tableRich ?? []).flatMap((cell) => (cell.image ? [cell.image] : []));
}

export function figureIndex(document: ProcedureDocument): Map<string, FigureEntry> {
  const index = new Map<string, FigureEntry>();
  const add = (key: string | undefined, entry: FigureEntry) => {
    if (key !== undefined && !index.has(key)) index.set(key, entry);
  };
  for (const section of document.sections ?? []) {
    section.blocks.forEach((block, position) => {
      const text = block.text ?? '';
      if (block.image) {
        add(figureKey(text), { blockId: block.id, caption: text, images: [block.image] });
        return;
      }
      for (const cell of block.tableRich ?? []) {
        const plain = richPlain(cell.rich);
        const key = figureKey(plain);
        if (key === undefined) continue;
        const image = cell.image ?? nearestImageAbove(block.tableRich ?? [], cell);
        if (image) add(key, { blockId: block.id, caption: plain, images: [image] });
      }
      const hasRows = (block.rows?.length ?? 0) > 0;
      if (!hasRows) {
        const previous = section.blocks[position - 1];
        const images = previous ? (previous.image ? [previous.image] : cellImages(previous)) : [];
        add(figureKey(text), { blockId: images.length > 0 ? previous!.id : block.id, caption: text, images });
        return;
      }
      const images = cellImages(block);
      if (images.length > 0) add(figureKey(text), { blockId: block.id, caption: text, images });
    });
  }
  return index;
}

function nearestImageAbove(cells: TableRich[], cell: TableRich): ImageAsset | undefined {
  let best: TableRich | undefined;
  for (const other of cells) {
    if (other.column !== cell.column || other.row >= cell.row || !other.image) continue;
    if (!best || other.row > best.row) best = other;
  }
  return best?.image;
}

export const FIGURE_LINK_PREFIX = `${DOCUMENTARY_ORIGIN}/figure/`;

export type LinkTarget =
  | { kind: 'figure'; key: string }
  | { kind: 'procedure'; reference: string }
  | { kind: 'reference'; code: string }
  | { kind: 'outside'; href: string }
  | { kind: 'none' };

export function linkTarget(href: string): LinkTarget {
  if (href.startsWith(FIGURE_LINK_PREFIX)) {
    try {
      const key = decodeURIComponent(href.slice(FIGURE_LINK_PREFIX.length)).trim().toLowerCase();
      if (key) return { kind: 'figure', key };
    } catch {
      // An ill-encoded key makes it an ordinary address.
    }
  }
  const reference = procedureFromLink(href);
  if (reference) return { kind: 'procedure', reference };
  const code = referenceFromLink(href);
  if (code) return { kind: 'reference', code };
  if (/^https?:\/\//iu.test(href) || /^mailto:/iu.test(href)) return { kind: 'outside', href };
  return { kind: 'none' };
}

export type TextPiece = { kind: 'text' | 'mark' | 'blink'; text: string };

const MARK = /[\u2460-\u2473\u2776-\u277F\u25C9]/u;

export function textPieces(text: string): TextPiece[] {
  if (!MARK.test(text)) return [{ kind: 'text', text }];
  const pieces: TextPiece[] = [];
  let plain = '';
  for (const character of text) {
    if (!MARK.test(character)) {
      plain += character;
      continue;
    }
    if (plain) pieces.push({ kind: 'text', text: plain });
    plain = '';
    pieces.push(character === '\u25C9' ? { kind: 'blink', text: '●' } : { kind: 'mark', text: character });
  }
  if (plain) pieces.push({ kind: 'text', text: plain });
  return pieces;
}

export function fontFamily(family: string | undefined): string | undefined {
  return family === 'Calibri' ? 'Corvantile Carlito, Calibri, Arial, sans-serif' : family;
}

/** The sections and blocks the search text leaves, safety notices always kept. */
export function filteredSections(document: ProcedureDocument, search: string): Section[] {
  const sections = document.sections ?? [];
  const wanted = search.toLocaleLowerCase();
  if (wanted === '') return sections;
  const holds = (text: string | undefined) => (text ?? '').toLocaleLowerCase().includes(wanted);
  return sections
    .filter((section) => holds(section.title) || section.blocks.some((block) => holds(block.text)))
    .map((section) => ({ ...section, blocks: section.blocks.filter((block) => block.kind === 'safety_notice' || holds(block.text)) }));
}

export type GridCell = { row: number; column: number; text: string; rowSpan: number; columnSpan: number; rich?: TableRich; header: boolean };

/** The drawn cells of a table: merged ranges drawn once from their top-left cell. */
export function tableGrid(block: Block): GridCell[][] {
  const rows = block.rows ?? [];
  const rich = new Map((block.tableRich ?? []).map((cell) => [`${cell.row}:${cell.column}`, cell]));
  const covered = new Set<string>();
  const spanAt = new Map<string, { rows: number; columns: number }>();
  for (const span of block.spans ?? []) {
    spanAt.set(`${span.row}:${span.column}`, { rows: span.rows, columns: span.columns });
    for (let r = span.row; r < span.row + span.rows; r += 1)
      for (let c = span.column; c < span.column + span.columns; c += 1) if (r !== span.row || c !== span.column) covered.add(`${r}:${c}`);
  }
  return rows.map((cells, row) =>
    cells.flatMap((text, column) => {
      const key = `${row}:${column}`;
      if (covered.has(key)) return [];
      const cell = rich.get(key);
      const span = spanAt.get(key);
      return [{ row, column, text, rowSpan: span?.rows ?? 1, columnSpan: span?.columns ?? 1, rich: cell, header: cell?.header ?? row === 0 }];
    }),
  );
}

export function isCheckSheet(block: Block): boolean {
  return (block.rows ?? []).slice(0, 4).some((row) => row.some((cell) => cell.trim() === 'VÉRIFICATIONS' || cell.trim() === 'CONTRÔLES'));
}

const ROW_CODE = /^(?:\d+|[A-Z]{1,2}\d?)$/u;

/** The heading block a check-sheet row links to, by its first cell. */
export function rowLink(row: string[], targets: Map<string, string>): string | undefined {
  const first = (row[0] ?? '').trim();
  return ROW_CODE.test(first) ? targets.get(first) : undefined;
}

export type BlockShape = { shape?: 'callout' | 'columns' | 'checklist' | 'legend'; variant?: 'figures' | 'panel'; background?: string };

export function blockShape(block: Block): BlockShape {
  const rows = block.rows ?? [];
  const rich = block.tableRich ?? [];
  const backgrounds = rich.map((cell) => cell.background);
  if (rows.length === 1 && rows[0].length === 1 && rich[0]?.background) return { shape: 'callout', background: rich[0].background };
  if (rows.length === 1 && rows[0].length === 2 && rich.some((cell) => cell.image)) {
    const withImages = rich.filter((cell) => cell.image).length;
    if (withImages === 2) return { shape: 'columns', variant: 'figures' };
    if (rich.length > 0 && backgrounds[0] && backgrounds.every((colour) => colour === backgrounds[0])) return { shape: 'columns', variant: 'panel', background: backgrounds[0] };
    return { shape: 'columns' };
  }
  if (rows.length > 1 && rows.every((row) => row.length === 2)) {
    if (rows.slice(1).every((row) => row[0].startsWith('☐'))) return { shape: 'checklist' };
    const imageFirst = rows.slice(1).every((_, k) => rich.some((cell) => cell.row === k + 1 && cell.column === 0 && cell.image));
    const first = rich.find((cell) => cell.row === 0 && cell.column === 0)?.background;
    if (imageFirst && rich.every((cell) => cell.background === first)) return { shape: 'legend' };
  }
  return {};
}

export function lineRuns(block: Block): RichText {
  return lines(block);
}

/** Whether the document needs its source PDF: it declares one and some figure block lacks a native image. */
export function needsSource(document: ProcedureDocument): boolean {
  if (!document.source) return false;
  return (document.sections ?? []).some((section) => section.blocks.some((block) => isFigureKind(block.kind) && !block.image));
}
