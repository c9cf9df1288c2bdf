// A text field with a list of suggestions, filtered by what is typed.

import { useId, useState } from 'react';
import { ChevronDownIcon } from '../components/icons';

type Props = {
  value: string;
  options: readonly string[];
  placeholder?: string;
  onChange: (value: string) => void;
  id?: string;
  disabled?: boolean;
  maxLength?: number;
};

/** The options that contain the typed text; all of them for an empty text or one equal to an option. */
export function shownOptions(options: readonly string[], typed: string): readonly string[] {
  const needle = typed.toLocaleLowerCase('fr');
  if (!needle || options.includes(typed)) return options;
  return options.filter((option) => option.toLocaleLowerCase('fr').includes(needle));
}

export function FaCombobox({ value, options, placeholder, onChange, id, disabled, maxLength }: Props) {
  const [open, setOpen] = useState(false);
  const [highlighted, setHighlighted] = useState(0);
  const listId = useId();
  const shown = shownOptions(options, value);
  const expanded = open && shown.length > 0 && !disabled;
  const pick = (option: string) => {
    onChange(option);
    setOpen(false);
  };
  return (
    <div className="fa-combobox">
      <input
        id={id}
        role="combobox"
        aria-expanded={expanded}
        aria-controls={listId}
        aria-autocomplete="list"
        autoComplete="off"
        value={value}
        placeholder={placeholder}
        disabled={disabled}
        maxLength={maxLength}
        onChange={(event) => {
          onChange(event.target.value);
          setOpen(true);
          setHighlighted(0);
        }}
        onBlur={() => setOpen(false)}
        onKeyDown={(event) => {
          if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
            event.preventDefault();
            if (!open) setOpen(true);
            const step = event.key === 'ArrowDown' ? 1 : -1;
            setHighlighted((current) => Math.min(Math.max(current + step, 0), Math.max(shown.length - 1, 0)));
          } else if (event.key === 'Enter' && expanded) {
            event.preventDefault();
            if (shown[highlighted] !== undefined) pick(shown[highlighted]);
          } else if (event.key === 'Escape' && expanded) {
            event.stopPropagation();
            setOpen(false);
          }
        }}
      />
      {options.length > 0 ? (
        <button
          type="button"
          className="fa-combobox-toggle"
          aria-label="Afficher la liste"
          tabIndex={-1}
          disabled={disabled}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => setOpen(!open)}
        >
          <ChevronDownIcon size={16} />
        </button>
      ) : null}
      {expanded ? (
        <ul className="fa-combobox-list" id={listId} role="listbox">
          {shown.map((option, k) => (
            <li
              key={option}
              role="option"
              aria-selected={k === highlighted}
              onMouseDown={(event) => {
                event.preventDefault();
                pick(option);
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
