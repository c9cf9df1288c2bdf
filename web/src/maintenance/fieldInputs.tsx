// The inputs of the sheet editor: identification fields (checks, selects,
// dates, bounded texts and numbers) and reading fields with their limits.

import { DatePicker } from '../components/DatePicker';
import type { MaintenanceSheet, SheetItem, SheetReading } from '../api/sheetDocument';
import { kilometrePointInput } from '../sheets/maintenanceEditorSettings';
import { fieldLabel } from './catalogue';
import { fieldLimits, isOutOfLimits, limitText } from './checks';
import type { FieldDef } from './fields';

/** Digits, ".", "," and "-" only; for a kilometre unit a "+" becomes "," while no separator is there. */
export const identificationNumber = (text: string, unit?: string) => kilometrePointInput(text, unit === 'km');

/** What a reading's number keeps: digits, ".", ",", "-", "+", "<", ">" and spaces. */
export const readingNumber = (text: string) => text.replace(/[^\d.,+\-<> ]/g, '');

type OnValue = (value: string) => void;

type IdentificationInputProps = {
  field: FieldDef;
  value: string;
  disabled: boolean;
  onChange: OnValue;
  onFocus: () => void;
  /** How a select shows each of its options; the option itself by default. */
  optionLabel?: (option: string) => string;
  /** A last choice of a select that is an action, not a value. */
  action?: { value: string; label: string };
};

export function IdentificationInput({ field, value, disabled, onChange, onFocus, optionLabel = (option) => option, action }: IdentificationInputProps) {
  const label = fieldLabel(field);
  if (field.unavailable)
    return (
      <label className="mt-field">
        <span>{label}</span>
        <input disabled value="Sans objet" title={field.unavailable} aria-label={label} readOnly />
      </label>
    );
  if (field.kind === 'check') {
    const on = value !== '0';
    return (
      <label className="mt-field is-check">
        <input type="checkbox" checked={on} disabled={disabled} onFocus={onFocus} onChange={(event) => onChange(event.target.checked ? '1' : '0')} />
        <span>
          {label} <span className="muted">{on ? 'Activé' : 'Désactivé'}</span>
        </span>
      </label>
    );
  }
  if (field.kind === 'select') {
    const options = field.options ?? [];
    return (
      <label className="mt-field">
        <span>{label}</span>
        <select value={value} disabled={disabled} onFocus={onFocus} onChange={(event) => onChange(event.target.value)}>
          <option value="">—</option>
          {options.map((option) => (
            <option key={option} value={option}>
              {optionLabel(option)}
            </option>
          ))}
          {value && !options.includes(value) ? <option>{value}</option> : null}
          {action ? <option value={action.value}>{action.label}</option> : null}
        </select>
      </label>
    );
  }
  if (field.kind === 'date')
    return (
      <label className="mt-field">
        <span>{label}</span>
        <DatePicker aria-label={label} value={value} disabled={disabled} onChange={(event) => onChange(event.target.value)} />
      </label>
    );
  const list = field.suggest?.length ? `mt-suggest-${field.key}` : undefined;
  return (
    <label className="mt-field">
      <span>
        {label}
        {field.unit ? <span className="muted"> ({field.unit})</span> : null}
      </span>
      <input
        value={value}
        maxLength={300}
        disabled={disabled}
        placeholder={field.placeholder}
        list={list}
        inputMode={field.kind === 'number' ? 'decimal' : undefined}
        onFocus={onFocus}
        onChange={(event) => onChange(field.kind === 'number' ? identificationNumber(event.target.value, field.unit) : event.target.value)}
      />
      {list ? (
        <datalist id={list}>
          {field.suggest!.map((option) => (
            <option key={option} value={option} />
          ))}
        </datalist>
      ) : null}
    </label>
  );
}

/** The label line of a reading column: its group when asked, label, unit and limit text. */
export function readingHeading(field: FieldDef, sheet?: MaintenanceSheet, reading?: SheetReading, withGroup = false): string {
  const limits = limitText(fieldLimits(field, sheet, reading));
  return [withGroup && field.group ? `${field.group} ·` : '', fieldLabel(field), field.unit ? `(${field.unit})` : '', limits ? `[${limits}]` : ''].filter(Boolean).join(' ');
}

type ReadingInputProps = {
  field: FieldDef;
  value: string;
  sheet: MaintenanceSheet;
  reading: SheetReading;
  item?: SheetItem;
  label: string;
  disabled: boolean;
  onChange: OnValue;
  onFocus: () => void;
};

export function ReadingInput({ field, value, sheet, reading, item, label, disabled, onChange, onFocus }: ReadingInputProps) {
  if (field.kind === 'check')
    return <input type="checkbox" aria-label={label} checked={value === '1'} disabled={disabled} onFocus={onFocus} onChange={(event) => onChange(event.target.checked ? '1' : '')} />;
  if (field.kind === 'select')
    return (
      <select aria-label={label} value={value} disabled={disabled} onFocus={onFocus} onChange={(event) => onChange(event.target.value)}>
        <option value="">—</option>
        {(field.options ?? []).map((option) => (
          <option key={option}>{option}</option>
        ))}
      </select>
    );
  const limits = limitText(fieldLimits(field, sheet, reading));
  const outside = isOutOfLimits(field, value, sheet, reading, item);
  return (
    <input
      className={outside ? 'is-outside' : undefined}
      aria-label={label}
      aria-invalid={outside || undefined}
      title={outside ? `Hors limites (${limits})` : limits || undefined}
      value={value}
      maxLength={60}
      disabled={disabled}
      inputMode={field.kind === 'number' ? 'decimal' : undefined}
      onFocus={onFocus}
      onChange={(event) => onChange(field.kind === 'number' ? readingNumber(event.target.value) : event.target.value)}
    />
  );
}

/** Groups of fields in order of first appearance. */
export function groupsOf(fields: FieldDef[]): { name: string; fields: FieldDef[] }[] {
  const groups: { name: string; fields: FieldDef[] }[] = [];
  for (const field of fields) {
    const name = field.group ?? '';
    const group = groups.find((g) => g.name === name);
    if (group) group.fields.push(field);
    else groups.push({ name, fields: [field] });
  }
  return groups;
}
