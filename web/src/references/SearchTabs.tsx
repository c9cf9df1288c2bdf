// The two search tabs of the library page: the notices and the content of the
// PDFs. Left and right arrows switch, Home and End go to the first and last.

import type { KeyboardEvent } from 'react';

export type SearchTab = 'notices' | 'content';

const TABS: { id: SearchTab; label: string }[] = [
  { id: 'notices', label: 'Notices' },
  { id: 'content', label: 'Contenu des PDF' },
];

export const SEARCH_FIELD: Record<SearchTab, { label: string; hint: string }> = {
  notices: { label: 'Rechercher un référentiel', hint: 'Référence, alias, titre, index…' },
  content: { label: 'Rechercher dans le contenu des PDF', hint: 'Terme, désignation, équipement, PK…' },
};

export function SearchTabs({ tab, onTab }: { tab: SearchTab; onTab: (tab: SearchTab) => void }) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const next = { ArrowLeft: 'notices', ArrowRight: 'content', Home: 'notices', End: 'content' }[event.key] as SearchTab | undefined;
    if (!next) return;
    event.preventDefault();
    onTab(next);
    event.currentTarget.querySelector<HTMLButtonElement>(`[data-search-tab="${next}"]`)?.focus();
  };
  return (
    <div className="battery-tabs reference-search-tabs" role="tablist" aria-label="Recherche" onKeyDown={onKeyDown}>
      {TABS.map(({ id, label }) => (
        <button
          key={id}
          type="button"
          role="tab"
          data-search-tab={id}
          aria-selected={tab === id}
          tabIndex={tab === id ? 0 : -1}
          onClick={() => onTab(id)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
