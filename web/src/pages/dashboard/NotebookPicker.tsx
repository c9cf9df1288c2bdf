// "Reprendre un cahier": every notebook of the projects in progress, most
// recently changed first, with its kind, project, state and pointing ring.

import { useState } from 'react';
import type { Project } from '../../api/projects';
import { valueToDisplay } from '../../components/dates';
import { counted } from '../../lib/text';
import { fullNumber, kindOf, stateLabels } from '../../notebook/words';
import type { NotebookEntry } from './dashboardData';
import { useModalFocus } from '../../components/modalFocus';

type Filter = 'all' | 'controles' | 'vt';

const KIND_LABELS = { vt: 'Cahier VT', controles: 'Cahier de contrôles' } as const;

const TABS: readonly [Filter, string][] = [
  ['all', 'Tous'],
  ['controles', 'Contrôles'],
  ['vt', 'VT'],
];

function Ring({ percent }: { percent: number }) {
  const turn = 2 * Math.PI * 16;
  return (
    <span className="dashboard-ring" role="img" aria-label={`Pointage ${percent} %`}>
      <svg viewBox="0 0 40 40" aria-hidden="true">
        <circle cx="20" cy="20" r="16" className="dashboard-ring-track" />
        <circle cx="20" cy="20" r="16" className="dashboard-ring-value" strokeDasharray={`${(turn * percent) / 100} ${turn}`} transform="rotate(-90 20 20)" />
      </svg>
      <span>{percent} %</span>
    </span>
  );
}

type Props = { notebooks: readonly NotebookEntry[]; names: ReadonlyMap<string, Project>; onOpen: (entry: NotebookEntry) => void; onClose: () => void };

export function NotebookPicker({ notebooks, names, onOpen, onClose }: Props) {
  const [filter, setFilter] = useState<Filter>('all');
  const dialog = useModalFocus({ onEscape: onClose });

  const vt = notebooks.filter((entry) => kindOf(entry.answer.cahier) === 'vt').length;
  const controles = notebooks.length - vt;
  const projects = new Set(notebooks.map((entry) => entry.projectId)).size;
  const shown = notebooks.filter((entry) => filter === 'all' || kindOf(entry.answer.cahier) === filter);
  const counts = [vt ? counted(vt, 'cahier VT', 'cahiers VT') : '', controles ? counted(controles, 'cahier de contrôles', 'cahiers de contrôles') : '', counted(projects, 'chantier')];
  return (
    <div className="modal-overlay" onMouseDown={(event) => event.target === event.currentTarget && onClose()}>
      <div ref={dialog} className="modal dashboard-picker" role="dialog" aria-modal="true" aria-labelledby="dashboard-picker-title">
        <header className="dashboard-card-head">
          <div>
            <h2 id="dashboard-picker-title">Reprendre un cahier</h2>
            <p className="muted">{counts.filter(Boolean).join(' · ')}</p>
          </div>
          <button type="button" className="button button-ghost is-small" onClick={onClose}>
            Fermer
          </button>
        </header>
        {vt > 0 && controles > 0 ? (
          <div className="dashboard-filters" role="group" aria-label="Type de cahier">
            {TABS.map(([value, label]) => (
              <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
                {label}
              </button>
            ))}
          </div>
        ) : null}
        <ul className="dashboard-rows">
          {shown.map((entry) => {
            const { cahier } = entry.answer;
            const sheets = Array.isArray(cahier.fiches) ? cahier.fiches.length : 0;
            const percent = entry.total === 0 ? 0 : Math.round((100 * entry.pointed) / entry.total);
            const modified = entry.modified ? ` · modifié le ${valueToDisplay(entry.modified.slice(0, 10))}` : '';
            return (
              <li key={entry.answer.id}>
                <button type="button" onClick={() => onOpen(entry)}>
                  <span>
                    <span className="muted">
                      {KIND_LABELS[kindOf(cahier)]} · {names.get(entry.projectId)?.name}
                    </span>
                    <strong>
                      {cahier.header.title.trim() || 'Cahier sans titre'} <span className="muted">{fullNumber(cahier.header)}</span>
                    </strong>
                    <span className="muted">
                      {stateLabels[cahier.state]} · {counted(sheets, 'fiche')}
                      {modified}
                    </span>
                  </span>
                  <Ring percent={percent} />
                </button>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}
