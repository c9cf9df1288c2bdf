// The reserve an "R" pointing cites: one of the open reserves, or a new one
// declared here with the next number.

import { useState } from 'react';
import { isOpen, type Notebook, type Reserve } from '../model';
import { newShortId } from '../words';
import { CahierDialogActions, CahierError, CahierField, CahierModal } from '../widgets';
import { nextReserveNumber } from './blocks';

const NEW = 'new';

type Props = {
  notebook: Notebook;
  subject: string;
  onChoose: (number: number, created: Reserve | null) => void;
  onClose: () => void;
};

export function ReserveChoice({ notebook, subject, onChoose, onClose }: Props) {
  const open = notebook.reserves.filter(isOpen);
  const number = nextReserveNumber(notebook);
  const [chosen, setChosen] = useState(NEW);
  const [identification, setIdentification] = useState(subject);
  const [observations, setObservations] = useState('');
  const [error, setError] = useState('');

  const confirm = () => {
    if (chosen !== NEW) {
      onChoose(Number(chosen), null);
      return;
    }
    if (!identification.trim()) {
      setError('Décrivez la réserve.');
      return;
    }
    onChoose(number, { id: newShortId(), number, identification: identification.trim(), observations: observations.trim(), photos: [] });
  };

  return (
    <CahierModal title="Réserve" onClose={onClose}>
      <div className="cvt-dialog-body">
        <CahierField label="Réserve citée">
          <select className="cvt-input" value={chosen} onChange={(event) => setChosen(event.target.value)}>
            <option value={NEW}>Nouvelle réserve R{number}</option>
            {open.map((reserve) => (
              <option key={reserve.id} value={String(reserve.number)}>
                R{reserve.number} · {reserve.identification}
              </option>
            ))}
          </select>
        </CahierField>
        {chosen === NEW ? (
          <>
            <CahierField label="Identification" wide>
              <input className="cvt-input" value={identification} onChange={(event) => setIdentification(event.target.value)} />
            </CahierField>
            <CahierField label="Observations" wide>
              <textarea className="cvt-input" rows={2} value={observations} onChange={(event) => setObservations(event.target.value)} />
            </CahierField>
          </>
        ) : null}
        <CahierError message={error} />
      </div>
      <CahierDialogActions confirmLabel={chosen === NEW ? `Déclarer R${number}` : 'Citer la réserve'} onCancel={onClose} onConfirm={confirm} />
    </CahierModal>
  );
}
