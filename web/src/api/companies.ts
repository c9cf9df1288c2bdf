// Client of the company commands that the sheet preview reads.

import { invoke } from './transport';

/** A stored company logo as a "data:image/png;base64," URL, by the SHA-256 of its bytes. */
export const companyLogo = (hash: string) => invoke<string>('company_logo', { hash });
