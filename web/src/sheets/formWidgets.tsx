// Widgets of the maintenance form: the ITE track equipment table, the
// mounting choice of the BET and RUTA, and a text input with proposals. Each
// input carries its field path (`data-field`) so the live preview can frame
// where the field lands on the printed sheet.

import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';

type Identification = Record<string, string | undefined>;

export interface IteTrackEquipmentTableProps {
  identification: Identification;
  onChange: (key: string, value: string) => void;
  readOnly?: boolean;
}

const SIDES = [
  { head: 'TVR', sub: 'CIR', series: 'receiverSeries', serial: 'receiverSerial' },
  { head: 'TVE', sub: 'CIE', series: 'emitterSeries', serial: 'emitterSerial' },
] as const;

/** The receiver and emitter of an ITE track circuit: their type (the termination), series and number. */
export function IteTrackEquipmentTable({ identification, onChange, readOnly = false }: IteTrackEquipmentTableProps) {
  const termination = identification.termination?.trim() || '—';
  const input = (key: string, label: string) => (
    <input
      type="text"
      aria-label={label}
      data-field={`id:${key}`}
      value={identification[key] ?? ''}
      maxLength={60}
      readOnly={readOnly}
      onChange={(e) => onChange(key, e.target.value.slice(0, 60))}
    />
  );
  return (
    <table className="ite-equipment">
      <thead>
        <tr>
          <th scope="col" />
          {SIDES.map((side) => (
            <th scope="col" key={side.head}>
              {side.head} <small>{side.sub}</small>
            </th>
          ))}
        </tr>
      </thead>
      <tbody>
        <tr>
          <th scope="row">Type</th>
          {SIDES.map((side) => (
            <td key={side.head}>{termination}</td>
          ))}
        </tr>
        <tr>
          <th scope="row">Série</th>
          {SIDES.map((side) => (
            <td key={side.head}>{input(side.series, `Série ${side.head}`)}</td>
          ))}
        </tr>
        <tr>
          <th scope="row">Numéro</th>
          {SIDES.map((side) => (
            <td key={side.head}>{input(side.serial, `Numéro ${side.head}`)}</td>
          ))}
        </tr>
      </tbody>
    </table>
  );
}

export type Mounting = 'Châssis' | 'Platine';

/** The stored choice, or the one the filled field implies when none is stored. */
export function mountingOf(kind: 'bet' | 'ruta', identification: Identification): Mounting | null {
  const stored = identification[`${kind}Support`];
  if (stored === 'Châssis' || stored === 'Platine') return stored;
  const chassis = (identification[`${kind}Chassis`] ?? '').trim();
  const plate = (identification[`${kind}Plate`] ?? '').trim();
  if (chassis && !plate) return 'Châssis';
  if (plate && !chassis) return 'Platine';
  return null;
}

export interface IteMountingPickerProps {
  kind: 'bet' | 'ruta';
  identification: Identification;
  /** The identification entries to change, all at once. */
  onChange: (changes: Record<string, string>) => void;
  readOnly?: boolean;
}

/** Chassis or plate mounting of the BET or the RUTA; the BET also has its fuse place. */
export function IteMountingPicker({ kind, identification, onChange, readOnly = false }: IteMountingPickerProps) {
  const name = useId();
  const chosen = mountingOf(kind, identification);
  const fields: { mounting: Mounting; key: string }[] = [
    { mounting: 'Châssis', key: `${kind}Chassis` },
    { mounting: 'Platine', key: `${kind}Plate` },
  ];
  const choose = (mounting: Mounting) => {
    const other = fields.find((f) => f.mounting !== mounting)!;
    onChange({ [`${kind}Support`]: mounting, [other.key]: '' });
  };
  return (
    <fieldset className="ite-mounting" disabled={readOnly}>
      <legend>{kind === 'bet' ? 'BET' : 'RUTA'}</legend>
      {fields.map(({ mounting, key }) => {
        const struck = chosen !== null && chosen !== mounting;
        return (
          <div className="ite-mounting-choice" key={mounting}>
            <label>
              <input type="radio" name={name} data-field={`id:${kind}Support`} checked={chosen === mounting} onChange={() => choose(mounting)} />
              {mounting}
            </label>
            <input
              type="text"
              aria-label={`${mounting} ${kind === 'bet' ? 'BET' : 'RUTA'}`}
              data-field={`id:${key}`}
              maxLength={40}
              disabled={struck}
              placeholder={struck ? 'rayé sur la fiche' : undefined}
              value={struck ? '' : identification[key] ?? ''}
              onChange={(e) => onChange({ [key]: e.target.value.slice(0, 40) })}
            />
          </div>
        );
      })}
      {kind === 'bet' ? (
        <label className="ite-mounting-fuse">
          Emplacement du fusible
          <input
            type="text"
            data-field="id:betFuse"
            maxLength={20}
            placeholder="S12"
            value={identification.betFuse ?? ''}
            onChange={(e) => onChange({ betFuse: e.target.value.slice(0, 20) })}
          />
        </label>
      ) : null}
    </fieldset>
  );
}

const folded = (text: string) => text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

/** The proposals for a typed text: every distinct option when it is empty or is one of them, else those holding it. */
export function proposals(options: string[], text: string): string[] {
  const distinct = [...new Set(options.filter((o) => o.trim()))];
  if (!text || distinct.includes(text)) return distinct;
  const wanted = folded(text);
  return distinct.filter((o) => folded(o).includes(wanted));
}

export interface ComboInputProps {
  value: string;
  onChange: (value: string) => void;
  options: string[];
  disabled?: boolean;
  placeholder?: string;
  maxLength?: number;
  field?: string;
  label?: string;
}

export const CLOSE_DELAY_MS = 120;

/** A text input with a list of proposals, opened on focus or typing and closed a little after leaving. */
export function ComboInput({ value, onChange, options, disabled = false, placeholder, maxLength, field, label }: ComboInputProps) {
  const listId = useId();
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(-1);
  const closing = useRef<number | null>(null);
  const shown = proposals(options, value);
  const hasOptions = options.some((o) => o.trim());

  const cancelClose = () => {
    if (closing.current !== null) window.clearTimeout(closing.current);
    closing.current = null;
  };
  useEffect(() => cancelClose, []);

  const take = (option: string) => {
    onChange(option);
    setOpen(false);
    setActive(-1);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      if (!open) setOpen(true);
      if (!shown.length) return;
      const step = e.key === 'ArrowDown' ? 1 : -1;
      setActive((current) => (current + step + shown.length) % shown.length);
    } else if (e.key === 'Enter' && open && active >= 0 && active < shown.length) {
      e.preventDefault();
      take(shown[active]);
    } else if (e.key === 'Escape' && open) {
      e.preventDefault();
      setOpen(false);
      setActive(-1);
    }
  };

  return (
    <div className="combo-input">
      <input
        type="text"
        role="combobox"
        aria-label={label}
        aria-expanded={open && shown.length > 0}
        aria-controls={listId}
        aria-autocomplete="list"
        data-field={field}
        value={value}
        disabled={disabled}
        placeholder={placeholder}
        maxLength={maxLength}
        onFocus={() => {
          cancelClose();
          setOpen(true);
        }}
        onBlur={() => {
          cancelClose();
          closing.current = window.setTimeout(() => {
            setOpen(false);
            setActive(-1);
          }, CLOSE_DELAY_MS);
        }}
        onChange={(e) => {
          onChange(maxLength ? e.target.value.slice(0, maxLength) : e.target.value);
          setOpen(true);
          setActive(-1);
        }}
        onKeyDown={onKeyDown}
      />
      {hasOptions && !disabled ? (
        <button
          type="button"
          className="combo-input-caret"
          aria-label="Afficher les propositions"
          tabIndex={-1}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setOpen((v) => !v)}
        >
          ▾
        </button>
      ) : null}
      {open && shown.length > 0 && !disabled ? (
        <ul className="combo-input-list" role="listbox" id={listId}>
          {shown.map((option, index) => (
            <li
              key={option}
              role="option"
              aria-selected={index === active}
              onMouseDown={(e) => {
                e.preventDefault();
                take(option);
              }}
            >
              {option}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
