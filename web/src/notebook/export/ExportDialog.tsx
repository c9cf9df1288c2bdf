// The export dialog of the editor page: the whole notebook or one piece,
// printed, saved as PDF or as an Excel workbook. The page runs the export.

import { useRef, useState, type KeyboardEvent } from 'react';
import { FileIcon, PrinterIcon, ClipboardCheckIcon } from '../../components/icons';
import { counted, openReserves, type Notebook } from '../model';
import { CahierModal } from '../widgets';
import { cahierWords, lowerFirst, notebookTemplate } from '../words';
import type { ExportPart, ExportScope } from './content';
import type { ExportMode } from './exportNotebook';
import './export.css';

type Part = { scope: ExportPart; mark: string; label: string; hint: string; count: number | null; words?: [string, string] };

export function exportParts(notebook: Notebook): Part[] {
  const market = notebookTemplate(notebook) === 'marche';
  const fiches = (notebook.fiches ?? []).length;
  const parts: Part[] = [
    { scope: 'cover', mark: 'PG', label: 'Page de garde', hint: 'Pour signature', count: null },
    { scope: 'references', mark: '1', label: 'Pièce 1', hint: 'Documents de référence', count: (notebook.references ?? []).length, words: ['document', 'documents'] },
    { scope: 'aide', mark: '2', label: 'Pièce 2', hint: 'Documents aide-mémoire', count: (notebook.aideMemoire ?? []).length, words: ['document', 'documents'] },
    { scope: 'generics', mark: '3', label: 'Pièce 3', hint: 'Fiches génériques', count: (notebook.generics ?? []).length, words: ['fiche', 'fiches'] },
    { scope: 'repertoire', mark: market ? '2' : '4', label: market ? 'Pièce 2' : 'Pièce 4', hint: 'Répertoire des fiches', count: fiches, words: ['ligne', 'lignes'] },
    {
      scope: 'reserves',
      mark: market ? '3' : '5',
      label: market ? 'Pièce 3' : 'Pièce 5',
      hint: market ? 'Réserves associées' : 'Réserves et écarts',
      count: (notebook.reserves ?? []).length,
      words: ['réserve', 'réserves'],
    },
    { scope: 'fiches', mark: 'F', label: 'Fiches', hint: 'Toutes les fiches pointées', count: fiches, words: ['fiche', 'fiches'] },
  ];
  return market ? parts.filter((part) => part.scope !== 'aide' && part.scope !== 'generics') : parts;
}

const countText = (part: Part) => (part.count === null || !part.words ? '' : counted(part.count, ...part.words));

type Props = {
  notebook: Notebook;
  export: (options: { scope: ExportScope }, mode: ExportMode) => Promise<void>;
  onClose: () => void;
};

export function ExportDialog({ notebook, export: run, onClose }: Props) {
  const words = cahierWords(notebook);
  const market = notebookTemplate(notebook) === 'marche';
  const parts = exportParts(notebook);
  const [scope, setScope] = useState<'all' | ExportPart>('all');
  const [mode, setMode] = useState<ExportMode | null>(null);
  const entries = useRef(new Map<string, HTMLButtonElement>());
  const order: ('all' | ExportPart)[] = ['all', ...parts.map((part) => part.scope)];

  const fiches = counted((notebook.fiches ?? []).length, 'fiche', 'fiches');
  const reserves = counted((notebook.reserves ?? []).length, 'réserve', 'réserves');
  const open = openReserves(notebook).length;
  const documents = (notebook.references ?? []).length + (market ? 0 : (notebook.aideMemoire ?? []).length);
  const chosen = parts.find((part) => part.scope === scope);
  const summary = chosen ? `${chosen.label}${countText(chosen) ? ` · ${countText(chosen)}` : ''}` : `Cahier complet · ${fiches} · ${reserves}`;

  const move = (event: KeyboardEvent) => {
    const step = event.key === 'ArrowDown' || event.key === 'ArrowRight' ? 1 : event.key === 'ArrowUp' || event.key === 'ArrowLeft' ? -1 : 0;
    if (step === 0) return;
    event.preventDefault();
    const next = order[(order.indexOf(scope) + step + order.length) % order.length];
    setScope(next);
    entries.current.get(next)?.focus();
  };

  const start = (next: ExportMode) => {
    setMode(next);
    // The page shows a failure in its own banner; the dialog closes either way.
    void run({ scope }, next).then(onClose, onClose);
  };

  const entry = (value: 'all' | ExportPart) => ({
    ref: (element: HTMLButtonElement | null) => {
      if (element) entries.current.set(value, element);
      else entries.current.delete(value);
    },
    role: 'radio' as const,
    type: 'button' as const,
    'aria-checked': scope === value,
    tabIndex: scope === value ? 0 : -1,
    onClick: () => setScope(value),
  });

  const busy = mode !== null;
  const label = (own: ExportMode, text: string) => (mode === own ? 'Préparation…' : text);

  return (
    <CahierModal title={`Exporter le ${lowerFirst(words.cahier)}`} className="cvt-export" locked={busy} onClose={onClose}>
      <div className="cvt-dialog-body">
        <p className="cvt-muted">PDF A4 au format {words.ig} · créé sur ce poste, même hors ligne</p>
        <div className="cvt-export-choices" role="radiogroup" aria-label="Contenu du PDF" onKeyDown={move}>
          <button className="cvt-export-all" {...entry('all')}>
            <strong>Cahier complet</strong>
            <small>
              Page de garde, pièces 1 à {market ? 3 : 5} et toutes les fiches, dans l’ordre du cahier.
            </small>
            <small>
              {fiches} · {reserves}
              {open > 0 ? <span className="cvt-export-open"> · {counted(open, 'ouverte', 'ouvertes')}</span> : null} ·{' '}
              {counted(documents, 'document', 'documents')}
            </small>
          </button>
          <p className="cvt-export-divider">Ou une seule partie</p>
          <div className="cvt-export-parts">
            {parts.map((part) => (
              <button key={part.scope} className="cvt-export-part" data-empty={part.count === 0 || undefined} {...entry(part.scope)}>
                <span className="cvt-export-mark">{part.mark}</span>
                <span className="cvt-export-text">
                  <strong>{part.label}</strong>
                  <small>{part.hint}</small>
                </span>
                {part.count !== null ? (
                  <span className="cvt-export-count" title={countText(part)}>
                    {part.count}
                  </span>
                ) : null}
              </button>
            ))}
          </div>
        </div>
        <p className="cvt-export-summary" aria-live="polite">
          {summary}
        </p>
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" disabled={busy} onClick={() => start('print')}>
          <PrinterIcon size={16} /> {label('print', 'Imprimer')}
        </button>
        <button type="button" className="button button-outline" disabled={busy} title="Classeur Excel : un onglet par pièce et par fiche" onClick={() => start('excel')}>
          <ClipboardCheckIcon size={16} /> {label('excel', 'Excel')}
        </button>
        <button type="button" className="button button-primary" disabled={busy} onClick={() => start('save')}>
          <FileIcon size={16} /> {label('save', 'Enregistrer le PDF')}
        </button>
      </footer>
    </CahierModal>
  );
}

