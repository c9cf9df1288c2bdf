// The frame of the map page's two dialogs: a veil, a header over a tint of the
// dialog's accent, a scrolling body and a right-aligned footer, "Annuler"
// first.

import type { ReactNode } from 'react';
import { CloseIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  tone: 'import' | 'purge';
  icon: ReactNode;
  title: string;
  line: string;
  busy: boolean;
  onClose: () => void;
  footer: ReactNode;
  children: ReactNode;
};

export function MapDialog({ tone, icon, title, line, busy, onClose, footer, children }: Props) {
  const held = useModalFocus<HTMLDivElement>({ onEscape: busy ? null : onClose });
  return (
    <div className="project-map-veil">
      <div className={`project-map-dialog project-map-dialog-${tone}`} role="dialog" aria-modal="true" aria-label={title} ref={held}>
        <header>
          <span className="project-map-dialog-icon">{icon}</span>
          <div>
            <p className="project-map-dialog-eyebrow">Carte du chantier</p>
            <h2>{title}</h2>
            <p className="muted">{line}</p>
          </div>
          <button type="button" className="project-map-close" aria-label="Fermer" disabled={busy} onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </header>
        <div className="project-map-dialog-body">{children}</div>
        <footer>
          <button type="button" disabled={busy} onClick={onClose}>
            Annuler
          </button>
          {footer}
        </footer>
      </div>
    </div>
  );
}

/** A progress bar of `done` over `total` (a total of 0 counting as 1) with its text. */
export function Progress({ done, total, text }: { done: number; total: number; text: string }) {
  return (
    <div className="project-map-progress">
      <progress value={done} max={Math.max(total, 1)} aria-label={text} />
      <span>{text}</span>
    </div>
  );
}
