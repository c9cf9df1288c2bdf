// The confirmations of a notebook's life: validating the preparation,
// closing, putting in the trash. They report the user's decision; the editor
// page applies it.

import { useEffect, useRef, useState } from 'react';
import { AlertTriangleIcon, CheckIcon, ClipboardCheckIcon, CopyIcon, FileIcon, InfoIcon } from '../components/icons';
import { CahierDialogActions, CahierError, CahierModal } from './widgets';
import { counted } from './model';
import type { Notebook } from './model';
import type { PurgeSummary } from '../api/cahierVt';
import { displayDate, lowerFirst, todayIso, upperFirst, useKindWording } from './words';

type PreparationProps = { notebook: Notebook; signerName: string; signerVisa: string; onConfirm: () => void; onClose: () => void };

export function PreparationDialog({ notebook, signerName, signerVisa, onConfirm, onClose }: PreparationProps) {
  const words = useKindWording();
  const box = notebook.header.preparation;
  const visaKept = box.visa.trim() !== '';
  const counts: [string, number][] = [
    ['Documents de référence', notebook.references.length],
    ['Documents aide-mémoire', notebook.aideMemoire.length],
    ['Fiches génériques', notebook.generics.length],
    [upperFirst(words.fiches), notebook.fiches.length],
  ];
  return (
    <CahierModal title="Valider la préparation" className="cvt-lifecycle" onClose={onClose}>
      <p className="cvt-dialog-sub">{notebook.header.title}</p>
      <ol className="cvt-steps" aria-label="Étapes du cahier">
        <li data-step="done">
          <CheckIcon size={14} /> <strong>Préparation</strong> <span>Terminée</span>
        </li>
        <li data-step="next">
          <strong>Exécution</strong> <span>Pointage des fiches</span>
        </li>
        <li data-step="later">
          <strong>Clôture</strong> <span>Plus tard</span>
        </li>
      </ol>
      <section className="cvt-box" aria-label="Case Préparation de la page de garde">
        <h3>
          Case Préparation · page de garde {visaKept ? <span className="tag cvt-tag">Déjà visée</span> : null}
        </h3>
        <dl className="cvt-box-grid">
          <dt>Nom</dt>
          <dd>{box.name.trim() || signerName || '—'}</dd>
          <dt>Date</dt>
          <dd>{displayDate(box.date.trim() || todayIso())}</dd>
          <dt>Visa</dt>
          <dd>{box.visa.trim() || signerVisa || '—'}</dd>
        </dl>
        <p className="cvt-muted">{visaKept ? 'Le visa déjà inscrit est conservé.' : 'Votre visa et la date seront inscrits dans cette case.'}</p>
      </section>
      <ul className="cvt-counts">
        {counts.map(([label, count]) => (
          <li key={label} data-empty={count === 0 ? '' : undefined}>
            <span>{label}</span>
            <strong>{count}</strong>
          </li>
        ))}
      </ul>
      {notebook.fiches.length === 0 ? (
        <p className="cvt-warning">
          <AlertTriangleIcon size={16} /> Aucune fiche dans le cahier : les agents n’auront rien à pointer.
        </p>
      ) : null}
      <p className="cvt-muted">
        Ensuite, les agents pointent les fiches. La configuration reste modifiable par le créateur et le {words.responsibleOf}.
      </p>
      <CahierDialogActions confirmLabel="Valider et passer au pointage" onCancel={onClose} onConfirm={onConfirm} />
    </CahierModal>
  );
}

export type IssueGroup = { title: string; items: { target: string; text: string }[] };

const FICHE_ISSUE = /^(Fiche \d+.*?)(?: \/ ([^:]*?))? : (.*)$/s;

/** The closure issues grouped by fiche, in the order of their first issue; the others under "Cahier". */
export function groupIssues(issues: readonly string[]): IssueGroup[] {
  const groups: IssueGroup[] = [];
  for (const issue of issues) {
    const match = FICHE_ISSUE.exec(issue);
    const [title, target, text] = match ? [match[1], match[2] ?? '', match[3]] : ['Cahier', '', issue];
    let group = groups.find((candidate) => candidate.title === title);
    if (!group) {
      group = { title, items: [] };
      groups.push(group);
    }
    group.items.push({ target, text });
  }
  return groups;
}

/** Where a missing item is completed: the cover page, or the fiches' directory on the fiche at a position from 1. */
export type IssuePlace = { tab: 'cover' } | { tab: 'fiches'; position?: number };

const FICHE_GROUP = /^Fiche (\d+)/;

/** The place of a group's issue and the name of the button that leads there; none for an issue of no known place. */
export function issuePlace(group: string, text: string): { place: IssuePlace; label: string } | null {
  const fiche = FICHE_GROUP.exec(group);
  if (fiche) return { place: { tab: 'fiches', position: Number(fiche[1]) }, label: `Ouvrir la fiche ${fiche[1]}` };
  if (text.startsWith('Page de garde')) return { place: { tab: 'cover' }, label: 'Ouvrir la page de garde' };
  if (/^Pièce \d+ : aucune fiche/.test(text)) return { place: { tab: 'fiches' }, label: 'Ouvrir le répertoire des fiches' };
  return null;
}

/** "sur la page de garde et dans 2 fiches": where the issues are, each kind of place once. */
export function issuePlaces(groups: readonly IssueGroup[]): string {
  const places: string[] = [];
  const fiches = groups.filter((group) => FICHE_GROUP.test(group.title)).length;
  const others = groups.filter((group) => !FICHE_GROUP.test(group.title)).flatMap((group) => group.items.map((item) => issuePlace(group.title, item.text)?.place.tab ?? 'notebook'));
  if (others.includes('cover')) places.push('sur la page de garde');
  if (others.includes('fiches')) places.push('dans le répertoire des fiches');
  if (fiches > 0) places.push(`dans ${counted(fiches, 'fiche', 'fiches')}`);
  if (others.includes('notebook')) places.push('dans le cahier');
  return places.join(' et ');
}

type ClosureProps = { issues: readonly string[]; openReserves: number; managerName: string; onConfirm: () => void; onGo?: (place: IssuePlace) => void; onClose: () => void };

export function ClosureDialog({ issues, openReserves, managerName, onConfirm, onGo, onClose }: ClosureProps) {
  const words = useKindWording();
  if (issues.length > 0) {
    const groups = groupIssues(issues);
    const go = (found: { place: IssuePlace; label: string } | null) =>
      found && onGo ? (
        <button type="button" className="button button-outline is-small" onClick={() => onGo(found.place)}>
          {found.label}
        </button>
      ) : null;
    const firstFiche = groups.map((group) => issuePlace(group.title, '')).find((found) => found !== null);
    return (
      <CahierModal title="Clôture impossible pour l’instant" className="cvt-lifecycle" onClose={onClose}>
        <p className="cvt-dialog-sub">
          {counted(issues.length, 'point', 'points')} à compléter {issuePlaces(groups)}.
        </p>
        <div className="cvt-issue-groups">
          {groups.map((group) => {
            const fiche = FICHE_GROUP.test(group.title);
            return (
              <section key={group.title} className="cvt-issue-group">
                <h3>
                  {group.title} <span className="tag cvt-tag">{group.items.length}</span>
                  {fiche ? go(issuePlace(group.title, '')) : null}
                </h3>
                <ul>
                  {group.items.map((item, index) => (
                    <li key={index}>
                      {item.target ? <strong>{item.target} </strong> : null}
                      {upperFirst(item.text)}
                      {fiche ? null : go(issuePlace(group.title, item.text))}
                    </li>
                  ))}
                </ul>
              </section>
            );
          })}
        </div>
        <CahierDialogActions
          cancelLabel="Fermer"
          confirmLabel="Compléter les fiches"
          onCancel={onClose}
          onConfirm={onGo ? () => onGo(firstFiche?.place ?? { tab: 'fiches' }) : undefined}
        />
      </CahierModal>
    );
  }
  return (
    <CahierModal title={`Clôturer le ${lowerFirst(words.cahier)} ?`} className="cvt-lifecycle" onClose={onClose}>
      <p className="cvt-dialog-sub">
        {managerName} vise la page de garde en tant que {words.responsibleOf}.
      </p>
      <ul className="cvt-closure-lines">
        <li data-tone="ok">
          <CheckIcon size={16} /> Toutes les fiches sont pointées et visées.
        </li>
        {openReserves > 0 ? (
          <li data-tone="warn">
            <AlertTriangleIcon size={16} /> {counted(openReserves, 'réserve ouverte', 'réserves ouvertes')} : la levée reste possible après la
            clôture.
          </li>
        ) : (
          <li data-tone="ok">
            <CheckIcon size={16} /> Aucune réserve ouverte.
          </li>
        )}
        <li data-tone="info">
          <InfoIcon size={16} /> Le cahier devient définitif : il ne pourra plus être supprimé, seulement archivé.
        </li>
      </ul>
      <CahierDialogActions confirmLabel="Viser et clôturer" onCancel={onClose} onConfirm={onConfirm} />
    </CahierModal>
  );
}

type TrashProps = {
  number: string;
  title: string;
  /** The definitive deletion, with what it erases (null while it is being counted); the trash otherwise. */
  purge?: { summary: PurgeSummary | null };
  onConfirm: (typed: string) => Promise<void>;
  /** Offered when the user may export: the whole notebook saved first. */
  onExport?: (mode: 'save' | 'excel') => Promise<string | null>;
  onClose: () => void;
};

/** The trash or purge confirmation: the action runs only once the full number is typed exactly. */
export function CahierTrashDialog({ number, title, purge, onConfirm, onExport, onClose }: TrashProps) {
  const words = useKindWording();
  const [typed, setTyped] = useState('');
  const [running, setRunning] = useState(false);
  const [exporting, setExporting] = useState<'save' | 'excel' | null>(null);
  const [copied, setCopied] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => input.current?.focus(), []);
  const matches = typed === number;
  const enabled = matches && !running && !exporting;

  const keep = async (mode: 'save' | 'excel') => {
    if (!onExport || running || exporting) return;
    setError('');
    setNotice('');
    setExporting(mode);
    try {
      setNotice((await onExport(mode)) ?? '');
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    } finally {
      setExporting(null);
    }
  };

  const run = async () => {
    if (!enabled) return;
    setError('');
    setRunning(true);
    try {
      await onConfirm(typed);
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
      setRunning(false);
    }
  };

  return (
    <CahierModal
      title={purge ? `Supprimer définitivement ce ${lowerFirst(words.cahier)} ?` : `Mettre ce ${lowerFirst(words.cahier)} à la corbeille ?`}
      className="cvt-trash"
      locked={running}
      onClose={onClose}
    >
      <p className="cvt-dialog-sub">
        {title} · {number}
      </p>
      {purge ? (
        <>
          <p className="cvt-warning">
            <AlertTriangleIcon size={16} /> Le cahier est effacé tout de suite, sur ce poste, sur le serveur et sur les postes des membres du chantier :
            pointages, réserves, photos, historique et FA créées depuis ses réserves. Aucune restauration possible.
          </p>
          <section className="cvt-purge-summary" aria-label="Ce qui sera supprimé">
            <strong>Ce qui sera supprimé</strong>
            {purge.summary ? (
              <ul>
                <li>{counted(purge.summary.reserves, 'réserve', 'réserves')}</li>
                <li>{counted(purge.summary.photos, 'photo', 'photos')}</li>
                <li className={purge.summary.fiches > 0 ? 'is-alert' : undefined}>{counted(purge.summary.fiches, 'FA supprimée', 'FA supprimées')}</li>
              </ul>
            ) : (
              <p>Comptage…</p>
            )}
          </section>
        </>
      ) : (
        <p className="cvt-warning">
          <AlertTriangleIcon size={16} /> Le cahier ne sera plus accessible aux membres du chantier, ni sur ce poste ni sur le serveur. Vous pourrez le
          restaurer pendant 30 jours ; passé ce délai, il sera supprimé définitivement avec ses pointages, ses réserves et son historique.
        </p>
      )}
      {onExport ? (
        <section className="cvt-keep-trace" aria-label="Conserver une trace">
          <div>
            <strong>Conserver une trace</strong>
            <p>Avant de le supprimer, enregistrez le cahier complet : page de garde, pièces et fiches pointées.</p>
          </div>
          <button type="button" className="button button-outline is-small" disabled={running || exporting !== null} onClick={() => void keep('save')}>
            <FileIcon size={14} /> {exporting === 'save' ? 'Préparation…' : 'PDF'}
          </button>
          <button type="button" className="button button-outline is-small" disabled={running || exporting !== null} onClick={() => void keep('excel')}>
            <ClipboardCheckIcon size={14} /> {exporting === 'excel' ? 'Préparation…' : 'Excel'}
          </button>
          {notice ? (
            <p className="cvt-keep-notice" role="status">
              {notice}
            </p>
          ) : null}
        </section>
      ) : null}
      <p className="cvt-note">
        <InfoIcon size={14} />
        <span>
          Un cahier clôturé n’est jamais supprimé : il est conservé pendant toute la durée de vie de l’installation ({words.ig}).
        </span>
      </p>
      <p>Saisissez le numéro du cahier pour confirmer.</p>
      <div className="cvt-typed-number">
        <code>{number}</code>
        <button
          type="button"
          className="button button-ghost is-small"
          onClick={() => {
            navigator.clipboard?.writeText(number).then(
              () => setCopied(true),
              () => setCopied(false),
            );
          }}
        >
          <CopyIcon size={14} /> {copied ? 'Copié' : 'Copier'}
        </button>
      </div>
      <input
        ref={input}
        className="cvt-input"
        aria-label="Numéro du cahier"
        autoComplete="off"
        spellCheck={false}
        data-match={matches ? '' : undefined}
        value={typed}
        disabled={running}
        onChange={(event) => setTyped(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault();
            void run();
          }
        }}
      />
      <CahierError message={error} />
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" disabled={running} onClick={onClose}>
          Annuler
        </button>
        <button type="button" className="button button-danger" disabled={!enabled} onClick={() => void run()}>
          {purge ? (running ? 'Suppression…' : 'Supprimer définitivement') : running ? 'Mise à la corbeille…' : 'Mettre à la corbeille'}
        </button>
      </footer>
    </CahierModal>
  );
}
