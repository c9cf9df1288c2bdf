// The execution diagram of the poste above the families: what it read and
// how many BSP sheets it can still create, and the dialog that generates
// them through the ordinary maintenance save.

import { useCallback, useEffect, useMemo, useState } from 'react';
import { maintenanceClient, MAINTENANCE_CHANGED, type MaintenanceItem } from '../api/maintenance';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { useModalFocus } from '../components/modalFocus';
import { counted, plural } from '../lib/text';
import { managementClient, type DocumentView } from '../api/management';
import {
  bspMarks,
  diagramOf,
  generateSheets,
  GenerationError,
  generationText,
  locationText,
  loopSheet,
  loopViews,
  marksClash,
  pointsText,
  type Diagram,
  type DiagramLoopView,
} from './executionDiagram';
import type { MaintenancePoste } from './screen';

type Props = {
  project: Project;
  poste: MaintenancePoste | undefined;
  items: readonly MaintenanceItem[];
  editable: boolean;
  onOpenInputData: () => void;
  onGenerated: (notice: string) => void;
};

/** The project's management documents, read again after every synchronisation; none when unreadable. */
function useManagementDocuments(projectId: string): DocumentView[] {
  const [documents, setDocuments] = useState<DocumentView[]>([]);
  const load = useCallback(() => {
    managementClient.list(projectId).then(
      (listing) => setDocuments(listing.items),
      () => setDocuments([]),
    );
  }, [projectId]);
  useEffect(() => {
    load();
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => window.removeEventListener(BUSINESS_SYNCED, load);
  }, [load]);
  return documents;
}

export function ExecutionDiagramSection({ project, poste, items, editable, onOpenInputData, onGenerated }: Props) {
  const documents = useManagementDocuments(project.id);
  const diagram = useMemo(() => diagramOf(documents, poste?.id), [documents, poste?.id]);
  const marks = useMemo(() => bspMarks(items, poste?.id), [items, poste?.id]);
  const [open, setOpen] = useState(false);
  if (!diagram || !poste) return null;
  if (diagram.kind === 'unread')
    return (
      <section className="card row mt-diagram" aria-label="Schéma d’exécution">
        <p>{`Le DEX de ${poste.name} (${diagram.file}) peut préremplir ses fiches : lancez sa lecture complète dans Données d’entrée.`}</p>
        <Button type="button" variant="outline" onClick={onOpenInputData}>
          Ouvrir
        </Button>
      </section>
    );
  const views = loopViews(diagram.loops, marks);
  const left = views.filter((view) => view.state !== 'Déjà créée').length;
  return (
    <section className="card row mt-diagram" aria-label="Schéma d’exécution">
      <div>
        <strong>{`Schéma d’exécution lu${diagram.dossier ? ` · ${diagram.dossier}` : ''}`}</strong>
        <p className="muted">{`${views.length} BSP ${plural(views.length, 'repérée')} · ${left ? `${counted(left, 'fiche')} à créer` : 'toutes leurs fiches existent'}`}</p>
      </div>
      <Button type="button" variant={left ? undefined : 'outline'} disabled={!views.length} onClick={() => setOpen(true)}>
        {left ? 'Générer les fiches' : 'Voir le relevé'}
      </Button>
      {open ? (
        <GenerateDialog
          project={project}
          poste={poste}
          diagram={diagram}
          views={views}
          marks={marks}
          editable={editable}
          onClose={() => setOpen(false)}
          onGenerated={(notice) => {
            setOpen(false);
            onGenerated(notice);
          }}
        />
      ) : null}
    </section>
  );
}

type DialogProps = {
  project: Project;
  poste: MaintenancePoste;
  diagram: Extract<Diagram, { kind: 'read' }>;
  views: DiagramLoopView[];
  marks: ReadonlySet<string>;
  editable: boolean;
  onClose: () => void;
  onGenerated: (notice: string) => void;
};

function GenerateDialog({ project, poste, diagram, views, marks, editable, onClose, onGenerated }: DialogProps) {
  const dialog = useModalFocus({ onEscape: onClose });
  const [chosenMarks, setChosenMarks] = useState(() => views.map((view) => view.mark));
  const [selected, setSelected] = useState<ReadonlySet<number>>(() => new Set(views.flatMap((view, index) => (view.state === 'Déjà créée' ? [] : [index]))));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const selectable = views.flatMap((view, index) => (view.state === 'Déjà créée' ? [] : [index]));
  const chosen = selectable.filter((index) => selected.has(index));
  const clash = marksClash(chosen.map((index) => chosenMarks[index]));
  const toggle = (index: number) =>
    setSelected((current) => {
      const next = new Set(current);
      if (next.has(index)) next.delete(index);
      else next.add(index);
      return next;
    });

  const generate = async () => {
    setBusy(true);
    setError('');
    const sheets = chosen.map((index) => loopSheet(views[index].loop, chosenMarks[index], diagram.ligne, poste, project));
    const toCheck = chosen.filter((index) => views[index].state === 'À vérifier').length;
    try {
      const { created } = await generateSheets(sheets, marks, (sheet) => maintenanceClient.save(project.id, null, 0, sheet));
      window.dispatchEvent(new Event(MAINTENANCE_CHANGED));
      onGenerated(generationText(created, toCheck));
    } catch (failure) {
      if (failure instanceof GenerationError) {
        if (failure.created) window.dispatchEvent(new Event(MAINTENANCE_CHANGED));
        setError(failure.created ? `${counted(failure.created, 'fiche')} ${plural(failure.created, 'générée')}, puis : ${errorText(failure.failure)}` : errorText(failure.failure));
      } else setError(errorText(failure));
      setBusy(false);
    }
  };

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal mt-diagram-dialog" role="dialog" aria-modal="true" aria-labelledby="mt-diagram-title">
        <h2 id="mt-diagram-title">Générer depuis le schéma d’exécution</h2>
        <p className="muted">{`${poste.name} · ${diagram.dossier || (diagram.document.document.versions.at(-1)?.name ?? diagram.document.document.title)}`}</p>
        <section className="stack" aria-label="Boucles à sauts de phase (BSP)">
          <div className="row">
            <h3>Boucles à sauts de phase (BSP)</h3>
            <label className="switch">
              <input
                type="checkbox"
                aria-label="Sélectionner toutes les boucles"
                disabled={!selectable.length || !editable}
                checked={selectable.length > 0 && chosen.length === selectable.length}
                onChange={() => setSelected(chosen.length === selectable.length ? new Set() : new Set(selectable))}
              />
              {`${views.length} ${plural(views.length, 'repérée')} · ${chosen.length} ${plural(chosen.length, 'sélectionnée')}`}
            </label>
          </div>
          <ul className="mt-diagram-loops">
            {views.map((view, index) => {
              const created = view.state === 'Déjà créée';
              return (
                <li key={index} className="row">
                  <input
                    type="checkbox"
                    aria-label={`Créer la fiche ${view.loop.name}`}
                    disabled={created || !editable}
                    checked={!created && selected.has(index)}
                    onChange={() => toggle(index)}
                  />
                  <input
                    aria-label={`Repère de ${view.loop.name}`}
                    value={chosenMarks[index]}
                    maxLength={40}
                    disabled={created || !editable}
                    onChange={(event) => setChosenMarks((current) => current.map((mark, at) => (at === index ? event.target.value : mark)))}
                  />
                  <span>{`PK ${view.loop.km || '—'}`}</span>
                  <span className="muted">{locationText(view.loop.cep)}</span>
                  <span title={view.warnings.length ? view.warnings.join(' ; ') : 'Points de mesure lus et contrôlés'}>{pointsText(view.loop)}</span>
                  <span className="fa-chip">{view.state}</span>
                </li>
              );
            })}
          </ul>
        </section>
        <p className="muted">
          Chaque fiche reprend le PK, la localisation et l’adresse de la CEP, les bornes et les points de mesure lus dans le DEX. « À vérifier » : une valeur n’a pas pu être lue ou
          contrôlée, la fiche est créée avec le reste. Une fiche existante n’est jamais modifiée. Autres familles (DCV…) : bientôt.
        </p>
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="modal-actions">
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer
          </Button>
          {editable ? (
            <Button type="button" disabled={busy || !chosen.length || clash} title={clash ? 'Deux fiches choisies ont le même repère : corrigez-en un.' : undefined} onClick={() => void generate()}>
              {` Générer ${counted(chosen.length, 'fiche')}`}
            </Button>
          ) : null}
        </div>
      </div>
    </div>
  );
}
