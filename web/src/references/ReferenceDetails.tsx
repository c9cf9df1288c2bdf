// The details of one notice under its row: head, edition choice and the five
// tabs. Everything shown is text from the view; nothing here edits the library.

import { useRef, type KeyboardEvent, type ReactNode } from 'react';
import { Button } from '../components/Button';
import {
  aliases,
  APPROVAL_LABELS,
  approvalState,
  CONSERVED_METADATA,
  conservedReference,
  displayTime,
  displayValue,
  editions,
  files,
  firstSet,
  historyLabel,
  isArchived,
  isNs1Source,
  lastEdition,
  metadata,
  officialFile,
  readable,
  RELATION_LABELS,
  text,
  type LibraryDocument,
  type LibraryEdition,
  type LibraryFile,
  type LibraryView,
  type Usage,
} from '../api/libraryModel';

export const DETAIL_TABS = ['Informations', 'Documents et liens', 'Versions', 'Utilisation', 'Historique'] as const;
export type DetailTab = (typeof DETAIL_TABS)[number];

export type DetailsProps = {
  view: LibraryView;
  document: LibraryDocument;
  edition: LibraryEdition | undefined;
  tab: DetailTab;
  busy: boolean;
  onEdition: (id: string) => void;
  onTab: (tab: DetailTab) => void;
  onSelect: (document: LibraryDocument) => void;
  onRead: (file: LibraryFile, document: LibraryDocument, edition: LibraryEdition | undefined) => void;
  onExternal: (file: LibraryFile) => void;
  onKeepOffline: (file: LibraryFile) => void;
  onClose: () => void;
  onCatalogue?: () => void;
};

const editionOf = (document: LibraryDocument, id: string | null | undefined) =>
  (id ? editions(document).find((edition) => edition.id === id) : undefined) ?? lastEdition(document);

function Pair({ label, value }: { label: string; value: string }) {
  if (value === '') return null;
  return (
    <div className="reference-pair">
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}

function FileButtons({ list, onOpen }: { list: LibraryFile[]; onOpen: (file: LibraryFile) => void }) {
  return (
    <>
      {list.map((file) => (
        <Button key={file.id} type="button" variant="outline" className="is-small" disabled={!readable(file)} onClick={() => onOpen(file)}>
          {text(file.original_name) || file.id}
        </Button>
      ))}
    </>
  );
}

function Informations(props: DetailsProps) {
  const { view, document, edition, onRead } = props;
  const values = metadata(edition);
  const applicationDate = firstSet(values, 'applicationDate', 'applicationRaw') || (values.applicationMode === 'receipt' ? 'Dès réception' : '');
  const outgoing = view.relations.filter(
    (relation) => relation.source_id === document.id && (!relation.edition_id || relation.edition_id === edition?.id),
  );
  const transferable = firstSet(values, 'transferableRaw', 'transferable');
  const own = files(edition);
  return (
    <div className="stack">
      <dl className="reference-pairs">
        <Pair label="Numéro de référence" value={document.number} />
        <Pair label="Titre" value={text(document.title)} />
        <Pair label="Ancienne Ref" value={firstSet(values, 'oldReference')} />
        <Pair label="Index utilisateur" value={firstSet(values, 'userIndex') || text(document.user_index)} />
        <Pair label="Nature" value={firstSet(values, 'nature')} />
        <Pair label="Statut" value={firstSet(values, 'status')} />
        <Pair label="Textes de référence" value={firstSet(values, 'referenceTexts')} />
        <Pair label="Référence" value={firstSet(values, 'reference')} />
        <Pair label="N° de version" value={firstSet(values, 'catalogVersion', 'coverVersion') || text(edition?.label)} />
        <Pair label="Indicateur rectificatif abrogatoire" value={firstSet(values, 'abrogatoryRaw', 'abrogatory')} />
        <Pair label="Date de version" value={firstSet(values, 'versionDate')} />
        <Pair label="Date d’édition" value={firstSet(values, 'editionDate')} />
        <Pair label="État" value={firstSet(values, 'sourceState')} />
        <Pair label="Date d’application" value={applicationDate} />
        <Pair label="Référentiel" value={firstSet(values, 'sourceReference')} />
        <Pair label="Indicateur sécurité de l’exploitation" value={firstSet(values, 'operatingSafetyRaw', 'operatingSafety')} />
        <Pair label="Référence précédente / alias" value={aliases(document).join(' · ')} />
        <Pair label="Observations" value={firstSet(values, 'observations')} />
      </dl>
      <div className="reference-documents">
        <h4>Documents</h4>
        <div className="row">
          {own.length ? <FileButtons list={own} onOpen={(file) => onRead(file, document, edition)} /> : <span className="muted">Aucun PDF</span>}
        </div>
        {outgoing.map((relation) => {
          const target = view.documents.find((candidate) => candidate.id === relation.target_id);
          if (!target) return null;
          const targetEdition = editionOf(target, relation.target_edition_id);
          const linked = files(targetEdition);
          return (
            <div key={relation.id} className="row">
              <span>Document associé · {text(target.title)}</span>
              {linked.length ? (
                <FileButtons list={linked} onOpen={(file) => onRead(file, target, targetEdition)} />
              ) : (
                <span className="muted">PDF non disponible</span>
              )}
            </div>
          );
        })}
      </div>
      <dl className="reference-pairs">
        <Pair label="Cessible" value={transferable} />
        <Pair label="Référence précédente" value={firstSet(values, 'previousReference')} />
      </dl>
    </div>
  );
}

function fileState(file: LibraryFile): string {
  if (file.available === true) return 'Disponible hors ligne sur ce poste';
  return officialFile(file) ? 'Téléchargé à la première ouverture' : 'Fichier local manquant';
}

function DocumentsAndLinks(props: DetailsProps) {
  const { view, document, edition, busy } = props;
  const touching = view.relations.filter((relation) => relation.source_id === document.id || relation.target_id === document.id);
  return (
    <div className="stack">
      <h4>Fichiers de l’édition {text(edition?.label)}</h4>
      {editions(document).length === 0 ? <p className="muted">Importez le PDF pour ajouter la première version de ce document.</p> : null}
      {edition && files(edition).length === 0 ? <p className="muted">PDF manquant — aucun fichier local pour cette édition.</p> : null}
      {files(edition).map((file) => (
        <article key={file.id} className="reference-card">
          <strong>{text(file.original_name) || file.id}</strong>
          <span className="muted">
            {typeof file.pages === 'number' ? file.pages : '—'} pages · {fileState(file)}
          </span>
          <div className="row">
            {file.available !== true && officialFile(file) ? (
              <Button type="button" variant="outline" className="is-small" disabled={busy} onClick={() => props.onKeepOffline(file)}>
                Garder hors ligne
              </Button>
            ) : null}
            <Button type="button" className="is-small" disabled={!readable(file)} onClick={() => props.onRead(file, document, edition)}>
              Lire le PDF
            </Button>
            <Button type="button" variant="outline" className="is-small" disabled={!readable(file) || busy} onClick={() => props.onExternal(file)}>
              Lecteur externe
            </Button>
          </div>
          <details className="reference-fold">
            <summary>Informations techniques</summary>
            <dl className="reference-pairs">
              <Pair label="Identifiant conservé" value={file.id} />
              <Pair label="SHA-256" value={text(file.sha256)} />
              <Pair label="Stockage" value="Copie locale gérée, nommée par son empreinte." />
            </dl>
          </details>
        </article>
      ))}
      <h4>Documents associés et liens entrants</h4>
      {touching.length === 0 ? <p className="muted">Aucun lien déclaré.</p> : null}
      {touching.map((relation) => {
        const incoming = relation.target_id === document.id && relation.source_id !== document.id;
        const other = view.documents.find((candidate) => candidate.id === (incoming ? relation.source_id : relation.target_id));
        if (!other) return null;
        const linkedEdition = editionOf(other, incoming ? relation.edition_id : relation.target_edition_id);
        const firstAvailable = files(linkedEdition).find((file) => file.available === true);
        return (
          <article key={relation.id} className="reference-card">
            <span className="badge">{incoming ? 'Référencé par' : (RELATION_LABELS[text(relation.kind)] ?? text(relation.kind))}</span>
            <strong>{text(other.title) || other.number}</strong>
            <span className="muted">
              {other.number} · Version {text(linkedEdition?.label)}
            </span>
            <div className="row">
              {firstAvailable ? (
                <Button type="button" className="is-small" onClick={() => props.onRead(firstAvailable, other, linkedEdition)}>
                  Ouvrir le PDF
                </Button>
              ) : null}
              <Button type="button" variant="outline" className="is-small" onClick={() => props.onSelect(other)}>
                Détails
              </Button>
            </div>
          </article>
        );
      })}
    </div>
  );
}

function Versions({ document, onEdition, onTab }: DetailsProps) {
  return (
    <div className="stack">
      {editions(document).map((edition) => {
        const values = metadata(edition);
        return (
          <article key={edition.id} className="reference-card">
            <strong>Édition {text(edition.label)}</strong>
            <span className="muted">
              Catalogue : {displayValue(values.catalogVersion)} · Couverture : {displayValue(values.coverVersion)}
            </span>
            <span>
              {APPROVAL_LABELS[approvalState(document, edition)]} · {files(edition).length} fichier(s)
            </span>
            <div className="row">
              <Button
                type="button"
                variant="outline"
                className="is-small"
                onClick={() => {
                  onEdition(edition.id);
                  onTab('Informations');
                }}
              >
                Consulter
              </Button>
            </div>
          </article>
        );
      })}
    </div>
  );
}

function ConservedReference({ snapshot, withdrawn }: { snapshot: unknown; withdrawn: boolean }) {
  const reference = conservedReference(snapshot);
  return (
    <details className="reference-fold">
      <summary>
        Référence conservée : {reference.number} · édition {reference.label}
      </summary>
      <p>{reference.title}</p>
      {withdrawn ? <p className="muted">Retiré du catalogue courant — référence historique exacte conservée.</p> : null}
      <dl className="reference-pairs">
        {CONSERVED_METADATA.map(([member, label]) => (
          <div key={member} className="reference-pair">
            <dt>{label}</dt>
            <dd>{displayValue(reference.metadata[member])}</dd>
          </div>
        ))}
      </dl>
      <ul className="reference-digests">
        {reference.files.map((file, index) => (
          <li key={`${file.sha256}-${index}`}>
            {file.name} <code>{file.sha256}</code>
          </li>
        ))}
      </ul>
    </details>
  );
}

function Uses({ view, document }: DetailsProps) {
  const own = new Set(editions(document).map((edition) => edition.id));
  const mine = (usages: Usage[]) => usages.filter((usage) => own.has(text(usage.edition_id)));
  const withdrawn = document.withdrawn === true;
  const usages = mine(view.usages);
  return (
    <div className="stack">
      {mine(view.ruleUsages).map((usage, index) => (
        <article key={usage.id ?? index} className="reference-card">
          <span>
            Règle {text(usage.rule_key)} · moteur {text(usage.engine_version)} · {text(usage.paragraph)}
          </span>
          <ConservedReference snapshot={usage.snapshot_json} withdrawn={withdrawn} />
        </article>
      ))}
      {mine(view.versionUsages).map((usage, index) => (
        <article key={usage.id ?? index} className="reference-card">
          <span>Version de fiche conservée : {text(usage.version_id)}</span>
          <ConservedReference snapshot={usage.snapshot_json} withdrawn={withdrawn} />
        </article>
      ))}
      <p className="muted">
        Aucun rattachement n’est déduit des calculs. Les documents complémentaires effectivement utilisés doivent être déclarés séparément.
      </p>
      {usages.length === 0 ? <p className="muted">Aucun usage déclaré dans un brouillon.</p> : null}
      {usages.map((usage, index) => (
        <article key={usage.id ?? index} className="reference-card">
          <strong>{text(usage.sheet_title)}</strong>
          <span>
            Usage : {text(usage.purpose)} · {text(usage.paragraph)}
          </span>
          <ConservedReference snapshot={usage.snapshot_json} withdrawn={withdrawn} />
        </article>
      ))}
      <h4>Publications conservées</h4>
      {mine(view.publishedUsages).map((usage, index) => (
        <article key={usage.id ?? index} className="reference-card">
          <span>Publication {text(usage.artifact_id)}</span>
          <ConservedReference snapshot={usage.snapshot_json} withdrawn={withdrawn} />
        </article>
      ))}
      <p className="muted">Les fiches publiées avant la déclaration documentaire ne sont pas requalifiées rétroactivement.</p>
    </div>
  );
}

const indented = (value: unknown) => JSON.stringify(value ?? null, null, 2);

function Journal({ view, document }: DetailsProps) {
  const entries = view.history.filter((entry) => entry.document_id === document.id);
  return (
    <div className="stack">
      <p className="muted">Heure enregistrée par cet ordinateur, avec fuseau local ; ce n’est pas un horodatage certifié.</p>
      {entries.length === 0 ? (
        <p className="muted">
          Aucune modification enregistrée depuis la migration. Les informations d’import initial restent conservées avec les fichiers.
        </p>
      ) : null}
      {entries.map((entry) => (
        <details key={entry.id} className="reference-fold">
          <summary>
            {displayTime(entry.created_at)} · {text(entry.actor)} · {historyLabel(entry.operation)}
          </summary>
          <h5>Avant</h5>
          <pre className="reference-json" tabIndex={0}>
            {indented(entry.before_json)}
          </pre>
          <h5>Après</h5>
          <pre className="reference-json" tabIndex={0}>
            {indented(entry.after_json)}
          </pre>
        </details>
      ))}
    </div>
  );
}

const PANELS: Record<DetailTab, (props: DetailsProps) => ReactNode> = {
  Informations,
  'Documents et liens': DocumentsAndLinks,
  Versions,
  Utilisation: Uses,
  Historique: Journal,
};

export function ReferenceDetails(props: DetailsProps) {
  const { view, document, edition, tab, onTab } = props;
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const related = view.relations.filter((relation) => relation.source_id === document.id || relation.target_id === document.id).length;
  const sourceState = firstSet(metadata(edition), 'sourceState');
  const Panel = PANELS[tab];

  const onTabKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const at = DETAIL_TABS.indexOf(tab);
    const next = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: DETAIL_TABS.length - 1 }[event.key];
    if (next === undefined) return;
    event.preventDefault();
    const index = (next + DETAIL_TABS.length) % DETAIL_TABS.length;
    onTab(DETAIL_TABS[index]);
    tabs.current[index]?.focus();
  };

  return (
    <section className="reference-details" aria-label={`Détails de ${document.number}`}>
      <header className="reference-details-head">
        <div>
          <h3>
            {document.number}
            {isArchived(document) ? ' · ARCHIVÉ' : ''}
            {document.withdrawn === true ? ' · RETIRÉ DU CATALOGUE COURANT' : ''}
          </h3>
          <p>{text(document.title)}</p>
        </div>
        <div className="row">
          {isNs1Source(document.number) && props.onCatalogue ? (
            <Button type="button" variant="outline" className="is-small" onClick={props.onCatalogue}>
              Consulter le catalogue associé
            </Button>
          ) : null}
          <Button type="button" variant="ghost" className="is-small" onClick={props.onClose}>
            Fermer les détails
          </Button>
        </div>
      </header>
      {document.id.startsWith('draft-') ? (
        <p className="notice is-info">
          Vous modifiez un brouillon. Pour changer seulement la catégorie, utilisez « Classer » : aucune nouvelle édition ni réimportation de PDF
          n’est nécessaire.
        </p>
      ) : null}
      <div className="row reference-edition-choice">
        <label className="field-inline">
          <span>Édition sélectionnée</span>
          <select value={edition?.id ?? ''} onChange={(event) => props.onEdition(event.target.value)}>
            {editions(document).length === 0 ? <option value="">Non renseignée</option> : null}
            {editions(document).map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {text(candidate.label) || 'Non renseignée'}
              </option>
            ))}
          </select>
        </label>
        {sourceState ? (
          <span>
            État : <strong>{sourceState}</strong>
          </span>
        ) : null}
        <Button type="button" variant="ghost" className="is-small" onClick={() => onTab('Documents et liens')}>
          Documents associés ({related})
        </Button>
      </div>
      <div className="battery-tabs" role="tablist" aria-label="Rubriques de la notice" onKeyDown={onTabKey}>
        {DETAIL_TABS.map((name, index) => (
          <button
            key={name}
            ref={(element) => {
              tabs.current[index] = element;
            }}
            type="button"
            role="tab"
            aria-selected={name === tab}
            tabIndex={name === tab ? 0 : -1}
            onClick={() => onTab(name)}
          >
            {name}
          </button>
        ))}
      </div>
      <div role="tabpanel" aria-label={tab}>
        <Panel {...props} />
      </div>
    </section>
  );
}
