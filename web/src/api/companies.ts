// Client of the company commands that the sheet preview reads, and of the
// shared companies directory of a bound workstation.

import { invoke } from './transport';

/** A stored company logo as a "data:image/png;base64," URL, by the SHA-256 of its bytes. */
export const companyLogo = (hash: string) => invoke<string>('company_logo', { hash });

/** Brings the shared companies of the central account into the local directory; answers how many changed. */
export const syncCompanies = () => invoke<number>('cloud_sync_companies');

/** A company changed on this workstation and on the central service, waiting for a choice. */
export type CompanyConflict = { id: string; name: string; remoteName: string; remoteDeleted: boolean };

/** Which version of a conflicting company to keep. */
export type KeptVersion = 'server' | 'local';

/** The conflicts found by the last synchronisation. */
export const companyConflicts = () => invoke<CompanyConflict[]>('cloud_company_conflicts');

/** Settles a conflict; the next synchronisation applies the choice. */
export const resolveCompany = (id: string, keep: KeptVersion) => invoke<null>('cloud_company_resolve', { id, keep });

/** Imports the companies of the legacy local database once; answers how many were imported. */
export const recoverCompanies = () => invoke<number>('cloud_recover_companies');
