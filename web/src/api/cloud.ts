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

export const cloudCheck = () => invoke<CentralStatus>('cloud_check');
export const cloudKnownAccount = () => invoke<KnownAccount | null>('cloud_known_account');
export const cloudDeviceUnlock = () => invoke<unknown>('cloud_device_unlock');
export const cloudLoginResume = () => invoke<ResumedLogin | null>('cloud_login_resume');
export const cloudRestore = () => invoke<CentralStatus>('cloud_restore');
export const cloudLogin = () => invoke<CentralStatus>('cloud_login');
export const cloudSelectOrganization = (organization: string) =>
  invoke<CentralStatus>('cloud_select_organization', { organization });
export const cloudCancel = () => invoke<null>('cloud_cancel');
