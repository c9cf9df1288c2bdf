// The small fields of the safety editors.

import { useId, type ReactNode } from 'react';
import { DatePicker } from '../components/DatePicker';
import { LANGUAGE_NAMES } from './labels';
import { LANGS, type Lang } from './model';

/** A label over the field `children` draws with the id it is given. */
function Labelled({ label, children }: { label: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        {label}
      </label>
      {children(id)}
    </div>
  );
}

export function TextField({ label, value, onChange, disabled, placeholder }: { label: string; value: string; onChange: (value: string) => void; disabled?: boolean; placeholder?: string }) {
  return <Labelled label={label}>{(id) => <input id={id} type="text" value={value} disabled={disabled} placeholder={placeholder} onChange={(event) => onChange(event.target.value)} />}</Labelled>;
}

export function DateField({ label, value, onChange, disabled }: { label: string; value: string; onChange: (value: string) => void; disabled?: boolean }) {
  return <Labelled label={label}>{(id) => <DatePicker id={id} value={value} disabled={disabled} onChange={(event) => event.target.value && onChange(event.target.value)} />}</Labelled>;
}

export function Switch({ label, checked, onChange, disabled }: { label: string; checked: boolean; onChange: (checked: boolean) => void; disabled?: boolean }) {
  return (
    <label className="toggle-chip safety-switch">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

export function Card({ number, title, children, aside }: { number?: number; title: string; children: ReactNode; aside?: ReactNode }) {
  return (
    <section className="card safety-card">
      <div className="row is-between">
        <h2>
          {number !== undefined ? <span className="safety-number">{number}</span> : null}
          {title}
        </h2>
        {aside}
      </div>
      {children}
    </section>
  );
}

/** Replaces the entry `index` of `list` by `update` of it. */
export const updated = <T,>(list: readonly T[], index: number, update: (entry: T) => T): T[] => list.map((entry, k) => (k === index ? update(entry) : entry));

/** The print languages `offered`, and the chosen one even when it is not offered (its print is refused). */
export function LanguageSelect({ label, value, offered, onChange, disabled }: { label: string; value: Lang; offered: readonly Lang[]; onChange: (lang: Lang) => void; disabled?: boolean }) {
  return (
    <div className="safety-langs" role="radiogroup" aria-label={label}>
      {LANGS.filter((lang) => lang === value || offered.includes(lang)).map((lang) => (
        <button key={lang} type="button" role="radio" aria-checked={value === lang} title={LANGUAGE_NAMES[lang]} disabled={disabled} onClick={() => onChange(lang)}>
          {lang.toUpperCase()}
        </button>
      ))}
    </div>
  );
}

