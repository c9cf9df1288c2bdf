// The question before an editor with unsaved changes is left: quit, go on
// editing, or save and quit.

import { useId } from 'react';
import { Button } from './Button';
import { useModalFocus } from './modalFocus';

type Props = { message: string; onQuit: () => void; onContinue: () => void; onSave: () => void };

export function LeaveDialog({ message, onQuit, onContinue, onSave }: Props) {
  const titleId = useId();
  const dialog = useModalFocus({ onEscape: onContinue });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>Quitter sans enregistrer ?</h2>
        <p>{message}</p>
        <div className="row is-end">
          <Button type="button" variant="ghost" onClick={onQuit}>
            Quitter
          </Button>
          <Button type="button" variant="outline" onClick={onContinue}>
            Continuer la saisie
          </Button>
          <Button type="button" onClick={onSave}>
            Enregistrer
          </Button>
        </div>
      </div>
    </div>
  );
}
