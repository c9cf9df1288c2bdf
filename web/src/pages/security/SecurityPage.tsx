// The page "Sécurité": the central sessions authorised for the account, with
// the revocation of one or of all the others, and the local protection of
// this workstation. Outside central mode only the local protection works.

import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { cloudClient, type CentralSession, type SessionList } from '../../api/cloud';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { AlertCircleIcon, CpuIcon, LockIcon, RefreshIcon, ShieldIcon } from '../../components/icons';
import {
  checkTime,
  deviceLabel,
  ipText,
  openedText,
  placeText,
  revokeOthers,
  sessionCountText,
  sessionView,
  type SessionView,
} from './securityModel';
import { useScreenHeading } from '../../components/screenFocus';
import { RecoveryKeyTrigger } from '../../recovery/RecoveryKeyDialog';

type Props = { central: boolean; onLock: () => void };

/** The confirmation open: one session by its id, or all the others. */
type Confirmation = { session: string } | 'others' | null;

export function SecurityPage({ central, onLock }: Props) {
  const screenHeading = useScreenHeading();
  const [view, setView] = useState<SessionView | null>(null);
  const [checkedAt, setCheckedAt] = useState('');
  const [busy, setBusy] = useState(central);
  const [error, setError] = useState('');
  const [confirmation, setConfirmation] = useState<Confirmation>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const answered = useCallback((answer: SessionList) => {
    if (!mounted.current) return;
    setView(sessionView(answer));
    setCheckedAt(checkTime(new Date()));
  }, []);

  // Runs one step of the page with the busy mark and the alert; true on success.
  const step = useCallback(async (work: () => Promise<void>) => {
    setBusy(true);
    setError('');
    try {
      await work();
      return true;
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
      return false;
    } finally {
      if (mounted.current) setBusy(false);
    }
  }, []);

  const load = useCallback(() => step(async () => answered(await cloudClient.sessions(null))), [step, answered]);

  useEffect(() => {
    if (central) void load();
  }, [central, load]);

  const revokeOne = async (id: string) => {
    if (await step(async () => answered(await cloudClient.sessions(id)))) setConfirmation(null);
  };
  const revokeAll = async () => {
    const others = view?.others ?? [];
    if (await step(() => revokeOthers(others, cloudClient.sessions, answered))) setConfirmation(null);
  };

  const others = view?.others.length ?? 0;
  return (
    <div className="page security-page">
      <header className="security-header">
        <div className="page-title">
          <span className="eyebrow">Protection du compte</span>
          <h1 {...screenHeading}>Sécurité</h1>
          <p>Gérez les sessions autorisées, retirez les accès suspects et protégez les données locales de cet ordinateur.</p>
        </div>
        <div className="security-state" data-available={central ? 'true' : 'false'}>
          <ShieldIcon size={20} />
          <span>
            <span className="security-state-label">Compte central</span>
            <strong>{central ? 'Disponible' : 'Hors connexion'}</strong>
          </span>
        </div>
      </header>

      <div className="security-figures">
        <Figure label="Sessions actives" value={view ? String(view.active.length) : '—'} />
        <Figure label="Autres sessions" value={view ? String(others) : '—'} />
        <Figure label="Dernière vérification" value={checkedAt || '—'} />
      </div>

      {error ? (
        <div className="notice is-error" role="alert">
          <AlertCircleIcon size={18} />
          <p>{error}</p>
        </div>
      ) : null}

      <div className="security-layout">
        <section className="card is-flush security-sessions" aria-labelledby="security-sessions-title">
          <header className="card-header">
            <div>
              <span className="eyebrow">Accès autorisés</span>
              <h2 id="security-sessions-title">Sessions actives</h2>
              <p>
                {view
                  ? sessionCountText(view.active.length)
                  : central
                    ? 'Chargement des sessions enregistrées…'
                    : 'Connexion centrale nécessaire pour consulter vos sessions.'}
              </p>
            </div>
            <Button type="button" variant="outline" disabled={busy || !central} onClick={() => void load()}>
              <RefreshIcon size={16} />
              {busy ? 'Actualisation…' : 'Actualiser'}
            </Button>
          </header>

          {central && others > 0 ? (
            <div className="security-bulk">
              {confirmation === 'others' ? (
                <div className="security-confirm" role="group" aria-labelledby="security-bulk-confirm">
                  <div>
                    <strong id="security-bulk-confirm">Déconnecter toutes les autres sessions ?</strong>
                    <p>La session utilisée sur cet ordinateur restera active.</p>
                  </div>
                  <div className="security-confirm-actions">
                    <Button type="button" variant="outline" disabled={busy} onClick={() => setConfirmation(null)}>
                      Annuler
                    </Button>
                    <Button type="button" className="button-danger" disabled={busy} onClick={() => void revokeAll()}>
                      Confirmer
                    </Button>
                  </div>
                </div>
              ) : (
                <>
                  <div>
                    <strong>Nettoyage rapide</strong>
                    <p>Fermez toutes les autres sessions en conservant celle utilisée actuellement.</p>
                  </div>
                  <Button type="button" variant="outline" disabled={busy} onClick={() => setConfirmation('others')}>
                    Déconnecter les autres
                  </Button>
                </>
              )}
            </div>
          ) : null}

          {!central ? (
            <div className="security-empty">
              <strong>Compte central indisponible</strong>
              <p>Reconnectez-vous à la plateforme pour consulter et gérer les sessions autorisées.</p>
            </div>
          ) : view && view.active.length === 0 ? (
            <div className="security-empty">
              <strong>Aucune session active</strong>
              <p>La plateforme ne retourne actuellement aucune session non révoquée.</p>
            </div>
          ) : view ? (
            <ul className="security-session-list">
              {view.active.map((session) => (
                <SessionRow
                  key={session.id}
                  session={session}
                  view={view}
                  busy={busy}
                  confirming={typeof confirmation === 'object' && confirmation?.session === session.id}
                  onLock={onLock}
                  onAsk={() => setConfirmation({ session: session.id })}
                  onCancel={() => setConfirmation(null)}
                  onConfirm={() => void revokeOne(session.id)}
                />
              ))}
            </ul>
          ) : null}

          <p className="security-note">
            Cette liste indique les autorisations enregistrées, pas la présence en ligne. Une révocation bloque les prochains échanges centraux ; un
            appareil hors ligne peut conserver son accès local jusqu’à expiration de son autorisation.
          </p>
        </section>

        <section className="card security-local" aria-labelledby="security-local-title">
          <span className="settings-section-icon">
            <LockIcon />
          </span>
          <span className="eyebrow">Protection locale</span>
          <h2 id="security-local-title">Protéger cet ordinateur</h2>
          <p className="muted">
            Verrouillez votre espace lorsque vous vous absentez. La clé de profil permet de récupérer vos données locales sur un autre appareil.
          </p>
          <Button type="button" onClick={onLock}>
            <LockIcon size={16} />
            Verrouiller maintenant
          </Button>
          {central ? <RecoveryKeyTrigger mode="export" /> : null}
        </section>
      </div>
    </div>
  );
}

function Figure({ label, value }: { label: string; value: string }) {
  return (
    <div className="card security-figure">
      <span className="muted">{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

type RowProps = {
  session: CentralSession;
  view: SessionView;
  busy: boolean;
  confirming: boolean;
  onLock: () => void;
  onAsk: () => void;
  onCancel: () => void;
  onConfirm: () => void;
};

function SessionRow({ session, view, busy, confirming, onLock, onAsk, onCancel, onConfirm }: RowProps) {
  const current = session.id === view.current;
  const label = deviceLabel(session, view.devices);
  const confirmId = useId();
  return (
    <li className="security-session" data-current={current ? 'true' : undefined} aria-label={label}>
      <div className="security-session-main">
        <span className="security-session-icon">
          <CpuIcon size={20} />
        </span>
        <div className="security-session-text">
          <span className="security-session-title">
            <strong>{label}</strong>
            {current ? <span className="badge is-accent">Cette session</span> : null}
          </span>
          <span className="muted">{openedText(session.createdAt)}</span>
          <span className="security-session-facts">
            <span>
              <span className="muted">Emplacement</span> {placeText(session.countryCode)}
            </span>
            <span>{ipText(session.ipAddress)}</span>
          </span>
        </div>
        {current ? (
          <Button type="button" variant="outline" onClick={onLock}>
            <LockIcon size={16} />
            Verrouiller
          </Button>
        ) : confirming ? null : (
          <Button type="button" variant="outline" className="security-revoke" disabled={busy} onClick={onAsk}>
            Déconnecter
          </Button>
        )}
      </div>
      {confirming ? (
        <div className="security-confirm" role="group" aria-labelledby={confirmId}>
          <div>
            <strong id={confirmId}>Retirer l’accès central de cette session ?</strong>
            <p>L’appareil devra se réauthentifier pour reprendre les échanges avec la plateforme.</p>
          </div>
          <div className="security-confirm-actions">
            <Button type="button" variant="outline" disabled={busy} onClick={onCancel}>
              Annuler
            </Button>
            <Button type="button" className="button-danger" disabled={busy} onClick={onConfirm}>
              Confirmer la déconnexion
            </Button>
          </div>
        </div>
      ) : null}
    </li>
  );
}
