// The modal frame of the geo dialogs: a heading, a close button, Escape
// unless busy, the page behind inert and unscrollable, focus given back.

import { useEffect, useId, useState, type ReactNode } from 'react';
import { useModalFocus } from '../components/modalFocus';
import './geo.css';

type Props = { title: string; children: ReactNode; onClose: () => void; busy?: boolean; className?: string };

/** Hides the overflow of every ancestor while the dialog is open, and restores it after. */
function useAncestorsUnscrolled(element: HTMLElement | null) {
  useEffect(() => {
    if (!element) return;
    const changed: { node: HTMLElement; overflow: string }[] = [];
    for (let node = element.parentElement; node; node = node.parentElement) {
      changed.push({ node, overflow: node.style.overflow });
      node.style.overflow = 'hidden';
    }
    return () => changed.forEach(({ node, overflow }) => (node.style.overflow = overflow));
  }, [element]);
}

export function GeoDialog({ title, children, onClose, busy = false, className }: Props) {
  const titleId = useId();
  const [overlay, setOverlay] = useState<HTMLDivElement | null>(null);
  const hold = useModalFocus<HTMLDivElement>({ onEscape: busy ? null : onClose });
  useAncestorsUnscrolled(overlay);
  return (
    <div className="modal-overlay geo-dialog-overlay" ref={setOverlay}>
      <div
        ref={hold}
        className={['modal', 'geo-dialog', className].filter(Boolean).join(' ')}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-busy={busy || undefined}
      >
        <div className="geo-dialog-head">
          <h2 id={titleId}>{title}</h2>
          <button type="button" className="geo-dialog-close" title="Fermer" aria-label={`Fermer : ${title}`} onClick={onClose} disabled={busy}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
