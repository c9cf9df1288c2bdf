// A row of tabs: a click, or the left and right arrows (Home and End for the
// first and the last), chooses one, and the chosen tab takes the focus.
//
//   <TabBar tabs={[{ id: 'a', label: 'A' }, …]} selected={tab} onSelect={setTab} label="Vues" />

import type { KeyboardEvent } from 'react';

export type TabEntry<T extends string> = { id: T; label: string };

type Props<T extends string> = {
  tabs: readonly TabEntry<T>[];
  selected: T;
  onSelect: (id: T) => void;
  label: string;
  className?: string;
  /** The id of each tab's element, for the panel that names itself after it. */
  tabId?: (id: T) => string;
  /** The id of the panel each tab controls. */
  panelId?: (id: T) => string;
};

export function TabBar<T extends string>({ tabs, selected, onSelect, label, className = 'battery-tabs', tabId, panelId }: Props<T>) {
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const index = tabs.findIndex((tab) => tab.id === selected);
    const target = { ArrowLeft: Math.max(0, index - 1), ArrowRight: Math.min(tabs.length - 1, index + 1), Home: 0, End: tabs.length - 1 }[event.key];
    if (target === undefined) return;
    event.preventDefault();
    const next = tabs[target].id;
    onSelect(next);
    event.currentTarget.querySelector<HTMLButtonElement>(`[data-tab="${next}"]`)?.focus();
  };
  return (
    <div className={className} role="tablist" aria-label={label} onKeyDown={onKeyDown}>
      {tabs.map(({ id, label: name }) => (
        <button
          key={id}
          type="button"
          role="tab"
          id={tabId?.(id)}
          aria-controls={panelId?.(id)}
          data-tab={id}
          aria-selected={selected === id}
          tabIndex={selected === id ? 0 : -1}
          onClick={() => onSelect(id)}
        >
          {name}
        </button>
      ))}
    </div>
  );
}
