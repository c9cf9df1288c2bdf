// The labelled inputs of the battery editor's tabs.

import type { ReactNode } from 'react';
import { DatePicker } from '../components/DatePicker';

type TextProps = {
  label: string;
  value: string | undefined;
  onChange: (value: string) => void;
  disabled: boolean;
  hint?: ReactNode;
  placeholder?: string;
  multiline?: boolean;
  inputMode?: 'decimal' | 'text';
};

export function TextField({ label, value, onChange, disabled, hint, placeholder, multiline, inputMode }: TextProps) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {multiline ? (
        <textarea value={value ?? ''} disabled={disabled} placeholder={placeholder} rows={3} onChange={(event) => onChange(event.target.value)} />
      ) : (
        <input type="text" value={value ?? ''} disabled={disabled} placeholder={placeholder} inputMode={inputMode} onChange={(event) => onChange(event.target.value)} />
      )}
      {hint ? <span className="field-hint">{hint}</span> : null}
    </label>
  );
}

export function DateField({ label, value, onChange, disabled }: { label: string; value: string; onChange: (value: string) => void; disabled: boolean }) {
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      <DatePicker value={value} onChange={(event) => onChange(event.target.value)} disabled={disabled} aria-label={label} />
    </div>
  );
}
