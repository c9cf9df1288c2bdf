// The labelled inputs of the battery editor's tabs.

import { useId, type ReactNode, type RefObject } from 'react';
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
  const id = useId();
  const common = { id, value: value ?? '', disabled, placeholder, 'aria-describedby': hint ? `${id}-hint` : undefined };
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {multiline ? (
        <textarea {...common} rows={3} onChange={(event) => onChange(event.target.value)} />
      ) : (
        <input {...common} type="text" inputMode={inputMode} onChange={(event) => onChange(event.target.value)} />
      )}
      {hint ? (
        <span className="field-hint" id={`${id}-hint`}>
          {hint}
        </span>
      ) : null}
    </div>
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

/** The hidden chooser of the bench's text files; `onFiles` gets the files chosen, and the chooser is emptied so the
 * same file can be chosen again. */
export function BenchFileInput({ inputRef, onFiles }: { inputRef: RefObject<HTMLInputElement | null>; onFiles: (files: File[]) => void }) {
  return (
    <input
      ref={inputRef}
      type="file"
      accept=".txt,text/plain"
      multiple
      hidden
      onChange={(event) => {
        const files = [...(event.target.files ?? [])];
        event.target.value = '';
        onFiles(files);
      }}
    />
  );
}
