// A card of the settings page headed by an icon, its title and a lead line.

import type { ReactNode } from 'react';

type Props = { name: string; icon: ReactNode; title: string; lead: string; children: ReactNode };

export function SettingsCard({ name, icon, title, lead, children }: Props) {
  const titleId = `${name}-title`;
  return (
    <section className={`card settings-section settings-${name}`} aria-labelledby={titleId}>
      <header className="settings-section-head">
        <span className="settings-section-icon">{icon}</span>
        <div>
          <h2 id={titleId}>{title}</h2>
          <p>{lead}</p>
        </div>
      </header>
      {children}
    </section>
  );
}
