// The assistant's tab "Documents du chantier": one authorised project's ITE
// sheets, frozen versions, plan marks, prepared document pages and management
// documents, prepared and searched on this workstation (or online for the
// shared family), each result opened with its proof. Every action ends with
// the project's access check; a withdrawn or expired access hides everything.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { PrivateDocumentProof } from '../api/projectDocuments';
import type { Project } from '../api/projects';
import { listen } from '../api/transport';
import { InlinePdfViewer } from '../components/InlinePdfViewer';
import { PlanProofView } from '../geo/PlanProofView';
import type { GeoObject, GeoPlan } from '../geo/model';
import { VersionPreview } from '../management/ManagementDialogs';
import type { DocumentVersion } from '../api/management';
import { printPdf } from '../platform/printing';
import { preparePrivateDocumentPages } from '../projectKnowledge/pagePreparation';
import {
  ACCESS_WITHDRAWN,
  accessLeft,
  availabilityLine,
  coverageLine,
  DOCUMENT_REMOVED,
  EXPIRY_REACHED,
  failureText,
  FAMILIES,
  headingDetail,
  INTERRUPTED,
  itemKind,
  kindLine,
  linkName,
  localTime,
  MAX_QUERY,
  OBJECT_MISSING,
  OPEN_LABEL,
  pageCoverageLine,
  planStateText,
  prepareBatches,
  documentSearchCalls as client,
  proofLabel,
  reviewText,
  searchFamily,
  SOURCE_UNAVAILABLE,
  SOURCES_READY,
  sourceHashLabel,
  WATCH_FAILED,
  type Family,
  type FoundItem,
  type FrozenVersion,
  type SearchResult,
} from './projectDocuments';

type Props = {
  active: boolean;
  projectId: string;
  onProject: (projectId: string) => void;
  query: string;
  onQuery: (query: string) => void;
};

type Opened =
  | { kind: 'management'; title: string; version: DocumentVersion; page: number }
  | { kind: 'private'; proof: PrivateDocumentProof; page: number }
  | { kind: 'plan'; plan: GeoPlan; mark: GeoObject; proof: number }
  | { kind: 'version'; version: FrozenVersion }
  | { kind: 'archive'; title: string; bytes: Uint8Array };

const INTRODUCTION =
  'Cette recherche porte sur les fiches ITE, les repères enregistrés, les pages préparées des PDF et images associés aux plans et les documents du chantier lus par OCR (Management, Données d’entrée) du chantier autorisé. Les sources restent dans leur chantier et ne sont pas envoyées au moteur de génération.';

/** The view an item opens, read from its source. */
async function openedView(projectId: string, item: FoundItem): Promise<Opened> {
  const kind = itemKind(item);
  if (kind === 'management') {
    const { documentId, versionId } = item.chantierDocument!;
    const listing = await client.managementList(projectId);
    const found = listing.items.find((view) => view.id === documentId && !view.document.deleted);
    const version = found?.document.versions.find((entry) => entry.id === versionId);
    if (!found || !version) throw new Error(DOCUMENT_REMOVED);
    return { kind, title: found.document.title, version, page: item.page ?? 1 };
  }
  if (kind === 'private') return { kind, proof: await client.pageProof(projectId, item), page: item.page ?? 1 };
  if (kind === 'plan') {
    const plan = await client.plan(projectId, item);
    const mark = (plan.objects ?? []).find((object) => object.id === item.geoObjectId);
    if (!mark) throw new Error(OBJECT_MISSING);
    return { kind, plan, mark, proof: 0 };
  }
  if (kind === 'version') return { kind, version: await client.version(projectId, item) };
  if (!item.artifactId) throw new Error(SOURCE_UNAVAILABLE);
  return { kind, title: item.documentNumber ?? '', bytes: await client.readSheet(item.artifactId) };
}

export function ProjectDocumentsPanel({ active, projectId, onProject, query, onQuery }: Props) {
  const [projects, setProjects] = useState<Project[] | null>(null);
  const [family, setFamily] = useState<Family>('local');
  const [result, setResult] = useState<SearchResult | null>(null);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [status, setStatus] = useState('');
  const [watching, setWatching] = useState(false);
  const generation = useRef(0);
  const expiry = useRef<ReturnType<typeof setTimeout>>(undefined);
  const preparation = useRef<AbortController | null>(null);
  const selected = useRef(projectId);
  selected.current = projectId;
  const openedRef = useRef<HTMLDivElement>(null);
  const justOpened = useRef(false);

  // A view just opened is brought into sight below a long result; choosing another proof leaves it where it is.
  useEffect(() => {
    if (!opened || !justOpened.current) return;
    justOpened.current = false;
    openedRef.current?.scrollIntoView?.({ block: 'start' });
  }, [opened]);

  /** Makes every running step ineffective and clears what the last action showed; the new generation. */
  const reset = useCallback(() => {
    generation.current += 1;
    preparation.current?.abort();
    preparation.current = null;
    clearTimeout(expiry.current);
    setResult(null);
    setOpened(null);
    setStatus('');
    setError('');
    setBusy(false);
    return generation.current;
  }, []);

  useEffect(
    () => () => {
      generation.current += 1;
      preparation.current?.abort();
      clearTimeout(expiry.current);
    },
    [],
  );

  const loadProjects = useCallback(async () => {
    try {
      const listed = await client.projects();
      setProjects(listed);
      if (selected.current && !listed.some((project) => project.id === selected.current)) {
        reset();
        onProject('');
      }
    } catch (failure) {
      setProjects((previous) => previous ?? []);
      setError(failureText(failure));
    }
  }, [onProject, reset]);

  const withdraw = useCallback(
    (id: string) => {
      if (selected.current !== id) return;
      reset();
      selected.current = '';
      onProject('');
      setStatus(ACCESS_WITHDRAWN);
    },
    [onProject, reset],
  );

  useEffect(() => {
    let stop: (() => void) | undefined;
    let gone = false;
    listen<{ refreshRequired?: boolean; deniedProjectIds?: string[] } | null>('project-access-changed', (payload) => {
      const id = selected.current;
      const denied = payload?.deniedProjectIds ?? [];
      if (id && (payload?.refreshRequired === true || denied.includes(id))) withdraw(id);
      else if (id && denied.length === 0) client.access(id).catch(() => withdraw(id));
      void loadProjects();
    }).then(
      (unlisten) => {
        if (gone) return unlisten();
        stop = unlisten;
        setWatching(true);
      },
      () => !gone && setError(WATCH_FAILED),
    );
    return () => {
      gone = true;
      stop?.();
    };
  }, [loadProjects, withdraw]);

  useEffect(() => {
    if (active && watching && projects === null) void loadProjects();
  }, [active, watching, projects, loadProjects]);

  const current = (started: number) => generation.current === started;

  /** The access check after an action: arms the expiry timer; false when the action was abandoned meanwhile. */
  const checkAccess = async (started: number) => {
    const left = await accessLeft(projectId);
    if (!current(started)) return false;
    clearTimeout(expiry.current);
    if (left !== null)
      expiry.current = setTimeout(() => {
        reset();
        setStatus(EXPIRY_REACHED);
      }, left);
    return true;
  };

  const fail = (started: number, failure: unknown) => {
    if (!current(started)) return;
    setResult(null);
    setOpened(null);
    setError(failureText(failure));
  };

  const prepare = async () => {
    if (!projectId) return;
    const started = reset();
    const say = (text: string) => current(started) && setStatus(text);
    setBusy(true);
    try {
      if (!(await prepareBatches(family, projectId, say, () => current(started)))) return;
      let message = SOURCES_READY;
      if (family === 'local') {
        const controller = new AbortController();
        preparation.current = controller;
        message = (await preparePrivateDocumentPages(projectId, controller.signal, say)).message;
        if (!current(started)) return;
      }
      if (await checkAccess(started)) setStatus(message);
    } catch (failure) {
      fail(started, failure);
    } finally {
      if (current(started)) setBusy(false);
    }
  };

  const question = query.trim();
  const searchable = projectId !== '' && question !== '' && query.length <= MAX_QUERY;

  const search = async () => {
    if (!searchable) return;
    const started = reset();
    setBusy(true);
    try {
      const found = await searchFamily(family, projectId, question, () => current(started));
      if (current(started) && (await checkAccess(started))) setResult(found);
    } catch (failure) {
      fail(started, failure);
    } finally {
      if (current(started)) setBusy(false);
    }
  };

  const open = async (item: FoundItem) => {
    const started = generation.current;
    setOpened(null);
    setError('');
    setBusy(true);
    try {
      const view = await openedView(projectId, item);
      if (current(started) && (await checkAccess(started))) {
        justOpened.current = true;
        setOpened(view);
      }
    } catch (failure) {
      fail(started, failure);
    } finally {
      if (current(started)) setBusy(false);
    }
  };

  const changeFamily = (next: Family) => {
    reset();
    setFamily(next);
  };

  const changeProject = (next: string) => {
    reset();
    setFamily('local');
    onProject(next);
  };

  const cancel = () => {
    reset();
    setStatus(INTERRUPTED);
  };

  const refresh = () => {
    reset();
    void loadProjects();
  };

  const close = () => setOpened(null);
  const disabled = !watching || busy;

  const itemView = (item: FoundItem, index: number) => {
    const kind = itemKind(item);
    return (
      <li key={`${index}:${item.id}`} className="project-documents-item" data-kind={kind}>
        <strong>
          {item.documentNumber ?? ''} · {headingDetail(item)}
        </strong>
        {item.text ? <p>{item.text}</p> : null}
        <span className="assistant-muted">{kindLine(item)}</span>
        <span className="assistant-muted">{availabilityLine(item)}</span>
        {kind === 'plan' ? <span className="assistant-muted">Revue du repère : {reviewText(item.decision)}. Implantation à vérifier sur le plan source.</span> : null}
        <details>
          <summary>Provenance du passage</summary>
          <p>Champ : {item.locator ?? ''}</p>
          <p className="project-documents-hash">{sourceHashLabel(item)}</p>
          <p className="project-documents-hash">Empreinte extraction : {item.extractionSha ?? ''}</p>
        </details>
        <button type="button" className="button button-outline is-small" disabled={busy} onClick={() => void open(item)}>
          {OPEN_LABEL[kind]}
        </button>
      </li>
    );
  };

  const projectChoice = () => {
    if (projects === null) return <p className="assistant-muted">Chargement des chantiers autorisés…</p>;
    if (projects.length === 0)
      return <p className="assistant-muted">Aucun chantier autorisé n’est disponible sur ce profil. Actualisez vos droits depuis la synchronisation de l’application.</p>;
    return (
      <label className="project-documents-field">
        Chantier à consulter
        <select value={projectId} disabled={disabled} onChange={(event) => changeProject(event.target.value)}>
          <option value="">Choisir un chantier</option>
          {projects.map((project) => (
            <option key={project.id} value={project.id}>
              {project.number} · {project.name}
            </option>
          ))}
        </select>
      </label>
    );
  };

  return (
    <section className="project-documents" aria-label="Documents du chantier">
      <h2>Retrouver un document du chantier</h2>
      <p className="assistant-muted">{INTRODUCTION}</p>

      <div className="project-documents-projects">
        {projectChoice()}
        <button type="button" className="button button-ghost is-small" disabled={!watching || busy} onClick={refresh}>
          Actualiser les chantiers
        </button>
      </div>

      {!projectId ? (
        <p className="assistant-muted">Sélectionnez le chantier à consulter avant de rechercher.</p>
      ) : (
        <>
          <fieldset className="project-documents-families" disabled={disabled}>
            <legend>Sources du chantier</legend>
            {FAMILIES.map((entry) => (
              <label key={entry.id} className="project-documents-family">
                <input type="radio" name="project-documents-family" value={entry.id} checked={family === entry.id} onChange={() => changeFamily(entry.id)} />
                <span>
                  <strong>{entry.label}</strong>
                  <span className="assistant-muted">{entry.description}</span>
                </span>
              </label>
            ))}
          </fieldset>

          <details className="project-documents-preparation">
            <summary>Sources disponibles et préparation</summary>
            <p>
              La préparation indexe les fiches et, si sélectionnés, les PDF présents. Elle peut effectuer une lecture OCR locale ; elle ne publie ni ne téléverse vos
              documents. Les lots déjà préparés sont réutilisés.
            </p>
          </details>

          <form
            className="project-documents-search"
            onSubmit={(event) => {
              event.preventDefault();
              void search();
            }}
          >
            <input
              type="search"
              aria-label="Terme à rechercher dans le chantier"
              placeholder="Repère, mesure ou terme de la fiche"
              maxLength={MAX_QUERY}
              value={query}
              disabled={!watching}
              onChange={(event) => onQuery(event.target.value)}
            />
            <button type="submit" className="button button-primary" disabled={disabled || !searchable}>
              Rechercher dans ce chantier
            </button>
            <button type="button" className="button button-outline" disabled={disabled} onClick={() => void prepare()}>
              Préparer la recherche
            </button>
            {busy ? (
              <button type="button" className="button button-danger" onClick={cancel}>
                Annuler / mettre en pause
              </button>
            ) : null}
          </form>
        </>
      )}

      {status ? (
        <p className="assistant-feedback" role="status" aria-live="polite">
          {status}
        </p>
      ) : null}
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}

      {result ? (
        <section className="project-documents-result" aria-label="Résultats du chantier">
          <p className="assistant-muted">{coverageLine(result, family)}</p>
          {result.pageCoverage ? <p className="assistant-muted">{pageCoverageLine(result.pageCoverage)}</p> : null}
          {result.limitations.length > 0 ? (
            <details>
              <summary>Périmètre et limites de cette recherche</summary>
              <ul>
                {result.limitations.map((text) => (
                  <li key={text}>{text}</li>
                ))}
              </ul>
            </details>
          ) : null}
          {result.items.length === 0 ? (
            <p>Aucun passage trouvé dans ce périmètre. Cela ne prouve pas l’absence d’information dans les autres documents.</p>
          ) : (
            <ol className="project-documents-items">{result.items.map(itemView)}</ol>
          )}
        </section>
      ) : null}

      <div ref={openedRef}>
        {opened ? <OpenedView projectId={projectId} opened={opened} onProof={(proof) => setOpened({ ...opened, proof } as Opened)} onClose={close} /> : null}
      </div>
    </section>
  );
}

function OpenedView({ projectId, opened, onProof, onClose }: { projectId: string; opened: Opened; onProof: (proof: number) => void; onClose: () => void }) {
  if (opened.kind === 'management') return <VersionPreview projectId={projectId} title={opened.title} version={opened.version} page={opened.page} onClose={onClose} />;
  if (opened.kind === 'archive')
    return (
      <section className="project-documents-opened" aria-label="Fiche archivée">
        <div className="project-documents-opened-head">
          <strong>{opened.title}</strong>
          <button type="button" className="button button-outline is-small" onClick={onClose}>
            Fermer la fiche
          </button>
        </div>
        <InlinePdfViewer bytes={opened.bytes} print={printPdf} />
      </section>
    );
  if (opened.kind === 'private') {
    const { proof } = opened;
    return (
      <section className="project-documents-opened" aria-label="Page privée">
        <div className="project-documents-opened-head">
          <strong>
            {proof.source.name} · page {opened.page}
          </strong>
          <button type="button" className="button button-outline is-small" onClick={onClose}>
            Fermer la page
          </button>
        </div>
        {proof.partial ? <p className="notice">Extraction partielle : vérifiez le document original.</p> : null}
        <PlanProofView projectId={projectId} source={proof.source} evidence={proof.evidence} />
      </section>
    );
  }
  if (opened.kind === 'plan') {
    const { plan, mark } = opened;
    const proofs = mark.evidence ?? [];
    const chosen = proofs[opened.proof];
    return (
      <section className="project-documents-opened" aria-label="Repère de plan">
        <div className="project-documents-opened-head">
          <strong>
            {plan.name} · révision {plan.revision}
          </strong>
          <button type="button" className="button button-outline is-small" onClick={onClose}>
            Fermer le repère
          </button>
        </div>
        <p>{[mark.label, mark.axis, mark.pk].filter(Boolean).join(' · ')}</p>
        <p>État du repère dans le plan : {planStateText(mark.decision)}. Ce statut porte sur le repère et son implantation géographique.</p>
        {(mark.warnings ?? []).length > 0 ? (
          <ul className="project-documents-warnings">
            {mark.warnings.map((warning) => (
              <li key={warning}>{warning}</li>
            ))}
          </ul>
        ) : null}
        {chosen ? (
          <>
            <label className="project-documents-field">
              Preuve du repère
              <select value={opened.proof} onChange={(event) => onProof(Number(event.target.value))}>
                {proofs.map((entry, index) => (
                  <option key={index} value={index}>
                    {proofLabel(plan, entry)}
                  </option>
                ))}
              </select>
            </label>
            <PlanProofView projectId={projectId} source={plan.sources.find((source) => source.id === chosen.sourceId) ?? null} evidence={chosen} />
          </>
        ) : (
          <p className="assistant-muted">Aucune preuve localisée enregistrée pour ce repère.</p>
        )}
      </section>
    );
  }
  const { version } = opened;
  const data = version.state?.payload?.data ?? {};
  const links = version.links ?? [];
  return (
    <section className="project-documents-opened" aria-label="Version figée">
      <div className="project-documents-opened-head">
        <strong>{data.title ?? ''}</strong>
        <button type="button" className="button button-outline is-small" onClick={onClose}>
          Fermer la version
        </button>
      </div>
      <p>
        Version historique figée le {localTime(data.version?.createdAt)} · révision {version.state?.revision ?? ''} · {version.state?.authorName ?? ''}
      </p>
      {(version.limitations ?? []).length > 0 ? (
        <ul className="assistant-muted">
          {version.limitations!.map((text) => (
            <li key={text}>{text}</li>
          ))}
        </ul>
      ) : null}
      <h3>Liaisons documentaires du chantier</h3>
      {links.length === 0 ? (
        <p className="assistant-muted">Aucune liaison explicite disponible ; aucun effet technique ne peut en être déduit.</p>
      ) : (
        <ul>
          {links.map((link) => (
            <li key={`${link.kind}:${link.id}`}>
              <span>
                Fiche → {link.kind === 'installation' ? 'installation' : 'intervention'} : {linkName(link)}
              </span>
              <span className="assistant-muted">
                {' '}
                Identité : {link.id} · preuve : {link.locator} · relation documentaire
              </span>
            </li>
          ))}
        </ul>
      )}
      <details>
        <summary>Champs de la version</summary>
        <dl className="project-documents-fields">
          {Object.entries(data.inputs ?? {}).map(([name, value]) => (
            <div key={name}>
              <dt>{name}</dt>
              <dd>{typeof value === 'string' ? value : JSON.stringify(value)}</dd>
            </div>
          ))}
        </dl>
      </details>
      <details>
        <summary>Résultats calculés archivés</summary>
        <pre>{JSON.stringify(data.result ?? null, null, 2)}</pre>
      </details>
      <details>
        <summary>Provenance de la version</summary>
        <p>Identité : {version.versionId ?? ''}</p>
        <p className="project-documents-hash">Empreinte : {version.sourceSha ?? ''}</p>
        <p>Pipeline : {version.pipeline ?? ''}</p>
      </details>
    </section>
  );
}
