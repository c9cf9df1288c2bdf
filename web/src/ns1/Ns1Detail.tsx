// The material's detail ("Fiche matériel"), its manual symbol form and its
// source dialog.

import { useRef, useState, type FormEvent } from 'react';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { useModalFocus } from '../components/modalFocus';
import { NS1_COLUMNS } from './board';
import { MANUAL_SYMBOL_REFUSED, manualSymbolDigits, markLabels, NOT_SET, NS1_STATE_LABELS, rowAnomalies, rowMarks, type SymbolFacts } from './catalogue';
import type { CatalogueRow } from '../api/ns1';
import { Ns1SourceView } from './Ns1SourceView';
import type { SymbolSource } from './symbolIndex';
import { saveManualSymbol, type SymbolsDocument } from './symbols';
import { ErrorNotice } from './fields';

const frenchDate = (value: unknown) => {
  const time = typeof value === 'string' || typeof value === 'number' ? new Date(value) : undefined;
  return time && !Number.isNaN(time.getTime()) ? time.toLocaleDateString('fr-FR', { day: '2-digit', month: 'long', year: 'numeric' }) : '';
};

export const SOURCE_NOT_FOUND = 'Édition source introuvable';

export const rowTitle = (row: CatalogueRow) => row.row.cells[1] || row.row.cells[0] || '';

type FormProps = { row: CatalogueRow; snapshot: SymbolsDocument; existing: string | undefined; onSaved: (document: SymbolsDocument) => void; onCancel: () => void };

export function Ns1ManualSymbolForm({ row, snapshot, existing, onSaved, onCancel }: FormProps) {
  const [value, setValue] = useState(existing ?? '');
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!manualSymbolDigits(value)) {
      setError(MANUAL_SYMBOL_REFUSED);
      return;
    }
    setSaving(true);
    setError('');
    try {
      onSaved(await saveManualSymbol(snapshot, row, value));
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setSaving(false);
    }
  };
  return (
    <form className="ns1-symbol-form" onSubmit={(event) => void submit(event)}>
      <h3>{existing ? 'Modifier le symbole' : 'Renseigner le symbole'}</h3>
      <p>
        {rowTitle(row)} · Repère {row.row.cells[2]}
      </p>
      <label className="field">
        <span>Numéro de symbole</span>
        <input inputMode="numeric" maxLength={20} placeholder="7.954.0230" value={value} onChange={(event) => setValue(event.target.value)} />
      </label>
      <p className="muted">Ce complément administrateur sera partagé avec les utilisateurs du catalogue. Il ne modifie pas le document source.</p>
      <ErrorNotice message={error} />
      <div className="row">
        <Button type="submit" disabled={saving}>
          {saving ? 'Enregistrement…' : 'Enregistrer le symbole'}
        </Button>
        <Button type="button" variant="outline" onClick={onCancel}>
          Annuler
        </Button>
      </div>
    </form>
  );
}

function SourceDialog({ row, file, onClose }: { row: CatalogueRow; file: string; onClose: () => void }) {
  const dialog = useModalFocus({ onEscape: onClose });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal ns1-source-dialog" role="dialog" aria-modal="true" aria-labelledby="ns1-source-title">
        <div className="row is-between">
          <h2 id="ns1-source-title">
            Repère {row.row.cells[2]} · {row.row.cells[1]}
          </h2>
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer la source
          </Button>
        </div>
        <p className="muted">Source du matériel sélectionné</p>
        <Ns1SourceView file={file} row={row.row} scrollToRow />
      </div>
    </div>
  );
}

type DetailProps = {
  row: CatalogueRow;
  opener: HTMLElement | null;
  facts: SymbolFacts;
  symbolText: string;
  /** The version's source file, undefined when the version is not in the overview. */
  sourceFile: string | undefined;
  referencesRight: boolean;
  mayAdd: boolean;
  symbolForm: { snapshot: SymbolsDocument; open: boolean } | null;
  onSymbolForm: (open: boolean) => void;
  onSymbolSaved: (document: SymbolsDocument) => void;
  onAdd: () => void;
  /** Opens the PDF viewer on the sheet where the index read the row's symbol. */
  onSymbolSource: (source: SymbolSource) => void;
  onAlert: (message: string) => void;
  onClose: () => void;
};

export function Ns1Detail(props: DetailProps) {
  const { row, facts, symbolText, sourceFile, referencesRight, mayAdd, symbolForm } = props;
  const [source, setSource] = useState(false);
  const close = useRef(props.onClose);
  close.current = props.onClose;
  const dialog = useModalFocus({ onEscape: source ? null : () => close.current(), opener: props.opener });
  const { cells, states } = row.row;
  const fieldOrder: (number | 'symbol')[] = [0, 1, 'symbol', 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
  const first = facts.record?.sources[0];
  const indexSource = facts.record?.symbol && !facts.record.conflict ? first : undefined;
  let symbolNote = '';
  if (indexSource) symbolNote = `MT02438 · édition ${indexSource.edition} · page PDF ${indexSource.page}`;
  else if (!facts.record?.conflict && facts.manual?.symbol)
    symbolNote = `Complément administrateur · ${frenchDate(facts.manual.updatedAt ?? facts.manual.updated_at ?? facts.manual.createdAt ?? facts.manual.created_at)}`;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(`${cells[1] ?? ''} — ${cells[4] ?? ''}`);
    } catch {
      props.onAlert('Copie impossible dans le presse-papiers.');
    }
  };
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal ns1-detail" role="dialog" aria-modal="true" aria-labelledby="ns1-detail-title">
        <div className="row is-between">
          <div>
            <span className="eyebrow">Fiche matériel</span>
            <h2 id="ns1-detail-title">{rowTitle(row)}</h2>
            <p>Repère {cells[2]}</p>
          </div>
          <Button type="button" variant="outline" onClick={props.onClose}>
            Fermer le détail
          </Button>
        </div>
        <p className="muted">Les champs non renseignés correspondent à des cellules vides dans le document source.</p>
        <dl className="ns1-fields">
          {fieldOrder.map((field) => {
            if (field === 'symbol')
              return (
                <div key="symbol">
                  <dt>Symbole</dt>
                  <dd>
                    {symbolText}
                    {symbolNote ? <span className="muted"> — {symbolNote}</span> : null}
                  </dd>
                </div>
              );
            const value = cells[field] ?? '';
            const state = states[field];
            return (
              <div key={field}>
                <dt>{NS1_COLUMNS[field]}</dt>
                <dd className={value ? undefined : 'muted'}>
                  {value || NOT_SET}
                  {state && state !== 'value' && state !== 'empty' ? <span className="ns1-state"> · {NS1_STATE_LABELS[state] ?? state}</span> : null}
                </dd>
              </div>
            );
          })}
        </dl>
        {rowMarks(row).length > 0 ? <p>{markLabels(row, ' · ')}</p> : null}
        {rowAnomalies(row).length > 0 ? <p className="notice is-warning">{rowAnomalies(row).join(' · ')}</p> : null}
        <p className="muted">
          Annexe 1 · Planche {row.row.board} · page PDF {row.row.page} · {row.row.qualified ? 'Extraction qualifiée' : 'À qualifier'}
        </p>
        {symbolForm?.open ? (
          <Ns1ManualSymbolForm
            row={row}
            snapshot={symbolForm.snapshot}
            existing={facts.manual?.symbol}
            onSaved={props.onSymbolSaved}
            onCancel={() => props.onSymbolForm(false)}
          />
        ) : null}
        <div className="row ns1-detail-actions">
          {referencesRight ? (
            <Button
              type="button"
              variant="outline"
              onClick={() => (sourceFile ? setSource(true) : props.onAlert(SOURCE_NOT_FOUND))}
            >
              Voir le relais dans la source
            </Button>
          ) : (
            <Button type="button" variant="outline" disabled>
              Référentiel réservé
            </Button>
          )}
          {indexSource && referencesRight ? (
            <Button type="button" variant="outline" onClick={() => props.onSymbolSource(indexSource)}>
              Voir le symbole du relais dans la source
            </Button>
          ) : null}
          {symbolForm && !symbolForm.open ? (
            <Button type="button" variant="outline" onClick={() => props.onSymbolForm(true)}>
              {facts.manual ? 'Modifier le symbole' : 'Renseigner le symbole'}
            </Button>
          ) : null}
          <Button type="button" variant="outline" onClick={() => void copy()}>
            Copier désignation / code
          </Button>
          {mayAdd ? (
            <Button type="button" onClick={props.onAdd}>
              Ajouter à la demande
            </Button>
          ) : null}
        </div>
      </div>
      {source && sourceFile ? <SourceDialog row={row} file={sourceFile} onClose={() => setSource(false)} /> : null}
    </div>
  );
}
