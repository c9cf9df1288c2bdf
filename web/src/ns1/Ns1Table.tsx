// The catalogue table: the column chooser, the sortable head, one page of
// 100 rows and the pager.

import { useMemo, useState } from 'react';
import { Button } from '../components/Button';
import { NS1_COLUMNS } from './board';
import {
  COLUMN_ORDER,
  columnText,
  DEFAULT_COLUMNS,
  nextSort,
  NOT_SET,
  PAGE_ROWS,
  pageCount,
  signalText,
  sortRows,
  SYMBOL_COLUMN,
  TABLE_TITLES,
  type Sort,
} from './catalogue';
import type { CatalogueRow } from '../api/ns1';

export type SymbolCell = { text: string; value: boolean; action?: 'Renseigner' | 'Modifier'; actionEnabled?: boolean };

type Props = {
  rows: readonly CatalogueRow[];
  symbolCell: (row: CatalogueRow) => SymbolCell;
  mayAdd: boolean;
  onDetail: (row: CatalogueRow, opener: HTMLElement, symbolForm?: boolean) => void;
  onAdd: (row: CatalogueRow) => void;
};

const fullHeader = (column: number) => (column === SYMBOL_COLUMN ? 'Symbole' : NS1_COLUMNS[column]);

export function Ns1Table({ rows, symbolCell, mayAdd, onDetail, onAdd }: Props) {
  const [chosen, setChosen] = useState<ReadonlySet<number>>(() => new Set(DEFAULT_COLUMNS));
  const [sort, setSort] = useState<Sort | null>(null);
  const [page, setPage] = useState(1);
  const shown = COLUMN_ORDER.filter((column) => chosen.has(column));
  const sorted = useMemo(
    () => sortRows(rows, sort, (row, column) => columnText(row, column, (entry) => symbolCell(entry).text)),
    [rows, sort, symbolCell],
  );
  const pages = pageCount(sorted.length);
  const current = Math.min(Math.max(1, page), pages);
  const visible = sorted.slice((current - 1) * PAGE_ROWS, current * PAGE_ROWS);

  const toggle = (column: number) =>
    setChosen((before) => {
      const after = new Set(before);
      if (after.has(column)) after.delete(column);
      else after.add(column);
      return after;
    });

  return (
    <div className="ns1-table-block">
      <details className="ns1-columns">
        <summary>
          Colonnes affichées · {chosen.size} / {TABLE_TITLES.length}
        </summary>
        <div className="ns1-column-choices">
          {COLUMN_ORDER.map((column) => (
            <label key={column} className="checkbox-row">
              <input type="checkbox" checked={chosen.has(column)} onChange={() => toggle(column)} />
              {TABLE_TITLES[column]}
            </label>
          ))}
        </div>
      </details>
      <p className="muted">Colonnes supplémentaires : faites défiler le tableau horizontalement.</p>
      <div className="ns1-table-scroll">
        <table className="ns1-table">
          <thead>
            <tr>
              {shown.map((column) => (
                <th key={column} title={fullHeader(column)} aria-sort={sort?.column === column ? (sort.descending ? 'descending' : 'ascending') : undefined}>
                  <button
                    type="button"
                    className="ns1-sort"
                    onClick={() => {
                      setSort((before) => nextSort(before, column));
                      setPage(1);
                    }}
                  >
                    {TABLE_TITLES[column]}
                    {sort?.column === column ? (sort.descending ? ' ▼' : ' ▲') : ''}
                  </button>
                </th>
              ))}
              <th>Signalements</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {/* Rows keyed by their place on the page: a sort or a page turn rewrites the cells of the
                same rows instead of replacing every row; they hold no state of their own. */}
            {visible.map((row, place) => (
              <tr key={place}>
                {shown.map((column) => {
                  if (column === SYMBOL_COLUMN) {
                    const cell = symbolCell(row);
                    return (
                      <td key={column} className={cell.value ? undefined : 'muted'}>
                        {cell.text}
                        {cell.action ? (
                          <Button
                            type="button"
                            variant="ghost"
                            className="is-small"
                            disabled={!cell.actionEnabled}
                            onClick={(event) => onDetail(row, event.currentTarget, true)}
                          >
                            {cell.action}
                          </Button>
                        ) : null}
                      </td>
                    );
                  }
                  const text = row.row.cells[column] ?? '';
                  return (
                    <td key={column} className={text ? undefined : 'muted'}>
                      {text || NOT_SET}
                    </td>
                  );
                })}
                <td>{signalText(row)}</td>
                <td className="ns1-row-actions">
                  <Button type="button" variant="outline" className="is-small" onClick={(event) => onDetail(row, event.currentTarget)}>
                    Détail
                  </Button>
                  {mayAdd ? (
                    <Button type="button" className="is-small" onClick={() => onAdd(row)}>
                      Ajouter
                    </Button>
                  ) : null}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="row ns1-pager">
        <Button type="button" variant="outline" disabled={current <= 1} onClick={() => setPage(current - 1)}>
          Précédente
        </Button>
        <span>
          Page {current} / {pages} · 100 lignes par page
        </span>
        <Button type="button" variant="outline" disabled={current >= pages} onClick={() => setPage(current + 1)}>
          Suivante
        </Button>
      </div>
    </div>
  );
}
