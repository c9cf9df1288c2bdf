// The project's cable settings: the headers of the printed sheets and the
// values proposed for every new cable, check and intervention.

import { useEffect, useId, useRef } from 'react';
import type { CableSettings } from '../api/cables';
import { Button } from '../components/Button';
import { DialogHead } from './DialogHead';
import { useDialogFrame } from './dialogFrame';

const TEXT_MAX = 120;

type Field = { key: keyof CableSettings; label: string; placeholder: string; wide?: boolean };

const SHEET_FIELDS: readonly Field[] = [
  { key: 'lineFrom', label: 'Ligne de', placeholder: 'Quimper' },
  { key: 'lineTo', label: 'à', placeholder: 'Landerneau' },
  { key: 'station', label: 'Gare, poste ou PN', placeholder: 'Châteaulin' },
  { key: 'establishment', label: 'Établissement', placeholder: 'Infrapôle Bretagne' },
];

const PROPOSED_FIELDS: readonly Field[] = [
  { key: 'schema', label: 'Schéma par défaut', placeholder: 'V.37.33.470.456.E10.E456 indice A0', wide: true },
  { key: 'originConnection', label: 'Raccordement d’origine', placeholder: 'STI' },
  { key: 'destinationConnection', label: 'Raccordement de destination', placeholder: 'ES' },
  { key: 'temperature', label: 'Température', placeholder: 'Chaud' },
  { key: 'humidity', label: 'Humidité', placeholder: 'Sec' },
  { key: 'continuity', label: 'Continuité', placeholder: 'OK' },
  { key: 'witnessPair', label: 'Paire témoin', placeholder: 'Paire 1' },
  { key: 'agent', label: 'Agent VT', placeholder: 'NOM' },
  { key: 'entity', label: 'Entité', placeholder: 'VELMOR' },
];

type Props = {
  draft: CableSettings;
  onChange: (draft: CableSettings) => void;
  onClose: () => void;
  onSave: () => void;
  saving: boolean;
};

function SettingsField({ field, draft, onChange, focus }: { field: Field; draft: CableSettings; onChange: Props['onChange']; focus?: boolean }) {
  const id = useId();
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (focus) ref.current?.focus();
  }, [focus]);
  return (
    <div className={field.wide ? 'field fvc-wide' : 'field'}>
      <label htmlFor={id}>{field.label}</label>
      <input
        ref={ref}
        id={id}
        value={draft[field.key]}
        maxLength={TEXT_MAX}
        placeholder={field.placeholder}
        onChange={(event) => onChange({ ...draft, [field.key]: event.target.value })}
      />
    </div>
  );
}

export function CableSettingsDialog({ draft, onChange, onClose, onSave, saving }: Props) {
  const dialog = useDialogFrame(onClose);
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal fvc-panel" role="dialog" aria-modal="true" aria-labelledby="fvc-settings-title">
      <form
        className="dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          onSave();
        }}
      >
        <DialogHead id="fvc-settings-title" title="Réglages câbles du chantier" subtitle="En-têtes des fiches, et valeurs proposées à chaque nouveau câble." onClose={onClose} />
        <h3>Fiches</h3>
        <div className="fvc-panel-grid">
          {SHEET_FIELDS.map((field, index) => (
            <SettingsField key={field.key} field={field} draft={draft} onChange={onChange} focus={index === 0} />
          ))}
        </div>
        <h3>Valeurs proposées</h3>
        <div className="fvc-panel-grid">
          {PROPOSED_FIELDS.map((field) => (
            <SettingsField key={field.key} field={field} draft={draft} onChange={onChange} />
          ))}
        </div>
        <div className="form-actions is-end fvc-dialog-actions">
          <Button type="button" variant="outline" onClick={onClose}>
            Annuler
          </Button>
          <Button type="submit" disabled={saving}>
            {saving ? 'Enregistrement…' : 'Enregistrer'}
          </Button>
        </div>
      </form>
      </div>
    </div>
  );
}
