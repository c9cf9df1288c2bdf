// What the import of an annex reading sends besides the extraction: the
// copy's policy, read from the legend's notes or typed when the copy is
// scanned, and the import token kept for one file until an import succeeds.

export type Ns1Policy = { organization: string; expires: string; external_forbidden: boolean; provenance: string };
export type TypedPolicy = { organization: string; provenance: string };

export const UNKNOWN_SCOPE = 'Périmètre de copie non détecté. Renseignez les métadonnées documentaires avant cet import.';

/** The policy of a copy from its legend's notes, the typed fields filling what the notes lack. */
export function policyFromNotes(notes: string, typed: TypedPolicy): Ns1Policy {
  const expiry = /jusqu['’]?à\s*(\d{2})\/(\d{2})\/(\d{4})/iu.exec(notes);
  const named = /entreprise\s+(\S+)\s+jusqu/iu.exec(notes);
  const organization = named?.[1] ?? typed.organization.trim();
  if (!organization) throw new Error(UNKNOWN_SCOPE);
  return {
    organization,
    expires: expiry ? `${expiry[3]}-${expiry[2]}-${expiry[1]}` : '',
    external_forbidden: !expiry || /communication interdites/iu.test(notes),
    provenance: expiry ? 'Mentions de la planche de légende, copie source' : typed.provenance,
  };
}

export type ImportToken = { file: string; token: string } | null;

/** The token for `file`: the one kept when it was made for that file, else a new one. */
export const importTokenFor = (kept: ImportToken, file: string, newToken: () => string = () => crypto.randomUUID()): { file: string; token: string } =>
  kept && kept.file === file ? kept : { file, token: newToken() };
