// The central sign-in screen: it restores the last session of this
// workstation, starts a sign-in with the organisation's identity provider, and
// lets the user choose the organisation to work in. The shell shows it in
// central mode while nobody is signed in and gets the view back once a
// profile is open.

import { useEffect, useRef, useState } from 'react';
import { cloudClient, type CentralStatus, type KnownAccount } from '../api/cloud';
import { AlertBanner } from '../components/AlertBanner';
import { errorText } from '../api/errorText';
import { Button } from '../components/Button';
import { ArrowRightIcon, RefreshIcon, ShieldIcon, UserIcon } from '../components/icons';
import { defaultOrganization } from '../lib/organization';
import { ProductLogo } from '../pages/settings/ProductLogo';
import type { CentralSignInProps } from './AppShell';
import { detectFieldMode } from '../platform/preferences';
import { RecoveryKeyTrigger } from '../recovery/RecoveryKeyDialog';
import {
  automaticRestoreWanted,
  claimAutomaticRestore,
  failureText,
  restoreButtonLabel,
  restoreFailure,
  SignInFailure,
} from './centralSignIn';
import { adoptPrincipalPhoto, isJpegDataUrl, storedPhoto } from '../platform/profilePhoto';
import { RailSchematicBackground } from './RailSchematicBackground';

type Action = () => Promise<CentralStatus>;
type Running = 'restore' | 'login' | 'open' | 'resume';

function displayNameOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function PendingAvatar({ view }: { view: CentralStatus }) {
  const principal = view.principal;
  const accountId = typeof principal?.id === 'string' ? principal.id : '';
  const photo = (accountId && storedPhoto(accountId)) || (isJpegDataUrl(principal?.photo) ? principal.photo : '');
  if (photo) return <img className="avatar central-avatar" src={photo} alt="" />;
  const initial = displayNameOf(principal?.displayName).trim().charAt(0).toUpperCase() || 'C';
  return (
    <span className="avatar central-avatar" aria-hidden="true">
      {initial}
    </span>
  );
}

export function CentralSignInScreen({ intent, reason, onReady }: CentralSignInProps) {
  const [known, setKnown] = useState<KnownAccount | null>(null);
  const [deviceUnlock, setDeviceUnlock] = useState(false);
  const [reconnect, setReconnect] = useState(intent === 'reconnect');
  const [pending, setPending] = useState<CentralStatus | null>(null);
  const [organization, setOrganization] = useState('');
  const [running, setRunning] = useState<Running | null>(null);
  const [error, setError] = useState('');
  const [reasonClosed, setReasonClosed] = useState(false);
  const latest = useRef({ onReady, reconnect, reason });
  useEffect(() => {
    latest.current = { onReady, reconnect, reason };
  });
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const busy = running !== null;

  const run = async (kind: Running, action: Action) => {
    setRunning(kind);
    setError('');
    try {
      const view = await action();
      if (!mounted.current) return;
      void adoptPrincipalPhoto(view.principal);
      if (view.user) {
        latest.current.onReady(view);
        return;
      }
      setPending(view);
      setOrganization(defaultOrganization(view));
    } catch (failure) {
      if (mounted.current) setError(failureText(failure));
    } finally {
      if (mounted.current) setRunning(null);
    }
  };

  const restore: Action = async () => {
    if (latest.current.reconnect) return cloudClient.login();
    let view: CentralStatus;
    try {
      view = await cloudClient.restore();
    } catch (failure) {
      const outcome = restoreFailure(failureText(failure));
      if (!outcome.reconnect) throw failure;
      setReconnect(true);
      latest.current.reconnect = true;
      throw new SignInFailure(outcome.message);
    }
    if (view.loginRequired && !view.user) return cloudClient.login();
    return view;
  };

  useEffect(() => {
    let live = true;
    const knownAccount = cloudClient.knownAccount().catch(() => null);
    const unlock = cloudClient.deviceUnlock()
      .then((answer) => answer === true)
      .catch(() => false);
    void Promise.all([knownAccount, unlock]).then(([account, available]) => {
      if (!live) return;
      setKnown(account ?? null);
      setDeviceUnlock(available);
      const offer = { reconnect: latest.current.reconnect, knownAccount: Boolean(account), deviceUnlock: available };
      if (automaticRestoreWanted({ ...offer, reason: latest.current.reason }) && claimAutomaticRestore()) void run('restore', restore);
    });
    cloudClient.loginResume().then(
      (resumed) => {
        if (!live || !resumed) return;
        void run('resume', async () => {
          if (resumed.view) return resumed.view;
          throw new SignInFailure(resumed.error || 'Connexion impossible');
        });
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
    // Once when the screen is shown.
  }, []);

  const shownMessage = error || (reasonClosed ? '' : reason);
  const closeMessage = () => {
    setError('');
    setReasonClosed(true);
  };

  const knownAccount = known !== null;
  const organizations = pending?.principal?.organizations ?? [];
  const displayName = displayNameOf(pending?.principal?.displayName);

  const restoreButton = (
    <Button
      type="button"
      variant={knownAccount ? 'default' : 'outline'}
      className="central-action"
      disabled={busy}
      onClick={() => void run('restore', restore)}
    >
      <RefreshIcon size={18} />
      {restoreButtonLabel({ reconnect, knownAccount, deviceUnlock })}
    </Button>
  );
  const signInButton = (
    <Button
      type="button"
      variant={knownAccount ? 'outline' : 'default'}
      className="central-action"
      disabled={busy}
      onClick={() => void run('login', cloudClient.login)}
    >
      {running === 'login' ? 'Connexion en cours…' : knownAccount ? 'Se connecter avec un autre compte' : 'Se connecter'}
      <ArrowRightIcon size={18} />
    </Button>
  );
  const reconnectHelp = reconnect ? (
    <p className="central-help is-reconnect">
      Votre session centrale doit être renouvelée. Ce bouton ouvre la connexion sécurisée ; vos données locales sont conservées.
    </p>
  ) : null;

  return (
    <>
      <RailSchematicBackground />
      <main className="central-sign-in">
        <section className="central-card" aria-labelledby="central-title" aria-busy={busy}>
          <header className="central-head">
            <span className="central-logo" role="img" aria-label="Corvantile Studio">
              <ProductLogo size={60} />
            </span>
            <span className="eyebrow">ACCÈS SÉCURISÉ · CORVANTILE CLOUD</span>
            <h1 id="central-title">{pending ? 'Choisissez votre espace' : 'Connexion à Corvantile Studio'}</h1>
            <p>
              {pending
                ? 'Votre identité est vérifiée. Sélectionnez maintenant l’organisation dans laquelle vous souhaitez travailler.'
                : 'Accédez à votre environnement professionnel avec le compte activé pour Corvantile Studio.'}
            </p>
          </header>

          {busy && running !== 'open' ? (
            <div className="central-progress" role="status">
              <span className="central-spinner" aria-hidden="true" />
              <span>Connexion sécurisée en cours</span>
              <Button type="button" variant="ghost" className="is-small" onClick={() => void cloudClient.cancel().catch((failure: unknown) => setError(errorText(failure)))}>
                Annuler
              </Button>
            </div>
          ) : null}

          {pending ? (
            <div className="central-actions">
              <div className="central-account">
                <PendingAvatar view={pending} />
                <div>
                  <small>Compte connecté</small>
                  <strong>{displayName}</strong>
                </div>
                <span className={pending.offline ? 'badge is-warning' : 'badge is-success'}>
                  {pending.offline ? 'Hors ligne' : 'En ligne'}
                </span>
              </div>
              {organizations.length === 0 ? (
                <div className="notice is-warning" role="status">
                  <div>
                    <strong>Aucune organisation affectée</strong>
                    <p>
                      Votre compte est actif, mais aucune organisation ne vous est encore attribuée. Contactez votre administrateur Corvantile
                      Studio.
                    </p>
                  </div>
                </div>
              ) : (
                <>
                  {organizations.length === 1 ? (
                    <div className="field">
                      <span className="field-label">Organisation</span>
                      <p className="central-organization">{organizations[0].name}</p>
                    </div>
                  ) : (
                    <label className="field">
                      <span className="field-label">Organisation</span>
                      <select value={organization} disabled={busy} onChange={(event) => setOrganization(event.target.value)}>
                        <option value="" disabled>
                          Choisir votre organisation
                        </option>
                        {organizations.map((entry) => (
                          <option key={entry.id} value={entry.id}>
                            {entry.name}
                          </option>
                        ))}
                      </select>
                    </label>
                  )}
                  <Button
                    type="button"
                    className="central-action"
                    disabled={busy || !organization}
                    onClick={() => void run('open', () => cloudClient.selectOrganization(organization))}
                  >
                    {running === 'open' ? 'Ouverture…' : 'Ouvrir mon espace'}
                    <ArrowRightIcon size={18} />
                  </Button>
                </>
              )}
              {!detectFieldMode() ? <RecoveryKeyTrigger mode="restore" className="central-recovery-key" onDone={closeMessage} /> : null}
            </div>
          ) : (
            <div className="central-actions">
              {knownAccount ? (
                <>
                  <div className="central-account">
                    <span className="avatar central-avatar" aria-hidden="true">
                      <UserIcon size={20} />
                    </span>
                    <div>
                      <small>Compte connu sur cet appareil</small>
                      <strong>{displayNameOf(known?.displayName)}</strong>
                    </div>
                  </div>
                  {restoreButton}
                  {reconnectHelp}
                  <div className="central-separator" aria-hidden="true" />
                  {signInButton}
                </>
              ) : (
                <>
                  {signInButton}
                  {restoreButton}
                  {reconnectHelp}
                </>
              )}
              <p className="central-help">
                La première connexion nécessite un accès à la plateforme Corvantile. Une session déjà autorisée peut ensuite être restaurée sur cet
                appareil selon votre autorisation hors ligne.
              </p>
            </div>
          )}

          <footer className="central-foot">
            <span className="central-foot-icon">
              <ShieldIcon size={18} />
            </span>
            <div>
              <strong>Session protégée</strong>
              <p>Vos données de session sont chiffrées et stockées de manière sécurisée sur cet appareil.</p>
            </div>
          </footer>
        </section>
      </main>
      {shownMessage ? <AlertBanner message={shownMessage} onClose={closeMessage} /> : null}
    </>
  );
}
