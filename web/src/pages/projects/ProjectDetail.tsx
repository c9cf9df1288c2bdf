// The project detail: the toolbar with the deletion, the overview, the
// folded information panel, the folder grid, the ITE zones left without a
// project, and the project's sites and installations with their editor.

import { useCallback, useEffect, useState } from 'react';
import countries from 'virtual:countries';
import type { User } from '../../api/authClient';
import { projectsClient, type Company, type Project, type ProjectRecord } from '../../api/projects';
import { Button } from '../../components/Button';
import { valueToDisplay } from '../../components/dates';
import { errorText } from '../../api/errorText';
import { counted } from '../../lib/text';
import { ArrowLeftIcon, ChevronDownIcon, ChevronUpIcon, PlusIcon } from '../../components/icons';
import { DeleteProjectButton } from './DeleteProjectDialog';
import { LogoImage } from '../../companies/LogoImage';
import { canEditProject, isOpen, LINE_TYPES, projectPlace, STATUS_LABELS } from './projectRules';
import { RecordEditor } from './RecordEditor';
import { emptyRecord, projectArea } from './projectArea';
import { FolderGrid } from './projectFolders';
import { LegacySheets } from '../../ite/LegacySheets';
import { useScreenHeading } from '../../components/screenFocus';
import { ProjectTeamPanel } from '../../team/ProjectTeamPanel';
import { ManagementCard } from '../../management/ManagementCard';
import { useProjectRecordsChanged } from '../../platform/projectLoading';

type Props = {
  user: User;
  project: Project;
  companies: Company[];
  startAdding?: boolean;
  onBack: () => void;
  onEdit: () => void;
  onDeleted: () => void;
  /** The projects changed on this screen (a sheet attached): the list is to be reloaded. */
  onProjectsChanged: () => void;
  onOpenFolder: (folder: string) => void;
};

const CONTACT_CARDS = [
  { key: 'client', title: 'Client / MOE' },
  { key: 'projectManager', title: 'Chef de projet' },
  { key: 'manager', title: 'Responsable VT' },
] as const;

function companyText(companies: readonly Company[], id: string | undefined): string {
  if (!id) return 'Entreprise non renseignée';
  return companies.find((company) => company.id === id)?.name ?? 'Entreprise indisponible';
}

function InformationPanel({ project, companies }: { project: Project; companies: Company[] }) {
  const [open, setOpen] = useState(false);
  const details = project.details;
  const contacts = CONTACT_CARDS.filter((card) => details[card.key] || details[`${card.key}Phone`] || details[`${card.key}CompanyId`]);
  const data = [
    ['Pays', countries.find((country) => country.code === details.country)?.name ?? details.country],
    ['Région', details.region],
    ['Ligne', details.line],
    ['Type de ligne', LINE_TYPES.find((type) => type.value === details.lineType)?.label ?? details.lineType],
    ['Poste', details.post],
    ['Date de début', details.startDate && valueToDisplay(details.startDate)],
    ['Date de fin', details.endDate && valueToDisplay(details.endDate)],
    ['Ancienne localisation / gare', details.location],
    ['Ancien contact', details.contact],
  ].filter((entry): entry is [string, string] => Boolean(entry[1]));
  const more = [
    ['Description', details.description],
    ['Notes', details.notes],
  ].filter((entry): entry is [string, string] => Boolean(entry[1]));
  return (
    <section className="card project-information">
      <button type="button" className="card-header disclosure" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>
          <strong>Informations du chantier</strong>
          <span className="muted"> Contacts, localisation et données générales</span>
        </span>
        {open ? <ChevronUpIcon /> : <ChevronDownIcon />}
      </button>
      {open ? (
        contacts.length + data.length + more.length === 0 ? (
          <div className="empty-state">
            <strong>Aucune information complémentaire</strong>
            <p>Modifiez le chantier pour renseigner ces informations.</p>
          </div>
        ) : (
          <div className="information-groups">
            {contacts.length ? (
              <div>
                <h3>Contacts et intervenants</h3>
                <p className="muted">Responsables associés au chantier.</p>
                <div className="contact-cards">
                  {contacts.map((card) => {
                    const companyId = details[`${card.key}CompanyId`];
                    return (
                      <div className="contact-card" key={card.key}>
                        <LogoImage hash={companies.find((company) => company.id === companyId)?.logoHash} label={card.title} size={36} />
                        <div>
                          <span className="eyebrow">{card.title}</span>
                          <strong>{details[card.key] || 'Non renseigné'}</strong>
                          <span>{details[`${card.key}Phone`] || 'Téléphone non renseigné'}</span>
                          <span className="muted">{companyText(companies, companyId)}</span>
                        </div>
                      </div>
                    );
                  })}
                </div>
              </div>
            ) : null}
            {data.length ? (
              <div>
                <h3>Données du chantier</h3>
                <p className="muted">Localisation, ligne et période d’intervention.</p>
                <dl className="detail-list">
                  {data.map(([label, value]) => (
                    <div key={label}>
                      <dt>{label}</dt>
                      <dd>{value}</dd>
                    </div>
                  ))}
                </dl>
              </div>
            ) : null}
            {more.length ? (
              <div>
                <h3>Informations complémentaires</h3>
                <dl className="detail-list">
                  {more.map(([label, value]) => (
                    <div key={label}>
                      <dt>{label}</dt>
                      <dd>{value}</dd>
                    </div>
                  ))}
                </dl>
              </div>
            ) : null}
          </div>
        )
      ) : null}
    </section>
  );
}


function RecordsCard({ project, editable }: { project: Project; editable: boolean }) {
  const [records, setRecords] = useState<ProjectRecord[]>();
  const [error, setError] = useState('');
  const [editing, setEditing] = useState<ProjectRecord>();
  const load = useCallback(() => {
    projectsClient
      .records(project.id)
      .then((answer) => {
        setRecords(answer);
        setError('');
      })
      .catch((failure: unknown) => setError(errorText(failure)));
  }, [project.id]);
  useEffect(load, [load]);
  useProjectRecordsChanged(project.id, load);
  const sites = (records ?? []).filter((record) => record.kind === 'site');
  const installations = (records ?? []).filter((record) => record.kind === 'installation');
  const row = (record: ProjectRecord, meta: string) => (
    <li key={record.id}>
      <div>
        <strong>{record.fields.name}</strong>
        <span className="muted">{meta}</span>
      </div>
      {editable ? (
        <Button type="button" variant="ghost" className="is-small" aria-label={`Modifier ${record.fields.name}`} onClick={() => setEditing(record)}>
          Modifier
        </Button>
      ) : null}
    </li>
  );
  return (
    <section className="card project-records" aria-labelledby="project-records-title">
      <div className="card-header">
        <div>
          <h2 id="project-records-title">Bases et postes</h2>
          <p>
            {sites.length} {sites.length > 1 ? 'bases' : 'base'} · {installations.length} {installations.length > 1 ? 'postes' : 'poste'}
          </p>
        </div>
        {editable ? (
          <div className="row">
            <Button type="button" variant="outline" className="is-small" onClick={() => setEditing(emptyRecord(project.id, 'site'))}>
              <PlusIcon size={16} /> Ajouter une base
            </Button>
            <Button type="button" variant="outline" className="is-small" onClick={() => setEditing(emptyRecord(project.id, 'installation'))}>
              <PlusIcon size={16} /> Ajouter un poste
            </Button>
          </div>
        ) : null}
      </div>
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      {records === undefined && !error ? <p className="muted">Chargement des bases et postes…</p> : null}
      {records && records.length === 0 ? <p className="muted">Aucune base ni aucun poste pour ce chantier.</p> : null}
      {records && records.length > 0 ? (
        <ul className="record-list">
          {sites.map((site) => row(site, [site.fields.location, counted(installations.filter((entry) => entry.parentId === site.id).length, 'poste')].filter(Boolean).join(' · ')))}
          {installations.map((post) =>
            row(post, [post.fields.type, sites.find((site) => site.id === post.parentId)?.fields.name ?? 'Sans base de rattachement', post.fields.commune].filter(Boolean).join(' · ')),
          )}
        </ul>
      ) : null}
      {editing ? (
        <RecordEditor
          record={editing}
          records={records ?? []}
          area={projectArea(project)}
          onClose={() => setEditing(undefined)}
          onSaved={() => {
            setEditing(undefined);
            load();
          }}
        />
      ) : null}
    </section>
  );
}

export function ProjectDetail({ user, project, companies, startAdding = false, onBack, onEdit, onDeleted, onProjectsChanged, onOpenFolder }: Props) {
  const screenHeading = useScreenHeading();
  const company = companies.find((entry) => entry.id === project.companyId);
  const editable = canEditProject(user, project);
  return (
    <div className="project-detail stack">
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> Tous les chantiers
        </Button>
        {editable ? <DeleteProjectButton project={project} onDeleted={onDeleted} /> : null}
      </div>
      <section className="card project-overview">
        <LogoImage hash={project.details.logoHash || company?.logoHash} label={project.name} size={72} />
        <div className="project-overview-text">
          <p className="row">
            <span className="project-number">{project.number}</span>
            <span className="status-chip" data-status={project.status}>
              {STATUS_LABELS[project.status]}
            </span>
          </p>
          <h1 {...screenHeading}>{project.name}</h1>
          <p className="muted">
            {company?.name ?? 'Entreprise à renseigner'} · {projectPlace(project) || 'Localisation à renseigner'}
          </p>
        </div>
        {editable ? (
          <Button type="button" onClick={onEdit}>
            Modifier le chantier
          </Button>
        ) : null}
      </section>
      <InformationPanel project={project} companies={companies} />
      <ProjectTeamPanel project={project} startAdding={startAdding} />
      <FolderGrid project={project} onOpen={onOpenFolder} />
      <ManagementCard user={user} project={project} onOpenFolder={onOpenFolder} />
      <LegacySheets user={user} project={project} onAttached={onProjectsChanged} />
      <RecordsCard project={project} editable={editable && isOpen(project.status)} />
    </div>
  );
}
