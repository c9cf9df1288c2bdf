// The help shown under the section "Bibliothèque officielle" for a refused
// action: a publication refused for want of a business review gets its cause,
// the three steps and the link to the administration's documents to validate;
// any other refusal is shown as it is.

import { useState, type MouseEvent } from 'react';
import { officialLibraryClient } from '../api/officialLibrary';
import { REVIEW_ADMIN_ADDRESS, reviewRefusalCause } from './officialLibrary';

export const BROWSER_REFUSED = 'Impossible d’ouvrir le navigateur. Copiez l’adresse du lien pour ouvrir l’administration.';

export function RefusalHelp({ error }: { error: string }) {
  const cause = reviewRefusalCause(error);
  const [opening, setOpening] = useState('');
  // The native side opens the system browser; the address stays on the link to be copied.
  const openAdmin = (event: MouseEvent) => {
    event.preventDefault();
    setOpening('');
    officialLibraryClient.openReview().catch(() => setOpening(BROWSER_REFUSED));
  };
  return (
    <div className="notice is-error official-library-refusal" role="alert">
      <strong>Opération non terminée</strong>
      {cause === null ? (
        <p>{error}</p>
      ) : (
        <>
          <p>{cause}</p>
          <ol>
            <li>Ouvrir « Documents à valider » dans l’administration.</li>
            <li>Ouvrir le lot concerné, examiner et approuver l’édition actuelle.</li>
            <li>Publier ce même lot.</li>
          </ol>
          <p>Ne réimportez pas le PDF.</p>
          <a href={REVIEW_ADMIN_ADDRESS} target="_blank" rel="noopener noreferrer" onClick={openAdmin}>
            Ouvrir l’administration — Documents à valider
          </a>
          {opening ? <p>{opening}</p> : null}
        </>
      )}
    </div>
  );
}
