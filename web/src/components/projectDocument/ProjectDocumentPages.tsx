// What the list pages and the editors of a project's documents share (battery
// tests, safety documents, work sheets): the list page's header with the
// default logo, the editor's tool bar (logo, preview, PDF, print, delete and
// save) and the question before leaving an editor with changes.

import { useState, type ReactNode } from 'react';
import { Button } from '../Button';
import { ArrowLeftIcon } from '../icons';
import { useScreenHeading } from '../screenFocus';
import { DocumentLeaveDialog, DocumentSaveButtons } from './DocumentEditor';

/** The list page's title over its subtitle, and the logo printed by default beside them. */
export function ProjectDocumentListHeader({ title, subtitle, logo }: { title: string; subtitle: ReactNode; logo: ReactNode }) {
  const screenHeading = useScreenHeading();
  return (
    <header className="page-header battery-header">
      <div>
        <h1 {...screenHeading}>{title}</h1>
        <p className="muted">{subtitle}</p>
      </div>
      {logo}
    </header>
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

/** The way out of an editor: straight out while nothing is to lose, else the question before leaving (`dialog`, to render). */
export function useLeaveGuard({ guarded, message, save, onClose }: LeaveGuard): { leave: () => void; dialog: ReactNode } {
  const [leaving, setLeaving] = useState(false);
  const leave = () => (guarded ? setLeaving(true) : onClose());
  const dialog = leaving ? <DocumentLeaveDialog message={message} save={save} onClose={onClose} onContinue={() => setLeaving(false)} /> : null;
  return { leave, dialog };
}
