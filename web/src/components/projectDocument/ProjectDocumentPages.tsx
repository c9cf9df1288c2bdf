// What the list pages and the editors of a project's documents share (battery
// tests, safety documents, work sheets): the list page's frame (back to the
// project, the header with the default logo, the error and the notice), its
// start card, its list with the rows and their buttons, the editor's tool bar
// (logo, preview, PDF, print, delete and save) and the question before
// leaving an editor with changes.

import { useState, type ReactNode } from 'react';
import { AlertBanner } from '../AlertBanner';
import { Button } from '../Button';
import { ArrowLeftIcon } from '../icons';
import { NoticeBanner } from '../NoticeBanner';
import { useScreenHeading } from '../screenFocus';
import { DocumentSaveButtons } from './DocumentEditor';
import { useEditorGuard } from '../leaveGuard';

/** A list page's error and notice of its last act, and `messages`, the props of its frame that show them. */
export function useListPageMessages() {
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const messages = { error, onErrorClose: () => setError(''), notice, onNoticeDone: () => setNotice('') };
  return { error, setError, setNotice, messages };
}

type ListPageProps = {
  /** The page's own class, beside `stack`. */
  className: string;
  /** The project the page goes back to. */
  back: string;
  onBack: () => void;
  title: string;
  subtitle: ReactNode;
  /** The logo printed by default, beside the title. */
  logo: ReactNode;
  error: string;
  onErrorClose: () => void;
  notice: string;
  onNoticeDone: () => void;
  children: ReactNode;
};

/** A list page: back to the project, its title over its subtitle with the logo, the error and the notice of the last act, then the page's own sections. */
export function ProjectDocumentListPage({ className, back, onBack, title, subtitle, logo, error, onErrorClose, notice, onNoticeDone, children }: ListPageProps) {
  const screenHeading = useScreenHeading();
  return (
    <div className={`${className} stack`}>
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={onBack}>
          <ArrowLeftIcon size={16} /> {back}
        </Button>
      </div>
      <header className="page-header battery-header">
        <div>
          <h1 {...screenHeading}>{title}</h1>
          <p className="muted">{subtitle}</p>
        </div>
        {logo}
      </header>
      {error ? <AlertBanner message={error} onClose={onErrorClose} /> : null}
      <NoticeBanner message={notice} onDone={onNoticeDone} />
      {children}
    </div>
  );
}

/** The logo printed by default, as a chip: its image (at 28 px) and its label. */
export function DefaultLogoChip({ image, label }: { image: ReactNode; label: string }) {
  return (
    <span className="logo-chip" title="Logo imprimé par défaut">
      {image}
      {label}
    </span>
  );
}

/** The card that starts a document: what it makes, then its buttons. */
export function ProjectDocumentStart({ title, text, children }: { title: string; text: string; children: ReactNode }) {
  return (
    <section className="card battery-start">
      <div>
        <h2>{title}</h2>
        <p className="muted">{text}</p>
      </div>
      <div className="row">{children}</div>
    </section>
  );
}

type ListSectionProps = {
  titleId: string;
  title: string;
  /** What stands at the right of the title. */
  aside?: ReactNode;
  /** « Chargement… » shown while the list is read. */
  loading: boolean;
  /** The words of an empty list, or nothing while it holds documents. */
  empty: string | null;
  children: ReactNode;
};

/** The card of the page's documents: its title, « Chargement… » or the words of an empty list, then the lists. */
export function ProjectDocumentListSection({ titleId, title, aside, loading, empty, children }: ListSectionProps) {
  const heading = <h2 id={titleId}>{title}</h2>;
  return (
    <section className="card" aria-labelledby={titleId}>
      {aside ? (
        <div className="row is-between">
          {heading}
          {aside}
        </div>
      ) : (
        heading
      )}
      {loading ? <p className="muted">Chargement…</p> : null}
      {empty ? <p className="muted">{empty}</p> : null}
      {children}
    </section>
  );
}

/** A list of documents, each a ProjectDocumentListItem. */
export function ProjectDocumentList({ children }: { children: ReactNode }) {
  return <ul className="battery-list">{children}</ul>;
}

type RowAction = { label?: string; disabled?: boolean; onClick: () => void };

type RowActionsProps = {
  /** What stands before the buttons. */
  before?: ReactNode;
  preview: RowAction;
  pdf: RowAction & { label: string };
  print: RowAction;
  /** « Supprimer », for a document the user may delete. */
  onDelete?: () => void;
};

/** A listed document's buttons: « Aperçu », its PDF, « Imprimer », then « Supprimer » where it may be deleted. */
function RowActions({ before, preview, pdf, print, onDelete }: RowActionsProps) {
  return (
    <span className="row">
      {before}
      <Button type="button" variant="ghost" className="is-small" disabled={preview.disabled} onClick={preview.onClick}>
        {preview.label ?? 'Aperçu'}
      </Button>
      <Button type="button" variant="ghost" className="is-small" disabled={pdf.disabled} onClick={pdf.onClick}>
        {pdf.label}
      </Button>
      <Button type="button" variant="ghost" className="is-small" disabled={print.disabled} onClick={print.onClick}>
        {print.label ?? 'Imprimer'}
      </Button>
      {onDelete ? (
        <Button type="button" variant="ghost" className="is-small" onClick={onDelete}>
          Supprimer
        </Button>
      ) : null}
    </span>
  );
}

type ListItemProps = {
  /** The document's date (yyyy-mm-dd): its day and month over `under`, its year by default. */
  date: string | undefined;
  under?: string;
  title: string;
  detail: string;
  /** What the row shows under its detail. */
  extra?: ReactNode;
  onOpen: () => void;
  /** The row's buttons, at its right. */
  actions: RowActionsProps;
};

/** One listed document: its date, title and detail, opening it, then its buttons. */
export function ProjectDocumentListItem({ date, under, title, detail, extra, onOpen, actions }: ListItemProps) {
  const [year, month, day] = (date ?? '').split('-');
  return (
    <li>
      <button type="button" className="battery-row" onClick={onOpen}>
        <span className="battery-date">
          <strong>
            {day}/{month}
          </strong>
          <span className="muted">{under || year}</span>
        </span>
        <span className="battery-row-text">
          <strong>{title}</strong>
          <span className="muted">{detail}</span>
          {extra}
        </span>
      </button>
      <RowActions {...actions} />
    </li>
  );
}

type ToolbarAction = { label: ReactNode; title?: string; disabled?: boolean; onClick: () => void };

type ToolbarProps = {
  /** The list the editor goes back to. */
  back: string;
  onBack: () => void;
  /** The document's logo chip: its image, its label, and the choice of another logo. */
  logo: { image: ReactNode; label: string; disabled: boolean; onPick: () => void };
  onPreview: () => void;
  pdf: ToolbarAction;
  print: Omit<ToolbarAction, 'label'>;
  save: Parameters<typeof DocumentSaveButtons>[0];
};

/** The editor's tool bar: back to the list, then the logo, « Aperçu », the PDF, « Imprimer », « Supprimer » and « Enregistrer ». */
export function ProjectDocumentToolbar({ back, onBack, logo, onPreview, pdf, print, save }: ToolbarProps) {
  return (
    <div className="detail-toolbar">
      <Button type="button" variant="ghost" onClick={onBack}>
        <ArrowLeftIcon size={16} />
        {` ${back}`}
      </Button>
      <div className="row">
        <button type="button" className="logo-chip" disabled={logo.disabled} onClick={logo.onPick}>
          {logo.image}
          {logo.label}
        </button>
        <Button type="button" variant="outline" onClick={onPreview}>
          Aperçu
        </Button>
        <Button type="button" variant="outline" title={pdf.title} disabled={pdf.disabled} onClick={pdf.onClick}>
          {pdf.label}
        </Button>
        <Button type="button" variant="outline" disabled={print.disabled} onClick={print.onClick}>
          Imprimer
        </Button>
        <DocumentSaveButtons {...save} />
      </div>
    </div>
  );
}

type LeaveGuard = { guarded: boolean; message: string; save: () => Promise<unknown>; onClose: () => void };

/** The editor registered with the leave guard, and its own way out: straight out while nothing is to lose, else the guard's question. */
export function useLeaveGuard({ guarded, message, save, onClose }: LeaveGuard): { leave: () => void } {
  const leaveEditor = useEditorGuard({ unsaved: guarded, message, save });
  return { leave: () => leaveEditor(onClose) };
}
