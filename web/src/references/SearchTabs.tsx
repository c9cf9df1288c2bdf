// The two search tabs of the library page: the notices and the content of the
// PDFs. Left and right arrows switch, Home and End go to the first and last.

import { TabBar } from '../components/TabBar';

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
  return <TabBar tabs={TABS} selected={tab} onSelect={onTab} label="Recherche" className="battery-tabs reference-search-tabs" />;
}
