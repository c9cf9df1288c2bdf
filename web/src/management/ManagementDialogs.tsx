// The dialogs of the management screens: the person a document is about, the
// correction of what was read, the final deletion and the preview of a version.

import { useEffect, useId, useMemo, useState } from 'react';
import { InlinePdfViewer } from '../components/InlinePdfViewer';
import { Button } from '../components/Button';
import { printPdf } from '../platform/printing';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { errorText } from '../api/errorText';
import { useModalFocus } from '../components/modalFocus';
import { counted } from '../lib/text';
import { base64Bytes, managementClient, type DocumentVersion, type DocumentView, type Extract, type Person } from '../api/management';
import { correctedDocument, dateText, extractOf, isInputMode, lastVersion, rowDateStatus, rows, slipSuffix, text, typedIndice, type Section, type TeamPerson } from './model';

const NBSP = '\u00a0';

export function Modal({ label, onEscape, children, wide }: { label: string; onEscape?: () => void; children: React.ReactNode; wide?: boolean }) {
  const dialog = useModalFocus({ onEscape });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className={`modal management-modal${wide ? ' is-wide' : ''}`} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}

export function PersonPicker({ section, team, onChoose, onCancel }: { section: Section; team: readonly TeamPerson[]; onChoose: (person: Person) => void; onCancel: () => void }) {
  const [typed, setTyped] = useState('');
  const title = `${section.label} : pour qui ?`;
  const chooseTyped = () => {
    if (typed.trim()) onChoose({ name: typed.trim() });
  };
  return (
    <Modal label={title} onEscape={onCancel}>
      <h2>{title}</h2>
      <p className="muted">Le fichier est choisi juste après, puis lu par l’OCR.</p>
      {team.length > 0 ? (
        <ul className="management-people">
          {team.map((member) => (
            <li key={member.id}>
              <Button type="button" variant="outline" onClick={() => onChoose({ accountId: member.id, name: member.name })}>
                {member.name} <span className="muted">{member.role === 'responsable' ? 'Responsable VT' : 'Agent VT'}</span>
              </Button>
            </li>
          ))}
        </ul>
      ) : null}
      <label className="field">
        <span>Autre personne (sous-traitant, intérimaire…)</span>
        <input
          value={typed}
          maxLength={200}
          onChange={(event) => setTyped(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') chooseTyped();
          }}
        />
      </label>
      <div className="row is-end">
        <Button type="button" variant="outline" onClick={onCancel}>
          Annuler
        </Button>
        <Button type="button" disabled={!typed.trim()} onClick={chooseTyped}>
          Choisir le fichier
        </Button>
      </div>
    </Modal>
  );
}

type RowListShape = { key: string; title: string; hint?: string; add: string; columns: { key: string; label: string; date?: boolean }[]; empty: Record<string, string>; status?: boolean };

const SLIPS: RowListShape = {
  key: 'bordereaux',
  title: 'Bordereaux',
  hint: 'Un cartouche par bordereau (- 0, - 1, - 1A…), sans les feuilles',
  add: 'Ajouter un bordereau',
  columns: [
    { key: 'suffixe', label: 'Bordereau' },
    { key: 'date', label: 'Date', date: true },
    { key: 'indice', label: 'Indice' },
  ],
  empty: { suffixe: '', date: '', indice: '' },
};
const HABILITATIONS: RowListShape = {
  key: 'habilitations',
  title: 'Habilitations (hors électrique)',
  add: 'Ajouter une habilitation',
  columns: [
    { key: 'domaine', label: 'Domaine' },
    { key: 'libelle', label: 'Libellé' },
    { key: 'finValidite', label: 'Fin de validité', date: true },
  ],
  empty: { domaine: '', libelle: '', competences: '', perimetre: '', finValidite: '', suspension: '' },
  status: true,
};
const ELECTRICAL: RowListShape = {
  key: 'electriques',
  title: 'Habilitations électriques (NF C18-510)',
  add: 'Ajouter une habilitation électrique',
  columns: [
    { key: 'symbole', label: 'Symbole' },
    { key: 'domaine', label: 'Domaine' },
    { key: 'finValidite', label: 'Fin de validité', date: true },
  ],
  empty: { symbole: '', domaine: '', finValidite: '' },
  status: true,
};
const DEVICES: RowListShape = {
  key: 'appareils',
  title: 'Appareils',
  add: 'Ajouter un appareil',
  columns: [
    { key: 'designation', label: 'Désignation' },
    { key: 'numeroInventaire', label: 'N° d’inventaire' },
    { key: 'numeroSerie', label: 'N° de série' },
    { key: 'dateValidite', label: 'Valide jusqu’au', date: true },
  ],
  empty: { designation: '', marque: '', modele: '', numeroSerie: '', numeroInventaire: '', organisme: '', dateVerification: '', dateValidite: '', resultat: '' },
  status: true,
};

function RowList({ shape, value, onChange }: { shape: RowListShape; value: Record<string, unknown>[]; onChange: (next: Record<string, unknown>[]) => void }) {
  const change = (index: number, key: string, typed: string) =>
    onChange(value.map((row, at) => (at === index ? { ...row, [key]: key === 'suffixe' ? slipSuffix(typed) : typed } : row)));
  const dated = shape.columns.find((column) => column.date)?.key;
  return (
    <fieldset className="management-rows">
      <legend>
        {shape.title} <span className="muted">({value.length})</span>
      </legend>
      {shape.hint ? <p className="muted">{shape.hint}</p> : null}
      {value.length === 0 ? <p className="muted">Aucune ligne — {shape.add.toLowerCase()}</p> : null}
      {value.map((row, index) => {
        const status = shape.status && dated ? rowDateStatus(text(row[dated])) : undefined;
        return (
          <div className="management-row" key={index} role="group" aria-label={`${shape.title} ${index + 1}`}>
            {shape.columns.map((column) => (
              <label key={column.key} className="field">
                <span>{column.label}</span>
                <span className="row">
                  {column.key === 'suffixe' ? <span aria-hidden="true">-</span> : null}
                  <input type={column.date ? 'date' : 'text'} value={text(row[column.key])} onChange={(event) => change(index, column.key, event.target.value)} />
                </span>
              </label>
            ))}
            {status ? (
              <span className="management-status" title={status.hint}>
                {status.text}
              </span>
            ) : null}
            <Button type="button" variant="ghost" className="is-small" onClick={() => onChange(value.filter((_, at) => at !== index))}>
              Retirer
            </Button>
          </div>
        );
      })}
      <Button type="button" variant="outline" className="is-small" onClick={() => onChange([...value, { ...shape.empty }])}>
        {shape.add}
      </Button>
    </fieldset>
  );
}

const listsOf = (inputMode: boolean, kind: Section['kind']): RowListShape[] =>
  inputMode ? [SLIPS] : kind === 'habilitation' ? [HABILITATIONS, ELECTRICAL] : kind === 'outillage' ? [DEVICES] : [];

function footerCounts(lists: RowListShape[], extract: Extract): string {
  const length = (key: string) => rows(extract[key]).length;
  if (lists.includes(HABILITATIONS)) return `${counted(length('habilitations'), 'habilitation')} · ${counted(length('electriques'), 'électrique')}`;
  if (lists.includes(DEVICES)) return counted(length('appareils'), 'appareil');
  if (lists.includes(SLIPS)) return counted(length('bordereaux'), 'bordereau', 'bordereaux');
  return '';
}

export function CorrectionDialog({ view, section, onSaved, onCancel }: { view: DocumentView; section: Section; onSaved: () => void; onCancel: () => void }) {
  const { document } = view;
  const last = lastVersion(document);
  const inputMode = isInputMode(document.section, section.kind);
  const [title, setTitle] = useState(document.title);
  const [indice, setIndice] = useState(typedIndice(last?.indice));
  const [date, setDate] = useState(last?.date ?? '');
  const [extract, setExtract] = useState<Extract>(() => ({ ...extractOf(document) }));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const lists = listsOf(inputMode, section.kind);
  const field = (label: string, key: string, type = 'text') => (
    <label className="field" key={key}>
      <span>{label}</span>
      <input type={type} value={text(extract[key])} onChange={(event) => setExtract((current) => ({ ...current, [key]: event.target.value }))} />
    </label>
  );
  const dateLabel = section.kind === 'habilitation' ? 'Date de délivrance' : section.kind === 'accueil' ? 'Date de l’accueil' : 'Date du document';
  const save = async () => {
    setSaving(true);
    setError('');
    try {
      await managementClient.save(view.id, view.revision, correctedDocument(document, { title, indice, date, extract }));
      onSaved();
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };
  return (
    <Modal label={`Corriger « ${document.title} »`} onEscape={saving ? undefined : onCancel} wide>
      <p className="eyebrow">{inputMode ? 'Données d’entrée · cartouche' : 'Corriger les données lues'}</p>
      <h2>Corriger « {document.title} »</h2>
      <p className="muted">
        {last?.name} · Les versions précédentes ne changent pas.
      </p>
      <div className="management-fields">
        {inputMode ? field('N° du document', 'reference') : null}
        <label className="field">
          <span>Titre</span>
          <input value={title} maxLength={300} onChange={(event) => setTitle(event.target.value)} />
        </label>
        {section.kind === 'habilitation' ? field('Fonction', 'fonction') : null}
        <label className="field">
          <span>{dateLabel}</span>
          <input type="date" value={date} onChange={(event) => setDate(event.target.value)} />
        </label>
        <label className="field">
          <span>Indice</span>
          <input value={indice} maxLength={40} onChange={(event) => setIndice(event.target.value)} />
        </label>
        {!inputMode && section.kind === 'document' ? field('Référence', 'reference') : null}
        {section.kind === 'accueil' ? (
          <>
            {field('Poste sur le projet', 'poste')}
            {field('Code Spot', 'codeSpot')}
            {field('Date de l’accueil', 'dateAccueil', 'date')}
            {field('Accueilli par', 'accueillant')}
          </>
        ) : null}
      </div>
      {lists.map((shape) => (
        <RowList key={shape.key} shape={shape} value={rows(extract[shape.key])} onChange={(next) => setExtract((current) => ({ ...current, [shape.key]: next }))} />
      ))}
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="row is-end">
        <span className="muted">{footerCounts(lists, extract)}</span>
        <Button type="button" variant="outline" disabled={saving} onClick={onCancel}>
          Annuler
        </Button>
        <Button type="button" disabled={saving} onClick={() => void save()}>
          {saving ? 'Enregistrement…' : 'Enregistrer'}
        </Button>
      </div>
    </Modal>
  );
}

export function DeleteDocumentDialog({ view, sectionLabel, onDeleted, onCancel }: { view: DocumentView; sectionLabel: string; onDeleted: () => void; onCancel: () => void }) {
  const { document } = view;
  const [sure, setSure] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState('');
  const tick = useId();
  const count = document.versions.length;
  const heading = 'Supprimer définitivement ce document ?';
  const remove = async () => {
    setDeleting(true);
    setError('');
    try {
      await managementClient.remove(view.id, view.revision);
      onDeleted();
    } catch (failure) {
      setError(errorText(failure));
      setDeleting(false);
    }
  };
  return (
    <Modal label={heading} onEscape={deleting ? undefined : onCancel}>
      <h2>{heading}</h2>
      <p className="muted">{[sectionLabel, document.person?.name].filter(Boolean).join(' · ')}</p>
      <p>
        <strong>{document.title}</strong> · {lastVersion(document)?.name} · {counted(count, 'version')}
      </p>
      <p className="notice is-error">Cette action est irréversible.</p>
      <ul>
        <li>Le fichier, {count > 1 ? `ses ${count} versions` : 'sa version'} et les données lues par l’OCR sont effacés, ainsi que son texte indexé pour Z.O.R.V.I.N.</li>
        <li>La suppression s’applique sur tous les postes de l’équipe et sur la plateforme, historique compris.</li>
        <li>Pour seulement le retirer de la liste en le gardant, utilisez plutôt «{NBSP}Archiver{NBSP}».</li>
      </ul>
      <label className="toggle-chip" htmlFor={tick}>
        <input id={tick} type="checkbox" checked={sure} disabled={deleting} onChange={(event) => setSure(event.target.checked)} />
        Je comprends que ce document ne pourra pas être récupéré.
      </label>
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : null}
      <div className="row is-end">
        <Button type="button" variant="outline" disabled={deleting} onClick={onCancel}>
          Annuler
        </Button>
        <Button type="button" className="is-danger" disabled={!sure || deleting} onClick={() => void remove()}>
          {deleting ? 'Suppression…' : 'Supprimer définitivement'}
        </Button>
      </div>
    </Modal>
  );
}

export function previewSubtitle(version: DocumentVersion): string {
  const indice = typedIndice(version.indice) ? `indice ${version.indice}` : '';
  return [version.name, indice, version.date ? dateText(version.date) : ''].filter(Boolean).join(' · ');
}

function ImagePreview({ projectId, title, version, page, onClose }: { projectId: string; title: string; version: DocumentVersion; page?: number; onClose: () => void }) {
  const [answer, setAnswer] = useState<{ mime: string; data: string }>();
  const [error, setError] = useState('');
  useEffect(() => {
    let live = true;
    managementClient
      .file(projectId, version.hash)
      .then((file) => live && setAnswer(file))
      .catch((failure: unknown) => live && setError(errorText(failure)));
    return () => {
      live = false;
    };
  }, [projectId, version.hash]);
  const pdf = useMemo(() => (answer?.mime === 'application/pdf' ? base64Bytes(answer.data) : undefined), [answer]);
  const line = [version.name, version.indice ? ` · indice ${version.indice}` : '', version.date ? ` · ${dateText(version.date)}` : '', page ? ` · page ${page}` : ''].join('');
  return (
    <Modal label={`Aperçu ${title}`} onEscape={onClose} wide>
      <h2>Aperçu {title}</h2>
      <p className="muted">{line}</p>
      {error ? (
        <p className="notice is-error" role="alert">
          {error}
        </p>
      ) : !answer ? (
        <p className="muted">Chargement du document…</p>
      ) : pdf ? (
        <InlinePdfViewer bytes={pdf} print={printPdf} />
      ) : (
        <img className="management-image" src={`data:${answer.mime};base64,${answer.data}`} alt={version.name} />
      )}
      <div className="row is-end">
        <Button type="button" variant="outline" onClick={onClose}>
          Fermer
        </Button>
      </div>
    </Modal>
  );
}

export function VersionPreview({ projectId, title, version, page, onClose }: { projectId: string; title: string; version: DocumentVersion; page?: number; onClose: () => void }) {
  if (version.kind !== 'pdf') return <ImagePreview projectId={projectId} title={title} version={version} page={page} onClose={onClose} />;
  return (
    <PdfPreviewDialog
      title={title}
      subtitle={previewSubtitle(version)}
      initialPage={page}
      load={() => managementClient.file(projectId, version.hash).then((file) => base64Bytes(file.data))}
      onClose={onClose}
    />
  );
}
