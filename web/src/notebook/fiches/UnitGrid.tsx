// The pointing grid of a unit fiche: one line per operation, its code (C,
// NC, NA, R with a reserve), its measure and who signed it; the remaining
// operations pointed "C" at once. A measure being typed is held here until
// the field is left or a code is given, whichever comes first, so that one
// press stores the code with the measure.

import { useRef, useState } from 'react';
import { givePointing, pointAllConform, reserveMark, reserveShown, takeBackPointing, typeMeasure, type LeftOperation, type Pointing, type Stamp } from '../../lib/pointing';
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

/** The lines the bulk "C" left, by their number in the fiche, and why. */
export function leftNotice(left: readonly LeftOperation[], operations: readonly Operation[]): string {
  if (left.length === 0) return '';
  const lines = left.map((item) => {
    const number = operations.findIndex((operation) => operation.id === item.id) + 1;
    return item.reason === 'signed' ? `opération ${number} (pointée par ${item.signer})` : `opération ${number} (mesure à saisir)`;
  });
  return `Laissée${left.length > 1 ? 's' : ''} sans code : ${lines.join(', ')}.`;
}

export function UnitGrid({ fiche, notebook, mayPoint, mayAdd, identity, change, onOpenFiche, onOpenReserve }: Props) {
  const [reserveFor, setReserveFor] = useState<Operation | null>(null);
  const [notice, setNotice] = useState('');
  // Measures typed and not yet written, by operation id.
  const drafts = useRef(new Map<string, string>());
  const [, redraw] = useState(0);
  const records = fiche.records ?? {};
  const operations = operationsOf(fiche);
  const setRecords = (next: (records: Record<string, Pointing>) => Record<string, Pointing>) =>
    change((_copy, target) => void (target.records = next(target.records ?? {})));

  /** The records with the typed measure of `only` (else every typed measure) written; those drafts are dropped. */
  const withDrafts = (all: Record<string, Pointing>, stamp: Stamp, only?: string) => {
    let next = all;
    for (const [id, measure] of [...drafts.current]) {
      if (only !== undefined && id !== only) continue;
      drafts.current.delete(id);
      if (measure !== (all[id]?.measure ?? '')) next = typeMeasure(next, id, measure, stamp);
    }
    return next;
  };
  const typed = (id: string) => drafts.current.get(id);
  const type = (id: string, measure: string) => {
    drafts.current.set(id, measure);
    redraw((n) => n + 1);
  };
  const leave = (id: string) => {
    if (!drafts.current.has(id)) return;
    const stamp = identity.stamp();
    setRecords((all) => withDrafts(all, stamp, id));
  };

  const press = (operation: Operation, code: (typeof CODES)[number]) => {
    setNotice('');
    const current = records[operation.id];
    const stamp = identity.stamp();
    if (current && codeOf(current.value) === code) {
      drafts.current.delete(operation.id);
      setRecords((all) => takeBackPointing(all, operation.id));
      return;
    }
    if (code === 'R') {
      leave(operation.id);
      setReserveFor(operation);
    } else setRecords((all) => givePointing(withDrafts(all, stamp, operation.id), operation.id, code, stamp));
  };

  const pointRemaining = () => {
    const stamp = identity.stamp();
    let left: LeftOperation[] = [];
    setRecords((all) => {
      const result = pointAllConform(withDrafts(all, stamp), operations, stamp);
      left = result.left;
      return result.records;
    });
    setNotice(leftNotice(left, operations));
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
            onClick={pointRemaining}
          >
            Pointer C les opérations restantes
          </button>
        ) : null}
        {notice ? (
          <p className="cvf-left-notice" role="status">
            {notice}
          </p>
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
                      <input
                        className="cvt-input cvf-measure"
                        aria-label={`Mesure de l’opération ${number}`}
                        value={typed(operation.id) ?? pointing?.measure ?? ''}
                        disabled={!enabled}
                        maxLength={200}
                        onChange={(event) => type(operation.id, event.target.value)}
                        onBlur={() => leave(operation.id)}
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
                  <td className="cvf-visa">{pointing?.value && pointing.visa ? `${pointing.visa} · ${displayDate(pointing.date)}` : locked ? 'Signé' : ''}</td>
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
