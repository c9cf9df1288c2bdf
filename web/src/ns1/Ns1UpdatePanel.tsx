// The panel "Mise à jour du catalogue NS1" of the NS1 catalogue page: it asks
// the documentary service whether a newer catalogue is published (on opening,
// every five minutes, on focus and on coming back online, while the window is
// shown, never two checks at once) and installs it through the library
// synchronisation.

import { useCallback, useEffect, useRef, useState } from 'react';
import { ns1Client, type Ns1Check } from '../api/ns1';
import { officialLibraryClient } from '../api/officialLibrary';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { CheckIcon } from '../components/icons';
import { useDocumentaryRight } from '../platform/rights';
import { announceNs1Installed } from './ns1Refresh';

export const NS1_CHECK_MS = 300_000;

export type Ns1UpdatePanelProps = { installed: boolean; onInstalled: () => void };

type Texts = { title: string; text: string };

/** The panel's title and text for its state (`check` absent before the first answer). */
export function ns1PanelTexts(installed: boolean, check: Ns1Check | undefined, fullPreparation: boolean): Texts {
  if (installed && check?.update)
    return { title: 'Une nouvelle version du catalogue NS1 est disponible', text: 'Installez la nouvelle version. Votre catalogue actuel reste consultable pendant la mise à jour.' };
  if (installed) return { title: 'Catalogue disponible hors connexion', text: 'Les nouvelles versions sont vérifiées automatiquement lorsque vous êtes connecté.' };
  const title = 'Téléchargez votre catalogue NS1';
  if (check && !check.available)
    return { title, text: 'Aucun catalogue NS1 n’a encore été publié sur le serveur. Votre administrateur doit publier sa bibliothèque pour la rendre disponible.' };
  if (fullPreparation) return { title, text: 'Le téléchargement prépare le catalogue et ses référentiels MT02438 et IG33302 pour une utilisation hors connexion.' };
  return { title, text: 'Le téléchargement prépare le catalogue NS1 pour une utilisation hors connexion. MT02438 et IG33302 : référentiels réservés.' };
}

export function Ns1UpdatePanel({ installed, onInstalled }: Ns1UpdatePanelProps) {
  const referencesRight = useDocumentaryRight('references');
  const [check, setCheck] = useState<Ns1Check>();
  const [error, setError] = useState('');
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [withoutReferences, setWithoutReferences] = useState(false);
  const inFlight = useRef(false);
  const shown = useRef(true);
  const latestInstalled = useRef(onInstalled);
  latestInstalled.current = onInstalled;

  const runCheck = useCallback(async () => {
    if (inFlight.current || document.visibilityState !== 'visible') return;
    inFlight.current = true;
    setChecking(true);
    try {
      const answer = await ns1Client.check();
      if (!shown.current) return;
      setCheck(answer);
      setError('');
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
    } finally {
      inFlight.current = false;
      if (shown.current) setChecking(false);
    }
  }, []);

  useEffect(() => {
    shown.current = true;
    void runCheck();
    const again = () => void runCheck();
    const timer = window.setInterval(again, NS1_CHECK_MS);
    window.addEventListener('focus', again);
    window.addEventListener('online', again);
    return () => {
      shown.current = false;
      window.clearInterval(timer);
      window.removeEventListener('focus', again);
      window.removeEventListener('online', again);
    };
  }, [runCheck]);

  const install = async () => {
    setInstalling(true);
    try {
      const answer = await officialLibraryClient.sync();
      if (!shown.current) return;
      setWithoutReferences(answer?.referencesIncluded === false);
      announceNs1Installed();
      latestInstalled.current();
    } catch (failure) {
      if (shown.current) setError(errorText(failure));
      return;
    } finally {
      if (shown.current) setInstalling(false);
    }
    await runCheck();
  };

  const fullPreparation = referencesRight && !withoutReferences;
  const { title, text } = ns1PanelTexts(installed, check, fullPreparation);
  const update = check?.update === true;
  const offersInstall = (!installed || update) && (check?.available === true || error !== '');
  const waiting = installing || checking;

  return (
    <section className={installed && update ? 'card ns1-update is-new' : 'card ns1-update'} aria-label="Mise à jour du catalogue NS1">
      <h2>{title}</h2>
      <p>{text}</p>
      {error ? (
        <p role="alert" className="notice is-error">
          {`Vérification ou téléchargement impossible : ${error}${installed ? ' Votre copie locale est conservée.' : ''}`}
        </p>
      ) : null}
      {withoutReferences && !installing ? <p role="status">Catalogue installé. MT02438 et IG33302 : référentiels réservés.</p> : null}
      {installing ? (
        <p role="status">{fullPreparation ? 'Téléchargement du catalogue et des référentiels MT02438 / IG33302…' : 'Téléchargement du catalogue NS1…'}</p>
      ) : null}
      <div className="row">
        {offersInstall ? (
          <Button type="button" disabled={waiting} onClick={() => void install()}>
            {installing ? 'Installation…' : installed ? 'Mettre à jour le catalogue NS1' : 'Télécharger le catalogue NS1'}
          </Button>
        ) : (
          <Button type="button" variant="outline" disabled={waiting} onClick={() => void runCheck()}>
            {installed && check && !update && !checking ? <CheckIcon size={16} /> : null}
            {checking ? 'Vérification…' : 'Vérifier les mises à jour'}
          </Button>
        )}
      </div>
    </section>
  );
}
