// The project page's "Management" card: its tiles, the alerts of expired or
// soon-expiring habilitations and tools, and, once a tile is open, the
// documents of each section laid out by the section's kind.

import { useState } from 'react';
import type { User } from '../api/authClient';
import { dialogClient } from '../api/dialog';
import type { Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { ArrowLeftIcon } from '../components/icons';
import { counted, plural } from '../lib/text';
import { initialsOf } from '../team/ProjectTeamPanel';
import { PersonPicker } from './ManagementDialogs';
import { InputDataPage, InputDataTile } from './InputDataPage';
import { ManagementDialogs, useManagement, type Management } from './managementState';
import { managementClient, type DocumentVersion, type DocumentView, type Person } from '../api/management';
import {
  alertGroups,
  alerts,
  dateLevel,
  dateText,
  daysLeft,
  effectiveDate,
  extractOf,
  FILE_FILTERS,
  judgedDates,
  lastVersion,
  LEVEL_ORDER,
  membersWithoutWelcome,
  personStatus,
  remainingText,
  rows,
  text,
  TILES,
  validityShare,
  worstLevel,
  type Alert,
  type Section,
  type Tile,
} from './model';
import './management.css';

const visible = (items: readonly DocumentView[], sections: readonly Section[]) =>
  items.filter(({ document }) => !document.archived && sections.some((section) => section.code === document.section));

type Props = { user: User; project: Project; onOpenFolder: (folder: string) => void };

export function ManagementCard({ user, project, onOpenFolder }: Props) {
  const management = useManagement(project);
  const { listing, error, setError, manager } = management;
  const [open, setOpen] = useState<{ tile: string; tab: string }>();
  const items = listing?.items ?? [];
  const entries = alerts(items);
  const expired = entries.filter((entry) => entry.level === 'expired').length;
  const soon = entries.length - expired;

  if (open?.tile === 'donnees') return <InputDataPage user={user} project={project} management={management} onBack={() => setOpen(undefined)} />;
  const tile = TILES.find((entry) => entry.code === open?.tile);
  return (
    <section className="card management-card" aria-labelledby="management-title">
      <div className="card-header">
        <h2 id="management-title">Management</h2>
        <div className="row">
          <span className="pill is-expired">{counted(expired, 'périmé')}</span>
          <span className="pill is-soon">{soon} à J-30</span>
        </div>
      </div>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {listing && !listing.ocr && manager ? (
        <p className="notice">Poste non relié à la plateforme : les documents restent sur ce poste et l’OCR Mistral n’est pas disponible.</p>
      ) : null}
      {!listing ? (
        <p className="muted">{error ? '' : 'Chargement du dossier Management…'}</p>
      ) : tile && open ? (
        <FolderView project={project} tile={tile} tab={open.tab} onTab={(tab) => setOpen({ tile: tile.code, tab })} management={management} onBack={() => setOpen(undefined)} />
      ) : (
        <>
          <AlertList entries={entries} onOpen={(entry) => setOpen({ tile: '105', tab: entry.kind === 'habilitation' ? '105.00' : '105.01' })} />
          <div className="management-tiles" role="group" aria-label="Dossier Management">
            {TILES.filter((entry) => entry.code === '108').map((entry) => (
              <ManagementTile key={entry.code} tile={entry} items={items} entries={entries} counts={false} onOpen={() => onOpenFolder('planning')} />
            ))}
            <InputDataTile project={project} items={items} onOpen={() => setOpen({ tile: 'donnees', tab: '' })} />
            {TILES.filter((entry) => entry.code !== '108').map((entry) => (
              <ManagementTile key={entry.code} tile={entry} items={items} entries={entries} counts onOpen={() => setOpen({ tile: entry.code, tab: entry.sections[0].code })} />
            ))}
          </div>
        </>
      )}
      <ManagementDialogs project={project} management={management} />
    </section>
  );
}

function ManagementTile({ tile, items, entries, counts, onOpen }: { tile: Tile; items: DocumentView[]; entries: Alert[]; counts: boolean; onOpen: () => void }) {
  const documents = visible(items, tile.sections).length;
  const alerted = entries.filter((entry) => tile.sections.some((section) => section.code === entry.section)).length;
  return (
    <button type="button" className="management-tile" style={{ borderColor: tile.colour }} onClick={onOpen} aria-label={`${tile.label} : ${counts ? counted(documents, 'document') : tile.hint}`}>
      <strong style={{ color: tile.colour }}>{tile.label}</strong>
      <span className="muted">{tile.hint}</span>
      {counts ? (
        <span className="row">
          {alerted > 0 ? <span className="management-dot">{alerted}</span> : null}
          <span>{counted(documents, 'document')}</span>
        </span>
      ) : null}
    </button>
  );
}

function AlertList({ entries, onOpen }: { entries: Alert[]; onOpen: (entry: Alert) => void }) {
  const groups = alertGroups(entries);
  if (groups.length === 0) return null;
  return (
    <ul className="management-alerts" aria-label="Alertes">
      {groups.map((group) => {
        const tools = group.kind === 'outillage';
        const what = tools ? 'périmé' : 'périmée';
        const first =
          group.expired > 0
            ? `${group.expired} ${tools ? 'outillage' : plural(group.expired, 'habilitation')} ${plural(group.expired, what)}${group.soon > 0 ? ` · ${group.soon} à J-30` : ''}`
            : `${group.soon} à renouveler sous 30 jours`;
        const entry = entries.find((candidate) => candidate.person === group.person && candidate.kind === group.kind)!;
        const days = daysLeft(group.earliest) ?? 0;
        return (
          <li key={`${group.kind}-${group.person}`}>
            <button type="button" className={`management-alert${group.expired > 0 ? ' is-expired' : ''}`} onClick={() => onOpen(entry)}>
              <span>
                <strong>{first}</strong>
                <span className="muted">
                  {tools ? 'Outillage' : 'Habilitations'} de {group.person}
                </span>
              </span>
              <span>{group.expired > 0 ? `depuis le ${dateText(group.earliest)}` : `dès le ${dateText(group.earliest)} (J-${days})`}</span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}

type FolderProps = { project: Project; tile: Tile; tab: string; onTab: (tab: string) => void; management: Management; onBack: () => void };

/** The import of a file into a section, with the person picker first where the section needs one. */
export function useImport(project: Project, management: Management) {
  const { listing, run, setDialog } = management;
  return async (section: Section, options: { documentId?: string; person?: Person; group?: string; centre?: string; title?: string; indice?: string }) => {
    if (section.kind !== 'document' && !options.documentId && !options.person) {
      setDialog({ kind: 'person', section });
      return;
    }
    const path = await dialogClient.openFile({ filters: FILE_FILTERS });
    if (!path) return;
    await run(options.documentId ?? section.code, async () => {
      const view = await managementClient.importFile(project.id, section.code, path, options);
      const last = lastVersion(view.document);
      if (listing?.ocr && last) {
        await management.reload();
        await management.readByOcr(view.id, last.id);
      }
    });
  };
}

function FolderView({ project, tile, tab, onTab, management, onBack }: FolderProps) {
  const { listing, busy, manager, dialog, setDialog } = management;
  const [archives, setArchives] = useState(false);
  const importInto = useImport(project, management);
  const section = tile.sections.find((entry) => entry.code === tab) ?? tile.sections[0];
  const items = (listing?.items ?? []).filter(({ document }) => document.section === section.code);
  const archived = items.filter(({ document }) => document.archived).length;
  const shown = archives ? items : items.filter(({ document }) => !document.archived);
  const props: ListProps = { project, section, items: shown, all: listing?.items ?? [], management, importInto };
  return (
    <div className="management-folder">
      <div className="row">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> Management
        </Button>
        <h3>{tile.label}</h3>
        {manager ? (
          <Button type="button" disabled={busy !== undefined} onClick={() => void importInto(section, {})}>
            {section.kind === 'document' ? 'Importer un document' : 'Importer pour un agent'}
          </Button>
        ) : null}
      </div>
      {tile.sections.length > 1 ? (
        <div className="management-tabs" role="tablist" aria-label={tile.label}>
          {tile.sections.map((entry) => (
            <button key={entry.code} type="button" role="tab" aria-selected={entry.code === section.code} onClick={() => onTab(entry.code)}>
              {entry.label} <span className="muted">{visible(listing?.items ?? [], [entry]).length}</span>
            </button>
          ))}
        </div>
      ) : null}
      {section.kind === 'habilitation' ? <HabilitationList {...props} /> : section.kind === 'outillage' ? <ToolList {...props} /> : section.kind === 'accueil' ? <WelcomeList {...props} /> : <DocumentList {...props} />}
      {archived > 0 ? (
        <Button type="button" variant="ghost" className="is-small" onClick={() => setArchives(!archives)}>
          {archives ? 'Masquer les archives' : `Afficher les archives (${archived})`}
        </Button>
      ) : null}
      {dialog?.kind === 'person' ? (
        <PersonPicker
          section={dialog.section}
          team={management.team}
          onCancel={() => setDialog(undefined)}
          onChoose={(person) => {
            setDialog(undefined);
            void importInto(dialog.section, { person });
          }}
        />
      ) : null}
    </div>
  );
}

type ListProps = {
  project: Project;
  section: Section;
  items: DocumentView[];
  all: DocumentView[];
  management: Management;
  importInto: ReturnType<typeof useImport>;
};

const reading = (management: Management, view: DocumentView) => management.reading === view.id;

/** The actions of a listed document. */
export function RowActions({ project, section, view, management, importInto, sectionLabel }: { project: Project; section: Section; view: DocumentView; management: Management; importInto: ListProps['importInto']; sectionLabel?: string }) {
  const { busy, manager, run, setDialog, listing } = management;
  const [versionsOpen, setVersionsOpen] = useState(false);
  const { document } = view;
  const last = lastVersion(document);
  if (!last) return null;
  const idle = busy === undefined;
  const preview = (version: DocumentVersion) => setDialog({ kind: 'preview', title: document.title, version });
  return (
    <div className="management-actions" role="group" aria-label={`Actions de ${document.title}`}>
      <Button type="button" variant="ghost" className="is-small" onClick={() => preview(last)}>
        Aperçu
      </Button>
      <Button type="button" variant="ghost" className="is-small" onClick={() => void run(view.id, () => managementClient.download(project.id, last.hash, last.name))}>
        Télécharger
      </Button>
      {document.versions.length > 1 ? (
        <Button type="button" variant="ghost" className="is-small" aria-expanded={versionsOpen} onClick={() => setVersionsOpen(!versionsOpen)}>
          Versions
        </Button>
      ) : null}
      {manager ? (
        <>
          {listing?.ocr && !last.textSourceId ? (
            <Button type="button" variant="ghost" className="is-small" disabled={!idle} onClick={() => void run(view.id, () => management.readByOcr(view.id, last.id))}>
              Lire par OCR (pas encore lu)
            </Button>
          ) : null}
          <Button type="button" variant="ghost" className="is-small" disabled={!idle} onClick={() => setDialog({ kind: 'correct', view, section })}>
            Corriger
          </Button>
          <Button type="button" variant="ghost" className="is-small" disabled={!idle} onClick={() => void importInto(section, { documentId: view.id })}>
            Nouvelle version
          </Button>
          <Button
            type="button"
            variant="ghost"
            className="is-small"
            disabled={!idle}
            onClick={() => void run(view.id, () => managementClient.save(view.id, view.revision, { ...document, archived: !document.archived }))}
          >
            {document.archived ? 'Restaurer' : 'Archiver'}
          </Button>
          <Button type="button" variant="ghost" className="is-small is-danger" disabled={!idle} onClick={() => setDialog({ kind: 'delete', view, sectionLabel: sectionLabel ?? section.label })}>
            Supprimer définitivement
          </Button>
        </>
      ) : null}
      {versionsOpen ? (
        <ol className="management-versions">
          {document.versions
            .map((version, rank) => ({ version, rank }))
            .reverse()
            .map(({ version, rank }) => (
              <li key={version.id}>
                <button type="button" onClick={() => preview(version)}>
                  {version.indice || `v${rank + 1}`} · {version.name} · {dateText(version.date)} · déposé le {new Date(version.uploadedAt).toLocaleDateString('fr-FR')} par {version.uploadedByName}
                </button>
              </li>
            ))}
        </ol>
      ) : null}
    </div>
  );
}

function DocumentList({ project, section, items, management, importInto }: ListProps) {
  if (items.length === 0) return <p className="muted">Aucun document dans « {section.label} ». Importez un PDF : son indice et sa date sont lus automatiquement.</p>;
  return (
    <ul className="management-list">
      {items.map((view) => {
        const { document } = view;
        const last = lastVersion(document)!;
        const reference = text(extractOf(document).reference);
        return (
          <li key={view.id} aria-label={document.title}>
            <span className="management-badge">{last.kind === 'pdf' ? 'PDF' : 'IMG'}</span>
            <div className="management-main">
              <strong>{document.title}</strong>
              <span className="muted">
                {reference ? `${reference} · ` : ''}
                {last.date ? dateText(last.date) : 'date ?'} · {counted(document.versions.length, 'version')} · {last.uploadedByName}
                {last.textSourceId ? <span className="tag"> OCR</span> : null}
                {view.sync && view.sync !== 'accepted' ? <span className="tag"> synchro en attente</span> : null}
              </span>
            </div>
            <span className="management-indice">{last.indice || '—'}</span>
            <RowActions project={project} section={section} view={view} management={management} importInto={importInto} />
          </li>
        );
      })}
    </ul>
  );
}

function WelcomeList({ project, section, items, all, management, importInto }: ListProps) {
  const missing = membersWithoutWelcome(all, management.team);
  return (
    <>
      {missing.length > 0 ? (
        <div className="notice">
          <strong>Accueil sécurité à faire</strong>
          <ul>
            {missing.map((member) => (
              <li key={member.id}>
                {member.name}
                {management.manager ? (
                  <Button type="button" variant="ghost" className="is-small" onClick={() => void importInto(section, { person: { accountId: member.id, name: member.name } })}>
                    Importer l’attestation
                  </Button>
                ) : null}
              </li>
            ))}
          </ul>
        </div>
      ) : null}
      {items.length === 0 ? (
        <p className="muted">Aucune attestation d’accueil sécurité. Importez l’attestation signée de chaque agent accueilli sur le chantier.</p>
      ) : (
        <table className="management-table">
          <thead>
            <tr>
              <th>Agent accueilli</th>
              <th>Statut</th>
              <th>Poste sur le projet</th>
              <th>Date d’accueil</th>
              <th>Code Spot</th>
              <th>Actions</th>
            </tr>
          </thead>
          <tbody>
            {items.map((view) => {
              const extract = extractOf(view.document);
              const welcomed = text(extract.dateAccueil);
              return (
                <tr key={view.id}>
                  <td>{view.document.person?.name ?? view.document.title}</td>
                  <td>{personStatus(view.document.person, management.team)}</td>
                  <td>{text(extract.poste) || '—'}</td>
                  <td>{welcomed ? dateText(welcomed) : reading(management, view) ? 'Lecture OCR…' : '—'}</td>
                  <td>{text(extract.codeSpot) || '—'}</td>
                  <td>
                    <RowActions project={project} section={section} view={view} management={management} importInto={importInto} />
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </>
  );
}

function Validity({ end, start }: { end: string; start: string }) {
  const level = dateLevel(end);
  return (
    <span className={`management-validity is-${level}`}>
      {dateText(end)} · {remainingText(end)}
      <span className="management-bar" aria-hidden="true">
        <span style={{ width: `${validityShare(end, start) * 100}%` }} />
      </span>
    </span>
  );
}

/** The verdict over a sheet's dates; none on a sheet nothing was read from. */
function overallBadge(dates: string[]): string | undefined {
  if (dates.length === 0) return undefined;
  const expired = dates.filter((date) => dateLevel(date) === 'expired').length;
  const soon = dates.filter((date) => dateLevel(date) === 'soon').length;
  if (expired > 0) return `${expired} ${plural(expired, 'périmée')}${soon > 0 ? ` · ${soon} à J-30` : ''}`;
  if (soon > 0) return `${soon} à J-30`;
  return 'Toutes valides';
}

function nextDue(dates: string[]): { label: string; date: string } | undefined {
  const next = dates.filter((date) => dateLevel(date) !== 'unknown').sort()[0];
  return next ? { label: dateLevel(next) === 'expired' ? 'Échéance dépassée' : 'Prochaine échéance', date: next } : undefined;
}

/** The head of a person's card: initials, name, its lines, the overall badge and the next due date. */
function PersonHead({ name, lines, badge, dates }: { name: string; lines: string[]; badge?: string; dates: string[] }) {
  const due = nextDue(dates);
  return (
    <header className="row">
      <span className="management-initials">{initialsOf(name)}</span>
      <div className="management-main">
        <strong>{name}</strong>
        {lines.map((line) => (
          <span key={line} className="muted">
            {line}
          </span>
        ))}
      </div>
      {badge ? <span className="pill">{badge}</span> : null}
      {due ? (
        <span className="muted">
          {due.label} : {dateText(due.date)}
        </span>
      ) : null}
    </header>
  );
}

const byLevelThenName = (left: { level: number; name: string }, right: { level: number; name: string }) => left.level - right.level || left.name.localeCompare(right.name, 'fr');

function HabilitationList({ project, section, items, management, importInto }: ListProps) {
  if (items.length === 0)
    return <p className="muted">Aucune habilitation. Importez la fiche de suivi des habilitations (PDF) de chaque technicien et agent du chantier : les habilitations et leurs dates sont lues par OCR.</p>;
  const cards = items
    .map((view) => ({ view, dates: judgedDates(view.document), name: view.document.person?.name ?? view.document.title }))
    .map((card) => ({ ...card, level: LEVEL_ORDER[worstLevel(card.dates)] }))
    .sort(byLevelThenName);
  return (
    <div className="management-cards">
      {cards.map(({ view, dates, name }) => {
        const { document } = view;
        const extract = extractOf(document);
        const last = lastVersion(document)!;
        const delivered = text(extract.dateDelivrance) || last.date;
        const habilitations = rows(extract.habilitations)
          .map((row) => ({ row, effective: effectiveDate(row) }))
          .sort((left, right) => LEVEL_ORDER[dateLevel(left.effective.date)] - LEVEL_ORDER[dateLevel(right.effective.date)] || left.effective.date.localeCompare(right.effective.date));
        const electrical = new Map<string, string[]>();
        for (const row of rows(extract.electriques)) electrical.set(text(row.finValidite), [...(electrical.get(text(row.finValidite)) ?? []), text(row.symbole).trim()]);
        const hasExtract = habilitations.length > 0 || electrical.size > 0;
        return (
          <article key={view.id} className="management-person card" aria-label={name}>
            <PersonHead
              name={name}
              lines={[[text(extract.fonction), delivered ? `délivrée le ${dateText(delivered)}` : 'Fiche de suivi des habilitations'].filter(Boolean).join(' · '), personStatus(document.person, management.team)]}
              badge={overallBadge(dates)}
              dates={dates}
            />
            {!hasExtract ? (
              <p className="muted">{reading(management, view) ? 'Lecture OCR en cours…' : 'Habilitations à lire par OCR ou à saisir (bouton Corriger).'}</p>
            ) : (
              <>
                {habilitations.length > 0 ? (
                  <div>
                    <h4>Sécurité ferroviaire</h4>
                    <ul>
                      {habilitations.map(({ row, effective }, index) => (
                        <li key={index}>
                          <strong>{text(row.domaine)}</strong> {text(row.libelle)}
                          {effective.suspended ? <span className="tag"> suspendue</span> : null}
                          {text(row.competences) ? <span className="muted"> {text(row.competences)}</span> : null}
                          {text(row.perimetre) ? <span className="muted"> Périmètre : {text(row.perimetre)}</span> : null}
                          <Validity end={effective.date} start={delivered} />
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : null}
                {electrical.size > 0 ? (
                  <div>
                    <h4>Électriques NF C18-510</h4>
                    <ul>
                      {[...electrical].map(([end, symbols]) => (
                        <li key={end}>
                          <strong>{symbols.join(' ')}</strong> <Validity end={end} start={delivered} />
                        </li>
                      ))}
                    </ul>
                  </div>
                ) : null}
              </>
            )}
            <RowActions project={project} section={section} view={view} management={management} importInto={importInto} />
          </article>
        );
      })}
    </div>
  );
}

function ToolList({ project, section, items, management, importInto }: ListProps) {
  if (items.length === 0)
    return <p className="muted">Aucun outillage. Importez les certificats d’étalonnage ou de vérification de chaque appareil (multimètre, ISOCA, boîte à résistances…), agent par agent.</p>;
  const people = new Map<string, { name: string; views: DocumentView[] }>();
  for (const view of items) {
    const person = view.document.person;
    const key = person?.accountId || (person?.name ?? view.document.title).trim().toLocaleUpperCase('fr');
    const entry = people.get(key) ?? { name: person?.name ?? view.document.title, views: [] };
    entry.views.push(view);
    people.set(key, entry);
  }
  const cards = [...people.values()]
    .map((entry) => ({ ...entry, dates: entry.views.flatMap((view) => judgedDates(view.document)) }))
    .map((entry) => ({ ...entry, level: LEVEL_ORDER[worstLevel(entry.dates)] }))
    .sort(byLevelThenName);
  return (
    <div className="management-cards">
      {cards.map(({ name, views, dates }) => {
        const devices = views.reduce((count, view) => count + Math.max(1, rows(extractOf(view.document).appareils).length), 0);
        return (
          <article key={name} className="management-person card" aria-label={name}>
            <PersonHead name={name} lines={[`${counted(devices, 'appareil')} · ${counted(views.length, 'certificat')}`]} dates={dates} />
            {views.map((view) => {
              const devicesOf = rows(extractOf(view.document).appareils);
              return (
                <div key={view.id} className="management-certificate">
                  {devicesOf.length === 0 ? (
                    <p className="muted">
                      {lastVersion(view.document)?.name} · {reading(management, view) ? 'Lecture OCR en cours…' : 'À lire par OCR ou à saisir (bouton Corriger).'}
                    </p>
                  ) : (
                    <ul>
                      {devicesOf.map((device, index) => (
                        <li key={index}>
                          <strong>{text(device.designation)}</strong>{' '}
                          <span className="muted">
                            {[
                              [text(device.marque), text(device.modele)].filter(Boolean).join(' '),
                              text(device.numeroInventaire) ? `N° ${text(device.numeroInventaire)}` : '',
                              text(device.numeroSerie) ? `S/N ${text(device.numeroSerie)}` : '',
                              [text(device.organisme), text(device.resultat)].filter(Boolean).join(' '),
                            ]
                              .filter(Boolean)
                              .join(' · ')}
                          </span>
                          <Validity end={text(device.dateValidite)} start={text(device.dateVerification)} />
                        </li>
                      ))}
                    </ul>
                  )}
                  <RowActions project={project} section={section} view={view} management={management} importInto={importInto} />
                </div>
              );
            })}
          </article>
        );
      })}
    </div>
  );
}
