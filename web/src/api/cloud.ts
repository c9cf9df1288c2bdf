// Client of the central account commands that the shell calls.

import type { Organization } from '../lib/organization';
import type { User } from './authClient';
import { invoke } from './transport';

/** The central status, as the central sign-in and the connection check answer it. */
export type CentralStatus = {
  user?: User | null;
  offline?: boolean;
  reauthenticationRequired?: boolean;
  accessRefreshRequired?: boolean;
  expiresSoon?: boolean;
  expiresAt?: number | null;
  principal?: { role?: string; displayName?: string; organizations?: Organization[] } | null;
  organization?: string | null;
};

export const cloudCheck = () => invoke<CentralStatus>('cloud_check');

/** One central session as the security page reads it; the native side passes the server's JSON through unchecked. */
export type CentralSession = {
  id: string;
  deviceId?: string | null;
  createdAt?: string | null;
  revokedAt?: string | null;
  countryCode?: string | null;
  ipAddress?: string | null;
};

export type CentralDevice = { id: string; label?: string | null };

/** The answer of `cloud_sessions`: this workstation's session id and the server's two lists, as received. */
export type SessionList = { current: string; devices: unknown; sessions: unknown };

/** Lists the sessions and devices of the account, after revoking `revoke` when it is given. */
export const cloudSessions = (revoke: string | null) => invoke<SessionList>('cloud_sessions', { revoke });

/** Opens the identity provider's security page in the default browser. */
export const cloudPasswordSettings = () => invoke<null>('cloud_password_settings');

/** Sends the profile photo (a JPEG data URL, or the empty text to remove it) to the account. */
export const cloudSavePhoto = (accountId: string, photo: string) => invoke<null>('cloud_save_photo', { accountId, photo });
