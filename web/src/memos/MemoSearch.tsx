// The search field of the memo screens.

import { SearchIcon } from '../components/icons';

export function MemoSearch({ label, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (value: string) => void }) {
  return (
    <label className="memo-search">
      <SearchIcon size={18} />
      <input type="search" aria-label={label} placeholder={placeholder} value={value} onChange={(event) => onChange(event.target.value)} />
    </label>
  );
}
