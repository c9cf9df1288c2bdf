// The question before an editor with unsaved changes is left: quit, go on
// editing, or save and quit (see leaveGuard.tsx, which asks it).

import { useId, useRef } from 'react';
import { Button } from './Button';
import { useModalFocus } from './modalFocus';

type Props = {
  message: string;
  blocker?: string;
  saving: boolean;
  canSave: boolean;
  onQuit: () => void;
  onContinue: () => void;
  onSave: () => void;
};

export function LeaveDialog({ message, blocker, saving, canSave, onQuit, onContinue, onSave }: Props) {
  const titleId = useId();
  // The safe answer takes the focus: Enter goes on editing.
  const stay = useRef<HTMLButtonElement>(null);
  const dialog = useModalFocus({ initialFocus: stay, onEscape: saving ? null : onContinue });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>Quitter sans enregistrer ?</h2>
        <p>{message}</p>
        {blocker ? <p className="notice is-warning">Enregistrement impossible : {blocker}.</p> : null}
        <div className="row is-end">
          <Button type="button" variant="ghost" disabled={saving} onClick={onQuit}>
            Quitter
          </Button>
          <Button ref={stay} type="button" variant="outline" disabled={saving} onClick={onContinue}>
            Continuer la saisie
          </Button>
          {canSave ? (
            <Button type="button" disabled={saving || Boolean(blocker)} onClick={onSave}>
              {saving ? 'Enregistrement…' : 'Enregistrer'}
            </Button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
