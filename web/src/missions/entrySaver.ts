// The automatic save of an entry form: each change marks it dirty and saves
// `delay` ms after the last one; a save waits for the one in progress, and a
// save that ends after further changes leaves the form dirty so it saves again.
// A form is left only once `settle` answers that nothing is left unsaved.

import { useCallback, useEffect, useRef, useState } from 'react';
import { confirmDialog } from '../components/confirmDialog';
import { errorText } from '../api/errorText';
import type { Notebook } from '../notebook/model';

export type SaveState = 'idle' | 'dirty' | 'saving' | 'failed' | 'saved';

export function useEntrySaver(initial: Notebook | null, send: (copy: Notebook) => Promise<void>, delay: number) {
  const [working, setWorking] = useState(initial);
  const [state, setState] = useState<SaveState>('idle');
  const [error, setError] = useState('');
  const latest = useRef(initial);
  const version = useRef(0);
  const savedVersion = useRef(0);
  const running = useRef<Promise<void> | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const sender = useRef(send);
  sender.current = send;

  const once = useCallback(async () => {
    const copy = latest.current;
    if (!copy) return;
    const sent = version.current;
    setState('saving');
    try {
      await sender.current(copy);
      savedVersion.current = sent;
      setError('');
      setState(version.current === sent ? 'saved' : 'dirty');
    } catch (failure) {
      setError(errorText(failure));
      setState('failed');
    }
  }, []);

  /** Saves now, after the save in progress. */
  const save = useCallback(async () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    while (running.current) await running.current;
    const done = once().finally(() => (running.current = null));
    running.current = done;
    await done;
  }, [once]);

  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const change = (apply: (copy: Notebook) => void) => {
    if (!latest.current) return;
    const next = structuredClone(latest.current);
    apply(next);
    latest.current = next;
    version.current += 1;
    setWorking(next);
    setState('dirty');
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void save(), delay);
  };

  /** Saves what waits, a refused save included; whether every change is saved. */
  const settle = async () => {
    if (timer.current || running.current || savedVersion.current !== version.current) await save();
    return savedVersion.current === version.current;
  };

  return { working, state, error, change, save, settle };
}

/**
 * Whether an entry form may be left: every change saved, or, a save refused,
 * the user's choice to leave without it (the form shows the refusal).
 */
export async function mayLeave(saver: { settle: () => Promise<boolean> }): Promise<boolean> {
  if (await saver.settle()) return true;
  return confirmDialog({ title: 'Quitter sans enregistrer ?', message: 'Votre saisie n’a pas pu être enregistrée : elle sera perdue.', confirm: 'Quitter', danger: true });
}
