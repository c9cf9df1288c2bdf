// The review panel of one version: its figures, coverage, notes and the
// comparison with the active publication, the row editor beside the source,
// the saving and publication of the check, and the manual repair form.

import { useRef, useState } from 'react';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { NS1_COLUMNS, type Extraction, type Ns1Kind, type Ns1Mark, type Ns1Row } from './board';
import { HORS_TALV_LABEL, NS1_STATE_LABELS } from './catalogue';
import { ns1Client, type CatalogueRow, type Ns1Policy, type Ns1Version } from '../api/ns1';
import {
  comparisonLines,
  editCell,
  manualRow,
  nextToQualify,
  proposeContinuity,
  qualifyBoard,
  repairedExtraction,
  rowOfAlert,
  rowOfNearPage,
  UNCHECKED_STRUCTURE,
} from './review';
import { ChoiceField, ErrorNotice } from './fields';
import { Ns1SourceView } from './Ns1SourceView';

const KINDS: readonly [Ns1Kind, string][] = [
  ['material', 'Matériel'],
  ['empty', 'Repère vide'],
  ['reserved', 'Repère réservé'],
  ['incomplete', 'Incomplet'],
  ['excluded_incomplete', 'Ligne isolée exclue après examen (justification requise)'],
];

const kindLabel = (kind: Ns1Kind) => KINDS.find(([value]) => value === kind)?.[1] ?? kind;

const REPAIR_KINDS: readonly [Ns1Kind, string][] = [
  ['material', 'Matériel'],
  ['empty', 'Repère vide'],
  ['reserved', 'Réservé'],
  ['incomplete', 'Incomplet à examiner'],
];

const MARKS: readonly [Ns1Mark, string][] = [
  ['hors_talv', HORS_TALV_LABEL],
  ['absent_bornage', 'Absent du bornage'],
  ['plus_utilise', 'Plus utilisé'],
  ['annule', 'Annulé'],
  ['npa', 'NPA'],
];

export const READ_ONLY_RIGHTS =
  'Les droits documentaires de votre session ne permettent pas d’enregistrer ni de publier ce contrôle. Reconnectez-vous en ligne pour actualiser vos droits. Si le blocage persiste, faites vérifier votre habilitation par un administrateur documentaire.';

export type Review = { version: Ns1Version; extraction: Extraction; revision: number; activeExtraction: Extraction | null; activePolicy: Ns1Policy | null };

type Props = {
  review: Review;
  known: readonly CatalogueRow[];
  canValidate: boolean;
  onClose: () => void;
  onReload: () => Promise<void>;
  onRepaired: () => void;
};

export function Ns1Review({ review, known, canValidate, onClose, onReload, onRepaired }: Props) {
  const [extraction, setExtraction] = useState(review.extraction);
  const [revision, setRevision] = useState(review.revision);
  const [published, setPublished] = useState(review.version.status === 'published');
  const [current, setCurrent] = useState(0);
  const [status, setStatus] = useState('');
  const [alert, setAlert] = useState('');
  const [busy, setBusy] = useState(false);
  const [reviewed, setReviewed] = useState(false);
  const lineChoice = useRef<HTMLSelectElement>(null);
  const draft = review.version.status === 'draft' && !published;
  const editable = canValidate && draft && !busy;
  const rows = extraction.rows;
  const row = rows[current];
  const policy = review.version.policy ?? {};

  const edit = (next: Extraction) => {
    setExtraction(next);
    setStatus('Modifications à enregistrer.');
  };
  const editRow = (change: (row: Ns1Row) => Ns1Row) => edit({ ...extraction, rows: rows.map((entry, index) => (index === current ? change(entry) : entry)) });
  const goTo = (index: number) => {
    if (index < 0) return;
    setCurrent(index);
    lineChoice.current?.scrollIntoView({ block: 'center' });
    lineChoice.current?.focus();
  };

  const save = async (publish: boolean) => {
    setBusy(true);
    setAlert('');
    setStatus('Enregistrement du contrôle…');
    try {
      const answer = await ns1Client.change<{ revision: number }>('review', { id: review.version.id, revision, extraction });
      setRevision(answer.revision);
      setStatus('Contrôle enregistré. Vous pouvez reprendre cette révision plus tard.');
      if (publish) {
        await ns1Client.change('publish', { id: review.version.id, revision: answer.revision, comparisonReviewed: reviewed });
        setPublished(true);
        setStatus('Publication réussie. Le catalogue est maintenant consultable.');
      }
      await onReload();
    } catch (failure) {
      setAlert(errorText(failure));
      setStatus(publish ? 'Publication non effectuée. Si l’enregistrement a réussi, le contrôle reste conservé.' : 'Enregistrement non effectué. Vos modifications restent dans cette fenêtre.');
    } finally {
      setBusy(false);
    }
  };

  const target = alert ? rowOfAlert(alert, rows) : -1;
  const qualified = rows.filter((entry) => entry.qualified).length;
  const sameNotes = review.activeExtraction?.notes === extraction.notes;

  return (
    <section className="card ns1-review" aria-label="Contrôle de l’extraction">
      <div className="row is-between">
        <h2>Contrôle de l’extraction</h2>
        <div className="row">
          <Button type="button" variant="outline" disabled={busy} onClick={onClose}>
            Fermer
          </Button>
          <Button type="button" variant="outline" disabled={busy || !canValidate || !draft} onClick={() => void save(false)}>
            Enregistrer le contrôle
          </Button>
          <Button type="button" disabled={busy || !canValidate || !draft} onClick={() => void save(true)}>
            Enregistrer et publier
          </Button>
        </div>
      </div>
      {status ? <p role="status">{status}</p> : null}
      {alert ? (
        <div className="notice is-error" role="alert">
          {target >= 0 ? (
            <button type="button" className="ns1-jump" onClick={() => goTo(target)}>
              {alert} — Aller au repère {rows[target].cells[2]} (page {rows[target].page}) →
            </button>
          ) : (
            alert
          )}
        </div>
      ) : null}
      {draft && !canValidate ? <p className="notice is-warning">{READ_ONLY_RIGHTS}</p> : null}
      {review.version.status === 'cancelled' ? <p className="notice is-info">Import annulé : consultation uniquement.</p> : null}
      {published ? (
        <p className="notice is-info">Import déjà publié : consultation uniquement, y compris pour les administrateurs. Pour le corriger, créez une nouvelle extraction en brouillon.</p>
      ) : null}
      <div className="row ns1-figures">
        <span>
          {extraction.boards.length}/{extraction.expected} planches
        </span>
        <span>{rows.filter((entry) => entry.kind === 'material').length} matériels</span>
        <span>
          {qualified}/{rows.length} lignes qualifiées
        </span>
        <meter min={0} max={Math.max(1, rows.length)} value={qualified} aria-label="Lignes qualifiées" />
      </div>
      {extraction.errors.map((error) => (
        <p key={error} className="notice is-warning">
          {error}
        </p>
      ))}
      <details>
        <summary>Rapport de couverture par planche</summary>
        <ul>
          {extraction.boards.map((board) => (
            <li key={`${board.board}:${board.page}`}>
              Planche {board.board} · page {board.page} · {board.columns} colonnes · {board.rows} lignes · {board.materials} matériels · {board.excluded} exclusions ·{' '}
              {board.anomalies.join('; ')}
            </li>
          ))}
        </ul>
      </details>
      <details>
        <summary>Légende et notes générales brutes</summary>
        <pre className="ns1-notes">{extraction.notes}</pre>
      </details>
      <h3>Comparaison à la publication active</h3>
      {review.activeExtraction ? (
        <details>
          <summary>{sameNotes ? 'Notes générales identiques' : 'Notes générales modifiées — à examiner'}</summary>
          <h4>Publication active</h4>
          <pre className="ns1-notes">{review.activeExtraction.notes}</pre>
          <h4>Nouvelle extraction</h4>
          <pre className="ns1-notes">{extraction.notes}</pre>
        </details>
      ) : null}
      <p>
        Périmètre publié : {review.activePolicy?.organization || 'Aucun'}
        <br />
        Périmètre de l’import : {policy.organization ?? ''} ·{' '}
        {policy.external_forbidden ? 'Communication externe interdite sans autorisation' : 'Voir les conditions documentaires'} · {policy.provenance ?? ''}
      </p>
      {canValidate && draft ? (
        <Button type="button" variant="outline" disabled={busy} onClick={() => edit(proposeContinuity(extraction, known))}>
          Proposer la continuité des repères identiques — à vérifier avant qualification
        </Button>
      ) : null}
      <p className="muted">Rapprochements proposés par repère, à confirmer ligne par ligne. Aucun rapprochement automatique par code ou désignation.</p>
      <details>
        <summary>Lignes comparées</summary>
        <ul>
          {comparisonLines(extraction, known).map((line, index) => (
            <li key={index}>{line}</li>
          ))}
        </ul>
      </details>
      <label className="checkbox-row">
        <input type="checkbox" checked={reviewed} disabled={!editable} onChange={(event) => setReviewed(event.target.checked)} />
        Comparatif examiné
      </label>
      {canValidate ? <Ns1ManualRepair versionId={review.version.id} extraction={review.extraction} onRepaired={onRepaired} /> : null}
      {row ? (
        <div className="ns1-review-editor">
          <fieldset disabled={!editable} className="ns1-row-editor">
            <label className="field">
              <span>Ligne à contrôler</span>
              <select ref={lineChoice} value={current} onChange={(event) => setCurrent(Number(event.target.value))}>
                {rows.map((entry, index) => (
                  <option key={entry.key} value={index}>
                    P{entry.board} · {entry.cells[2]} · {kindLabel(entry.kind)}
                    {entry.qualified ? ' ✓' : ''}
                  </option>
                ))}
              </select>
            </label>
            <div className="row">
              <Button type="button" variant="outline" disabled={nextToQualify(rows, current) < 0} onClick={() => goTo(nextToQualify(rows, current))}>
                Prochaine ligne à qualifier
              </Button>
              <span>
                Page PDF {row.page} · Planche {row.board}
              </span>
              <Button type="button" variant="ghost" disabled={rowOfNearPage(rows, current, -1) < 0} onClick={() => goTo(rowOfNearPage(rows, current, -1))}>
                Page précédente
              </Button>
              <Button type="button" variant="ghost" disabled={rowOfNearPage(rows, current, 1) < 0} onClick={() => goTo(rowOfNearPage(rows, current, 1))}>
                Page suivante
              </Button>
            </div>
            {row.anomalies.length > 0 ? <p className="notice is-warning">{row.anomalies.join(' · ')}</p> : null}
            <div className="ns1-cells">
              {NS1_COLUMNS.map((header, column) => (
                <div key={header} className="ns1-cell-edit">
                  <label className="field">
                    <span>{header}</span>
                    <input value={row.cells[column] ?? ''} onChange={(event) => editRow((entry) => editCell(entry, column, event.target.value))} />
                  </label>
                  <select
                    aria-label={`État de ${header}`}
                    value={row.states[column]}
                    onChange={(event) =>
                      editRow((entry) => ({
                        ...entry,
                        qualified: false,
                        states: entry.states.map((state, index) => (index === column ? (event.target.value as Ns1Row['states'][number]) : state)),
                      }))
                    }
                  >
                    {Object.entries(NS1_STATE_LABELS).map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </div>
              ))}
            </div>
            <ChoiceField label="Classification" value={row.kind} choices={KINDS} onChange={(kind) => editRow((entry) => ({ ...entry, kind: kind as Ns1Kind, qualified: false }))} />
            <label className="field">
              <span>Note de contrôle interne / justification de correction</span>
              <textarea value={row.review_note} onChange={(event) => editRow((entry) => ({ ...entry, review_note: event.target.value }))} />
            </label>
            <label className="field">
              <span>Famille de navigation</span>
              <input value={row.family} onChange={(event) => editRow((entry) => ({ ...entry, family: event.target.value, qualified: false }))} />
            </label>
            <label className="field">
              <span>Identité locale / rapprochement</span>
              <select value={row.identity ?? ''} onChange={(event) => editRow((entry) => ({ ...entry, identity: event.target.value || null, qualified: false }))}>
                <option value="">Nouvelle identité (à confirmer)</option>
                {known
                  .filter((entry) => entry.material)
                  .map((entry) => (
                    <option key={entry.id} value={entry.material ?? ''}>
                      Continuité du {entry.row.cells[2]} · {entry.row.cells[1]}
                    </option>
                  ))}
              </select>
            </label>
            <p>Marques : {row.marks.length > 0 ? row.marks.join(', ') : 'Aucune détectée — vérifier le PDF'}</p>
            <div className="row">
              {MARKS.map(([mark, label]) => (
                <label key={mark} className="checkbox-row">
                  <input
                    type="checkbox"
                    checked={row.marks.includes(mark)}
                    onChange={(event) =>
                      editRow((entry) => ({
                        ...entry,
                        qualified: false,
                        marks: event.target.checked ? [...entry.marks, mark] : entry.marks.filter((kept) => kept !== mark),
                      }))
                    }
                  />
                  {label}
                </label>
              ))}
            </div>
            <label className="checkbox-row">
              <input type="checkbox" checked={row.qualified} disabled={!canValidate} onChange={(event) => editRow((entry) => ({ ...entry, qualified: event.target.checked }))} />
              Ligne, cellules vides, marques et exclusion vérifiées sur la source
            </label>
            <div className="row">
              <Button type="button" variant="outline" onClick={() => setCurrent(Math.min(rows.length - 1, current + 1))}>
                Ligne suivante
              </Button>
              {canValidate && draft ? (
                <Button type="button" variant="outline" onClick={() => edit(qualifyBoard(extraction, row.board))}>
                  Confirmer les lignes sans anomalie de cette planche après contrôle visuel
                </Button>
              ) : null}
            </div>
          </fieldset>
          <Ns1SourceView file={review.version.file} row={row} scrollToRow />
        </div>
      ) : null}
    </section>
  );
}

type RepairProps = { versionId: string; extraction: Extraction; onRepaired: () => void };

export function Ns1ManualRepair({ versionId, extraction, onRepaired }: RepairProps) {
  const [edited, setEdited] = useState<Extraction>(() => structuredClone(extraction));
  const [reason, setReason] = useState('');
  const [chosen, setChosen] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const row = edited.rows[chosen];
  const setRow = (change: Partial<Ns1Row>) => setEdited({ ...edited, rows: edited.rows.map((entry, index) => (index === chosen ? { ...entry, ...change } : entry)) });
  const setBoard = (index: number, change: Partial<Extraction['boards'][number]>) =>
    setEdited({ ...edited, boards: edited.boards.map((entry, at) => (at === index ? { ...entry, ...change } : entry)) });
  const send = async () => {
    setBusy(true);
    setError('');
    try {
      await ns1Client.change('repair', { id: versionId, reason, extraction: repairedExtraction(edited, reason) });
      onRepaired();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <details className="ns1-repair">
      <summary>Reprise manuelle des tableaux / document scanné</summary>
      <p className="muted">
        Réservé au qualificateur documentaire. Saisir les données en consultant le PDF original. La reprise crée une nouvelle révision d’extraction ; elle reste à contrôler avant publication.
      </p>
      <label className="field">
        <span>Justification et méthode de contrôle</span>
        <textarea required value={reason} onChange={(event) => setReason(event.target.value)} />
      </label>
      <label className="field">
        <span>Nombre de planches attendu selon le document</span>
        <input type="number" min={2} max={500} value={edited.expected} onChange={(event) => setEdited({ ...edited, expected: Number(event.target.value) })} />
      </label>
      <label className="field">
        <span>Légende et notes transcrites exactement</span>
        <textarea value={edited.notes} onChange={(event) => setEdited({ ...edited, notes: event.target.value })} />
      </label>
      <h4>Couverture déclarée et contrôlée sur le PDF</h4>
      {edited.boards.map((board, index) => (
        <div key={index} className="row">
          <span>Planche {board.board}</span>
          <label className="field">
            <span>Page PDF</span>
            <input type="number" min={1} value={board.page} onChange={(event) => setBoard(index, { page: Math.max(1, Number(event.target.value)) })} />
          </label>
          <label className="checkbox-row">
            <input
              type="checkbox"
              checked={board.board === 1 || (board.columns === 13 && board.anomalies.length === 0)}
              onChange={(event) => setBoard(index, event.target.checked ? { columns: 13, anomalies: [] } : { columns: 0, anomalies: [UNCHECKED_STRUCTURE] })}
            />
            13 colonnes / limites vérifiées
          </label>
        </div>
      ))}
      <Button
        type="button"
        variant="outline"
        onClick={() =>
          setEdited({
            ...edited,
            boards: [...edited.boards, { board: edited.boards.length + 1, page: 1, columns: 0, rows: 0, materials: 0, excluded: 0, anomalies: [UNCHECKED_STRUCTURE] }],
          })
        }
      >
        Déclarer une planche
      </Button>
      <h4>Transcription de lignes manquantes</h4>
      <label className="field">
        <span>Ligne</span>
        <select value={chosen} onChange={(event) => setChosen(Number(event.target.value))}>
          {edited.rows.map((entry, index) => (
            <option key={entry.key} value={index}>
              P{entry.board} · {entry.cells[2]} · {kindLabel(entry.kind)}
            </option>
          ))}
        </select>
      </label>
      {row ? (
        <div className="ns1-cells">
          <label className="field">
            <span>Planche</span>
            <input type="number" min={2} value={row.board} onChange={(event) => setRow({ board: Math.max(2, Number(event.target.value)) })} />
          </label>
          <label className="field">
            <span>Page PDF</span>
            <input type="number" min={1} value={row.page} onChange={(event) => setRow({ page: Math.max(1, Number(event.target.value)) })} />
          </label>
          {NS1_COLUMNS.map((header, column) => (
            <label key={header} className="field">
              <span>{header}</span>
              <input value={row.cells[column] ?? ''} onChange={(event) => setRow({ cells: row.cells.map((cell, index) => (index === column ? event.target.value : cell)) })} />
            </label>
          ))}
          <ChoiceField label="Nature" value={row.kind} choices={REPAIR_KINDS} onChange={(kind) => setRow({ kind: kind as Ns1Kind })} />
        </div>
      ) : null}
      <Button
        type="button"
        variant="outline"
        onClick={() => {
          setEdited({ ...edited, rows: [...edited.rows, manualRow(`manual-${crypto.randomUUID()}`)] });
          setChosen(edited.rows.length);
        }}
      >
        Ajouter une ligne à transcrire
      </Button>
      <p className="muted">
        Inclure les repères vides et réservés dans la couverture. Les marques graphiques se qualifient dans le contrôle de la nouvelle révision. Aucun OCR automatique ni propagation de cellule.
      </p>
      <ErrorNotice message={error} />
      <Button type="button" disabled={busy || !reason.trim()} onClick={() => void send()}>
        Enregistrer une nouvelle extraction manuelle en brouillon
      </Button>
    </details>
  );
}
