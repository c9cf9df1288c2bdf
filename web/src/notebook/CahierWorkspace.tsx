// The screen of "Cahiers VT": a project chooser, the project's notebooks as
// cards with the user's trash, the creation of a notebook, and the editor
// page of the open one.

import { useCallback, useContext, useEffect, useState } from 'react';
import { cahierVtClient, type CahierAnswer, type CahierListing } from '../api/cahierVt';
import { companiesClient } from '../api/companies';
import { BUSINESS_SYNCED, projectsClient, type Company, type Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, PlusIcon, RestartIcon, SearchIcon, TrashIcon } from '../components/icons';
import { LogoImage } from '../companies/LogoImage';
import { CahierCard } from './CahierCard';
import { CahierCreationWizard } from './CahierCreationWizard';
import { CahierEditorPage, type EditorUser } from './CahierEditorPage';
import { CahierKindDialog } from './CahierKindDialog';
import type { TabId } from './editorTabs';
import { counted } from './model';
import { cahierWords, fullNumber, kindOf, type NotebookKind } from './words';
import './notebook.css';
import { ProjectMissionSummary } from '../missions/ProjectSummary';
import { MaintenanceOpenerContext } from '../maintenance/LineControls';
import { NOT_FOUND } from '../platform/navigation';
import { useScreenHeading } from '../components/screenFocus';

export type WorkspaceExit = { label: string; go: () => void };

type Props = {
  user: EditorUser;
  initialProjectId?: string;
  initialNotebookId?: string;
  exit?: WorkspaceExit;
  onOpenMaintenance?: (projectId: string, sheet: string) => void;
};

type Filter = 'all' | NotebookKind;
type Creation = 'none' | 'kind' | NotebookKind;

const CREATING_STATUSES = new Set(['preparation', 'active']);

/** The projects whose "{name} {number} {line}" holds the typed text, case aside. */
export function searchProjects(projects: readonly Project[], query: string): Project[] {
  const wanted = query.trim().toLowerCase();
  return projects.filter((project) => `${project.name} ${project.number} ${project.details?.line ?? ''}`.toLowerCase().includes(wanted));
}

export function CahierWorkspace({ user, initialProjectId, initialNotebookId, exit, onOpenMaintenance }: Props) {
  const screenHeading = useScreenHeading();
  const [projects, setProjects] = useState<Project[]>();
  const [companies, setCompanies] = useState<Company[]>([]);
  const [selected, setSelected] = useState(initialProjectId);
  const [listing, setListing] = useState<CahierListing>();
  const [openId, setOpenId] = useState(initialNotebookId);
  const [firstTab, setFirstTab] = useState<TabId>();
  const [creation, setCreation] = useState<Creation>('none');
  const [filter, setFilter] = useState<Filter>('all');
  const [trashOpen, setTrashOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [error, setError] = useState('');
  const inheritedOpener = useContext(MaintenanceOpenerContext);

  useEffect(() => {
    let live = true;
    Promise.all([projectsClient.list(), companiesClient.list()]).then(
      ([readProjects, readCompanies]) => {
        if (!live) return;
        setProjects(readProjects);
        setCompanies(readCompanies);
        if (initialProjectId && !readProjects.some((candidate) => candidate.id === initialProjectId)) {
          setSelected(undefined);
          setError(NOT_FOUND);
        }
      },
      (failure) => live && setError(errorText(failure)),
    );
    return () => {
      live = false;
    };
  }, [initialProjectId]);

  useEffect(() => setSelected(initialProjectId), [initialProjectId]);

  // A notebook asked for that the project no longer holds: its list opens instead, and says so.
  useEffect(() => {
    if (!listing || !initialNotebookId || listing.items.some((item) => item.id === initialNotebookId)) return;
    setOpenId((current) => (current === initialNotebookId ? undefined : current));
    setError(NOT_FOUND);
  }, [listing, initialNotebookId]);

  const load = useCallback(async (projectId: string) => {
    try {
      const read = await cahierVtClient.list(projectId);
      setListing(read);
      return read;
    } catch (failure) {
      setError(errorText(failure));
      return undefined;
    }
  }, []);

  useEffect(() => {
    setListing(undefined);
    if (!selected) return;
    void load(selected);
    const reload = () => void load(selected);
    window.addEventListener(BUSINESS_SYNCED, reload);
    return () => window.removeEventListener(BUSINESS_SYNCED, reload);
  }, [selected, load]);

  const project = projects?.find((candidate) => candidate.id === selected);
  const banner = error ? <AlertBanner message={error} onClose={() => setError('')} /> : null;

  const choose = (id: string | undefined) => {
    setSelected(id);
    setOpenId(undefined);
    setCreation('none');
  };

  const open = listing?.items.find((item) => item.id === openId);
  if (project && listing && open) {
    const opener = onOpenMaintenance ? { project, openSheet: (sheet: string) => onOpenMaintenance(project.id, sheet) } : null;
    return (
      <MaintenanceOpenerContext.Provider value={opener ?? inheritedOpener}>
        {banner}
        <CahierEditorPage
          key={open.id}
          user={user}
          actorId={listing.me}
          project={project}
          companies={companies}
          people={listing.people}
          answer={open}
          firstTab={firstTab}
          onBack={() => {
            setOpenId(undefined);
            setFirstTab(undefined);
            void load(project.id);
          }}
          onChanged={(answer) =>
            setListing((current) => current && { ...current, items: current.items.map((item) => (item.id === answer.id ? answer : item)) })
          }
          onReplaced={(answer) => {
            setOpenId(undefined);
            void load(project.id).then(() => setOpenId(answer?.id));
          }}
        />
      </MaintenanceOpenerContext.Provider>
    );
  }

  if (!project) {
    const shown = searchProjects(projects ?? [], search);
    return (
      <section className="cvt-workspace">
        {banner}
        <header className="cvt-page-head">
          <p className="cvt-eyebrow">MODULE MÉTIER · IG93223 · IG97121</p>
          <h1 {...screenHeading}>Cahiers VT et cahiers de contrôles</h1>
          <p className="cvt-muted">Chaque cahier appartient à un chantier : un cahier par poste, campagne ou sous-chantier, de VT ou de contrôles.</p>
        </header>
        <label className="cvt-search">
          <SearchIcon size={16} />
          <input className="cvt-search-input" aria-label="Rechercher un chantier" placeholder="Rechercher un chantier…" value={search} onChange={(event) => setSearch(event.target.value)} />
        </label>
        {projects && projects.length === 0 ? <p className="cvt-empty">Aucun chantier. Créez d’abord un chantier dans l’espace Chantiers.</p> : null}
        <div className="cvt-project-grid">
          {shown.map((candidate) => {
            const company = companies.find((entry) => entry.id === candidate.companyId);
            const line = candidate.details?.line?.trim();
            return (
              <button key={candidate.id} type="button" className="cvt-project" onClick={() => choose(candidate.id)}>
                <LogoImage hash={company?.logoHash} label={company?.name ?? 'Logo de l’entreprise'} size={40} />
                <span>
                  <strong>{candidate.name}</strong>
                  <small>
                    {candidate.number}
                    {line ? ` · ${line}` : ''}
                  </small>
                </span>
              </button>
            );
          })}
        </div>
      </section>
    );
  }

  const company = companies.find((entry) => entry.id === project.companyId);
  // Offered while the listing is not yet read, then as its word says.
  const mayCreate = user.role !== 'reader' && listing?.canCreate !== false;
  const subline = [project.details?.line, project.details?.location, project.details?.post].map((part) => part?.trim()).filter(Boolean).join(' · ');
  const items = listing?.items ?? [];
  const counts = { all: items.length, vt: items.filter((item) => kindOf(item.cahier) === 'vt').length, controles: 0 };
  counts.controles = items.length - counts.vt;
  const filtered = items.filter((item) => filter === 'all' || kindOf(item.cahier) === filter);

  const body = () => {
    if (typeof creation === 'string' && (creation === 'vt' || creation === 'controles')) {
      return (
        <CahierCreationWizard
          kind={creation}
          user={user}
          project={project}
          companies={companies}
          people={listing?.people ?? []}
          actorId={listing?.me ?? user.id}
          onCancel={() => setCreation('none')}
          onCreated={(answer: CahierAnswer) => {
            setCreation('none');
            void load(project.id).then(() => setOpenId(answer.id));
          }}
        />
      );
    }
    if (!listing) return <p className="cvt-empty">Chargement des cahiers…</p>;
    if (items.length === 0) {
      return (
        <div className="cvt-empty-state">
          <h2>Aucun cahier sur ce chantier</h2>
          <p>
            Créez un cahier par poste ou campagne, de VT ou de contrôles : « Cahier VT Poste 77 », « Cahier de contrôles Campagne 76 »… La page de garde reprend
            les informations du chantier.
          </p>
          {mayCreate ? (
            <button type="button" className="button button-primary" onClick={() => setCreation('kind')}>
              <PlusIcon size={16} /> Créer le premier cahier
            </button>
          ) : (
            <p className="cvt-muted">Le responsable du chantier crée les cahiers.</p>
          )}
        </div>
      );
    }
    return (
      <>
        <div className="cvt-filter" role="group" aria-label="Type de cahier">
          {(
            [
              ['all', 'Tous'],
              ['vt', 'VT'],
              ['controles', 'Contrôles'],
            ] as const
          ).map(([value, label]) => (
            <button key={value} type="button" aria-pressed={filter === value} onClick={() => setFilter(value)}>
              {label} <span className="cvt-count">{counts[value]}</span>
            </button>
          ))}
        </div>
        {filtered.length === 0 ? (
          <p className="cvt-empty">{filter === 'controles' ? 'Aucun cahier de contrôles sur ce chantier.' : 'Aucun cahier VT sur ce chantier.'}</p>
        ) : (
          <div className="cvt-cards">
            {filtered.map((item) => (
              <CahierCard key={item.id} answer={item} onOpen={() => setOpenId(item.id)} />
            ))}
          </div>
        )}
      </>
    );
  };

  const trash = listing?.trash ?? [];
  return (
    <section className="cvt-workspace">
      {banner}
      <header className="cvt-project-head">
        <div>
          <button type="button" className="cvt-back" onClick={() => (exit ? exit.go() : choose(undefined))}>
            <ArrowLeftIcon size={16} /> {exit ? exit.label : 'Tous les chantiers'}
          </button>
          <p className="cvt-eyebrow">CAHIERS VT / CONTRÔLES · {project.number}</p>
          <h1 {...screenHeading}>{project.name}</h1>
          <p className="cvt-muted">{subline || 'Un cahier par poste, campagne ou sous-chantier, de VT ou de contrôles.'}</p>
        </div>
        <div className="cvt-project-side">
          {company ? (
            <span className="cvt-company">
              <LogoImage hash={company.logoHash} label={company.name} size={36} />
              {company.name}
            </span>
          ) : null}
          {listing?.role === 'agent' ? (
            <span className="tag cvt-tag" title="Consultation, fiches, pointage et réserves">
              Agent VT
            </span>
          ) : null}
          {mayCreate && CREATING_STATUSES.has(project.status) && creation === 'none' ? (
            <button type="button" className="button button-primary" onClick={() => setCreation('kind')}>
              <PlusIcon size={16} /> Nouveau cahier
            </button>
          ) : null}
        </div>
      </header>
      {creation === 'none' && listing ? <ProjectMissionSummary projectId={project.id} notebooks={items} onOpen={setOpenId} /> : null}
      {body()}
      {trash.length > 0 && (creation === 'none' || creation === 'kind') ? (
        <section className="cvt-trash-list">
          <button type="button" className="cvt-trash-toggle" aria-expanded={trashOpen} onClick={() => setTrashOpen((value) => !value)}>
            <TrashIcon size={16} /> Corbeille ({trash.length}) <small>visible par vous seul · suppression définitive après 30 jours</small>
          </button>
          {trashOpen ? (
            <ul>
              {trash.map((item) => (
                <li key={item.id}>
                  <span>
                    <strong>
                      {cahierWords(item.cahier).cahier} {item.cahier.header.title}
                    </strong>
                    <small>
                      {fullNumber(item.cahier.header)} · encore {counted(item.daysLeft ?? 0, 'jour', 'jours')} pour restaurer
                    </small>
                  </span>
                  <button
                    type="button"
                    className="button button-outline is-small"
                    onClick={() =>
                      cahierVtClient.restore(item.id, item.revision).then(
                        () => load(project.id),
                        (failure) => setError(errorText(failure)),
                      )
                    }
                  >
                    <RestartIcon size={14} /> Restaurer
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
        </section>
      ) : null}
      {creation === 'kind' ? <CahierKindDialog onPick={setCreation} onClose={() => setCreation('none')} /> : null}
    </section>
  );
}
