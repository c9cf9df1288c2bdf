// Client of the company commands: the companies directory and its logos, and
// the shared companies of a bound workstation with their conflicts.

import { invoke } from './transport';

export type Company = {
  id: string;
  name: string;
  logoHash: string | null;
  revision: number;
  createdBy: string | null;
  deletedAt: string | null;
  projectCount: number;
};

/** A company changed on this workstation and on the central service, waiting for a choice. */
export type CompanyConflict = { id: string; name: string; remoteName: string; remoteDeleted: boolean };

/** Which version of a conflicting company to keep. */
export type KeptVersion = 'server' | 'local';

export const companiesClient = {
  list: () => invoke<Company[]>('list_companies'),
  save: (id: string | null, revision: number | null, name: string, logoHash: string | null) =>
    invoke<Company>('save_company', { id, revision, name, logoHash }),
  delete: (id: string, revision: number) => invoke<null>('delete_company', { id, revision }),
  /** Stores the logo file at `path`; answers the SHA-256 of its bytes. */
  importLogo: (path: string) => invoke<string>('import_company_logo', { path }),
  /** A stored company logo as a "data:image/png;base64," URL, by the SHA-256 of its bytes. */
  logo: (hash: string) => invoke<string>('company_logo', { hash }),
  /** Brings the shared companies of the central account into the local directory; answers how many changed. */
  sync: () => invoke<number>('cloud_sync_companies'),
  /** The conflicts found by the last synchronisation. */
  conflicts: () => invoke<CompanyConflict[]>('cloud_company_conflicts'),
  /** Settles a conflict; the next synchronisation applies the choice. */
  resolve: (id: string, keep: KeptVersion) => invoke<null>('cloud_company_resolve', { id, keep }),
  /** Imports the companies of the legacy local database once; answers how many were imported. */
  recover: () => invoke<number>('cloud_recover_companies'),
};
