// The catalogue picker: search, speciality and the entries grouped by
// family. Entries whose checklist is not transcribed are listed, marked, and
// cannot be picked.

import { useEffect, useRef, useState } from 'react';
import { CahierModal } from '../widgets';
import {
  EMPTY_PICK,
  entryShown,
  entrySummary,
  isTranscribed,
  NOT_TRANSCRIBED,
  pickerGroups,
  specialityFilters,
  type Catalogue,
  type CatalogueEntry,
  type SpecialityFilter,
} from './catalogue';

type ListProps = {
  catalogue: Catalogue;
  excluded?: ReadonlySet<number>;
  chosen?: number | null;
  onPick: (entry: CatalogueEntry) => void;
};

const NONE: ReadonlySet<number> = new Set();

/** The filters and the list of entries, for the catalogue dialog and the add dialog. */
export function CatalogueList({ catalogue, excluded = NONE, chosen = null, onPick }: ListProps) {
  const [query, setQuery] = useState('');
  const [speciality, setSpeciality] = useState<SpecialityFilter>('all');
  const search = useRef<HTMLInputElement>(null);
  useEffect(() => search.current?.focus(), []);
  const groups = pickerGroups(catalogue, excluded, speciality, query);
  return (
    <div className="cvf-catalogue">
      <div className="cvf-catalogue-filters">
        <input
          ref={search}
          className="cvt-input"
          type="search"
          aria-label="Rechercher une fiche"
          placeholder="N° ou nom de fiche : 29, CdV, PN, aiguille…"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <div className="cvf-segmented" role="radiogroup" aria-label="Spécialité">
          {specialityFilters.map((filter) => (
            <button key={filter.id} type="button" role="radio" aria-checked={speciality === filter.id} onClick={() => setSpeciality(filter.id)}>
              {filter.label}
            </button>
          ))}
        </div>
      </div>
      <div className="cvf-catalogue-list">
        {groups.length === 0 ? <p className="cvt-empty">{EMPTY_PICK}</p> : null}
        {groups.map((group) => (
          <section key={group.family ?? ''} aria-label={group.family ?? NOT_TRANSCRIBED}>
            <h3>{group.family ?? 'Fiches types non encore transcrites'}</h3>
            <ul>
              {group.entries.map((entry) => {
                const drawable = isTranscribed(entry);
                return (
                  <li key={entry.number}>
                    <button
                      type="button"
                      className="cvf-entry"
                      aria-pressed={chosen === entry.number}
                      disabled={!drawable}
                      onClick={() => onPick(entry)}
                    >
                      <span className="cvf-entry-number">{entryShown(entry)}</span>
                      <span className="cvf-entry-text">
                        <strong>{entry.title}</strong>
                        <small>{entrySummary(entry)}</small>
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        ))}
      </div>
    </div>
  );
}

type DialogProps = {
  title: string;
  intro: string;
  catalogue: Catalogue;
  excluded: ReadonlySet<number>;
  onPick: (entry: CatalogueEntry) => void;
  onClose: () => void;
};

export function FicheCatalogue({ title, intro, catalogue, excluded, onPick, onClose }: DialogProps) {
  return (
    <CahierModal title={title} className="cvf-catalogue-dialog" onClose={onClose}>
      <div className="cvt-dialog-body">
        <p className="cvt-muted">{intro}</p>
        <CatalogueList catalogue={catalogue} excluded={excluded} onPick={onPick} />
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" onClick={onClose}>
          Fermer
        </button>
      </footer>
    </CahierModal>
  );
}
