// The one question before an editor with unsaved entries is left, whichever
// way the user leaves it: its own back link, the side navigation, the quick
// navigation, a link to a procedure, a memo, the glossary or the library.
// Each editor registers while it is mounted (`useEditorGuard`); the shell
// asks `leaveEditors` before it changes the page, and an editor's back link
// asks the function the hook gives. Confirming leaves without saving;
// « Enregistrer » leaves once the entries are stored, and a save that fails
// stays in the editor with every entry, the next way out asking again.

import { createRoot } from 'react-dom/client';
import { useEffect, useRef } from 'react';
import { LeaveDialog } from './LeaveDialog';

export type LeaveQuestion = {
  /** What leaving loses, under the title « Quitter sans enregistrer ? ». */
  message: string;
  /** Stores the entries; a rejection, `false` or `null` means they are not stored (the editor shows why). None: nothing can be saved. */
  save?: () => Promise<unknown>;
  /** Why the entries cannot be saved as they stand: said in the question, and « Enregistrer » is off. */
  blocker?: string;
};

export type EditorGuard = LeaveQuestion & { unsaved: boolean };

const guards = new Set<{ current: EditorGuard }>();
// One question at a time: a way out taken while it is open is dropped.
let asking = false;

/** Asks the question; true once the user quits, or once « Enregistrer » has stored the entries. */
export function askToLeave(question: LeaveQuestion): Promise<boolean> {
  return new Promise((resolve) => {
    const host = document.createElement('div');
    document.body.appendChild(host);
    const root = createRoot(host);
    const answer = (leaving: boolean) => {
      root.unmount();
      host.remove();
      resolve(leaving);
    };
    const draw = (saving: boolean) =>
      root.render(
        <LeaveDialog
          message={question.message}
          blocker={question.blocker}
          saving={saving}
          canSave={question.save !== undefined}
          onQuit={() => answer(true)}
          onContinue={() => answer(false)}
          onSave={() => {
            draw(true);
            question.save!().then(
              (stored) => answer(stored !== false && stored !== null),
              () => answer(false),
            );
          }}
        />,
      );
    draw(false);
  });
}

/** Runs `leave` once every registered editor may be left: at once when none holds unsaved entries, else after the question. */
export function leaveEditors(leave: () => void): void {
  const unsaved = [...guards].filter((guard) => guard.current.unsaved);
  if (unsaved.length === 0) {
    leave();
    return;
  }
  if (asking) return;
  asking = true;
  void (async () => {
    try {
      for (const guard of unsaved) if (guard.current.unsaved && !(await askToLeave(guard.current))) return;
      leave();
    } finally {
      asking = false;
    }
  })();
}

/** Registers the editor while it is mounted; gives its own way out, which asks as the shell does. */
export function useEditorGuard(guard: EditorGuard): (leave: () => void) => void {
  const latest = useRef(guard);
  latest.current = guard;
  useEffect(() => {
    const entry = latest;
    guards.add(entry);
    return () => {
      guards.delete(entry);
    };
  }, []);
  return leaveEditors;
}
