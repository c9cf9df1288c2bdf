// The administrator's part "Envoyer mes modifications" of the section
// "Bibliothèque officielle": the local changes compared with the published
// library, their detail, and their sending for validation.

import { useState } from 'react';
import { Button } from '../components/Button';
import { officialLibraryClient, type Publication, type RemoteStatus } from '../api/officialLibrary';
import { hasChanges, mebibytes } from './officialLibrary';

type Props = { status: RemoteStatus; busy: boolean; runAction: (command: () => Promise<unknown>) => Promise<void> };

const listed = (items: string[], none: string) => (items.length > 0 ? items.join(', ') : none);

export function PublicationPart({ status, busy, runAction }: Props) {
  const [publication, setPublication] = useState<Publication>();
  const pending = status.pendingOperation;
  const examine = () => {
    if (busy) return;
    void runAction(async () => setPublication(pending ? await officialLibraryClient.review(pending) : await officialLibraryClient.prepare()));
  };
  const close = () => setPublication(undefined);
  const submit = (operationId: string) =>
    runAction(async () => {
      await officialLibraryClient.submit(operationId);
      setPublication(undefined);
    });

  return (
    <details className="official-library-fold official-library-publication">
      <summary>
        <span aria-hidden="true">↑</span> Envoyer mes modifications{' '}
        <span className="muted">1. Envoyer depuis l’app · 2. Approuver et publier dans l’admin · 3. Mettre à jour le catalogue</span>{' '}
        <span className="badge">Administration</span>
      </summary>
      <div className="notice">
        <strong>Modifications locales non publiées</strong>
        <p>L’import enregistre un brouillon sur ce poste. Envoyez-le pour que l’administration puisse le vérifier.</p>
        <p>L’envoi ne publie pas le document. Après examen et approbation dans l’admin, publiez le même lot pour le rendre disponible.</p>
      </div>
      {publication ? (
        <Review publication={publication} busy={busy} onClose={close} onSubmit={submit} />
      ) : (
        <div className="row official-library-toolbar">
          <div>
            <strong>{pending ? 'Publication préparée en attente' : 'Vérifier mes modifications'}</strong>
            <p className="muted">
              {pending
                ? 'Un récapitulatif a déjà été préparé sur ce poste. Ouvrez-le pour le vérifier avant publication.'
                : 'Comparez vos modifications locales avec la version actuellement publiée avant de les diffuser.'}
            </p>
          </div>
          <Button type="button" disabled={busy} onClick={examine}>
            {pending ? 'Revoir la publication préparée' : 'Vérifier mes modifications'}
          </Button>
        </div>
      )}
    </details>
  );
}

type ReviewProps = { publication: Publication; busy: boolean; onClose: () => void; onSubmit: (operationId: string) => Promise<void> };

function Review({ publication, busy, onClose, onSubmit }: ReviewProps) {
  const changed = hasChanges(publication);
  const counters = [
    ['Documents ajoutés', publication.added.length],
    ['Nouvelles éditions', publication.editions.length],
    ['Notices modifiées', publication.metadata.length],
    ['Documents retirés', publication.withdrawals.length],
  ] as const;
  return (
    <section className="official-library-diff" aria-label="Différentiel à publier">
      <div className="row">
        <span aria-hidden="true">{changed ? '!' : '✓'}</span>
        <strong>{changed ? 'Vérifier avant d’envoyer' : 'Aucune modification à publier'}</strong>
        <Button type="button" variant="outline" onClick={onClose}>
          Fermer le récapitulatif
        </Button>
      </div>
      <p>
        {changed
          ? `Comparaison avec la version ${publication.baseVersion} · transfert estimé : ${mebibytes(publication.bytes)}`
          : 'Vos documents correspondent à la bibliothèque actuellement publiée.'}
      </p>
      {changed ? (
        <>
          <dl className="official-library-counters">
            {counters.map(([label, count]) => (
              <div key={label}>
                <dt>{label}</dt>
                <dd>{count}</dd>
              </div>
            ))}
          </dl>
          <dl className="official-library-detail" aria-label="Détail de la publication">
            {publication.ns1Changed ? (
              <div>
                <dt>Catalogue NS1</dt>
                <dd>{`Modifié · ${publication.ns1Rows ?? 0} lignes dans la version active`}</dd>
              </div>
            ) : null}
            <div>
              <dt>Documents ajoutés</dt>
              <dd>{listed(publication.added, 'Aucun')}</dd>
            </div>
            <div>
              <dt>Nouvelles éditions</dt>
              <dd>{listed(publication.editions, 'Aucune')}</dd>
            </div>
            <div>
              <dt>Notices mises à jour</dt>
              <dd>{listed(publication.metadata, 'Aucune')}</dd>
            </div>
            <div>
              <dt>Documents retirés</dt>
              <dd>
                {listed(
                  publication.withdrawals.map((withdrawal) => `${withdrawal.documentId} — ${withdrawal.reason}`),
                  'Aucun',
                )}
              </dd>
            </div>
          </dl>
          <strong>Prêt à envoyer pour validation ?</strong>
          <p>Les PDF seront envoyés dans l’administration pour être vérifiés. Ils ne seront pas encore publiés.</p>
          <div className="row">
            <Button type="button" variant="outline" onClick={onClose}>
              Fermer
            </Button>
            <Button type="button" disabled={busy} onClick={() => void onSubmit(publication.operationId)}>
              Envoyer pour validation
            </Button>
          </div>
        </>
      ) : (
        <div>
          <strong>Bibliothèque à jour</strong>
          <p>Aucun changement local ne nécessite de publication.</p>
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer
          </Button>
        </div>
      )}
    </section>
  );
}
