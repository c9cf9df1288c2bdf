// The ITE input form: the six numbered, collapsible sections of the form
// definition and the optional installation. Every field carries the element
// id "ite-<key>" and a help line "ite-help-<key>" with its issue or its hint.

import type { ProjectRecord } from '../api/projects';
import { DatePicker } from '../components/DatePicker';
import { ChevronDownIcon, ChevronUpIcon } from '../components/icons';
import { ITE_FIELD_MAX_LENGTH, iteFormSections, type IteField } from './formSections';

export const fieldId = (key: string) => `ite-${key}`;
const helpId = (key: string) => `ite-help-${key}`;

/** The sections open when a form first shows. */
export const FIRST_OPEN_SECTIONS: ReadonlySet<number> = new Set([0, 1, 2]);

/** The index of the section that holds a field; -1 outside the form. */
export const sectionOf = (key: string) => iteFormSections.findIndex((section) => section.fields.some((field) => field.key === key));

type FieldProps = {
  field: IteField;
  value: string;
  disabled: boolean;
  issue?: string;
  onEdit: (key: string, value: string) => void;
  onLeave: (key: string) => void;
};

function FieldInput({ field, value, disabled, issue, onEdit, onLeave }: FieldProps) {
  const { key } = field;
  const help = issue ?? field.hint;
  const described = help ? helpId(key) : undefined;
  const edit = (text: string) => onEdit(key, text);
  const control = () => {
    if (field.type === 'checkbox')
      return (
        <input id={fieldId(key)} type="checkbox" aria-describedby={described} checked={value === 'X'} disabled={disabled} onChange={(event) => edit(event.target.checked ? 'X' : '')} />
      );
    if (field.options) {
      const options = value && !field.options.includes(value) ? [...field.options, value] : field.options;
      return (
        <select id={fieldId(key)} aria-describedby={described} value={value} disabled={disabled} onChange={(event) => edit(event.target.value)}>
          <option value="">Sélectionner…</option>
          {options.map((option) => (
            <option key={option} value={option}>
              {option}
            </option>
          ))}
        </select>
      );
    }
    if (field.type === 'textarea')
      return (
        <textarea id={fieldId(key)} aria-describedby={described} rows={3} maxLength={ITE_FIELD_MAX_LENGTH} value={value} disabled={disabled} onChange={(event) => edit(event.target.value)} />
      );
    if (field.type === 'date') return <DatePicker id={fieldId(key)} value={value} disabled={disabled} onChange={(event) => edit(event.target.value)} />;
    return (
      <input
        id={fieldId(key)}
        aria-describedby={described}
        maxLength={ITE_FIELD_MAX_LENGTH}
        inputMode={field.unit ? 'decimal' : undefined}
        value={value}
        disabled={disabled}
        onChange={(event) => edit(event.target.value)}
      />
    );
  };
  return (
    <div className={`ite-field${field.type === 'checkbox' ? ' is-check' : ''}${field.type === 'textarea' ? ' is-wide' : ''}`} onBlur={() => onLeave(key)}>
      <label htmlFor={fieldId(key)}>
        {field.label}
        {field.unit ? <span className="ite-unit">{field.unit}</span> : null}
      </label>
      {control()}
      {help ? (
        <p id={helpId(key)} className={issue ? 'ite-help is-issue' : 'ite-help'}>
          {help}
        </p>
      ) : null}
    </div>
  );
}

type Props = {
  inputs: Record<string, string>;
  disabled: boolean;
  /** The issue message to show under each field, by key. */
  issues: ReadonlyMap<string, string>;
  installations: readonly ProjectRecord[];
  open: ReadonlySet<number>;
  onToggle: (section: number) => void;
  onEdit: (key: string, value: string) => void;
  onLeave: (key: string) => void;
};

export function IteForm({ inputs, disabled, issues, installations, open, onToggle, onEdit, onLeave }: Props) {
  return (
    <div className="ite-form">
      <section className="card ite-installation no-print" aria-label="Installation (facultatif)">
        <h2>Installation (facultatif)</h2>
        <div className="ite-field">
          <label htmlFor={fieldId('installationId')}>Installation</label>
          <select id={fieldId('installationId')} value={inputs.installationId ?? ''} disabled={disabled} onChange={(event) => onEdit('installationId', event.target.value)}>
            <option value="">Sans installation particulière</option>
            {installations.map((record) => (
              <option key={record.id} value={record.id ?? ''}>
                {record.fields.name}
              </option>
            ))}
          </select>
        </div>
      </section>
      {iteFormSections.map((section, index) => {
        const number = String(index + 1).padStart(2, '0');
        const expanded = open.has(index);
        return (
          <section key={section.title} className="card ite-section" aria-labelledby={`ite-section-${number}`}>
            <button type="button" className="ite-section-head" aria-expanded={expanded} onClick={() => onToggle(index)}>
              <span className="ite-section-number">{number}</span>
              <span>
                <strong id={`ite-section-${number}`}>{section.title}</strong>
                <span className="muted">{section.description}</span>
              </span>
              {expanded ? <ChevronUpIcon size={18} /> : <ChevronDownIcon size={18} />}
            </button>
            {expanded ? (
              <div className={`ite-fields${index === 4 ? ' is-measures' : ''}`}>
                {section.fields.map((field) => (
                  <FieldInput key={field.key} field={field} value={inputs[field.key] ?? ''} disabled={disabled} issue={issues.get(field.key)} onEdit={onEdit} onLeave={onLeave} />
                ))}
              </div>
            ) : null}
          </section>
        );
      })}
    </div>
  );
}
