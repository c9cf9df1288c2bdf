// The confirmation box of irreversible or data-losing actions. Each call draws
// its own dialog in a rendering root of its own, independent of the calling
// screen, and answers true (confirmed) or false (cancelled); it never rejects.

import { useRef } from 'react';
import { createRoot } from 'react-dom/client';
import { useModalFocus } from './modalFocus';

export type ConfirmRequest = { title: string; message?: string; confirm: string; danger?: boolean };

type OverlayProps = ConfirmRequest & { opener: Element | null; onAnswer: (confirmed: boolean) => void };

function ConfirmOverlay({ title, message, confirm, danger, opener, onAnswer }: OverlayProps) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const overlay = useModalFocus({ initialFocus: cancelRef, opener, onEscape: () => onAnswer(false) });

  return (
    <div ref={overlay} className="cv-confirm" role="alertdialog" aria-modal="true" aria-labelledby="cv-confirm-title">
      <div className="cv-confirm-card">
        <h2 id="cv-confirm-title">{title}</h2>
        {message ? <p>{message}</p> : null}
        <div className="cv-confirm-actions">
          <button ref={cancelRef} type="button" className="cv-confirm-cancel" data-terrain-back="" onClick={() => onAnswer(false)}>
            Annuler
          </button>
          <button type="button" className="cv-confirm-ok" data-danger={danger ? '' : undefined} onClick={() => onAnswer(true)}>
            {confirm}
          </button>
        </div>
      </div>
    </div>
  );
}

export function confirmDialog(request: ConfirmRequest): Promise<boolean> {
  return new Promise((resolve) => {
    const previousFocus = document.activeElement;
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    let answered = false;

    const answer = (confirmed: boolean) => {
      if (answered) return;
      answered = true;
      // Unmounting gives the focus back to previousFocus, or to the screen's heading when it is gone.
      root.unmount();
      host.remove();
      resolve(confirmed);
    };

    root.render(<ConfirmOverlay {...request} opener={previousFocus} onAnswer={answer} />);
  });
}
