// The project's MOE recipients and order number, to which the drafts are addressed.

import { useState } from 'react';
import { Button } from '../components/Button';
import { CloseIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  initial: { recipients: string; orderNumber: string };
  onCancel: () => void;
  onSave: (recipients: string, orderNumber: string) => Promise<void>;
};

export function SettingsDialog({ initial, onCancel, onSave }: Props) {
  const [recipients, setRecipients] = useState(initial.recipients);
  const [orderNumber, setOrderNumber] = useState(initial.orderNumber);
  const [busy, setBusy] = useState(false);
  const dialog = useModalFocus({ onEscape: onCancel });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal fa-settings" role="dialog" aria-modal="true" aria-labelledby="fa-settings-title">
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          setBusy(true);
          void onSave(recipients, orderNumber).finally(() => setBusy(false));
        }}
      >
        <div className="modal-header">
          <h2 id="fa-settings-title">Envoi des FA du chantier</h2>
          <button type="button" className="icon-button" aria-label="Fermer" onClick={onCancel}>
            <CloseIcon size={18} />
          </button>
        </div>
        <p className="muted">Les brouillons de mail sont adressés à ces destinataires MOE.</p>
        <div className="field">
          <label htmlFor="fa-recipients">Destinataires MOE (séparés par ;)</label>
          <textarea id="fa-recipients" rows={3} value={recipients} onChange={(event) => setRecipients(event.target.value)} autoFocus />
        </div>
        <div className="field">
          <label htmlFor="fa-order-number">Lettre de commande n°</label>
          <input id="fa-order-number" value={orderNumber} maxLength={100} onChange={(event) => setOrderNumber(event.target.value)} />
        </div>
        <div className="row is-end">
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="submit" disabled={busy}>
            Enregistrer
          </Button>
        </div>
      </form>
      </div>
    </div>
  );
}
