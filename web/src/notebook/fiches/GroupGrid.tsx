// The grid of a group fiche: one row per installation, one column per
// operation of its generic fiche. A cell takes its code from a key (C, A for
// NA, N for NC, R) or from the menu of a click; rows and columns fill at once.

import { memo, useState } from 'react';
import { DatePicker } from '../../components/DatePicker';
import { checklistCellTone, checklistKeyValue } from '../../lib/checklist';
import { fillColumn, fillRow, pointCell, reserveMark, reserveShown, type InstallationRow } from '../../lib/pointing';
import { operationsOf, type Fiche, type Notebook, type Operation, type Reserve } from '../model';
import type { PointerIdentity } from '../pointerIdentity';
import { pointingLabels } from '../words';
import type { FicheChange } from './ficheChange';
import { HScroll } from './HScroll';
import { PointingTip } from './PointingTip';
import { ReserveChoice } from './ReserveChoice';
import { liftedBy, lockedFor } from './UnitGrid';

type Props = { fiche: Fiche; generic: Fiche; notebook: Notebook; mayPoint: boolean; identity: PointerIdentity; change: FicheChange; onOpenReserve?: (number: number) => void };
type Target = { row: InstallationRow; operation: Operation };

const MENU_CODES = ['C', 'NC', 'NA', 'R'] as const;

const cellText = (value: string | undefined) => {
  if (!value) return '';
  const reserve = reserveMark(value);
  return reserve === null ? value : reserveShown(reserve);
};

type RowProps = {
  row: InstallationRow;
  operations: Operation[];
  enabled: boolean;
  onCell: (row: InstallationRow, operation: Operation, code: string | null) => void;
  onMenu: (target: Target) => void;
  onFill: (row: InstallationRow) => void;
  onDate: (row: InstallationRow, date: string) => void;
  liftedReserve: (number: number | undefined) => Reserve | null;
  onOpenReserve?: (number: number) => void;
};

const GroupRow = memo(function GroupRow({ row, operations, enabled, onCell, onMenu, onFill, onDate, liftedReserve, onOpenReserve }: RowProps) {
  const label = row.label || 'sans nom';
  return (
    <tr>
      <th scope="row">
        <PointingTip signature={row}>
          <span className="cvf-row-label">{label}</span>
        </PointingTip>
      </th>
      {operations.map((operation, index) => {
        const value = row.cells[operation.id];
        return (
          <td key={operation.id} data-tone={checklistCellTone(value)} data-applicable={operation.applicable ? undefined : 'no'}>
            <PointingTip reserve={liftedReserve(row.lifted?.[operation.id])} onOpenReserve={onOpenReserve}>
              <button
                type="button"
                className="cvf-cell"
                aria-label={`${label}, opération ${index + 1}`}
                disabled={!enabled}
                onClick={() => onMenu({ row, operation })}
                onKeyDown={(event) => {
                  if (event.key === 'Delete' || event.key === 'Backspace') onCell(row, operation, null);
                  const code = checklistKeyValue(event.key);
                  if (!code) return;
                  event.preventDefault();
                  if (code === 'R') onMenu({ row, operation });
                  else onCell(row, operation, code);
                }}
              >
                {cellText(value)}
              </button>
            </PointingTip>
          </td>
        );
      })}
      <td>
        <DatePicker className="cvf-date" aria-label={`Date de ${label}`} value={row.date} disabled={!enabled} onChange={(event) => onDate(row, event.target.value)} />
      </td>
      <td className="cvf-visa">{row.visa}</td>
      <td>
        <button type="button" className="button button-ghost is-small" disabled={!enabled} onClick={() => onFill(row)}>
          Remplir la ligne
        </button>
      </td>
    </tr>
  );
});

export function GroupGrid({ fiche, generic, notebook, mayPoint, identity, change, onOpenReserve }: Props) {
  const [menu, setMenu] = useState<Target | null>(null);
  const [reserveFor, setReserveFor] = useState<Target | null>(null);
  const operations = operationsOf(generic);
  const rows = fiche.installations ?? [];
  const mayPointRow = (row: InstallationRow) => mayPoint && !lockedFor(row, identity.actorId);

  const setRow = (id: string, next: (row: InstallationRow) => InstallationRow) =>
    change((_copy, target) => void (target.installations = (target.installations ?? []).map((row) => (row.id === id ? next(row) : row))));
  const onCell = (row: InstallationRow, operation: Operation, code: string | null) => setRow(row.id, (current) => pointCell(current, operation.id, code, identity.stamp()));
  const onFill = (row: InstallationRow) => setRow(row.id, (current) => fillRow(current, operations, identity.stamp()));
  const onDate = (row: InstallationRow, date: string) => setRow(row.id, (current) => ({ ...current, date }));

  const choose = (code: (typeof MENU_CODES)[number] | null) => {
    const target = menu;
    setMenu(null);
    if (!target) return;
    if (code === 'R') setReserveFor(target);
    else onCell(target.row, target.operation, code);
  };

  return (
    <div className="cvf-group">
      <p className="cvt-muted">
        Fiche générique {generic.identification} · {generic.templateTitle} · {rows.length} installation{rows.length > 1 ? 's' : ''}
      </p>
      <HScroll label="Grille du regroupement">
        <table className="cvf-table cvf-group-table cvt-hscroll-sticky">
          <thead>
            <tr>
              <th scope="col">Installation</th>
              {operations.map((operation, index) => (
                <th key={operation.id} scope="col" title={operation.label} data-applicable={operation.applicable ? undefined : 'no'}>
                  <span className="cvf-column-label">
                    {index + 1}. {operation.label}
                  </span>
                  {mayPoint ? (
                    <button
                      type="button"
                      className="cvf-column-fill"
                      aria-label={`Remplir la colonne ${index + 1}`}
                      onClick={() =>
                        change((_copy, target) => void (target.installations = fillColumn(target.installations ?? [], operation, identity.stamp(), mayPointRow)))
                      }
                    >
                      Remplir
                    </button>
                  ) : null}
                </th>
              ))}
              <th scope="col">Date</th>
              <th scope="col">Visa</th>
              <th scope="col">
                <span className="cvf-hidden">Actions</span>
              </th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <GroupRow
                key={row.id}
                row={row}
                operations={operations}
                enabled={mayPointRow(row)}
                onCell={onCell}
                onMenu={setMenu}
                onFill={onFill}
                onDate={onDate}
                liftedReserve={(number) => liftedBy(notebook, number)}
                onOpenReserve={onOpenReserve}
              />
            ))}
          </tbody>
        </table>
      </HScroll>
      {menu ? (
        <div className="modal-overlay cvt-overlay" onClick={() => setMenu(null)} onKeyDown={(event) => event.key === 'Escape' && setMenu(null)}>
          <div className="cvf-cell-menu" role="menu" aria-label={`Pointage de ${menu.row.label || 'sans nom'}`} onClick={(event) => event.stopPropagation()}>
            <p>
              {menu.row.label || 'sans nom'} · {menu.operation.label}
            </p>
            {MENU_CODES.map((code, index) => (
              <button key={code} type="button" role="menuitem" autoFocus={index === 0} onClick={() => choose(code)}>
                <strong>{code}</strong> {pointingLabels[code]}
              </button>
            ))}
            <button type="button" role="menuitem" onClick={() => choose(null)}>
              Effacer le pointage
            </button>
          </div>
        </div>
      ) : null}
      {reserveFor ? (
        <ReserveChoice
          notebook={notebook}
          subject={`${reserveFor.row.label} · ${reserveFor.operation.label}`}
          onClose={() => setReserveFor(null)}
          onChoose={(number, created) => {
            const target = reserveFor;
            setReserveFor(null);
            change((copy, ficheCopy) => {
              if (created) copy.reserves.push(created);
              ficheCopy.installations = (ficheCopy.installations ?? []).map((row) =>
                row.id === target.row.id ? pointCell(row, target.operation.id, `R${number}`, identity.stamp()) : row,
              );
            });
          }}
        />
      ) : null}
    </div>
  );
}


