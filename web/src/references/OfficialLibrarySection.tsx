// The section "Bibliothèque officielle" of the library page: the official
// library's state polled from the native side, its update and the transfer's
// cancellation, the documentary token kept in the native keychain, and, for
// the administrator, publication and the clean-up of old transfers. The native
// slot is the only lock: while the status says `running`, every action waits
// and only cancellation is offered.

import { useCallback, useEffect, useRef, useState } from 'react';
import { officialLibraryClient, type CredentialRight, type RemoteStatus } from '../api/officialLibrary';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import {
  frenchDateTime,
  metadataExpired,
  STATUS_POLL_MS,
  transferText,
  warningLabel,
} from './officialLibrary';
import { PublicationPart } from './OfficialLibraryPublication';
import { RefusalHelp } from './OfficialLibraryRefusal';

export type OfficialLibrarySectionProps = { admin: boolean; onChanged: () => void };

export function OfficialLibrarySection({ admin, onChanged }: OfficialLibrarySectionProps) {
  const [status, setStatus] = useState<RemoteStatus>();
  const [answeredAt, setAnsweredAt] = useState(() => Date.now());
  const [error, setError] = useState('');
  const [acting, setActing] = useState(false);
  const [token, setToken] = useState('');
  const [right, setRight] = useState<CredentialRight>('read');
  const shown = useRef(true);
  const latestChanged = useRef(onChanged);
  latestChanged.current = onChanged;

  // Results that arrive after the section closed are dropped.
  const settle = useCallback((apply: () => void) => {
    if (shown.current) apply();
  }, []);

  const reloadStatus = useCallback(async () => {
    try {
      const answer = await officialLibraryClient.status();
      settle(() => {
        setStatus(answer);
        setAnsweredAt(Date.now());
      });
    } catch (failure) {
      settle(() => setError(errorText(failure)));
    }
  }, [settle]);

  useEffect(() => {
    shown.current = true;
    void reloadStatus();
    const timer = window.setInterval(() => void reloadStatus(), STATUS_POLL_MS);
    return () => {
      shown.current = false;
      window.clearInterval(timer);
    };
  }, [reloadStatus]);

  const runAction = useCallback(
    async (command: () => Promise<unknown>) => {
      setActing(true);
      setError('');
      try {
        await command();
        await reloadStatus();
        settle(() => latestChanged.current());
      } catch (failure) {
        settle(() => setError(errorText(failure)));
      } finally {
        settle(() => setActing(false));
      }
    },
    [reloadStatus, settle],
  );

  const busy = acting || status?.running === true;
  const cancel = () => officialLibraryClient.cancel().catch((failure: unknown) => settle(() => setError(errorText(failure))));
  const openSubmitted = (operationId: string) =>
    officialLibraryClient.openReview(operationId).catch((failure: unknown) => settle(() => setError(errorText(failure))));
  const saveToken = () => {
    const typed = token;
    setToken('');
    void runAction(() => officialLibraryClient.saveToken(right, typed));
  };
  const progress = status?.progress;

  return (
    <section className="card official-library" aria-label="Bibliothèque officielle distante">
      <h2>Bibliothèque officielle</h2>
      <p className="muted">
        La mise à jour récupère la liste des référentiels et télécharge automatiquement MT02438 et IG33302 pour le catalogue NS1. Les autres PDF se
        téléchargent à leur première ouverture, puis restent disponibles hors ligne.
      </p>
      {!error ? (
        <p role="status" className={progress && warningLabel(progress.label) ? 'official-library-status is-warning' : 'official-library-status'}>
          {progress ? progress.label : 'Chargement de l’état documentaire…'}
        </p>
      ) : null}
      {status ? (
        <>
          <p>
            Version installée : <strong>{status.installedVersion === 0 ? 'aucune' : status.installedVersion}</strong>
            {status.lastSuccess ? ` · Dernière synchronisation : ${frenchDateTime(status.lastSuccess)}` : null}
          </p>
          {status.maxVersion > status.installedVersion ? (
            <p>{`Mise à jour disponible — version ${status.maxVersion} authentifiée, installation à terminer.`}</p>
          ) : null}
          {status.clockWarning ? (
            <p role="alert" className="notice is-warning">
              Horloge locale incohérente — fraîcheur non déterminable.
            </p>
          ) : null}
          {admin && status.identityConflicts.length > 0 ? (
            <p role="alert" className="notice is-warning">
              {`Provenances distinctes à examiner : ${status.identityConflicts.join(', ')}. Les notices locales sont conservées séparément, sans correspondance automatique par titre ou nom de fichier.`}
            </p>
          ) : null}
          {metadataExpired(status, answeredAt) ? (
            <p className="notice is-warning">
              Métadonnées expirées — les copies déjà téléchargées restent consultables. Une connexion est nécessaire pour renouveler le catalogue.
            </p>
          ) : null}
          {status.installedVersion === 0 ? (
            <p className="notice">Une première connexion et une autorisation de lecture sont nécessaires. Les PDF ne sont pas téléchargés en bloc.</p>
          ) : null}
          {status.progress.total !== 0 ? (
            <p className="official-library-transfer">
              <progress aria-label="Transfert documentaire" max={status.progress.total} value={status.progress.done} /> {transferText(status.progress)}
            </p>
          ) : null}
        </>
      ) : null}
      {error ? <RefusalHelp error={error} /> : null}
      {admin && status?.submittedOperation ? (
        <div className="notice official-library-submitted">
          <strong>Lot envoyé à l’administration</strong>
          <p>Votre lot est prêt à être examiné. Ouvrez-le, vérifiez les PDF, puis approuvez les éditions et publiez ce lot.</p>
          <Button type="button" onClick={() => void openSubmitted(status.submittedOperation!)}>
            Ouvrir la validation de ce lot
          </Button>
          <p>Après publication, cliquez sur « Mettre à jour le catalogue ».</p>
        </div>
      ) : null}
      <div className="row">
        <Button type="button" disabled={busy} onClick={() => void runAction(officialLibraryClient.sync)}>
          Mettre à jour le catalogue
        </Button>
        {busy ? (
          <Button type="button" variant="outline" onClick={() => void cancel()}>
            Annuler le transfert
          </Button>
        ) : null}
      </div>
      {status && status.authority !== 'central' ? (
        <details className="official-library-fold">
          <summary>Autorisation distante</summary>
          <p className="muted">
            Jeton individuel fourni par l’opérateur, conservé dans le coffre natif de cet ordinateur. Le rôle administrateur local ne donne aucun droit sur le
            serveur.
          </p>
          <div className="official-library-token">
            <label>
              <span className="field-label">Droit</span>
              <select value={right} onChange={(event) => setRight(event.target.value as CredentialRight)}>
                <option value="read">Lecture</option>
                {admin ? <option value="publish">Publication</option> : null}
              </select>
            </label>
            <label>
              <span className="field-label">Jeton</span>
              <input type="password" autoComplete="off" spellCheck={false} value={token} onChange={(event) => setToken(event.target.value)} />
            </label>
          </div>
          <div className="row">
            <Button type="button" disabled={busy || token === ''} onClick={saveToken}>
              Enregistrer dans le coffre
            </Button>
            <Button type="button" variant="outline" disabled={busy} onClick={() => void runAction(() => officialLibraryClient.saveToken(right, null))}>
              Oublier ce jeton
            </Button>
          </div>
        </details>
      ) : null}
      {admin && status ? <PublicationPart status={status} busy={busy} runAction={runAction} /> : null}
      <details className="official-library-fold">
        <summary>Maintenance et accès hors ligne</summary>
        {admin ? (
          <div className="row">
            <Button type="button" variant="outline" disabled={busy} onClick={() => void runAction(officialLibraryClient.cleanup)}>
              Nettoyer les anciens transferts
            </Button>
            <span className="muted">
              Supprime uniquement les transferts abandonnés depuis plus de 30 jours. Les documents installés et leur historique sont conservés.
            </span>
          </div>
        ) : null}
        <p className="muted">
          {status?.authority === 'central'
            ? 'L’accès hors ligne dépend de votre autorisation signée. Une révocation connue verrouille l’accès ; les données restent conservées.'
            : 'Compatibilité historique : les copies locales restent disponibles après révocation du jeton documentaire.'}{' '}
          L’horloge de ce poste n’est pas une source de temps certifiée.
        </p>
      </details>
    </section>
  );
}
