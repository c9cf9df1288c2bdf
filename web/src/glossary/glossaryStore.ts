// The front end's glossary: the built-in copy or the copy kept in web
// storage at start, refreshed and edited through `glossary_request`. An edit
// accepted while a refresh runs wins over the refresh's answer.

import { useEffect, useSyncExternalStore } from 'react';
import { glossaryClient } from '../api/glossary';
import { InvokeError } from '../api/transport';
import { builtinGlossary, checkedGlossary, GlossaryError, type Glossary, type GlossaryEntry } from './glossaryModel';
import { answerGlossaryQuestion, type GlossaryAnswer } from './lookup';

export const GLOSSARY_EVENT = 'corvantile:glossary';
export const GLOSSARY_STORAGE_KEY = 'corvantile-glossary-v2';
export const ENTRY_EXISTS = 'Cette entrée existe déjà. Actualisez puis reprenez votre modification.';
export const UPDATE_FAILED = 'Impossible de mettre à jour le glossaire. Vérifiez votre connexion puis réessayez.';

export type GlossaryChange = { action: 'save' | 'delete'; entry: GlossaryEntry; baseRevision: string; isNew: boolean };

type Storage = Pick<globalThis.Storage, 'getItem' | 'setItem'>;
type Request = (change: unknown) => Promise<unknown>;

export type GlossaryStore = ReturnType<typeof createGlossaryStore>;

export function createGlossaryStore(storage: () => Storage | undefined, request: Request) {
  const subscribers = new Set<() => void>();
  let changes = 0;

  function stored(): Glossary | undefined {
    try {
      const text = storage()?.getItem(GLOSSARY_STORAGE_KEY);
      return text ? checkedGlossary(JSON.parse(text)) : undefined;
    } catch {
      return undefined;
    }
  }
  let current: Glossary = stored() ?? builtinGlossary();

  /** Checks `value`, makes it the glossary, keeps it in web storage and tells the subscribers. */
  function accept(value: unknown): Glossary {
    const glossary = checkedGlossary(value);
    current = glossary;
    try {
      storage()?.setItem(GLOSSARY_STORAGE_KEY, JSON.stringify(glossary));
    } catch {
      // A full or refused storage keeps the glossary for this run only.
    }
    for (const subscriber of [...subscribers]) subscriber();
    return glossary;
  }

  async function refresh(): Promise<Glossary> {
    const before = changes;
    const answer = await request(null);
    return changes === before ? accept(answer) : current;
  }

  async function submit({ action, entry, baseRevision, isNew }: GlossaryChange): Promise<Glossary> {
    let base = baseRevision;
    if (action === 'save' && isNew) {
      const refreshed = await refresh();
      if (refreshed.entries.some((held) => held.id === entry.id)) throw new GlossaryError(ENTRY_EXISTS);
      base = refreshed.revision;
    }
    const answer = await request({ action, entry, baseRevision: base });
    changes += 1;
    return accept(answer);
  }

  return {
    current: () => current,
    subscribe(subscriber: () => void) {
      subscribers.add(subscriber);
      return () => void subscribers.delete(subscriber);
    },
    accept,
    refresh,
    submit,
  };
}

function webStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

export const glossaryStore = createGlossaryStore(webStorage, glossaryClient.request);

/** Reads the shared glossary and makes it the front end's, unless an edit was accepted meanwhile; rejects on failure. */
export const refreshGlossary = () => glossaryStore.refresh();

/** The current glossary, kept up to date. */
export const useGlossary = () => useSyncExternalStore(glossaryStore.subscribe, glossaryStore.current, glossaryStore.current);

/** The glossary's short answer to `question` from the current glossary, or null when it is no question on a known term. */
export const glossaryAnswer = (question: string): GlossaryAnswer | null => answerGlossaryQuestion(glossaryStore.current(), question);

/** Asks the shell to open the page "Glossaire" on an entry. */
export function openGlossaryEntry(id: string): void {
  window.dispatchEvent(new CustomEvent(GLOSSARY_EVENT, { detail: id }));
}

/** What the user is told of a failed refresh or edit: its own message when it has one. */
export function glossaryFailureText(failure: unknown): string {
  let message: unknown;
  if (failure instanceof InvokeError) message = failure.code === null ? '' : failure.message;
  else if (failure instanceof GlossaryError) message = failure.message;
  else if (!(failure instanceof Error) && typeof failure === 'object' && failure !== null) message = (failure as { message?: unknown }).message;
  return typeof message === 'string' && message.trim() !== '' ? message : UPDATE_FAILED;
}

export const GLOSSARY_REFRESH_MS = 60_000;

/** While `userId` is signed in: the glossary refreshed at once, then every minute; failures stay silent. */
export function useGlossaryRefresh(userId: string | undefined): void {
  useEffect(() => {
    if (userId === undefined) return;
    const quietly = () => void glossaryStore.refresh().catch(() => undefined);
    quietly();
    const timer = window.setInterval(quietly, GLOSSARY_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [userId]);
}
