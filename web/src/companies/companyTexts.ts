// The sentences of the Entreprises page that depend on what the native side
// answered: a synchronisation failure, a conflict, an import's count.

import type { CompanyConflict } from '../api/companies';

/** French lower case, for the name filter. */
export const frenchLower = (text: string) => text.toLocaleLowerCase('fr');

/**
 * The banner of a failed synchronisation. A message naming companies (it
 * holds "« ") reports companies left unsynchronised: the directory is still
 * read again.
 */
export function syncFailureText(message: string): { text: string; namesCompanies: boolean } {
  const bare = message.replace(/\.+$/, '');
  if (bare.includes('« ')) return { text: `Entreprise non synchronisée : ${bare}.`, namesCompanies: true };
  return {
    text: `Synchronisation impossible : ${bare}. Les entreprises enregistrées localement restent disponibles.`,
    namesCompanies: false,
  };
}

/** What differs on the server, then the invitation to choose. */
export function conflictText(conflict: CompanyConflict): string {
  const difference = conflict.remoteDeleted
    ? 'Elle a été supprimée sur le serveur.'
    : conflict.remoteName === conflict.name
      ? 'Son logo diffère sur le serveur.'
      : `Sur le serveur, elle s’appelle « ${conflict.remoteName} ».`;
  return `${difference} Choisissez la version à garder ; les autres entreprises sont à jour.`;
}

export const recoveredNotice = (count: number) =>
  count > 1 ? `${count} entreprises récupérées.` : `${count} entreprise récupérée.`;

/** What the deletion keeps, in the number of the projects it names. */
export function keptProjects(count: number): string {
  if (count === 0) return 'Aucun chantier ne lui est associé.';
  if (count === 1) return 'Le chantier déjà associé restera conservé.';
  return `Les ${count} chantiers déjà associés resteront conservés.`;
}
