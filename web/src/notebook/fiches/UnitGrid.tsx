// The pointing grid of a unit fiche: one line per operation, its code (C,
// NC, NA, R with a reserve), its measure and who signed it; the remaining
// operations pointed "C" at once.

import { useState } from 'react';
import { givePointing, pointAllConform, reserveMark, reserveShown, takeBackPointing, typeMeasure, type Pointing } from '../../lib/pointing';
import { operationsOf, type Fiche, type Notebook, type Operation } from '../model';
import type { PointerIdentity } from '../pointerIdentity';
import { displayDate, pointingLabels } from '../words';
import { OperationLineControls } from '../../maintenance/LineControls';
import { PointingTip } from './PointingTip';
import { ReserveChoice } from './ReserveChoice';
import type { FicheChange } from './ficheChange';

const CODES = ['C', 'NC', 'NA', 'R'] as const;

type Props = {
  fiche: Fiche;
  notebook: Notebook;
  mayPoint: boolean;
  mayAdd: boolean;
  identity: PointerIdentity;
  change: FicheChange;
  onOpenFiche: (id: string) => void;
  onOpenReserve?: (number: number) => void;
};

/** The lifted reserve whose lift settled a cell. */
export const liftedBy = (notebook: Notebook, number: number | null | undefined) =>
  number == null ? null : (notebook.reserves.find((reserve) => reserve.number === number && reserve.lift) ?? null);

export const lockedFor = (signed: { signedBy?: string } | undefined, actorId: string) => Boolean(signed?.signedBy) && signed!.signedBy !== actorId;

function codeOf(value: string): (typeof CODES)[number] | null {
  if (value === 'C' || value === 'NC' || value === 'NA') return value;
  return reserveMark(value) === null ? null : 'R';
}

export function UnitGrid({ fiche, notebook, mayPoint, mayAdd, identity, change, onOpenFiche, onOpenReserve }: Props) {
  const [reserveFor, setReserveFor] = useState<Operation | null>(null);
  const records = fiche.records ?? {};
  const operations = operationsOf(fiche);
  const setRecords = (next: (records: Record<string, Pointing>) => Record<string, Pointing>) =>
    change((_copy, target) => void (target.records = next(target.records ?? {})));

  const press = (operation: Operation, code: (typeof CODES)[number]) => {
    const current = records[operation.id];
    if (current && codeOf(current.value) === code) {
      setRecords((all) => takeBackPointing(all, operation.id));
      return;
    }
    if (code === 'R') setReserveFor(operation);
    else setRecords((all) => givePointing(all, operation.id, code, identity.stamp()));
  };

  const remaining = operations.filter((operation) => operation.applicable !== false && !records[operation.id]?.value).length;
  let position = 0;
  return (
    <div className="cvf-unit">
      <div className="cvf-grid-tools">
        <span className="cvt-muted">
          {operations.length - remaining} / {operations.length} opérations pointées
        </span>
        {mayPoint ? (
          <button
            type="button"
            className="button button-outline is-small"
            disabled={remaining === 0}
            onClick={() => setRecords((all) => pointAllConform(all, operations, identity.stamp()))}
          >
            Pointer C les opérations restantes
          </button>
        ) : null}
      </div>
      <table className="cvf-table">
        <thead>
          <tr>
            <th scope="col">N°</th>
            <th scope="col">Vérifications</th>
            <th scope="col">Mesure</th>
            <th scope="col">Pointage</th>
            <th scope="col">Visa</th>
          </tr>
        </thead>
        <tbody>
          {fiche.sections.map((section, sectionIndex) => [
            <tr key={`s${sectionIndex}`} className="cvf-section-row">
              <th colSpan={5} scope="colgroup">
                {section.title}
              </th>
            </tr>,
            ...section.operations.map((operation) => {
              position += 1;
              const pointing = records[operation.id];
              const locked = lockedFor(pointing, identity.actorId);
              const enabled = mayPoint && !locked;
              const code = pointing ? codeOf(pointing.value) : null;
              const number = position;
              return (
                <tr key={operation.id} data-applicable={operation.applicable ? undefined : 'no'}>
                  <td className="cvf-number">{number}</td>
                  <td>
                    {operation.label}
                    {operation.tolerance ? <small className="cvf-tolerance"> · {operation.tolerance}</small> : null}
                    <OperationLineControls label={operation.label} fiche={fiche} notebook={notebook} mayPoint={mayPoint} mayAdd={mayAdd} createdBy={identity.actorId} change={change} onOpen={onOpenFiche} />
                  </td>
                  <td>
                    {operation.value ? (
                      <MeasureInput
                        label={`Mesure de l’opération ${number}`}
                        value={pointing?.measure ?? ''}
                        disabled={!enabled}
                        onCommit={(measure) => setRecords((all) => typeMeasure(all, operation.id, measure, identity.stamp()))}
                      />
                    ) : null}
                  </td>
                  <td>
                    <PointingTip signature={pointing} reserve={liftedBy(notebook, pointing?.liftedReserve)} onOpenReserve={onOpenReserve}>
                      <span className="cvf-codes" role="group" aria-label={`Pointage de l’opération ${number}`}>
                        {CODES.map((item) => (
                          <button
                            key={item}
                            type="button"
                            data-code={item}
                            aria-pressed={code === item}
                            title={pointingLabels[item]}
                            disabled={!enabled}
                            onClick={() => press(operation, item)}
                          >
                            {item === 'R' && code === 'R' ? reserveShown(reserveMark(pointing!.value)!) : item}
                          </button>
                        ))}
                      </span>
                    </PointingTip>
                  </td>
                  <td className="cvf-visa">{pointing?.visa ? `${pointing.visa} · ${displayDate(pointing.date)}` : locked ? 'Signé' : ''}</td>
                </tr>
              );
            }),
          ])}
        </tbody>
      </table>
      {reserveFor ? (
        <ReserveChoice
          notebook={notebook}
          subject={`${fiche.identification} · ${reserveFor.label}`}
          onClose={() => setReserveFor(null)}
          onChoose={(number, created) => {
            const operation = reserveFor;
            setReserveFor(null);
            change((copy, target) => {
              if (created) copy.reserves.push(created);
              target.records = givePointing(target.records ?? {}, operation.id, `R${number}`, identity.stamp());
            });
          }}
        />
      ) : null}
    </div>
  );
}

/** A measure typed freely and written when the field is left. */
export function MeasureInput({ label, value, disabled, onCommit }: { label: string; value: string; disabled: boolean; onCommit: (value: string) => void }) {
  const [typed, setTyped] = useState<string | null>(null);
  return (
    <input
      className="cvt-input cvf-measure"
      aria-label={label}
      value={typed ?? value}
      disabled={disabled}
      maxLength={200}
      onChange={(event) => setTyped(event.target.value)}
      onBlur={() => {
        if (typed !== null && typed !== value) onCommit(typed);
        setTyped(null);
      }}
    />
  );
}
