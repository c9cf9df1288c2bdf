// One notebook of the workspace: kind, template, number and state, title,
// progress of the pointing and its open reserves.

import type { CahierAnswer } from '../api/cahierVt';
import { ArrowRightIcon } from '../components/icons';
import { counted, notebookProgress, openReserves, type Notebook } from './model';
import { CahierStateChip, CahierSyncBadge } from './widgets';
import { cahierWords, fullNumber, modelOf, notebookModels } from './words';

export function reserveSummary(notebook: Pick<Notebook, 'reserves'>): { tone: 'ok' | 'bad' | 'warn'; text: string } {
  const open = openReserves(notebook);
  const blocking = open.filter((reserve) => reserve.blocking === true).length;
  if (open.length === 0) return { tone: 'ok', text: (notebook.reserves ?? []).length > 0 ? 'Toutes les réserves levées' : 'Aucune réserve' };
  if (blocking > 0) {
    return { tone: 'bad', text: `${counted(blocking, 'bloquante', 'bloquantes')} · ${counted(open.length, 'ouverte', 'ouvertes')}` };
  }
  return { tone: 'warn', text: counted(open.length, 'réserve ouverte', 'réserves ouvertes') };
}

export function CahierCard({ answer, onOpen }: { answer: CahierAnswer; onOpen: () => void }) {
  const notebook = answer.cahier as Notebook;
  const words = cahierWords(notebook);
  const { percent } = notebookProgress(notebook);
  const reserves = reserveSummary(notebook);
  const market = modelOf(notebook) === 'marche';
  const title = notebook.header.title;
  return (
    <article className="cvt-card" onClick={onOpen}>
      <div className="cvt-card-top">
        <span className="cvt-badge" data-kind={words.kind}>
          {words.badge}
        </span>
        {market ? (
          <span className="cvt-badge" data-kind="marche" title={notebookModels.marche.pieces}>
            {notebookModels.marche.short}
          </span>
        ) : null}
        <span className="cvt-card-number">{fullNumber(notebook.header)}</span>
        <CahierStateChip state={notebook.state} />
      </div>
      <h3 className="cvt-card-title">{title}</h3>
      <p className="cvt-card-meta">
        <span>{notebook.header.establishment || 'Établissement à renseigner'}</span>
        <span>{counted((notebook.fiches ?? []).length, 'fiche', 'fiches')}</span>
        {notebook.previousEdition ? <span className="tag cvt-tag">Nouvelle édition</span> : null}
        <CahierSyncBadge sync={answer.sync} compact />
      </p>
      <div className="cvt-progress" role="progressbar" aria-label={`Pointage ${percent} %`} aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
        <span style={{ width: `${percent}%` }} />
      </div>
      <div className="cvt-card-foot">
        <strong>{percent} %</strong>
        <span className="cvt-reserves" data-tone={reserves.tone}>
          {reserves.text}
        </span>
        <button
          type="button"
          className="button button-outline is-small"
          aria-label={`Ouvrir le cahier ${title}`}
          onClick={(event) => {
            event.stopPropagation();
            onOpen();
          }}
        >
          Ouvrir <ArrowRightIcon size={14} />
        </button>
      </div>
    </article>
  );
}
