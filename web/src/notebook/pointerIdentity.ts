// The signer identity of the signed-in user on this workstation: his
// trigram and function, kept per user in the web storage, and the stamp every
// pointing, visa and lift of his carries.

import { useCallback, useMemo, useState } from 'react';
import { chosenVisa, defaultVisa, pointerStamp, type Stamp } from '../lib/pointing';
import { signatoryFunction, type CoverPage } from './words';

export type PointerUser = { id: string; username: string; firstName: string; lastName: string };

export const TRIGRAM_LIMIT = 12;
export const FUNCTION_LIMIT = 60;

export const trigramKey = (userId: string) => `cahier-vt-trigram:${userId}`;
export const functionKey = (userId: string) => `cahier-vt-function:${userId}`;

/** A stored text as untrusted input: absent when unreadable, control characters dropped, cut to `limit` characters. */
export function storedText(key: string, limit: number): string | undefined {
  let value: unknown;
  try {
    value = window.localStorage.getItem(key);
  } catch {
    return undefined;
  }
  if (typeof value !== 'string') return undefined;
  // eslint-disable-next-line no-control-regex
  return [...value.replace(/[\u0000-\u001f\u007f]/g, '')].slice(0, limit).join('');
}

function store(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // The value still holds for the open page.
  }
}

/** Whether a trigram has the old initials form "J-D". */
export const oldTrigram = (visa: string) => /^[A-Z](-[A-Z])+$/.test(visa);

export type PointerIdentity = {
  visa: string;
  role: string;
  name: string;
  fullName: string;
  actorId: string;
  setVisa: (visa: string) => void;
  setRole: (role: string) => void;
  stamp: () => Stamp;
};

/** The identity read once from the storage, without the setters: for screens that only stamp. */
export function readIdentity(user: PointerUser, cover?: Pick<CoverPage, 'responsible' | 'preparation' | 'moe'> | null) {
  const fallback = defaultVisa(user.firstName, user.lastName, user.username);
  const visa = chosenVisa(storedText(trigramKey(user.id), TRIGRAM_LIMIT), fallback);
  const stored = storedText(functionKey(user.id), FUNCTION_LIMIT);
  const role = stored ?? (cover ? signatoryFunction(cover, `${user.firstName} ${user.lastName}`) : '');
  return { visa, role };
}

export function usePointerIdentity(
  user: PointerUser,
  actorId: string,
  cover?: Pick<CoverPage, 'responsible' | 'preparation' | 'moe'> | null,
): PointerIdentity {
  const [chosen, setChosen] = useState<{ visa?: string; role?: string }>({});
  const initial = useMemo(() => readIdentity(user, cover), [user, cover]);
  const visa = chosen.visa ?? initial.visa;
  const role = chosen.role ?? initial.role;

  const setVisa = useCallback(
    (value: string) => {
      store(trigramKey(user.id), value);
      setChosen((current) => ({ ...current, visa: value }));
    },
    [user.id],
  );
  const setRole = useCallback(
    (value: string) => {
      store(functionKey(user.id), value);
      setChosen((current) => ({ ...current, role: value }));
    },
    [user.id],
  );

  const surname = user.lastName.trim().toUpperCase();
  const name = surname || (user.firstName.trim() || user.username).toUpperCase();
  const fullName = [user.firstName.trim(), surname].filter(Boolean).join(' ');
  const stamp = useCallback(
    () => pointerStamp({ id: actorId, username: user.username, firstName: user.firstName, lastName: user.lastName, visa }, new Date()),
    [actorId, user.username, user.firstName, user.lastName, visa],
  );
  return { visa, role, name, fullName, actorId, setVisa, setRole, stamp };
}
