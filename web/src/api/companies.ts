// Client of the company commands that the sheet preview reads.

import { invoke } from './transport';

/** A stored company logo as a "data:image/png;base64," URL, by the SHA-256 of its bytes. */
export const companyLogo = (hash: string) => invoke<string>('company_logo', { hash });

/** Brings the shared companies of the central account into the local directory; answers how many changed. */
export const syncCompanies = () => invoke<number>('cloud_sync_companies');
