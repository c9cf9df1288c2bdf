// The two dialogs that delete maintenance sheets for good: one sheet,
// confirmed by typing its mark, and several, confirmed by a box.

import { useState, type ReactNode } from 'react';
import type { MaintenanceItem } from '../api/maintenance';
import { Button } from '../components/Button';
import { CopyIcon, TrashIcon } from '../components/icons';
import { counted } from '../lib/text';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { displayDate, typeForSheet } from './catalogue';
import { str } from './mt476';
import { markOrLabel } from './screen';
import { useModalFocus } from '../components/modalFocus';

type FrameProps = { title: string; ready: boolean; busy: boolean; onCancel: () => void; onConfirm: () => void; children: ReactNode };

function DeletionFrame({ title, ready, busy, onCancel, onConfirm, children }: FrameProps) {
  const dialog = useModalFocus({ onEscape: onCancel });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="dialog" aria-modal="true" aria-labelledby="mt-delete-title">
        <h2 id="mt-delete-title">{title}</h2>
        <p>Suppression définitive : elle ne peut pas être annulée.</p>
        {children}
        <div className="modal-actions">
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" disabled={!ready || busy} onClick={onConfirm}>
            <TrashIcon size={16} /> Supprimer définitivement
          </Button>
        </div>
      </div>
    </div>
  );
}

type Confirmation = { busy: boolean; onCancel: () => void; onConfirm: () => void };

export function DeleteSheetDialog({ sheet, title, ...confirmation }: { sheet: MaintenanceSheet; title: string } & Confirmation) {
  const type = typeForSheet(sheet);
  const expected = type?.repere ? str(sheet.repere).trim() : (type?.label ?? title);
  const [typed, setTyped] = useState('');
  const [copied, setCopied] = useState(false);
  const readings = sheet.releves ?? [];
  const latest = [...readings].sort((a, b) => str(b.date).localeCompare(str(a.date)))[0];
  const matches = typed.trim().toLocaleLowerCase('fr') === expected.toLocaleLowerCase('fr');
  return (
    <DeletionFrame title={`Supprimer la fiche « ${title} » ?`} ready={matches} {...confirmation}>
      <ul className="mt-delete-list">
        <li>{[type?.label ?? '', str(sheet.poste), type?.repere ? str(sheet.repere) : ''].filter(Boolean).join(' · ')}</li>
        <li>{`${counted(readings.length, 'relevé')}${latest ? ` · dernier le ${displayDate(latest.date)}` : ''}`}</li>
        <li>Historique des versions de la fiche</li>
      </ul>
      <p>Effacée sur ce poste et pour toute l’équipe du chantier</p>
      <label className="mt-field">
        <span>
          Pour confirmer, saisissez ou collez <strong>{expected}</strong>{' '}
          <button
            type="button"
            className="link-button"
            title="Copier le repère"
            onClick={() => {
              void navigator.clipboard?.writeText(expected).catch(() => undefined);
              setCopied(true);
            }}
          >
            <CopyIcon size={14} /> {copied ? 'Copié' : 'Copier'}
          </button>
        </span>
        <input aria-label="Repère à saisir pour confirmer" value={typed} onChange={(event) => setTyped(event.target.value)} />
      </label>
    </DeletionFrame>
  );
}

export function DeleteManyDialog({ items, ...confirmation }: { items: MaintenanceItem[] } & Confirmation) {
  const [agreed, setAgreed] = useState(false);
  const n = items.length;
  const readings = items.reduce((sum, item) => sum + (item.sheet.releves?.length ?? 0), 0);
  return (
    <DeletionFrame title={`Supprimer ${counted(n, 'fiche')} ?`} ready={agreed} {...confirmation}>
      <ul className="mt-delete-list">
        {items.map((item) => (
          <li key={item.id}>{`${markOrLabel(item.sheet)} · ${counted(item.sheet.releves?.length ?? 0, 'relevé')}`}</li>
        ))}
      </ul>
      <label className="switch">
        <input type="checkbox" checked={agreed} onChange={(event) => setAgreed(event.target.checked)} />
        {`Je supprime ces ${n} fiches${readings ? ` et leurs ${counted(readings, 'relevé')}` : ''}, sur ce poste et pour toute l’équipe du chantier.`}
      </label>
    </DeletionFrame>
  );
}
