// The pieces the field tools share: the tool's head, numbered step cards,
// number fields with their unit, toggle groups and the copy button.

import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { CheckIcon, CopyIcon } from '../../components/icons';
import { copyText } from './clipboard';
import { parseDecimal } from './numbers';

export function ToolHead({ eyebrow, title, children, actions }: { eyebrow: string; title: string; children: ReactNode; actions?: ReactNode }) {
  return (
    <header className="tool-head">
      <div className="tool-head-text">
        <span className="eyebrow">{eyebrow}</span>
        <h2>{title}</h2>
        <p>{children}</p>
      </div>
      {actions ? <div className="tool-head-actions">{actions}</div> : null}
    </header>
  );
}

export function StepCard({ number, title, badge, className, children }: { number?: number; title: string; badge?: ReactNode; className?: string; children: ReactNode }) {
  const id = useId();
  return (
    <section className={['card', 'tool-step', className].filter(Boolean).join(' ')} aria-labelledby={id}>
      <div className="tool-step-head">
        {number !== undefined ? <span className="tool-step-number" aria-hidden="true">{number}</span> : null}
        <h3 id={id}>{title}</h3>
        {badge}
      </div>
      {children}
    </section>
  );
}

type NumberFieldProps = {
  label: string;
  hint?: string;
  unit: string;
  value: string;
  placeholder?: string;
  ariaLabel?: string;
  onChange: (value: string) => void;
  onFocus?: () => void;
  /** Reads the text; a text that gives nothing marks the field invalid. */
  read?: (text: string) => number | undefined;
};

export function NumberField({ label, hint, unit, value, placeholder, ariaLabel, onChange, onFocus, read = parseDecimal }: NumberFieldProps) {
  const id = useId();
  const invalid = value.trim() !== '' && read(value) === undefined;
  return (
    <div className="field tool-number">
      {label ? (
        <div className="tool-number-label">
          <label htmlFor={id}>{label}</label>
          {hint ? <span className="tool-number-hint">{hint}</span> : null}
        </div>
      ) : null}
      <div className="tool-number-input">
        <input
          id={id}
          type="text"
          inputMode="decimal"
          autoComplete="off"
          aria-label={ariaLabel}
          aria-invalid={invalid ? 'true' : undefined}
          placeholder={placeholder}
          value={value}
          onChange={(event) => onChange(event.target.value)}
          onFocus={onFocus}
        />
        <span className="tool-unit" aria-hidden="true">
          {unit}
        </span>
      </div>
    </div>
  );
}

type ToggleGroupProps<T extends string> = {
  label: string;
  options: readonly { id: T; label: string }[];
  value: T;
  onChange: (value: T) => void;
  /** Shows the group's label above it; otherwise it names the group only. */
  visibleLabel?: boolean;
};

export function ToggleGroup<T extends string>({ label, options, value, onChange, visibleLabel = false }: ToggleGroupProps<T>) {
  const id = useId();
  return (
    <div className="tool-toggle-field">
      {visibleLabel ? (
        <span id={id} className="field-label">
          {label}
        </span>
      ) : null}
      <div className="tool-toggles" role="group" aria-label={visibleLabel ? undefined : label} aria-labelledby={visibleLabel ? id : undefined}>
        {options.map((option) => (
          <button key={option.id} type="button" aria-pressed={option.id === value} onClick={() => onChange(option.id)}>
            {option.label}
          </button>
        ))}
      </div>
    </div>
  );
}

/** A button that writes a text to the clipboard and reads "Copié" for 1800 ms once it did. */
export function CopyButton({ label, text, disabled, className }: { label: string; text: () => string; disabled?: boolean; className?: string }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    if (!(await copyText(text()))) return;
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 1800);
  };
  return (
    <button type="button" className={['button', 'button-primary', className].filter(Boolean).join(' ')} disabled={disabled} onClick={() => void copy()}>
      {copied ? <CheckIcon size={16} /> : <CopyIcon size={16} />}
      <span>{copied ? 'Copié' : label}</span>
    </button>
  );
}
