// The storage card of the settings page: the room the application takes on
// this workstation, category by category, and the clean-up of old backups
// after a confirmation.

import { useEffect, useRef, useState } from 'react';
import { storageClient, type StorageItem, type StorageUsage } from '../../api/storage';
import { Button } from '../../components/Button';
import { DatabaseIcon } from '../../components/icons';
import { formatByteSize } from '../../lib/text';
import { counted, plural } from '../../lib/text';
import { SettingsCard } from './SettingsCard';

const MEASURE_FAILED = 'Impossible de mesurer le stockage. Réessayez.';
const CLEAN_FAILED = 'Le nettoyage n’a pas pu aboutir. Vos données ne sont pas touchées.';


function Breakdown({ items }: { items: StorageItem[] }) {
  const total = items.reduce((sum, item) => sum + item.bytes, 0);
  const description = items.map((item) => `${item.label} ${formatByteSize(item.bytes)}`).join(', ');
  return (
    <>
      <div className="storage-bar" role="img" aria-label={`Répartition du stockage : ${description}`}>
        {items.map((item) => (
          <span
            key={item.id}
            className="storage-segment"
            data-storage={item.id}
            style={{ flexGrow: total > 0 ? item.bytes / total : 0 }}
            title={`${item.label} · ${formatByteSize(item.bytes)}`}
          />
        ))}
      </div>
      <ul className="storage-list">
        {items.map((item) => (
          <li key={item.id}>
            <span className="storage-swatch" data-storage={item.id} aria-hidden="true" />
            <span className="storage-label">
              <strong>{item.label}</strong>
              <small>{item.hint}</small>
            </span>
            <span className="storage-size">
              {formatByteSize(item.bytes)}
              {item.cleanable > 0 ? <small className="storage-freeable">dont {formatByteSize(item.cleanable)} libérables</small> : null}
            </span>
          </li>
        ))}
      </ul>
    </>
  );
}

export function StoragePanel() {
  const [usage, setUsage] = useState<StorageUsage>();
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [freed, setFreed] = useState<number>();
  const shown = useRef(true);

  const measure = () => {
    storageClient.usage()
      .then((answer) => {
        if (shown.current) setUsage(answer);
      })
      .catch(() => {
        if (shown.current) setError(MEASURE_FAILED);
      });
  };

  useEffect(() => {
    shown.current = true;
    measure();
    return () => {
      shown.current = false;
    };
  }, []);

  const clean = async () => {
    setBusy(true);
    setError('');
    try {
      const answer = await storageClient.clean();
      if (!shown.current) return;
      setUsage(answer);
      setFreed(answer.freed ?? 0);
      setConfirming(false);
    } catch (failure) {
      if (shown.current) setError(typeof failure === 'string' ? failure : CLEAN_FAILED);
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  const items = usage?.items.filter((item) => item.bytes > 0) ?? [];

  return (
    <SettingsCard name="storage" icon={<DatabaseIcon />} title="Stockage" lead="Place occupée par Corvantile Studio sur ce poste.">
      {!usage && !error ? (
        <p className="muted" aria-live="polite">
          Mesure en cours…
        </p>
      ) : null}
      {usage ? (
        <>
          <div className="storage-total">
            <p>
              <strong>{formatByteSize(usage.total)}</strong> au total
            </p>
            <Button
              type="button"
              variant="outline"
              className="is-small"
              disabled={busy}
              onClick={() => {
                setError('');
                measure();
              }}
            >
              Actualiser
            </Button>
          </div>
          <Breakdown items={items} />
          <div className="storage-clean">
            {usage.cleanable > 0 && !confirming ? (
              <>
                <p>Les anciennes sauvegardes peuvent être supprimées : la plus récente de chaque sorte est toujours gardée.</p>
                <Button
                  type="button"
                  className="storage-free"
                  onClick={() => {
                    setFreed(undefined);
                    setConfirming(true);
                  }}
                >
                  Libérer {formatByteSize(usage.cleanable)}
                </Button>
              </>
            ) : null}
            {usage.cleanable > 0 && confirming ? (
              <>
                <p>
                  {`${counted(usage.backups, 'ancienne sauvegarde', 'anciennes sauvegardes')} ${plural(usage.backups, 'va être supprimée', 'vont être supprimées')} définitivement. La plus récente de chaque sorte est gardée, pour pouvoir revenir en arrière après la dernière mise à jour.`}
                </p>
                <div className="form-actions">
                  <Button type="button" variant="outline" disabled={busy} onClick={() => setConfirming(false)}>
                    Annuler
                  </Button>
                  <Button type="button" className="storage-confirm" disabled={busy} onClick={() => void clean()}>
                    {busy ? 'Nettoyage…' : `Supprimer ${formatByteSize(usage.cleanable)}`}
                  </Button>
                </div>
              </>
            ) : null}
            {usage.cleanable === 0 ? (
              <p>
                {freed !== undefined ? `${formatByteSize(freed)} libérés. ` : ''}
                Aucune ancienne sauvegarde à supprimer : seule la plus récente de chaque sorte est gardée.
              </p>
            ) : null}
          </div>
        </>
      ) : null}
      {error ? (
        <p className="storage-error" role="alert">
          {error}
        </p>
      ) : null}
    </SettingsCard>
  );
}
