// The confirmation of a final deletion, given after ticking `tick` when there is one.

import { useId, useState } from 'react';
import { Button } from './Button';
import { useModalFocus } from './modalFocus';

type ConfirmProps = { title: string; message: string; tick?: string; confirm: string; onCancel: () => void; onConfirm: () => void };

export function DeleteConfirmation({ title, message, tick, confirm, onCancel, onConfirm }: ConfirmProps) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const [sure, setSure] = useState(!tick);
  const id = useId();
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby={id}>
        <h2 id={id}>{title}</h2>
        <p>{message}</p>
        {tick ? (
          <label className="toggle-chip">
            <input type="checkbox" checked={sure} onChange={(event) => setSure(event.target.checked)} />
            {tick}
          </label>
        ) : null}
        <div className="row is-end">
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" className="is-danger" disabled={!sure} onClick={onConfirm}>
            {confirm}
          </Button>
        </div>
      </div>
    </div>
  );
}
