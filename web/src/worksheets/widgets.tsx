// Small pieces of the work sheet screens: the status badge, the progress of
// the readings and the combobox with suggestions.

import { useId, type ReactNode } from 'react';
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
