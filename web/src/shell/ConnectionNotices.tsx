// The notices of central mode at the top of the content area: project access
// being refreshed, and working off line or with an access to renew.

import type { CentralStatus } from '../api/cloud';
import { AlertCircleIcon, ArrowRightIcon, WifiOffIcon } from '../components/icons';
import type { Tone } from '../platform/connection';

type Props = { status: CentralStatus | null; online: boolean; tone: Tone; onReconnect: () => void };

const longDate = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });

function warningTitle(status: CentralStatus | null, online: boolean): string {
  if (!online) return 'Vous travaillez hors ligne';
  if (status?.reauthenticationRequired) return 'Reconnectez-vous au compte central';
  if (status?.offline) return 'Services centraux momentanément inaccessibles';
  return 'Renouvelez votre accès hors ligne';
}

export function ConnectionNotices({ status, online, tone, onReconnect }: Props) {
  const warn = Boolean(status?.expiresSoon || status?.reauthenticationRequired || status?.offline) || !online;
  return (
    <>
      {status?.accessRefreshRequired ? (
        <div className="notice is-info connection-notice" role="status">
          <AlertCircleIcon size={18} />
          <div>
            <strong>Actualisation des accès chantier en attente</strong>
            <p>
              Votre session centrale reste ouverte. Les ressources privées sont suspendues jusqu’à réception des autorisations actualisées ; vos
              données sont conservées.
            </p>
          </div>
        </div>
      ) : null}
      {warn ? (
        <div className="notice is-warning connection-notice" role="status">
          {tone === 'orange' ? <WifiOffIcon size={18} /> : <AlertCircleIcon size={18} />}
          <div>
            <strong>{warningTitle(status, online)}</strong>
            <p>
              Vos saisies restent protégées sur cet appareil.
              {status?.reauthenticationRequired
                ? ' Une reconnexion est nécessaire pour reprendre les échanges.'
                : ' Retrouvez les services centraux dès que la connexion est disponible.'}
            </p>
            {status?.expiresAt ? <small>Accès hors ligne jusqu’au {longDate.format(new Date(status.expiresAt * 1000))}.</small> : null}
          </div>
          <button type="button" className="button button-outline is-small" disabled={!online} onClick={onReconnect}>
            Se reconnecter <ArrowRightIcon size={16} />
          </button>
        </div>
      ) : null}
    </>
  );
}
