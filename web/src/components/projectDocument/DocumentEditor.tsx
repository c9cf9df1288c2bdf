// What the editors of a project's documents share (safety documents, work
// sheets, battery tests): the delete and save buttons of the tool bar, the
// heading with its notices, the tab bar, the question before leaving with
// changes, and the permanent deletion.

import type { CSSProperties, ReactNode } from 'react';
import { AlertBanner } from '../AlertBanner';
import { Button } from '../Button';
import { NoticeBanner } from '../NoticeBanner';
import { useScreenHeading } from '../screenFocus';

type SaveButtonsProps = { editable: boolean; stored: boolean; modified: boolean; busy: boolean; onDelete: () => void; onSave: () => void };

/** « Supprimer » for a stored document, then « Enregistrer »; neither without the right to edit. */
export function DocumentSaveButtons({ editable, stored, modified, busy, onDelete, onSave }: SaveButtonsProps) {
  if (!editable) return null;
  return (
    <>
      {stored ? (
        <Button type="button" variant="ghost" onClick={onDelete}>
          Supprimer
        </Button>
      ) : null}
      <Button type="button" disabled={!modified || busy} onClick={onSave}>
        Enregistrer
      </Button>
    </>
  );
}

type HeadingProps = {
  eyebrow: string;
  eyebrowStyle?: CSSProperties;
  title: string;
  /** « Nouveau », « Modifié »…, or nothing while the document is as stored. */
  tag: string | null;
  badge?: ReactNode;
  project: { number: string; name: string };
  editable: boolean;
  error: string;
  onErrorClose: () => void;
  notice: string;
  onNoticeDone: () => void;
};

/** The document's kind, title and project, the read-only notice, then the error and the notice of the last act. */
export function DocumentHeading({ eyebrow, eyebrowStyle, title, tag, badge, project, editable, error, onErrorClose, notice, onNoticeDone }: HeadingProps) {
  const screenHeading = useScreenHeading();
  return (
    <>
      <header className="battery-title">
        <span className="eyebrow" style={eyebrowStyle}>
          {eyebrow}
        </span>
        <h1 {...screenHeading}>
          {title} {tag ? <span className="tag">{tag}</span> : null}
          {badge ? <> {badge}</> : null}
        </h1>
        <p className="muted">
          {project.number} · {project.name}
        </p>
      </header>
      {!editable ? <p className="notice is-info">Consultation seule : le chantier n’est pas modifiable avec ce compte.</p> : null}
      {error ? <AlertBanner message={error} onClose={onErrorClose} /> : null}
      <NoticeBanner message={notice} onDone={onNoticeDone} />
    </>
  );
}

type TabsProps<Tab extends string> = { label: string; tabs: Array<[Tab, string]>; current: Tab; onSelect: (tab: Tab) => void };

export function DocumentTabs<Tab extends string>({ label, tabs, current, onSelect }: TabsProps<Tab>) {
  return (
    <div className="battery-tabs" role="tablist" aria-label={label}>
      {tabs.map(([key, name]) => (
        <button key={key} type="button" role="tab" aria-selected={current === key} onClick={() => onSelect(key)}>
          {name}
        </button>
      ))}
    </div>
  );
}

type Removal = {
  saved: { id: string | null; revision: number };
  remove: (id: string, revision: number) => Promise<unknown>;
  changedEvent: string;
  /** The notice once the document is gone. */
  removedNotice: string;
  onClose: (notice?: string) => void;
  /** The refusal of the deletion, for the editor to show. */
  onRefused: (failure: unknown) => void;
};

/** Deletes the stored document for good, tells the lists, then `onClose` with the notice (an editor closes, a list page shows it); a document never stored is just closed. */
export async function removeDocument({ saved, remove, changedEvent, removedNotice, onClose, onRefused }: Removal) {
  if (!saved.id) return onClose();
  try {
    await remove(saved.id, saved.revision);
    window.dispatchEvent(new Event(changedEvent));
    onClose(removedNotice);
  } catch (failure) {
    onRefused(failure);
  }
}

/** A page's handler of its editor's close: back to the list, the editor's last notice shown, the list read again. */
export function editorClosed(setOpened: (opened: null) => void, setNotice: (notice: string) => void, load: () => void) {
  return (message?: string) => {
    setOpened(null);
    if (message) setNotice(message);
    load();
  };
}
