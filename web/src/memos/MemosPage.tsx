// The page "Mémos": the list of the four technical memos with its search,
// each memo opened in place below a breadcrumb. Everything is front-end data:
// the page works without network.

import { useState } from 'react';
import { useOpensAtTop } from '../components/openAtTop';
import { ArrowLeftIcon, ArrowRightIcon, WifiOffIcon } from '../components/icons';
import { counted } from '../lib/text';
import { useDocumentaryRight } from '../platform/rights';
import { CableMemo } from './CableMemo';
import { CoupuresMemo } from './CoupuresMemo';
import { LampMemo } from './LampMemo';
import { MemoCardArt } from './MemoCardArt';
import { memoById, MEMOS, searchMemos, type MemoId } from './memoCatalogue';
import { SignalsMemo } from './SignalsMemo';
import { MemoSearch } from './MemoSearch';
import { useScreenHeading } from '../components/screenFocus';

function MemoScreen({ id }: { id: MemoId }) {
  if (id === 'signals') return <SignalsMemo />;
  if (id === 'lampes') return <LampMemo />;
  if (id === 'coupures') return <CoupuresMemo />;
  return <CableMemo />;
}

/** `memoId` opens that memo at once; an unknown one shows the list. */
export function MemosPage({ memoId }: { memoId?: string }) {
  const screenHeading = useScreenHeading();
  const [open, setOpen] = useState<MemoId | undefined>(() => memoById(memoId)?.id);
  const [query, setQuery] = useState('');
  const knowledge = useDocumentaryRight('knowledge');
  // A memo, and the list again, open at their top.
  const top = useOpensAtTop<HTMLDivElement>(open);

  if (open) {
    const memo = memoById(open)!;
    return (
      <div className="page memos-page" ref={top}>
        <nav className="tool-breadcrumb" aria-label="Fil d’Ariane">
          <button type="button" className="tool-back" data-terrain-back onClick={() => setOpen(undefined)}>
            <ArrowLeftIcon size={16} />
            <span> Mémos</span>
          </button>
          <span className="tool-breadcrumb-separator" aria-hidden="true">
            /
          </span>
          <span aria-current="page">{memo.title}</span>
        </nav>
        <MemoScreen id={open} />
      </div>
    );
  }

  const shown = searchMemos(query);
  return (
    <div className="page memos-page" ref={top}>
      <header className="tools-header">
        <div className="page-title">
          <span className="eyebrow">Bibliothèque terrain</span>
          <h1 {...screenHeading}>Mémos</h1>
          <p>Vos aide-mémoire techniques, consultables à tout moment, même sans réseau.</p>
        </div>
        <div className="tools-header-meta">
          <span className="tools-pill">
            <WifiOffIcon size={16} />
            <span>Disponibles hors ligne</span>
          </span>
          <span className="tools-count">{counted(MEMOS.length, 'mémo')}</span>
        </div>
      </header>
      <MemoSearch label="Rechercher un mémo" placeholder="Rechercher un mémo, une famille de câble…" value={query} onChange={setQuery} />
      {knowledge ? (
        <p className="memo-tip">
          Astuce : demandez directement à Z.O.R.V.I.N, par exemple « couleur du conducteur 3 en ZUG-S 6 paires ». La réponse vient du mémo, sans
          connexion.
        </p>
      ) : null}
      {shown.length === 0 ? (
        <p className="memo-empty" role="status">
          Aucun mémo ne correspond à « {query} ».
        </p>
      ) : (
        <div className="tools-grid">
          {shown.map((memo) => (
            <button
              key={memo.id}
              type="button"
              className="tool-card memo-card"
              data-memo={memo.id}
              aria-labelledby={`memo-${memo.id}-title`}
              aria-describedby={`memo-${memo.id}-description`}
              onClick={() => setOpen(memo.id)}
            >
              <span className="tool-card-picture">
                <MemoCardArt id={memo.id} />
              </span>
              <span className="tool-card-kicker">{memo.kicker}</span>
              <strong className="tool-card-title" id={`memo-${memo.id}-title`}>
                {memo.title}
              </strong>
              <span className="tool-card-description" id={`memo-${memo.id}-description`}>
                {memo.description}
              </span>
              <span className="tool-card-open">
                Ouvrir le mémo <ArrowRightIcon size={16} />
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
