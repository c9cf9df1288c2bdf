// The synchronisation status control of the header: a trigger that tells
// how the exchanges go, and the dialog that lists the kept operations,
// compares the two versions of a conflict and prepares the reconciliation
// after a server restoration. Server data is shown as text only.

import { memo, useCallback, useMemo, useState } from 'react';
import { createPortal } from 'react-dom';
import { AlertTriangleIcon, CloseIcon, RefreshIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';
import { differences, type Difference } from './diff';
import { kindLabel, operationHint, statusLabel, type SyncOperation } from './labels';
import { useBusinessSync, type BusinessSyncInputs, type SyncConflict } from './useBusinessSync';
import './sync.css';

export function BusinessSyncControl(inputs: BusinessSyncInputs) {
  const sync = useBusinessSync(inputs);
  const [open, setOpen] = useState(false);
  const listed = sync.status.operations.length;
  const label = sync.busy ? 'Synchronisation en cours' : sync.error ? 'Synchronisation à reprendre' : 'Synchronisation';
  return (
    <>
      <button
        type="button"
        className="business-sync-trigger"
        aria-label="Synchronisation projets et fiches"
        aria-busy={sync.busy}
        data-tone={sync.error ? 'error' : undefined}
        onClick={() => {
          sync.open();
          setOpen(true);
        }}
      >
        <RefreshIcon size={16} />
        <span className="business-sync-trigger-label">{label}</span>
        {listed > 0 ? <span>{` · ${listed}`}</span> : null}
      </button>
      {/* Out of the header, whose stacking would hold a fixed overlay inside it. */}
      {open ? createPortal(<BusinessSyncDialog sync={sync} onClose={() => setOpen(false)} />, document.body) : null}
    </>
  );
}

type Sync = ReturnType<typeof useBusinessSync>;

function BusinessSyncDialog({ sync, onClose }: { sync: Sync; onClose: () => void }) {
  const dialog = useModalFocus({ onEscape: onClose });
  const { status, busy } = sync;
  const operations = status.operations;
  const waiting = operations.filter((operation) => operation.status === 'pending' || operation.status === 'blocked').length;
  const warning = operations.length > 0 || status.pullIncomplete === true;
  return (
    <div
      className="modal-overlay"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={dialog} className="modal business-sync-dialog" role="dialog" aria-modal="true" aria-labelledby="business-sync-title">
        <header className="business-sync-header">
          <div>
            <p className="business-sync-overline">CONTINUITÉ DU TRAVAIL</p>
            <h2 id="business-sync-title">Synchronisation de vos données</h2>
          </div>
          <button type="button" className="icon-button" aria-label="Fermer la synchronisation" title="Fermer la synchronisation" onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </header>
        <p className="business-sync-intro">
          Vos saisies sont enregistrées sur cet appareil avant l’envoi automatique. Hors ligne, elles sont conservées puis envoyées au retour du réseau. Si deux
          versions diffèrent, seules leurs différences vous sont présentées. Les versions strictement identiques sont rapprochées automatiquement, sans supprimer
          votre historique.
        </p>
        <div className="business-sync-actions">
          <button type="button" className="button button-primary" autoFocus disabled={busy} onClick={sync.run}>
            <RefreshIcon size={16} />
            {busy ? 'Échanges en cours…' : 'Synchroniser maintenant'}
          </button>
          <span className="business-sync-counts">
            {operations.length > 0 ? `${waiting} en attente · ${operations.length - waiting} à vérifier` : 'Aucune opération locale en attente'}
          </span>
        </div>
        {sync.error ? (
          <p className="cloud-feedback cloud-feedback--error" role="alert">
            {sync.error}
          </p>
        ) : null}
        {sync.message ? (
          <p className={`cloud-feedback ${warning ? 'cloud-feedback--warning' : 'cloud-feedback--success'}`} role="status">
            {sync.message}
          </p>
        ) : null}
        {status.reconciliationRequired > 0 ? (
          <section className="business-sync-warning">
            <h3>Réconciliation nécessaire</h3>
            <p>
              Le curseur ou l’autorité distante a changé. Les données et accusés de réception locaux sont conservés. Une restauration serveur nécessite un rejeu
              explicite des opérations originales.
            </p>
            <button type="button" className="button button-outline" disabled={busy} onClick={() => void sync.reconcile()}>
              Préparer la réconciliation après restauration
            </button>
          </section>
        ) : null}
        {status.conflicts.map((conflict) => (
          <ConflictSection key={conflict.operationId} conflict={conflict} busy={busy} onChoose={(choice) => void sync.resolve(conflict, choice)} />
        ))}
        {operations.length > 0 ? <KeptOperations operations={operations} /> : null}
      </div>
    </div>
  );
}

function conflictTitle(conflict: SyncConflict): string {
  const payload = conflict.local?.payload as { data?: { title?: unknown; name?: unknown } } | undefined;
  const data = payload?.data;
  if (typeof data?.title === 'string' && data.title) return data.title;
  if (typeof data?.name === 'string' && data.name) return data.name;
  return 'Document à vérifier';
}

function ConflictSection({ conflict, busy, onChoose }: { conflict: SyncConflict; busy: boolean; onChoose: (choice: 'local' | 'remote') => void }) {
  const remote = conflict.remote;
  // The service lost the document whole: the local side faces no version.
  const absent = !remote && conflict.reason === 'remote_absent';
  const localPayload = conflict.local?.payload;
  // Compared once per pair of versions, not again when the dialog turns busy.
  const { found, shown, technical } = useMemo(() => {
    const found = remote || absent ? differences(localPayload, remote?.payload) : [];
    return { found, shown: found.filter((difference) => !difference.technical), technical: found.filter((difference) => difference.technical) };
  }, [remote, absent, localPayload]);
  return (
    <section className="business-sync-conflict">
      <h3>
        <AlertTriangleIcon size={16} />
        <span>{conflictTitle(conflict)}</span>
      </h3>
      {absent ? (
        <>
          <p>Le serveur ne détient plus aucune version de ce document : elle a été perdue lors d’une restauration. Votre version est conservée sur cet appareil.</p>
          {shown.length > 0 ? <DifferenceTable rows={shown} /> : null}
          <div className="business-sync-choices">
            <button type="button" className="button button-outline" disabled={busy} onClick={() => onChoose('local')}>
              Garder ma version
            </button>
            <button type="button" className="button button-outline" disabled={busy} onClick={() => onChoose('remote')}>
              Retirer de cet appareil
            </button>
          </div>
        </>
      ) : !remote ? (
        <p>La version synchronisée n’est pas disponible. Relancez la synchronisation ; votre saisie reste conservée.</p>
      ) : found.length === 0 ? (
        <p>
          Les informations sont identiques. La prochaine synchronisation vérifiera le document complet et rapprochera automatiquement les versions si elles sont
          strictement identiques.
        </p>
      ) : (
        <>
          <p>
            Ce document existe en deux versions. Vérifiez les différences avant de continuer. La version synchronisée a été enregistrée par{' '}
            {remote.authorName || 'un membre de l’équipe'}.
          </p>
          {shown.length > 0 ? (
            <DifferenceTable rows={shown} />
          ) : (
            <p>Les informations affichées sont identiques, mais les données techniques du document diffèrent. Aucun choix automatique n’est effectué.</p>
          )}
          {technical.length > 0 ? (
            <details>
              <summary>Détails techniques : {technical.length} différence(s)</summary>
              <DifferenceTable rows={technical} />
            </details>
          ) : null}
          <p>Votre choix s’applique au document entier. Les versions précédentes restent conservées dans l’historique.</p>
          <div className="business-sync-choices">
            <button type="button" className="button button-outline" disabled={busy} onClick={() => onChoose('local')}>
              Garder ma version
            </button>
            <button type="button" className="button button-outline" disabled={busy} onClick={() => onChoose('remote')}>
              Garder la version synchronisée
            </button>
          </div>
        </>
      )}
    </section>
  );
}

function DifferenceTable({ rows }: { rows: Difference[] }) {
  return (
    <div className="business-sync-table-frame">
      <table className="business-sync-table">
        <thead>
          <tr>
            <th scope="col">Information</th>
            <th scope="col">Sur cet appareil</th>
            <th scope="col">Version synchronisée</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row) => (
            <tr key={row.path.join('.')}>
              <th scope="row">{row.label}</th>
              <td>{row.local}</td>
              <td>{row.remote}</td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

// Drawn again only when the kept operations change, not at each status read.
// A line's "Référence technique" is a disclosure button that draws the
// identifier once unfolded: a long list opens with two nodes fewer per line
// than a <details> fold would take, and without its listener.
const KeptOperations = memo(function KeptOperations({ operations }: { operations: SyncOperation[] }) {
  const [unfolded, setUnfolded] = useState<ReadonlySet<string>>(() => new Set());
  const toggle = useCallback((operationId: string) => {
    setUnfolded((before) => {
      const after = new Set(before);
      if (!after.delete(operationId)) after.add(operationId);
      return after;
    });
  }, []);
  return (
    <details className="business-sync-operations">
      <summary>État des opérations conservées</summary>
      <ul>
        {operations.map((operation) => {
          const shown = unfolded.has(operation.operationId);
          return (
            <li key={operation.operationId}>
              {`${kindLabel(operation.kind)} : ${statusLabel(operation.status)}`}
              <small>{operationHint(operation)}</small>
              <button type="button" className="business-sync-reference" aria-expanded={shown} onClick={() => toggle(operation.operationId)}>
                Référence technique
              </button>
              {shown ? <code>{operation.operationId}</code> : null}
            </li>
          );
        })}
      </ul>
    </details>
  );
});
