// The geo page's dialogs on whole situations: a new situation, the deletion
// by its retyped name, and the export as PDF or SVG.

import { useState, type FormEvent } from 'react';
import type { ProjectRecord } from '../api/projects';
import { GeoDialog } from './GeoDialog';
import type { GeoPlan } from './model';
import { newGeoPlanName } from './planChecks';
import type { ExportChoice } from './situationExport';
import { installationLabel, installationsOf, uniqueSituationName } from './situations';

export type { ExportChoice };

type NewProps = { records: readonly ProjectRecord[]; plans: readonly GeoPlan[]; busy: boolean; onClose: () => void; onCreate: (name: string, siteId: string | null) => void };

export function NewSituationDialog({ records, plans, busy, onClose, onCreate }: NewProps) {
  const installations = installationsOf(records);
  const proposedFor = (siteId: string) => {
    const record = installations.find((candidate) => candidate.id === siteId);
    return record ? uniqueSituationName(`Situation ${record.fields.name ?? ''}`, plans) : newGeoPlanName(plans);
  };
  const [siteId, setSiteId] = useState(installations.length === 1 ? installations[0].id! : '');
  const [name, setName] = useState(() => proposedFor(installations.length === 1 ? installations[0].id! : ''));
  const [typed, setTyped] = useState(false);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '') return;
    onCreate(name.trim() || newGeoPlanName(plans), siteId || null);
  };
  return (
    <GeoDialog title="Nouvelle situation" onClose={onClose} busy={busy}>
      <form className="geo-dialog-form" onSubmit={submit}>
        <p>Une situation décrit un poste du chantier : ses voies, ses PK et ses installations.</p>
        <label>
          Poste
          <select
            value={siteId}
            onChange={(event) => {
              setSiteId(event.target.value);
              if (!typed) setName(proposedFor(event.target.value));
            }}
          >
            <option value="">Sans poste (à rattacher plus tard)</option>
            {installations.map((record) => (
              <option key={record.id} value={record.id!}>
                {installationLabel(record)}
              </option>
            ))}
          </select>
        </label>
        {installations.length === 0 ? <p className="geo-dialog-hint">Aucun poste dans ce chantier : ajoutez-le dans la fiche du chantier, ou créez la situation sans poste.</p> : null}
        <label>
          Nom de la situation
          <input
            value={name}
            maxLength={200}
            onChange={(event) => {
              setTyped(true);
              setName(event.target.value);
            }}
          />
        </label>
        <div className="geo-dialog-actions">
          <button type="button" className="button" onClick={onClose} disabled={busy}>
            Annuler
          </button>
          <button type="submit" className="button button-primary" disabled={busy || name.trim() === ''}>
            Créer la situation
          </button>
        </div>
      </form>
    </GeoDialog>
  );
}

const COPIED_MS = 1800;

type DeleteProps = { plan: GeoPlan; busy: boolean; error: string; onClose: () => void; onDelete: () => void; onRefused: (message: string) => void };

export function DeleteSituationDialog({ plan, busy, error, onClose, onDelete, onRefused }: DeleteProps) {
  const [typedName, setTypedName] = useState('');
  const [copied, setCopied] = useState(false);
  const matches = typedName === plan.name;
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(plan.name);
      setCopied(true);
      window.setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      onRefused('Copie impossible : sélectionnez le nom à la main.');
    }
  };
  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (!matches) return onRefused('Recopiez exactement le nom de la situation.');
    onDelete();
  };
  return (
    <GeoDialog title="Supprimer la situation" onClose={onClose} busy={busy}>
      <form className="geo-dialog-form" onSubmit={submit}>
        <p>
          <strong>Suppression définitive de la situation</strong>
        </p>
        <p>Ce n’est pas un archivage : elle ne pourra pas être rétablie depuis l’éditeur.</p>
        <div className="geo-dialog-name">
          <span>Situation</span>
          <strong>{plan.name}</strong>
          <button type="button" className="button" onClick={() => void copy()}>
            {copied ? 'Copié' : 'Copier le nom'}
          </button>
        </div>
        <ul>
          <li>L’historique de traçabilité est conservé.</li>
          <li>Les référentiels et les sources utilisés par d’autres situations restent en place.</li>
        </ul>
        {plan.shared ? (
          <p className="geo-dialog-warning">Plan partagé : la suppression sera transmise au serveur et aux autres postes à la prochaine synchronisation. Un conflit éventuel devra être résolu.</p>
        ) : null}
        <label>
          Pour confirmer, collez ou recopiez le nom de la situation
          <input value={typedName} placeholder="Collez le nom ici" onChange={(event) => setTypedName(event.target.value)} />
        </label>
        {error ? (
          <p className="geo-dialog-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="geo-dialog-actions">
          <button type="button" className="button" onClick={onClose} disabled={busy}>
            Annuler
          </button>
          <button type="submit" className="button button-danger" disabled={busy || !matches}>
            Supprimer la situation
          </button>
        </div>
      </form>
    </GeoDialog>
  );
}

type ExportProps = { plan: GeoPlan; dirty: boolean; busy: boolean; notice: string; onClose: () => void; onExport: (choice: ExportChoice) => void };

export function ExportSituationDialog({ plan, dirty, busy, notice, onClose, onExport }: ExportProps) {
  const [choice, setChoice] = useState<ExportChoice>({ format: 'pdf', paper: 'A3', tiled: false });
  return (
    <GeoDialog title="Exporter la situation" onClose={onClose} busy={busy}>
      <form
        className="geo-dialog-form"
        onSubmit={(event) => {
          event.preventDefault();
          onExport(choice);
        }}
      >
        <p>Instantané de la révision {plan.revision}. Les calques masqués sont exclus et signalés dans le cartouche.</p>
        {dirty ? <p>L’export inclut la copie de travail non enregistrée ; elle est signalée dans son titre. Il ne remplace pas une sauvegarde.</p> : null}
        <p className="geo-dialog-warning">Brouillon · Symboles génériques · Représentation non à l’échelle</p>
        <label>
          Format
          <select value={choice.format} onChange={(event) => setChoice({ ...choice, format: event.target.value as ExportChoice['format'] })}>
            <option value="pdf">PDF vectoriel</option>
            <option value="svg">SVG modifiable</option>
          </select>
        </label>
        <label>
          Papier
          <select value={choice.paper} disabled={choice.format !== 'pdf'} onChange={(event) => setChoice({ ...choice, paper: event.target.value as ExportChoice['paper'] })}>
            <option value="A3">A3</option>
            <option value="A4">A4</option>
          </select>
        </label>
        <label className="geo-dialog-check">
          <input type="checkbox" checked={choice.tiled} disabled={choice.format !== 'pdf'} onChange={(event) => setChoice({ ...choice, tiled: event.target.checked })} />
          Répartir sur plusieurs pages pour conserver la lisibilité
        </label>
        {notice ? <p role="status">{notice}</p> : null}
        <div className="geo-dialog-actions">
          <button type="button" className="button" onClick={onClose} disabled={busy}>
            Fermer
          </button>
          <button type="submit" className="button button-primary" disabled={busy}>
            Enregistrer l’export
          </button>
        </div>
      </form>
    </GeoDialog>
  );
}
