// Client of the central account commands that the shell and the central
// sign-in screen call.

import type { Organization } from '../lib/organization';
import type { User } from './authClient';
import { invoke } from './transport';

export type CentralPrincipal = {
  id?: string;
  role?: string;
  displayName?: string | null;
  photo?: string | null;
  organizations?: Organization[];
};

/** The central status, as the central sign-in and the connection check answer it. */
export type CentralStatus = {
  user?: User | null;
  offline?: boolean;
  reauthenticationRequired?: boolean;
  accessRefreshRequired?: boolean;
  expiresSoon?: boolean;
  expiresAt?: number | null;
  loginRequired?: boolean;
  principal?: CentralPrincipal | null;
  organization?: string | null;
};

/** The account this workstation remembers, without opening it. */
export type KnownAccount = { displayName: unknown };

/** A sign-in that a previous page left running: its view, or why it failed. */
export type ResumedLogin = { view?: CentralStatus | null; error?: string | null };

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

export const cloudClient = {
  check: () => invoke<CentralStatus>('cloud_check'),
  knownAccount: () => invoke<KnownAccount | null>('cloud_known_account'),
  deviceUnlock: () => invoke<unknown>('cloud_device_unlock'),
  loginResume: () => invoke<ResumedLogin | null>('cloud_login_resume'),
  restore: () => invoke<CentralStatus>('cloud_restore'),
  login: () => invoke<CentralStatus>('cloud_login'),
  selectOrganization: (organization: string) => invoke<CentralStatus>('cloud_select_organization', { organization }),
  cancel: () => invoke<null>('cloud_cancel'),
  /** Lists the sessions and devices of the account, after revoking `revoke` when it is given. */
  sessions: (revoke: string | null) => invoke<SessionList>('cloud_sessions', { revoke }),
  /** Opens the identity provider's security page in the default browser. */
  passwordSettings: () => invoke<null>('cloud_password_settings'),
  /** Sends the profile photo (a JPEG data URL, or the empty text to remove it) to the account. */
  savePhoto: (accountId: string, photo: string) => invoke<null>('cloud_save_photo', { accountId, photo }),
};
