// "Fiches PDF": the documents of one sheet, or of every sheet of the
// project, built here and saved through the native side.

import { useId, useState } from 'react';
import { cableClient, type CableItem, type CableSettings, type FicheVieCable } from '../api/cables';
import type { Project } from '../api/projects';
import { Button } from '../components/Button';
import { buildCablePdf, cablePdfFailureText, cablePdfFileName, cablePdfLogo, cablePdfPageNames, cablePdfSignatures, type CablePdfKind } from './cablePdf';
import { withProjectStation } from './cableModel';
import { DialogHead } from './DialogHead';
import { useDialogFrame } from './dialogFrame';

const DOCUMENT_DESCRIPTIONS: Record<CablePdfKind, string> = {
  garde: 'A3 paysage, couverture du dossier',
  isolement: 'A3 paysage, matrice à la taille du câble',
  vie: 'A4 paysage, recto (tronçons, BJ) et verso (vérifications)',
};

type Props = {
  project: Pick<Project, 'id' | 'companyId' | 'details'>;
  settings: CableSettings;
  items: readonly CableItem[];
  /** The open sheet, only when it is saved and unchanged. */
  current: FicheVieCable | null;
  onClose: () => void;
  onDone: (notice: string) => void;
};

export function CablePdfDialog({ project, settings, items, current, onClose, onDone }: Props) {
  const dialog = useDialogFrame(onClose);
  const [kinds, setKinds] = useState<CablePdfKind[]>(cablePdfPageNames.map(([kind]) => kind));
  const [scope, setScope] = useState<'one' | 'all'>(current ? 'one' : 'all');
  const [completeOnly, setCompleteOnly] = useState(true);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState('');
  const scopeName = useId();

  const todo = items.filter((item) => item.missing.length > 0).length;
  const sheets: FicheVieCable[] =
    scope === 'one' && current ? [current] : items.filter((item) => !completeOnly || item.missing.length === 0).map((item) => item.cable);
  const toggle = (kind: CablePdfKind, on: boolean) =>
    setKinds((chosen) => cablePdfPageNames.map(([entry]) => entry).filter((entry) => (entry === kind ? on : chosen.includes(entry))));

  const run = async () => {
    setRunning(true);
    setError('');
    try {
      const [logo, signatures] = await Promise.all([cablePdfLogo(project), cablePdfSignatures(project.id)]);
      const assets = { logo, signatures };
      const printed = withProjectStation(settings, project.details);
      if (scope === 'one' && current) {
        const path = await cableClient.savePdf(project.id, buildCablePdf(current, printed, kinds, assets), cablePdfFileName(current, kinds));
        if (path) onDone(`PDF enregistré : ${path}`);
      } else {
        const files = sheets.map((sheet) => ({ name: cablePdfFileName(sheet, kinds), bytes: buildCablePdf(sheet, printed, kinds, assets) }));
        const result = await cableClient.exportPdfs(project.id, files);
        if (result) onDone(`${result.count} PDF enregistré${result.count > 1 ? 's' : ''} dans ${result.folder}`);
      }
    } catch (failure) {
      setError(cablePdfFailureText(failure));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal fvc-panel" role="dialog" aria-modal="true" aria-labelledby="fvc-pdf-title">
        <DialogHead id="fvc-pdf-title" title="Fiches PDF" subtitle="Fiche de vie câble 0.018.6760 et isolement des câbles IG.SF 51119-2." onClose={onClose} />
        <fieldset className="fvc-pdf-group">
          <legend>Documents</legend>
          {cablePdfPageNames.map(([kind, name]) => (
            <label key={kind}>
              <input type="checkbox" checked={kinds.includes(kind)} onChange={(event) => toggle(kind, event.target.checked)} />
              <span>
                <strong>{name}</strong>
                <span className="muted">{DOCUMENT_DESCRIPTIONS[kind]}</span>
              </span>
            </label>
          ))}
        </fieldset>
        <fieldset className="fvc-pdf-group">
          <legend>Câbles</legend>
          {current ? (
            <label>
              <input type="radio" name={scopeName} checked={scope === 'one'} onChange={() => setScope('one')} />
              <span>
                <strong>Ce câble</strong>
                <span className="muted">{current.name} — un PDF</span>
              </span>
            </label>
          ) : null}
          <label>
            <input type="radio" name={scopeName} checked={scope === 'all'} onChange={() => setScope('all')} />
            <span>
              <strong>Tous les câbles du chantier</strong>
              <span className="muted">Un PDF par câble dans le dossier choisi</span>
            </span>
          </label>
          {scope === 'all' && todo > 0 ? (
            <label>
              <input type="checkbox" checked={completeOnly} onChange={(event) => setCompleteOnly(event.target.checked)} />
              <span>
                Seulement les fiches complètes ({todo} câble{todo > 1 ? 's' : ''} à compléter)
              </span>
            </label>
          ) : null}
        </fieldset>
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="form-actions is-end fvc-dialog-actions">
          <Button type="button" variant="outline" onClick={onClose}>
            Annuler
          </Button>
          <Button type="button" disabled={running || kinds.length === 0 || sheets.length === 0} onClick={() => void run()}>
            {running ? 'Préparation…' : scope === 'one' ? 'Enregistrer le PDF' : `Enregistrer ${sheets.length} PDF`}
          </Button>
        </div>
      </div>
    </div>
  );
}
