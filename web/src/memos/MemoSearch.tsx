// The search field of the memo screens. Its hint is text of its own rather
// than the input's placeholder, so that a long one wraps on a phone instead
// of being cut by the field.

import { useId } from 'react';
import { SearchIcon } from '../components/icons';

export function MemoSearch({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (value: string) => void }) {
  const hintId = useId();
  return (
    <label className="memo-search">
      <SearchIcon size={18} />
      <span className="memo-search-field">
        <input type="search" aria-label={label} aria-describedby={hintId} value={value} onChange={(event) => onChange(event.target.value)} />
        <span id={hintId} className="memo-search-hint" hidden={value !== ''}>
          {placeholder}
        </span>
      </span>
    </label>
  );
}
