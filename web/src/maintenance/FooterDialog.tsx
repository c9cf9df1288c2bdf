// The footer of one sheet type: printed at the bottom left of every page of
// the project's sheets of that type.

import { useState } from 'react';
import { Button } from '../components/Button';
import type { SheetType } from './fields';
import { useModalFocus } from '../components/modalFocus';

const FOOTER_MAX = 160;

export function FooterDialog({ type, stored, onCancel, onSave }: { type: SheetType; stored: string; onCancel: () => void; onSave: (text: string) => void }) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const [text, setText] = useState(stored);
  const trimmed = text.trim();
  const unchanged = trimmed === stored.trim();
  const save = () => {
    if (!unchanged) onSave(trimmed);
  };
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="dialog" aria-modal="true" aria-labelledby="mt-footer-title">
        <h2 id="mt-footer-title">{`Bas de page des fiches ${type.label}`}</h2>
        <p className="muted">Facultatif : imprimé en bas à gauche de toutes les fiches de ce type du chantier, sur chaque page.</p>
        <label className="mt-field">
          <span>Texte du bas de page</span>
          <input
            value={text}
            maxLength={FOOTER_MAX}
            autoFocus
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === 'Enter') save();
            }}
          />
        </label>
        <p className="mt-footer-preview">{trimmed || 'Aucun bas de page'}</p>
        <div className="modal-actions">
          {stored.trim() ? (
            <Button type="button" variant="ghost" onClick={() => onSave('')}>
              Retirer le bas de page
            </Button>
          ) : null}
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" disabled={unchanged} onClick={save}>
            Enregistrer
          </Button>
        </div>
      </div>
    </div>
  );
}
