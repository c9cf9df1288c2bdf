// The insulation matrix of one technical check: a triangle of readings
// between the cable's elements and a row towards earth, typed, travelled with
// the keyboard, pasted from a spreadsheet or filled in bulk.

import { memo, useCallback, useMemo, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { createPortal } from 'react-dom';
import type { InsulationMatrix } from '../api/cables';
import { Button } from '../components/Button';
import { CloseIcon } from '../components/icons';
import { formatDecimal, matrixCellLabel, matrixCells, matrixMinima, parseReading, type MatrixCell } from './cableModel';
import { useDialogFrame } from './dialogFrame';

type Props = {
  size: number;
  elementWord: 'paires' | 'conducteurs';
  matrix: InsulationMatrix;
  admissible: number | undefined;
  readOnly: boolean;
  onChange: (matrix: InsulationMatrix) => void;
  onClose: () => void;
};

export type CellState = 'empty' | 'over' | 'low' | 'ok' | 'invalid';

export function cellState(text: string | undefined, admissible: number | undefined): CellState {
  if (!text?.trim()) return 'empty';
  const reading = parseReading(text);
  if (!reading) return 'invalid';
  if (reading.over) return 'over';
  return admissible !== undefined && reading.value < admissible ? 'low' : 'ok';
}

const cellKey = (size: number, row: number, column: number) => {
  if (row === size + 1) return column >= 1 && column <= size ? `T-${column}` : undefined;
  return row >= 2 && row <= size && column >= 1 && column < row ? `${row}-${column}` : undefined;
};

/** The matrix with a pasted block written from `origin`: values outside the triangle are dropped. */
export function pasteBlock(matrix: InsulationMatrix, size: number, origin: MatrixCell, text: string): InsulationMatrix {
  const lines = text.replace(/\r/g, '').split('\n');
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  const next = { ...matrix };
  lines.forEach((line, i) =>
    line.split('\t').forEach((value, j) => {
      const key = cellKey(size, origin.row + i, origin.column + j);
      if (key && value.trim()) next[key] = value.trim();
    }),
  );
  return next;
}

/** The cell reached from `cell` by a key, in the order of travel or by column; none at an edge. */
export function travel(size: number, cell: MatrixCell, key: string, shift: boolean): string | undefined {
  const cells = matrixCells(size);
  const at = cells.findIndex((entry) => entry.key === cell.key);
  if (key === 'Enter') return cells[at + (shift ? -1 : 1)]?.key;
  if (key === 'ArrowRight') return cells[at + 1]?.key;
  if (key === 'ArrowLeft') return cells[at - 1]?.key;
  if (key === 'ArrowDown') return cell.row === size ? cellKey(size, size + 1, cell.column) : cellKey(size, cell.row + 1, cell.column);
  if (key === 'ArrowUp') return cell.row === size + 1 ? cellKey(size, size, cell.column) : cellKey(size, cell.row - 1, cell.column);
  return undefined;
}

type RowProps = {
  head: string;
  cells: readonly MatrixCell[];
  texts: readonly string[];
  states: readonly CellState[];
  readOnly: boolean;
  onType: (key: string, text: string) => void;
};

const CELL_ID_PREFIX = 'fvc-m-';

const sameItems = <T,>(a: readonly T[], b: readonly T[]) => a.length === b.length && a.every((value, index) => value === b[index]);

/**
 * One row of the grid; it draws again only when one of its cells changed.
 * Keys and pastes are taken by the grid for all its cells.
 */
const MatrixRow = memo(
  function MatrixRow({ head, cells, texts, states, readOnly, onType }: RowProps) {
    return (
      <div className="fvc-matrix-row">
        <span className="fvc-matrix-head">{head}</span>
        {cells.map((cell, index) => (
          <input
            key={cell.key}
            id={CELL_ID_PREFIX + cell.key}
            data-state={states[index] === 'empty' ? undefined : states[index]}
            inputMode="decimal"
            aria-label={`Isolement ${matrixCellLabel(cell.key)}`}
            readOnly={readOnly}
            value={texts[index]}
            onChange={(event) => onType(cell.key, event.target.value)}
          />
        ))}
      </div>
    );
  },
  (before, after) =>
    before.cells === after.cells && before.readOnly === after.readOnly && before.onType === after.onType && sameItems(before.texts, after.texts) && sameItems(before.states, after.states),
);

export function InsulationMatrixDialog({ size, elementWord, matrix, admissible, readOnly, onChange, onClose }: Props) {
  const dialog = useDialogFrame(onClose);
  const [emptyValue, setEmptyValue] = useState(() => (admissible === undefined ? '' : String(Math.ceil(admissible * 10) / 10).replace('.', ',')));
  const cells = matrixCells(size);
  const latest = useRef(matrix);
  latest.current = matrix;
  const change = useRef(onChange);
  change.current = onChange;

  // Each filled cell's state, read once per change of the matrix.
  const counts = useMemo(() => {
    const states = new Map<string, CellState>();
    let unreadable = 0;
    let below = 0;
    for (const [key, text] of Object.entries(matrix)) {
      const state = cellState(text, admissible);
      if (state === 'empty') continue;
      states.set(key, state);
      if (state === 'invalid') unreadable++;
      else if (state === 'low') below++;
    }
    return { states, filled: states.size, unreadable, below, minima: matrixMinima(matrix) };
  }, [matrix, admissible]);

  // The cell handler is stable and reads the latest matrix, so that untouched cells do not draw again.
  const onType = useCallback((key: string, text: string) => {
    const next = { ...latest.current };
    if (text.trim()) next[key] = text.trim();
    else delete next[key];
    change.current(next);
  }, []);
  const cellOf = (target: EventTarget) => {
    const id = target instanceof HTMLInputElement ? target.id : '';
    return id.startsWith(CELL_ID_PREFIX) ? cells.find((cell) => cell.key === id.slice(CELL_ID_PREFIX.length)) : undefined;
  };
  const onKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const cell = cellOf(event.target);
    const target = cell && travel(size, cell, event.key, event.shiftKey);
    const field = target ? (document.getElementById(CELL_ID_PREFIX + target) as HTMLInputElement | null) : null;
    if (!field) return;
    event.preventDefault();
    field.focus();
    field.select();
  };
  const onPaste = (event: ClipboardEvent<HTMLDivElement>) => {
    const cell = cellOf(event.target);
    const text = event.clipboardData.getData('text/plain');
    if (!cell || readOnly || !/[\t\n\r]/.test(text.trim())) return;
    event.preventDefault();
    onChange(pasteBlock(matrix, size, cell, text));
  };

  const fill = () => {
    const value = emptyValue.trim();
    const next = { ...matrix };
    for (const cell of cells) if (!next[cell.key]?.trim()) next[cell.key] = value;
    onChange(next);
  };

  const status = [
    `${counts.filled} / ${cells.length} mesures`,
    counts.minima.wires !== undefined ? `Mini entre ${elementWord} : ${formatDecimal(counts.minima.wires, 1)} MΩ` : '',
    counts.minima.earth !== undefined ? `Mini vers la terre : ${formatDecimal(counts.minima.earth, 1)} MΩ` : '',
    admissible !== undefined ? `Admissible : ${formatDecimal(admissible, 1)} MΩ` : '',
  ].filter(Boolean);

  const columns = Array.from({ length: size }, (_, index) => index + 1);
  // Row a holds the cells a-1 … a-(a−1) from the first column on; the earth row all n.
  const rows = useMemo(() => {
    const byRow: { head: string; cells: MatrixCell[] }[] = [];
    for (const cell of cells) {
      const head = cell.row === size + 1 ? 'T' : String(cell.row);
      if (byRow[byRow.length - 1]?.head !== head) byRow.push({ head, cells: [] });
      byRow[byRow.length - 1].cells.push(cell);
    }
    return byRow;
  }, [cells, size]);
  return createPortal(
    <div className="modal-overlay">
      <div ref={dialog} className="modal fvc-matrix" role="dialog" aria-modal="true" aria-labelledby="fvc-matrix-title">
        <header className="fvc-dialog-head">
          <div>
            <h2 id="fvc-matrix-title">
              Matrice d’isolement — {size} {elementWord}
            </h2>
            <p className="muted">{'Valeur entre l’élément de la ligne et celui de la colonne, puis vers la terre (T), en MΩ. « > » devant une valeur hors calibre de l’appareil.'}</p>
          </div>
          <button type="button" className="icon-button" aria-label="Fermer" title="Fermer" onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </header>
        <p className="fvc-matrix-status" role="status">
          {status.join(' · ')}
          {counts.below > 0 ? <span className="is-bad"> · {counts.below} sous l’admissible</span> : null}
          {counts.unreadable > 0 ? (
            <span className="is-bad">
              {' '}
              · {counts.unreadable} illisible{counts.unreadable > 1 ? 's' : ''}
            </span>
          ) : null}
        </p>
        {!readOnly ? (
          <div className="fvc-matrix-tools">
            <label className="fvc-empty-value" title="Par défaut, la valeur admissible du câble (Ri ref / L)">
              <span>Cases vides</span>
              <input aria-label="Valeur des cases vides" placeholder="MΩ" inputMode="decimal" value={emptyValue} onChange={(event) => setEmptyValue(event.target.value)} />
              <span className="muted">MΩ</span>
            </label>
            <Button type="button" variant="outline" className="is-small" disabled={!parseReading(emptyValue) || counts.filled === cells.length} onClick={fill}>
              Remplir
            </Button>
            <Button type="button" variant="outline" className="is-small" disabled={counts.filled === 0} onClick={() => onChange({})}>
              Tout effacer
            </Button>
            <span className="muted">Entrée ou flèches pour avancer · collez un bloc copié depuis Excel</span>
          </div>
        ) : null}
        <div className="fvc-matrix-scroll">
          <div className="fvc-matrix-grid" role="group" aria-label={`Matrice d’isolement, ${size} ${elementWord}`} onKeyDown={onKey} onPaste={onPaste}>
            {rows.map(({ head, cells: rowCells }) => (
              <MatrixRow
                key={head}
                head={head}
                cells={rowCells}
                texts={rowCells.map((cell) => matrix[cell.key] ?? '')}
                states={rowCells.map((cell) => counts.states.get(cell.key) ?? 'empty')}
                readOnly={readOnly}
                onType={onType}
              />
            ))}
            <div className="fvc-matrix-row">
              <span className="fvc-matrix-head" />
              {columns.map((column) => (
                <span key={column} className="fvc-matrix-head fvc-matrix-column">
                  {column}
                </span>
              ))}
            </div>
          </div>
        </div>
        <div className="form-actions is-end">
          <Button type="button" onClick={onClose}>
            Terminer
          </Button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
