// Pieces 1 and 2 of a notebook: the reference documents and the aide-mémoire
// texts as editable tables, the rows pasted from a spreadsheet and the base
// set of aide-mémoire texts. Every change goes through the page's update.

import { useState, type ReactNode } from 'react';
import { DatePicker } from '../../components/DatePicker';
import { ChevronDownIcon, ChevronUpIcon, TrashIcon } from '../../components/icons';
import type { TabScreenProps } from '../editorTabs';
import { CahierConfirmDialog } from '../widgets';
import { aideMemoireBase, modelOf, newShortId, notebookWording } from '../words';
import { E00ImportDialog } from './E00ImportDialog';
import { parsePastedRows, pastedDate } from './pasted';
import './references.css';

export type ReferenceRow = { id: string; document: string; editionDate: string; index: string; rectificatif: string; label?: string };
type AideRow = { id: string; identifier: string; version: string; versionDate: string; title: string };

/** Pasted and typed texts are cut to the notebook check's bound for one field. */
const FIELD_BYTES = 300;
export function bounded(text: string): string {
  const encoder = new TextEncoder();
  let kept = text.replace(/\0/g, '');
  while (encoder.encode(kept).length > FIELD_BYTES) kept = kept.slice(0, -1);
  return kept;
}

/** The head of a piece: eyebrow, title, intro and actions. */
export function PanelHead({ piece, title, intro, actions }: { piece?: string; title: string; intro: ReactNode; actions?: ReactNode }) {
  return (
    <header className="cvt-panel-head">
      <div>
        {piece ? <span className="cvt-eyebrow">PIÈCE {piece}</span> : null}
        <h2>{title}</h2>
        <p className="cvt-muted">{intro}</p>
      </div>
      {actions ? <div className="cvt-panel-actions">{actions}</div> : null}
    </header>
  );
}

function RowTools({ index, count, onMove, onRemove }: { index: number; count: number; onMove: (to: number) => void; onRemove: () => void }) {
  return (
    <td className="cvt-row-tools">
      <button type="button" className="icon-button" aria-label="Monter" title="Monter" disabled={index === 0} onClick={() => onMove(index - 1)}>
        <ChevronUpIcon size={16} />
      </button>
      <button type="button" className="icon-button" aria-label="Descendre" title="Descendre" disabled={index === count - 1} onClick={() => onMove(index + 1)}>
        <ChevronDownIcon size={16} />
      </button>
      <button type="button" className="icon-button" aria-label="Supprimer la ligne" title="Supprimer la ligne" onClick={onRemove}>
        <TrashIcon size={16} />
      </button>
    </td>
  );
}

export function PasteFromSpreadsheetDialog({ columns, onPaste, onClose }: { columns: string[]; onPaste: (rows: string[][]) => void; onClose: () => void }) {
  const [text, setText] = useState('');
  const rows = parsePastedRows(text);
  return (
    <CahierConfirmDialog
      title="Coller depuis Excel"
      confirmLabel={`Ajouter ${rows.length} ligne(s)`}
      onClose={onClose}
      onConfirm={() => {
        onPaste(rows);
        onClose();
      }}
    >
      <p>Copiez les lignes dans Excel puis collez-les ici. Ordre des colonnes : {columns.join(' · ')}.</p>
      {/* eslint-disable-next-line jsx-a11y/no-autofocus */}
      <textarea className="cvt-input" rows={8} autoFocus aria-label="Lignes copiées" value={text} onChange={(event) => setText(event.target.value)} />
    </CahierConfirmDialog>
  );
}

/** `multiline`: a text area that wraps, `compact` keeping it to two lines' height. */
type Column<Row> = { title: string; key: keyof Row & string; date?: boolean; placeholder?: string; width?: string; multiline?: boolean; compact?: boolean };

function move<T>(list: T[], from: number, to: number) {
  const [row] = list.splice(from, 1);
  list.splice(to, 0, row);
}

/** One editable table of rows of texts. */
function RowsTable<Row extends { id: string }>({
  label,
  rows,
  columns,
  editable,
  empty,
  onEdit,
}: {
  label: string;
  rows: Row[];
  columns: Column<Row>[];
  editable: boolean;
  empty: string;
  onEdit: (apply: (rows: Row[]) => void) => void;
}) {
  if (rows.length === 0) return <p className="cvt-empty">{empty}</p>;
  return (
    <div className="cvt-table-frame">
      <table className="cvt-table" aria-label={label}>
        <thead>
          <tr>
            <th className="cvt-col-number">N°</th>
            {columns.map((column) => (
              <th key={column.key} className={column.date ? 'cvt-col-date' : undefined} style={column.width ? { width: column.width } : undefined}>
                {column.title}
              </th>
            ))}
            {editable ? <th className="cvt-col-tools" aria-label="Outils de la ligne" /> : null}
          </tr>
        </thead>
        <tbody>
          {rows.map((row, index) => (
            <tr key={row.id}>
              <td>{index + 1}</td>
              {columns.map((column) => {
                const value = String(row[column.key] ?? '');
                const name = `${column.title} (ligne ${index + 1})`;
                const set = (text: string) =>
                  onEdit((list) => {
                    (list[index] as Record<string, unknown>)[column.key] = column.date ? text : bounded(text);
                  });
                return (
                  <td key={column.key}>
                    {column.date ? (
                      <DatePicker aria-label={name} value={value} disabled={!editable} onChange={(event) => set(event.target.value)} />
                    ) : column.multiline ? (
                      <textarea className={column.compact ? 'cvt-input cvt-input-compact' : 'cvt-input'} rows={2} aria-label={name} value={value} readOnly={!editable} onChange={(event) => set(event.target.value)} />
                    ) : (
                      <input className="cvt-input" aria-label={name} value={value} placeholder={column.placeholder} readOnly={!editable} onChange={(event) => set(event.target.value)} />
                    )}
                  </td>
                );
              })}
              {editable ? (
                <RowTools index={index} count={rows.length} onMove={(to) => onEdit((list) => move(list, index, to))} onRemove={() => onEdit((list) => void list.splice(index, 1))} />
              ) : null}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** A row of texts from pasted cells in the columns' order, dates read by pastedDate. */
function pastedRow<Row>(cells: string[], columns: Column<Row>[]): Record<string, string> {
  const row: Record<string, string> = { id: newShortId() };
  columns.forEach((column, at) => {
    const cell = cells[at] ?? '';
    row[column.key] = column.date ? pastedDate(cell) : bounded(cell);
  });
  return row;
}

export function ReferenceDocumentsEditor({ notebook, change, rights, project }: TabScreenProps) {
  const [pasting, setPasting] = useState(false);
  const [importing, setImporting] = useState(false);
  const market = modelOf(notebook) === 'marche';
  const words = notebookWording(notebook);
  const rows = notebook.references as ReferenceRow[];
  const dateColumns: Column<ReferenceRow>[] = [
    { title: 'Date d’édition', key: 'editionDate', date: true },
    { title: 'Indice', key: 'index', width: '8%' },
  ];
  const columns: Column<ReferenceRow>[] = [
    ...(market ? [{ title: 'Libellé', key: 'label' as const, placeholder: 'Plan technique, schéma…' }] : []),
    { title: 'Documents', key: 'document', placeholder: 'V23.33.226.026 E00', width: market ? '20%' : '27%' },
    ...(market ? [...dateColumns].reverse() : dateColumns),
    { title: 'N° et date du dernier rectificatif', key: 'rectificatif', multiline: true, compact: true },
  ];
  const pasteColumns: Column<ReferenceRow>[] = market
    ? [
        { title: 'Libellé', key: 'label' },
        { title: 'Document', key: 'document' },
        { title: 'Indice', key: 'index' },
        { title: 'Date d’édition', key: 'editionDate', date: true },
        { title: 'Rectificatif', key: 'rectificatif' },
      ]
    : [
        { title: 'Document', key: 'document' },
        { title: 'Date d’édition', key: 'editionDate', date: true },
        { title: 'Indice', key: 'index' },
        { title: 'Rectificatif', key: 'rectificatif' },
      ];
  const edit = (apply: (list: ReferenceRow[]) => void) => change((copy) => apply(copy.references as ReferenceRow[]));
  const emptyRow = (): ReferenceRow => ({ id: newShortId(), document: '', editionDate: '', index: '', rectificatif: '', ...(market ? { label: '' } : {}) });
  return (
    <section className="cvt-piece">
      <PanelHead
        piece="1"
        title="Documents de référence"
        intro="Documents de base et d’exécution issus de l’organisme d’études : date d’édition, indice de modification, n° et date du dernier rectificatif."
        actions={
          rights.configure ? (
            <>
              <button type="button" className="button button-outline" onClick={() => setImporting(true)}>
                Depuis le schéma (E00)
              </button>
              <button type="button" className="button button-outline" onClick={() => setPasting(true)}>
                Coller depuis Excel
              </button>
              <button type="button" className="button button-primary" onClick={() => edit((list) => void list.push(emptyRow()))}>
                Ajouter
              </button>
            </>
          ) : null
        }
      />
      <RowsTable
        label="Documents de référence"
        rows={rows}
        columns={columns}
        editable={rights.configure}
        empty={`Aucun document. Ajoutez les documents de base et d’exécution « ${words.badge} » du sous-chantier.`}
        onEdit={edit}
      />
      {pasting ? (
        <PasteFromSpreadsheetDialog
          columns={pasteColumns.map((column) => column.title)}
          onClose={() => setPasting(false)}
          onPaste={(pasted) => edit((list) => list.push(...pasted.map((cells) => ({ ...emptyRow(), ...pastedRow(cells, pasteColumns) }))))}
        />
      ) : null}
      {importing ? (
        <E00ImportDialog
          projectId={project.id}
          existing={rows}
          onClose={() => setImporting(false)}
          onAdd={(kept) =>
            edit((list) =>
              list.push(
                ...kept.map((found) => ({ ...emptyRow(), document: bounded(found.document), editionDate: found.editionDate, index: bounded(found.index) })),
              ),
            )
          }
        />
      ) : null}
    </section>
  );
}

const squeezed = (text: string) => text.replace(/\s+/g, '');

export function AideMemoireEditor({ notebook, change, rights }: TabScreenProps) {
  const [pasting, setPasting] = useState(false);
  const words = notebookWording(notebook);
  const rows = notebook.aideMemoire as AideRow[];
  const present = new Set(rows.map((row) => squeezed(row.identifier)));
  const missing = aideMemoireBase.filter((text) => !present.has(squeezed(text.identifier)));
  const columns: Column<AideRow>[] = [
    { title: 'N° d’identification', key: 'identifier', width: '15%' },
    { title: 'Version', key: 'version', width: '9%' },
    { title: 'Date de version', key: 'versionDate', date: true },
    { title: 'Titre', key: 'title', multiline: true },
  ];
  const edit = (apply: (list: AideRow[]) => void) => change((copy) => apply(copy.aideMemoire as AideRow[]));
  return (
    <section className="cvt-piece">
      <PanelHead
        piece="2"
        title="Documents aide-mémoire"
        intro="Textes du référentiel applicables aux installations : n° d’identification, version en cours, date de version et titre."
        actions={
          rights.configure ? (
            <>
              {missing.length > 0 ? (
                <button type="button" className="button button-outline" onClick={() => edit((list) => list.push(...missing.map((text) => ({ ...text, id: newShortId() }))))}>
                  Socle {words.badge} ({missing.length})
                </button>
              ) : null}
              <button type="button" className="button button-outline" onClick={() => setPasting(true)}>
                Coller
              </button>
              <button type="button" className="button button-primary" onClick={() => edit((list) => void list.push({ id: newShortId(), identifier: '', version: '', versionDate: '', title: '' }))}>
                Ajouter
              </button>
            </>
          ) : null
        }
      />
      <RowsTable
        label="Documents aide-mémoire"
        rows={rows}
        columns={columns}
        editable={rights.configure}
        empty={`Aucun texte. « Socle ${words.badge} » ajoute les 23 textes usuels des travaux de signalisation.`}
        onEdit={edit}
      />
      {pasting ? (
        <PasteFromSpreadsheetDialog
          columns={columns.map((column) => column.title)}
          onClose={() => setPasting(false)}
          onPaste={(pasted) => edit((list) => list.push(...pasted.map((cells) => pastedRow(cells, columns) as AideRow)))}
        />
      ) : null}
    </section>
  );
}
