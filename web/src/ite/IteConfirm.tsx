// A confirmation of the ITE workspace that stays open while its action runs:
// "Annuler" takes the focus first, the confirm button shows its running label,
// and neither Escape nor a second click acts while it runs.

import { useId, useRef, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  title: string;
  children: ReactNode;
  confirm: string;
  running: boolean;
  runningLabel: string;
  error?: string;
  danger?: boolean;
  onCancel: () => void;
  onConfirm: () => void;
};

export function IteConfirm({ title, children, confirm, running, runningLabel, error, danger = true, onCancel, onConfirm }: Props) {
  const titleId = useId();
  const cancelRef = useRef<HTMLButtonElement>(null);
  const dialog = useModalFocus({ initialFocus: cancelRef, onEscape: running ? null : onCancel });
  return (
    <div className="modal-overlay no-print">
      <div ref={dialog} className="modal ite-confirm" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>{title}</h2>
        {children}
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="row is-end">
          <Button ref={cancelRef} type="button" variant="outline" disabled={running} onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" className={danger ? 'is-danger' : undefined} disabled={running} onClick={() => !running && onConfirm()}>
            {running ? runningLabel : confirm}
          </Button>
        </div>
      </div>
    </div>
  );
}
