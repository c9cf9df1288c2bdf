// The directory of fiches (pièce 4, or 2 in the "marche" layout): the
// fiches in blocks, the add dialog, moves and the order by centre, and the
// view of the chosen fiche with its pointing grid.

import { useEffect, useRef, useState, type ComponentType } from 'react';
import { ChevronDownIcon, ChevronUpIcon, PlusIcon } from '../../components/icons';
import type { TabScreenProps } from '../editorTabs';
import { FicheExport } from '../export/FicheExport';
import { ficheProgress, type Fiche } from '../model';
import { modelOf, pieceNumber } from '../words';
import { AddFicheDialog, type Added } from './AddFicheDialog';
import { blockHeads, dropPositions, ficheListLabel, ficheTitle, moveFiche, moveToPosition, sortBlocksByCentre } from './blocks';
import type { FicheChange } from './ficheChange';
import { GroupGrid } from './GroupGrid';
import { ImportDialog } from './ImportDialog';
import { createPlanned } from './searchTable';
import { UnitGrid } from './UnitGrid';

/** The body of a survey fiche, once this build holds its screen; a summary line otherwise. */
export type SurveyScreenProps = { fiche: Fiche; ficheIndex: number; update: TabScreenProps['change']; permissions: { configure: boolean; point: boolean }; projectId: string };
export const surveyScreen: { body?: ComponentType<SurveyScreenProps> } = {};

type PlaceChoiceProps = { fiches: Fiche[]; index: number; label: (position: number) => string; onPlace: (next: Fiche[] | null, refusal: string) => void };

/** The positions the fiche (with its block when it heads one) can be placed at, each named by the fiche it goes before. */
function PlaceChoice({ fiches, index, label, onPlace }: PlaceChoiceProps) {
  const places = dropPositions(fiches, index).flatMap((position) => {
    const next = moveToPosition(fiches, index, position);
    return next ? [{ position, next }] : [];
  });
  if (places.length === 0) return null;
  return (
    <select
      className="cvt-input cvf-place"
      aria-label="Placer la fiche"
      value=""
      onChange={(event) => onPlace(places.find(({ position }) => String(position) === event.target.value)?.next ?? null, 'Cette fiche ne peut pas être placée là.')}
    >
      <option value="">Placer…</option>
      {places.map(({ position }) => (
        <option key={position} value={position}>
          {label(position)}
        </option>
      ))}
    </select>
  );
}

export function FichesTab({ notebook, answer, project, flush, change, rights, identity, openReserve, entrustFiche, placeFocus }: TabScreenProps) {
  const [selected, setSelected] = useState<string | null>(placeFocus?.ficheId ?? notebook.fiches[0]?.id ?? null);
  const focused = useRef<HTMLElement>(null);
  useEffect(() => {
    if (placeFocus?.ficheId) focused.current?.scrollIntoView({ block: 'start' });
  }, [placeFocus]);
  const [adding, setAdding] = useState(false);
  const [importing, setImporting] = useState(false);
  const [notice, setNotice] = useState('');
  const market = modelOf(notebook) === 'marche';
  const fiches = notebook.fiches;
  const heads = blockHeads(fiches);
  const index = fiches.findIndex((fiche) => fiche.id === selected);
  const fiche = index >= 0 ? fiches[index] : null;

  const reorder = (next: Fiche[] | null, refusal: string) => {
    if (!next) {
      setNotice(refusal);
      return;
    }
    setNotice('');
    const order = next.map((item) => item.id);
    change((copy) => void copy.fiches.sort((a, b) => order.indexOf(a.id) - order.indexOf(b.id)));
  };

  const add = ({ fiches: made, generic }: Added) => {
    setAdding(false);
    change((copy) => {
      if (generic) copy.generics.push(generic);
      copy.fiches.push(...made);
    });
    setSelected(made[0]?.id ?? selected);
  };

  const changeFiche: FicheChange = (apply) =>
    change((copy) => {
      const target = copy.fiches.find((candidate) => candidate.id === selected);
      if (target) apply(copy, target);
    });

  return (
    <section className="cvf-directory" aria-labelledby="cvf-directory-title">
      <header className="cvf-head">
        <div>
          <p className="cvt-eyebrow">PIÈCE {pieceNumber(notebook, 'repertoire')}</p>
          <h2 id="cvf-directory-title">{market ? 'Répertoire des fiches' : 'Fiches du cahier'}</h2>
        </div>
        <div className="cvf-head-actions">
          {market && rights.configure && fiches.length > 1 ? (
            <button type="button" className="button button-outline" onClick={() => reorder(sortBlocksByCentre(fiches), 'Le classement par centre séparerait des fiches liées.')}>
              Classer par centre
            </button>
          ) : null}
          {market && rights.configure && fiches.length > 0 ? (
            <button type="button" className="button button-outline" onClick={() => setImporting(true)}>
              Importer le tableau
            </button>
          ) : null}
          {rights.addFiche ? (
            <button type="button" className="button button-primary" onClick={() => setAdding(true)}>
              <PlusIcon size={16} /> Ajouter une fiche
            </button>
          ) : null}
        </div>
      </header>
      {notice ? <p className="cvt-warning">{notice}</p> : null}
      {fiches.length === 0 ? (
        <div className="cvf-empty">
          <p className="cvt-empty">Aucune fiche dans le répertoire. Ajoutez les fiches du catalogue à contrôler.</p>
          {market && rights.configure ? (
            <button type="button" className="button button-outline" onClick={() => setImporting(true)}>
              Importer le tableau de recherche
            </button>
          ) : null}
        </div>
      ) : (
        <div className="cvf-layout">
          <ol className="cvf-list" aria-label="Fiches">
            {fiches.map((item, position) => {
              const [done, total] = ficheProgress(item, notebook.generics);
              return (
                <li key={item.id} data-member={heads[position] === null ? undefined : ''}>
                  <button type="button" aria-current={item.id === selected ? 'true' : undefined} onClick={() => setSelected(item.id)}>
                    <span className="cvf-list-label">{ficheListLabel(item, notebook)}</span>
                    <small>{total > 0 ? `${done} / ${total}` : ''}</small>
                  </button>
                </li>
              );
            })}
          </ol>
          {fiche ? (
            <article ref={focused} className="cvf-fiche" aria-label={ficheTitle(fiche, notebook)}>
              <header className="cvf-fiche-head">
                <div>
                  <h3>{ficheTitle(fiche, notebook)}</h3>
                  <p className="cvt-muted">
                    {fiche.identification}
                    {String(fiche.centre ?? '') ? ` · centre ${String(fiche.centre)}` : ''}
                  </p>
                </div>
                {entrustFiche ? (
                  <button type="button" className="button button-outline" onClick={() => entrustFiche(fiche.id)}>
                    Confier à un agent
                  </button>
                ) : null}
                {rights.export ? <FicheExport notebook={notebook} answer={answer} project={project} flush={flush} ficheId={fiche.id} position={index + 1} /> : null}
                {rights.configure ? (
                  <div className="cvf-moves">
                    <button type="button" className="icon-button" aria-label="Monter la fiche" onClick={() => reorder(moveFiche(fiches, index, -1), 'Cette fiche ne peut pas monter davantage.')}>
                      <ChevronUpIcon size={16} />
                    </button>
                    <button type="button" className="icon-button" aria-label="Descendre la fiche" onClick={() => reorder(moveFiche(fiches, index, 1), 'Cette fiche ne peut pas descendre davantage.')}>
                      <ChevronDownIcon size={16} />
                    </button>
                    <PlaceChoice fiches={fiches} index={index} label={(position) => (position < fiches.length ? `Avant ${ficheListLabel(fiches[position], notebook)}` : 'En fin de répertoire')} onPlace={reorder} />
                  </div>
                ) : null}
              </header>
              {fiche.kind === 'releve' && surveyScreen.body ? (
                <surveyScreen.body fiche={fiche} ficheIndex={index} update={change} permissions={rights} projectId={project.id} />
              ) : (
                <FicheBody fiche={fiche} notebook={notebook} mayPoint={rights.point} mayAdd={rights.addFiche} identity={identity} change={changeFiche} onOpenFiche={setSelected} onOpenReserve={openReserve} />
              )}
              <label className="cvt-field cvt-field-wide">
                <span className="cvt-field-label">Observations</span>
                <textarea
                  className="cvt-input"
                  rows={2}
                  value={String(fiche.observations ?? '')}
                  disabled={!rights.point}
                  onChange={(event) => changeFiche((_copy, target) => void (target.observations = event.target.value))}
                />
              </label>
            </article>
          ) : null}
        </div>
      )}
      {importing ? (
        <ImportDialog
          notebook={notebook}
          onClose={() => setImporting(false)}
          onCreate={(plan, orderByCentre) => {
            setImporting(false);
            let first: Fiche | null = null;
            change((copy) => void (first = createPlanned(copy, plan, identity.actorId, orderByCentre)));
            if (first) setSelected((first as Fiche).id);
          }}
        />
      ) : null}
      {adding ? <AddFicheDialog notebook={notebook} createdBy={identity.actorId} onAdd={add} onClose={() => setAdding(false)} /> : null}
    </section>
  );
}

type BodyProps = Parameters<typeof UnitGrid>[0];

function FicheBody(props: BodyProps) {
  const { fiche, notebook, mayPoint, identity, change } = props;
  if (fiche.kind === 'unit') return <UnitGrid {...props} />;
  if (fiche.kind === 'group') {
    const generic = notebook.generics.find((candidate) => candidate.id === fiche.genericId);
    if (!generic) return <p className="cvt-warning">La fiche générique de ce regroupement est introuvable dans la pièce 3.</p>;
    return <GroupGrid fiche={fiche} generic={generic} notebook={notebook} mayPoint={mayPoint} identity={identity} change={change} onOpenReserve={props.onOpenReserve} />;
  }
  const rows = Array.isArray(fiche.material) ? fiche.material.length : 0;
  return (
    <p className="cvt-muted">
      {String(fiche.templateTitle)} · {rows} matériel{rows > 1 ? 's' : ''} relevé{rows > 1 ? 's' : ''}
    </p>
  );
}
