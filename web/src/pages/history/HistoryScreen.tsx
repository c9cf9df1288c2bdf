// The page "Historique": the newest 100 events of the local audit trail, for
// local administrators.

import { useEffect, useState } from 'react';
import { authClient, type AuditEvent } from '../../api/authClient';
import { AlertBanner } from '../../components/AlertBanner';
import { errorText } from '../../api/errorText';
import { HistoryIcon } from '../../components/icons';
import { PageTitle } from '../../components/PageTitle';

export const ACTION_LABELS: Readonly<Record<string, string>> = {
  admin_created: 'Création de l’administrateur',
  ite_created: 'Création de fiche ITE',
  project_saved: 'Enregistrement du chantier',
  company_saved: 'Enregistrement de l’entreprise',
  company_deleted: 'Suppression de l’entreprise de la liste',
  business_record_saved: 'Enregistrement d’un élément du chantier',
  ite_attached: 'Rattachement de fiche au chantier',
  ite_completed: 'Zone ITE terminée',
  ite_reopened: 'Reprise de zone ITE',
  ite_draft_saved: 'Sauvegarde du brouillon ITE',
  ite_version_saved: 'Version de fiche ITE enregistrée',
  password_changed: 'Modification du mot de passe',
  password_change_failed: 'Échec de modification du mot de passe',
  password_reset_local: 'Réinitialisation locale du mot de passe',
  login: 'Connexion',
  login_failed: 'Échec de connexion',
  session_locked: 'Verrouillage de session',
  reference_imported: 'Import de référentiel',
  user_created: 'Création d’un utilisateur',
  'cahier_vt.created': 'Création d’un cahier VT',
  'cahier_vt.edition': 'Nouvelle édition d’un cahier VT',
  'cahier_vt.trashed': 'Cahier VT mis à la corbeille',
  'cahier_vt.restored': 'Cahier VT restauré',
  'cahier_vt.purged': 'Cahier VT purgé',
  'cahier_vt.purged_now': 'Cahier VT purgé sans délai',
  'fiche_anomalie.save': 'Enregistrement d’une fiche d’anomalie',
  'fiche_anomalie.mail_draft': 'Brouillon d’envoi d’une FA à la MOE',
  'fiche_anomalie.mail_batch': 'Brouillon d’envoi groupé de FA à la MOE',
  'maintenance.save': 'Enregistrement d’une fiche de maintenance',
  'maintenance.delete': 'Suppression d’une fiche de maintenance',
  'cable.save': 'Enregistrement d’une fiche de vie câble',
  'cable.delete': 'Suppression d’une fiche de vie câble',
  'work_sheet.save': 'Enregistrement d’une fiche de travaux',
  'work_sheet.delete': 'Suppression d’une fiche de travaux',
  'safety.save': 'Enregistrement d’un document de sécurité',
  'safety.delete': 'Suppression d’un document de sécurité',
  'battery_test.save': 'Enregistrement d’un test batterie',
  'battery_test.delete': 'Suppression d’un test batterie',
  'mission.save': 'Enregistrement d’une mission',
  'mission.transmit': 'Transmission d’une mission',
  'mission.purged': 'Mission purgée',
  'planning.save': 'Enregistrement d’un événement du planning',
};

export function actionLabel(action: string): string {
  return Object.hasOwn(ACTION_LABELS, action) ? ACTION_LABELS[action] : action;
}

const dateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'short', timeStyle: 'medium' });

function frenchDateTime(stamp: string): string {
  const time = new Date(stamp);
  return Number.isNaN(time.getTime()) ? stamp : dateTime.format(time);
}

export function HistoryScreen() {
  const [events, setEvents] = useState<AuditEvent[]>([]);
  const [error, setError] = useState('');
  const [loaded, setLoaded] = useState(false);
  // A failed reading has no events to tell of, even once its notice is closed.
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let shown = true;
    authClient
      .history()
      .then((answer) => {
        if (shown) setEvents(answer);
      })
      .catch((failure: unknown) => {
        if (!shown) return;
        setFailed(true);
        setError(errorText(failure));
      })
      .finally(() => {
        if (shown) setLoaded(true);
      });
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="page">
      <PageTitle title="Historique" subtitle="Les 100 derniers événements du journal de sécurité local." />
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {events.length === 0 ? (
        loaded && !failed ? (
          <div className="card empty-state">
            <HistoryIcon size={28} />
            <p>Aucun événement à afficher.</p>
          </div>
        ) : null
      ) : (
        <div className="card is-flush">
          <div className="table-scroll" tabIndex={0} role="region" aria-label="Événements du journal de sécurité">
            <table className="table">
              <thead>
                <tr>
                  <th scope="col">Événement</th>
                  <th scope="col">Date</th>
                </tr>
              </thead>
              <tbody>
                {events.map((event) => (
                  <tr key={event.id}>
                    <td>{actionLabel(event.action)}</td>
                    <td className="is-muted">{frenchDateTime(event.createdAt)}</td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        </div>
      )}
    </div>
  );
}
