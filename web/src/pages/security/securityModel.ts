// What the "Sécurité" page makes of the answer of `cloud_sessions`: the
// sessions still authorised, this workstation's first, the others newest
// first; their device labels, places and dates; and the bulk revocation.

import type { CentralDevice, CentralSession, SessionList } from '../../api/cloud';
import { counted, plural } from '../../lib/text';

export type SessionView = {
  current: string;
  /** Sessions without `revokedAt`: the current one first, then by creation, newest first. */
  active: CentralSession[];
  /** The active sessions other than the current one, in the same order. */
  others: CentralSession[];
  devices: CentralDevice[];
};

const hasId = (value: unknown): value is { id: string } =>
  typeof value === 'object' && value !== null && typeof (value as { id?: unknown }).id === 'string';

// The server's lists reach the page unchecked: anything but an array of objects with an id counts as nothing.
function listOf<T extends { id: string }>(value: unknown): T[] {
  return Array.isArray(value) ? (value.filter(hasId) as T[]) : [];
}

function createdTime(session: CentralSession): number {
  const time = session.createdAt ? Date.parse(session.createdAt) : Number.NaN;
  return Number.isNaN(time) ? Number.NEGATIVE_INFINITY : time;
}

export function sessionView(answer: SessionList): SessionView {
  const current = typeof answer.current === 'string' ? answer.current : '';
  const active = listOf<CentralSession>(answer.sessions).filter((session) => !session.revokedAt);
  const others = active.filter((session) => session.id !== current).sort((a, b) => createdTime(b) - createdTime(a));
  const own = active.filter((session) => session.id === current);
  return { current, active: [...own, ...others], others, devices: listOf<CentralDevice>(answer.devices) };
}

export function deviceLabel(session: CentralSession, devices: readonly CentralDevice[]): string {
  const label = devices.find((device) => device.id === session.deviceId)?.label;
  return typeof label === 'string' && label !== '' ? label : 'Appareil Corvantile';
}

type RegionNames = (code: string) => string | undefined;

function displayNames(): RegionNames {
  try {
    const names = new Intl.DisplayNames('fr', { type: 'region', fallback: 'none' });
    return (code) => {
      try {
        return names.of(code);
      } catch {
        return undefined;
      }
    };
  } catch {
    return () => undefined;
  }
}

const frenchRegion = displayNames();

/** "France (FR)"; the code alone when no French name is known; "Pays non renseigné" without a two-letter code. */
export function placeText(countryCode: unknown, regionName: RegionNames = frenchRegion): string {
  if (typeof countryCode !== 'string' || !/^[A-Z]{2}$/.test(countryCode)) return 'Pays non renseigné';
  const name = regionName(countryCode);
  return name && name !== countryCode ? `${name} (${countryCode})` : countryCode;
}

const openedFormat = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'medium', timeStyle: 'short' });

export function openedText(createdAt: unknown): string {
  const time = typeof createdAt === 'string' ? Date.parse(createdAt) : Number.NaN;
  return `Ouverte le ${Number.isNaN(time) ? '—' : openedFormat.format(time)}`;
}

export function ipText(ipAddress: unknown): string {
  return `IP ${typeof ipAddress === 'string' && ipAddress !== '' ? ipAddress : 'non renseignée'}`;
}

const checkFormat = new Intl.DateTimeFormat('fr-FR', { hour: '2-digit', minute: '2-digit' });

export function checkTime(at: Date): string {
  return checkFormat.format(at);
}

export function sessionCountText(count: number): string {
  return `${counted(count, 'session')} actuellement ${plural(count, 'autorisée')}.`;
}

/**
 * Revokes the other sessions one after the other, handing each answer on,
 * then reloads; the first failure stops the sequence and is passed on.
 */
export async function revokeOthers(
  others: readonly CentralSession[],
  call: (revoke: string | null) => Promise<SessionList>,
  answered: (answer: SessionList) => void,
): Promise<void> {
  for (const session of others) answered(await call(session.id));
  answered(await call(null));
}
