// Small pieces of the work sheet screens: the status badge, the progress of
// the readings, the combobox with suggestions and the delete confirmation.

import { useId, useState, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { STATUS_LABELS, type Statistics, type Status } from './model';

export function StatusBadge({ status }: { status: Status }) {
  return (
    <span className="worksheet-status" data-status={status}>
      {STATUS_LABELS[status]}
    </span>
  );
}

export function ReadingsProgress({ stats }: { stats: Statistics }) {
  const share = (count: number) => (stats.total ? `${(count / stats.total) * 100}%` : '0%');
  const out = stats.out.length;
  return (
    <span className="worksheet-progress">
      <span className="worksheet-bar" aria-hidden="true">
        <span className="is-ok" style={{ width: share(stats.entered - out) }} />
        <span className="is-out" style={{ width: share(out) }} />
      </span>
      <span className="muted">
        {out > 0 ? `${stats.entered - out} conformes · ${out} hors plage` : `${stats.entered} / ${stats.total} valeurs`}
      </span>
    </span>
  );
}

type ComboProps = {
  label: string;
  value: string;
  options: readonly string[];
  onChange: (value: string) => void;
  disabled?: boolean;
  placeholder?: string;
  children?: ReactNode;
};

/** A text input with suggested values. */
export function SuggestCombobox({ label, value, options, onChange, disabled, placeholder, children }: ComboProps) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      <input id={id} type="text" list={`${id}-options`} value={value} disabled={disabled} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />
      <datalist id={`${id}-options`}>
        {options.map((option) => (
          <option key={option} value={option} />
        ))}
      </datalist>
      {children}
    </div>
  );
}

type ConfirmProps = { title: string; message: string; tick?: string; confirm: string; onCancel: () => void; onConfirm: () => void };

/** A final deletion, confirmed after ticking `tick` when given. */
export function DeleteConfirmation({ title, message, tick, confirm, onCancel, onConfirm }: ConfirmProps) {
  const [sure, setSure] = useState(!tick);
  const id = useId();
  return (
    <div className="modal-overlay" onKeyDown={(event) => event.key === 'Escape' && onCancel()}>
      <div className="modal" role="alertdialog" aria-modal="true" aria-labelledby={id}>
        <h2 id={id}>{title}</h2>
        <p>{message}</p>
        {tick ? (
          <label className="toggle-chip">
            <input type="checkbox" checked={sure} onChange={(event) => setSure(event.target.checked)} />
            {tick}
          </label>
        ) : null}
        <div className="row is-end">
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" className="is-danger" disabled={!sure} onClick={onConfirm}>
            {confirm}
          </Button>
        </div>
      </div>
    </div>
  );
}
