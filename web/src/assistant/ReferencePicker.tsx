// The picker of the references a "selection" scope sends: chips of the
// chosen ones, a search over number and title, a keyboard-driven list.

import { useId, useState } from 'react';
import { counted } from '../lib/text';
import { pickerFolded, type ListedReference } from './conversation';

type Props = { references: readonly ListedReference[]; selected: readonly ListedReference[]; onChange: (selected: ListedReference[]) => void };

export function ReferencePicker({ references, selected, onChange }: Props) {
  const [query, setQuery] = useState('');
  const [open, setOpen] = useState(false);
  const [active, setActive] = useState(0);
  const listId = useId();
  const wanted = pickerFolded(query.trim());
  const listed = references.filter((reference) => pickerFolded(reference.number).includes(wanted) || pickerFolded(reference.title).includes(wanted));
  const chosen = new Set(selected.map((reference) => reference.id));
  const toggle = (reference: ListedReference) =>
    onChange(chosen.has(reference.id) ? selected.filter((entry) => entry.id !== reference.id) : [...selected, reference]);
  const showList = open || query !== '';

  const onKey = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      setOpen(true);
      const step = event.key === 'ArrowDown' ? 1 : -1;
      setActive((index) => (listed.length === 0 ? 0 : (index + step + listed.length) % listed.length));
    } else if (event.key === 'Enter') {
      event.preventDefault();
      if (listed[active]) toggle(listed[active]);
    } else if (event.key === 'Escape') {
      if (query) setQuery('');
      else setOpen(false);
    } else if (event.key === 'Backspace' && query === '' && selected.length > 0) {
      onChange(selected.slice(0, -1));
    }
  };

  return (
    <div className="assistant-picker">
      {selected.length > 0 ? (
        <ul className="assistant-chips" aria-label="Référentiels sélectionnés">
          {selected.map((reference) => (
            <li key={reference.id} className="assistant-chip">
              <strong>{reference.number}</strong> <span>{reference.version}</span>
              <button type="button" aria-label={`Retirer ${reference.number}`} onClick={() => toggle(reference)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      ) : null}
      <input
        className="assistant-picker-search"
        role="combobox"
        aria-expanded={showList}
        aria-controls={listId}
        aria-label="Rechercher et cocher un ou plusieurs référentiels…"
        placeholder="Rechercher et cocher un ou plusieurs référentiels…"
        value={query}
        onFocus={() => setOpen(true)}
        onChange={(event) => {
          setQuery(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKey}
      />
      {showList ? (
        <div className="assistant-picker-list">
          <ul id={listId} role="listbox" aria-multiselectable="true" aria-label="Référentiels">
            {listed.map((reference, index) => (
              <li
                key={reference.id}
                role="option"
                aria-selected={chosen.has(reference.id)}
                className={index === active ? 'is-active' : undefined}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => toggle(reference)}
              >
                <span className="assistant-check" aria-hidden="true">
                  {chosen.has(reference.id) ? '✓' : ''}
                </span>
                <strong>{reference.number}</strong> <span>{reference.title}</span> <span className="assistant-muted">{reference.version}</span>
              </li>
            ))}
          </ul>
          {listed.length === 0 ? <p className="assistant-muted">Aucun référentiel ne correspond à « {query} ».</p> : null}
          <div className="assistant-picker-foot">
            <span>
              {counted(selected.length, 'sélectionné')}
            </span>
            <button
              type="button"
              className="button button-ghost is-small"
              onClick={() => onChange([...selected, ...listed.filter((reference) => !chosen.has(reference.id))])}
            >
              Tout sélectionner{query.trim() ? ' (résultats)' : ''}
            </button>
            <button type="button" className="button button-ghost is-small" onClick={() => onChange([])}>
              Effacer
            </button>
          </div>
        </div>
      ) : null}
    </div>
  );
}
