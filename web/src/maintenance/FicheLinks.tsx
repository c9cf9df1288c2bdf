// The three controls at the end of a notebook fiche's operation line: the
// "FDM" button and its creation dialog, the "Relevés" menu of the material
// survey and the link to the fiche the line names. The notebook view gives
// them the fiche, its rights and what to do; these controls decide what to
// show.

import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { MAINTENANCE_CHANGED, maintenanceClient, type MaintenanceItem, type MaintenanceListing } from '../api/maintenance';
import { projectsClient, type Project, type ProjectRecord } from '../api/projects';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ChevronDownIcon, FileIcon, PlusIcon, WrenchIcon } from '../components/icons';
import { cachedListing, citedFamilies, existingSheet, linkedSheet, linkedTypes, MATERIAL_FAMILIES, preselectedPoste, sheetForFiche, type MaterialFamily } from './ficheLinks';
import { postesOf } from './screen';
import { useModalFocus } from '../components/modalFocus';

export type FicheFacts = {
  template: number;
  /** The fiche's number as displayed, e.g. "31" or "12.1". */
  number: string;
  identification: string;
  templateTitle: string;
};

type FdmProps = {
  project: Project;
  fiche: FicheFacts;
  /** The notebook cover's location and centre joined by a space. */
  coverPlace: string;
  /** Opens the maintenance list of the project on a sheet; without it no FDM button. */
  openSheet?: (sheetId: string) => void;
};

export function FdmControl({ project, fiche, coverPlace, openSheet }: FdmProps) {
  const [listing, setListing] = useState<MaintenanceListing | null>(null);
  const [creating, setCreating] = useState(false);
  const types = linkedTypes(fiche.template);
  const [reads, setReads] = useState(0);
  useEffect(() => {
    if (!types.length || !openSheet) return;
    let live = true;
    cachedListing(project.id).then(
      (answer) => live && setListing(answer),
      () => live && setListing(null),
    );
    return () => {
      live = false;
    };
  }, [project.id, types.length, openSheet, reads]);
  // A sheet saved, renamed or deleted elsewhere: the list is read again.
  useEffect(() => {
    const changed = () => {
      void cachedListing(project.id, true).catch(() => undefined);
      setReads((count) => count + 1);
    };
    window.addEventListener(MAINTENANCE_CHANGED, changed);
    return () => window.removeEventListener(MAINTENANCE_CHANGED, changed);
  }, [project.id]);
  if (!types.length || !openSheet || !listing) return null;
  const linked = linkedSheet(listing.items, fiche.template, fiche.identification);
  if (linked)
    return (
      <Button type="button" variant="outline" className="is-small" title="Ouvrir la fiche de maintenance" onClick={() => openSheet(linked.id)}>
        <WrenchIcon size={14} /> {`FDM ${linked.sheet.repere?.trim() || (types.find((type) => type.id === linked.sheet.typeId)?.label ?? '')}`}
      </Button>
    );
  if (!listing.canEdit) return null;
  return (
    <>
      <Button type="button" variant="outline" className="is-small" title="Créer la fiche de maintenance de cette installation" onClick={() => setCreating(true)}>
        <WrenchIcon size={14} /> FDM
      </Button>
      {creating ? (
        <FdmCreationDialog
          project={project}
          fiche={fiche}
          coverPlace={coverPlace}
          onClose={() => setCreating(false)}
          onOpened={(item) => {
            setCreating(false);
            setReads((count) => count + 1);
            openSheet(item.id);
          }}
        />
      ) : null}
    </>
  );
}

function FdmCreationDialog({ project, fiche, coverPlace, onClose, onOpened }: { project: Project; fiche: FicheFacts; coverPlace: string; onClose: () => void; onOpened: (item: MaintenanceItem) => void }) {
  const types = linkedTypes(fiche.template);
  const [typeId, setTypeId] = useState(types[0].id);
  const [records, setRecords] = useState<ProjectRecord[] | null>(null);
  const [posteId, setPosteId] = useState('');
  const [mark, setMark] = useState(fiche.identification);
  const [working, setWorking] = useState(false);
  const dialog = useModalFocus({ onEscape: working ? null : onClose });
  const [error, setError] = useState('');
  const type = types.find((t) => t.id === typeId) ?? types[0];
  const postes = postesOf(records ?? []);
  useEffect(() => {
    projectsClient.records(project.id).then(
      (answer) => {
        setRecords(answer);
        setPosteId(preselectedPoste(postesOf(answer), coverPlace)?.id ?? '');
      },
      () => setRecords([]),
    );
  }, [project.id, coverPlace]);

  const create = async () => {
    const poste = postes.find((p) => p.id === posteId);
    if (!poste) return;
    setWorking(true);
    setError('');
    try {
      const fresh = await cachedListing(project.id, true);
      const found = existingSheet(fresh.items, type, poste.id, mark);
      if (found) return onOpened(found);
      const saved = await maintenanceClient.save(project.id, null, 0, sheetForFiche(type, poste, mark, project));
      void cachedListing(project.id, true).catch(() => undefined);
      onOpened(saved);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setWorking(false);
    }
  };
  const blocked = !posteId || (Boolean(type.repere) && !mark.trim());
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="dialog" aria-modal="true" aria-labelledby="fdm-title">
        <h2 id="fdm-title">Fiche de maintenance</h2>
        <p>{`Créée pour l’installation de la fiche ${fiche.number} « ${fiche.identification.trim() || fiche.templateTitle} », puis ouverte pour la remplir.`}</p>
        <label className="mt-field">
          <span>Type de fiche</span>
          {types.length > 1 ? (
            <select value={typeId} onChange={(event) => setTypeId(event.target.value)}>
              {types.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.label}
                </option>
              ))}
            </select>
          ) : (
            <input value={type.label} readOnly />
          )}
        </label>
        <label className="mt-field">
          <span>Poste</span>
          {records === null ? (
            <span className="muted">Chargement des postes…</span>
          ) : postes.length === 0 ? (
            <span className="muted">Aucun poste : créez-le dans Données d’entrée</span>
          ) : (
            <select value={posteId} onChange={(event) => setPosteId(event.target.value)}>
              {postes.map((p) => (
                <option key={p.id} value={p.id}>
                  {p.name}
                </option>
              ))}
            </select>
          )}
        </label>
        {type.repere ? (
          <label className="mt-field">
            <span>{type.repere.label}</span>
            <input value={mark} maxLength={80} placeholder={type.repere.placeholder} onChange={(event) => setMark(event.target.value)} />
          </label>
        ) : null}
        {error ? <p className="field-error">{error}</p> : null}
        <div className="modal-actions">
          <Button type="button" variant="outline" disabled={working} onClick={onClose}>
            Annuler
          </Button>
          <Button type="button" disabled={working || blocked} onClick={() => void create()}>
            <PlusIcon size={16} /> {working ? 'Création…' : 'Créer la fiche'}
          </Button>
        </div>
      </div>
    </div>
  );
}

/** The state of one family's survey fiche, as the notebook view knows it. */
export type SurveyState = { exists: false } | { exists: true; lines: number };

type RelevesProps = {
  label: string;
  identification: string;
  survey: (family: MaterialFamily) => SurveyState;
  canPoint: boolean;
  canAddFiches: boolean;
  /** The notebook's word for its manager, e.g. "responsable VT". */
  managerWord: string;
  onChoose: (family: MaterialFamily) => void;
};

export function surveyEntry(state: SurveyState, canPoint: boolean, canAddFiches: boolean): { text: string; disabled: boolean } {
  if (!state.exists) return { text: 'Créer la fiche 39', disabled: !canAddFiches };
  if (state.lines > 0) return { text: `${state.lines} ${state.lines > 1 ? 'lignes' : 'ligne'} · ouvrir`, disabled: false };
  return { text: canPoint ? 'Ajouter la ligne' : 'Ouvrir', disabled: false };
}

const MENU_HEIGHT = 340;
const MENU_RIGHT = 300;

export function RelevesMenu({ label, identification, survey, canPoint, canAddFiches, managerWord, onChoose }: RelevesProps) {
  const [open, setOpen] = useState(false);
  const [other, setOther] = useState('');
  const [place, setPlace] = useState<{ top?: number; bottom?: number; left: number }>({ left: 0 });
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const cited = citedFamilies(label);
  const others = MATERIAL_FAMILIES.filter((family) => !cited.includes(family));

  useLayoutEffect(() => {
    if (!open || !button.current) return;
    const box = button.current.getBoundingClientRect();
    const left = Math.min(box.left, window.innerWidth - MENU_RIGHT);
    setPlace(window.innerHeight - box.bottom < MENU_HEIGHT ? { bottom: window.innerHeight - box.top, left } : { top: box.bottom, left });
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const close = (event: Event) => {
      if (event.type === 'pointerdown' && menu.current?.contains(event.target as Node)) return;
      if (event.type === 'pointerdown' && button.current?.contains(event.target as Node)) return;
      setOpen(false);
    };
    window.addEventListener('pointerdown', close);
    window.addEventListener('scroll', close, true);
    return () => {
      window.removeEventListener('pointerdown', close);
      window.removeEventListener('scroll', close, true);
    };
  }, [open]);

  const choose = (family: MaterialFamily) => {
    setOpen(false);
    onChoose(family);
  };
  const denied = `Le ${managerWord} doit créer cette fiche 39`;
  const otherState = other ? survey(other as MaterialFamily) : null;
  return (
    <>
      <Button ref={button} type="button" variant="outline" className="is-small" title="Relever le matériel de cette installation (fiche 39)" aria-expanded={open} onClick={() => setOpen(!open)}>
        <FileIcon size={14} /> Relevés <ChevronDownIcon size={12} />
      </Button>
      {open ? (
        <div ref={menu} className="mt-releves-menu" role="menu" style={{ position: 'fixed', ...place }}>
          <p className="mt-releves-head">{`Relevé du matériel (fiche 39) de ${identification.trim() || 'l’installation'}`}</p>
          {cited.length === 0 ? <p className="muted">Aucune famille citée sur la ligne.</p> : null}
          {cited.map((family) => {
            const entry = surveyEntry(survey(family), canPoint, canAddFiches);
            return (
              <button key={family} type="button" role="menuitem" className="mt-releves-entry" disabled={entry.disabled} title={entry.disabled ? denied : undefined} onClick={() => choose(family)}>
                <span>{family}</span>
                <span className="muted">{entry.text}</span>
              </button>
            );
          })}
          <div className="row mt-releves-other">
            <select aria-label="Autre famille" value={other} onChange={(event) => setOther(event.target.value)}>
              <option value="">Autre famille…</option>
              {others.map((family) => (
                <option key={family}>{family}</option>
              ))}
            </select>
            <Button type="button" variant="outline" className="is-small" disabled={!other || (otherState?.exists === false && !canAddFiches)} onClick={() => choose(other as MaterialFamily)}>
              Ouvrir
            </Button>
          </div>
        </div>
      ) : null}
    </>
  );
}

type FicheLinkProps = {
  number: string;
  templateTitle: string;
  identification: string;
  exists: boolean;
  canCreate: boolean;
  onOpen: () => void;
  onCreate: () => void;
};

/** The link to the fiche a line names: open it, or create it when allowed. */
export function FicheLinkControl({ number, templateTitle, identification, exists, canCreate, onOpen, onCreate }: FicheLinkProps) {
  const shown = identification.trim() || templateTitle;
  if (exists)
    return (
      <Button type="button" variant="ghost" className="is-small" title={`Ouvrir la fiche ${number} · ${templateTitle}`} onClick={onOpen}>
        <FileIcon size={14} /> {`Fiche ${number} ${shown}`}
      </Button>
    );
  if (!canCreate) return null;
  return (
    <Button type="button" variant="ghost" className="is-small" title={`Créer la fiche ${number} · ${templateTitle} « ${shown} »`} onClick={onCreate}>
      <PlusIcon size={14} /> {`Créer la fiche ${number}`}
    </Button>
  );
}
