// Page start: the page-wide behaviours, the stored display scale, then the
// application.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { AppShell } from './shell/AppShell';
import { ButtonImpactEffect } from './shell/ButtonImpactEffect';
import { CentralSignInScreen } from './shell/CentralSignInScreen';
import { HostRestartedNotice } from './shell/HostRestartedNotice';
import { applyDisplayScale, installContextMenuPolicy, installModalTracking, installRegExpEscape, storedDisplayScale } from './platform/preferences';
import './styles/index.css';

installRegExpEscape();
installContextMenuPolicy();
installModalTracking();
// A web view starts at 100 %: only another stored scale needs applying.
const scale = storedDisplayScale();
if (scale !== 100) {
  applyDisplayScale(scale).catch((failure: unknown) => {
    console.error('Impossible de restaurer la taille de l’affichage', failure);
  });
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <AppShell centralSignIn={(props) => <CentralSignInScreen {...props} />} />
    <ButtonImpactEffect />
    <HostRestartedNotice />
  </StrictMode>,
);
