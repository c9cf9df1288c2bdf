// The block "À propos" at the end of the settings page: the product, its
// version, and tiles for the connection, the organisation, the installed
// reference library, the last documentary synchronisation and the data.

import { useEffect, useState, type ReactNode } from 'react';
import type { CentralStatus } from '../../api/cloud';
import { referenceLibraryClient, type ReferenceRemoteStatus } from '../../api/references';
import type { ConnectionStatus } from '../../platform/connection';
import { ProductLogo } from './ProductLogo';

type Props = { version: string; cloud: CentralStatus | null; status: ConnectionStatus; central: boolean; mobile: boolean };

const dateTime = new Intl.DateTimeFormat('fr-FR', { dateStyle: 'long', timeStyle: 'short' });

function frenchDateTime(stamp: string): string {
  const time = new Date(stamp);
  return Number.isNaN(time.getTime()) ? stamp : dateTime.format(time);
}

function organizationName(cloud: CentralStatus | null): string | undefined {
  if (!cloud?.organization) return undefined;
  return cloud.principal?.organizations?.find((organization) => organization.id === cloud.organization)?.name;
}

function Tile({ label, children, wide }: { label: string; children: ReactNode; wide?: boolean }) {
  return (
    <div className={wide ? 'about-tile is-wide' : 'about-tile'}>
      <span className="about-tile-label">{label}</span>
      <span className="about-tile-value">{children}</span>
    </div>
  );
}

export function AboutSection({ version, cloud, status, central, mobile }: Props) {
  const [library, setLibrary] = useState<ReferenceRemoteStatus>();

  useEffect(() => {
    if (mobile) return;
    let shown = true;
    referenceLibraryClient.remoteStatus()
      .then((answer) => {
        if (shown) setLibrary(answer);
      })
      .catch(() => undefined);
    return () => {
      shown = false;
    };
  }, [mobile]);

  const organization = organizationName(cloud);
  const libraryText = !library
    ? 'État indisponible'
    : library.installedVersion
      ? `Version ${library.installedVersion}`
      : 'Aucune version installée';

  return (
    <section className="card settings-section settings-about" aria-labelledby="about-title">
      <h2 id="about-title">À propos</h2>
      <div className="about-product">
        <ProductLogo />
        <div>
          <strong className="about-name">Corvantile Studio</strong>
          <span className="about-version">{mobile ? `Application terrain · version ${version}` : `Version ${version}`}</span>
        </div>
      </div>
      <div className="about-tiles">
        <Tile label="Connexion">
          <span className="status-dot" data-tone={status.tone} aria-hidden="true" />
          {status.label}
        </Tile>
        {organization ? <Tile label="Organisation">{organization}</Tile> : null}
        {!mobile ? <Tile label="Bibliothèque">{libraryText}</Tile> : null}
        {!mobile && library?.lastSuccess ? (
          <Tile label="Dernière synchronisation documentaire">{frenchDateTime(library.lastSuccess)}</Tile>
        ) : null}
        <Tile label="Données" wide>
          {central ? 'Enregistrées sur cet appareil ; échanges avec la plateforme lors des synchronisations.' : 'Stockage local historique.'}
        </Tile>
      </div>
    </section>
  );
}
