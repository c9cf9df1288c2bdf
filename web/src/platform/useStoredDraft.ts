// The draft of a stored document in an editor: the version it came from,
// whether it differs from it, its saves (the editor's own, local only where
// the store allows it, and the flush action awaited before a synchronisation
// run), and the stored version taken again after a synchronisation while
// nothing is changed or being saved.

import { useCallback, useEffect, useRef, useState } from 'react';
import { BUSINESS_SYNCED } from '../api/projects';
import { errorText } from '../api/errorText';
import { addFlushAction } from '../lib/flushActions';

export type Stored<T> = { id: string | null; revision: number; doc: T };
type Saved<T> = { id: string; revision: number; doc: T };

type Options<T> = {
  opened: Stored<T>;
  editable: boolean;
  /** Stores `doc` over the version `id` at `revision` (null and 0 for a new one), on this workstation only when `localOnly`. */
  store: (id: string | null, revision: number, doc: T, localOnly: boolean) => Promise<Saved<T>>;
  /** What the draft becomes after a save: the stored document by default; the draft as it is now is given. */
  adopt?: (stored: T, current: T) => T;
  /** The stored versions, to find this one again after a synchronisation. */
  stored: () => Promise<Saved<T>[]>;
  /** The notice after a save (and after a local-only one), and the window event that tells the other screens. */
  savedNotice: string;
  localNotice?: string;
  changedEvent: string;
  /** The flush action's refusal while a save is under way. */
  underWay: string;
  setError: (text: string) => void;
  setNotice: (text: string) => void;
  /** Called when the document no longer exists after a synchronisation. */
  onGone: () => void;
  /** Whether a synchronisation run saves the changed draft first (documents that stay local say no). */
  flushBeforeSync?: boolean;
};

export function useStoredDraft<T>({ opened, editable, store, adopt, stored, savedNotice, localNotice, changedEvent, underWay, setError, setNotice, onGone, flushBeforeSync = true }: Options<T>) {
  const [draft, setDraft] = useState<T>(opened.doc);
  const [saved, setSaved] = useState({ id: opened.id, revision: opened.revision, text: opened.id ? JSON.stringify(opened.doc) : '' });
  const [busy, setBusy] = useState(false);
  const modified = saved.id === null || JSON.stringify(draft) !== saved.text;
  const live = useRef({ draft, saved, busy, modified, store, adopt, stored, onGone });
  live.current = { draft, saved, busy, modified, store, adopt, stored, onGone };
  // The last save was local only: the next normal save sends it.
  const heldLocally = useRef(false);

  /** Continues from a stored version. */
  const take = useCallback((version: Saved<T>) => {
    setDraft(version.doc);
    setSaved({ id: version.id, revision: version.revision, text: JSON.stringify(version.doc) });
  }, []);

  /** Saves `doc` (the draft by default); a failure is shown and thrown. */
  const save = useCallback(
    async (doc?: T, localOnly = false) => {
      const { draft: current, saved: base } = live.current;
      setBusy(true);
      live.current.busy = true;
      try {
        const version = await live.current.store(base.id, base.revision, doc ?? current, localOnly);
        // What came into the draft during the save stays in it where `adopt` says so.
        const adoptDraft = live.current.adopt;
        setDraft((now) => (adoptDraft ? adoptDraft(version.doc, now) : version.doc));
        setSaved({ id: version.id, revision: version.revision, text: JSON.stringify(version.doc) });
        heldLocally.current = localOnly;
        setError('');
        setNotice(localOnly && localNotice ? localNotice : savedNotice);
        window.dispatchEvent(new Event(changedEvent));
      } catch (failure) {
        setError(errorText(failure));
        throw failure;
      } finally {
        setBusy(false);
      }
    },
    [setError, setNotice, savedNotice, localNotice, changedEvent],
  );

  useEffect(() => {
    if (!flushBeforeSync) return undefined;
    return addFlushAction(async () => {
      if (live.current.busy) throw new Error(underWay);
      if (editable && live.current.modified) await save();
    });
  }, [editable, save, underWay, flushBeforeSync]);

  useEffect(() => {
    const reload = () => {
      const { saved: base, busy: working, modified: changed } = live.current;
      if (working || changed || !base.id) return;
      live.current
        .stored()
        .then((versions) => {
          if (live.current.modified) return;
          const found = versions.find((entry) => entry.id === base.id);
          if (found) take(found);
          else live.current.onGone();
        })
        .catch((failure: unknown) => setError(errorText(failure)));
    };
    window.addEventListener(BUSINESS_SYNCED, reload);
    return () => window.removeEventListener(BUSINESS_SYNCED, reload);
  }, [take, setError]);

  return { draft, setDraft, saved, busy, modified, save, take, live, heldLocally };
}
