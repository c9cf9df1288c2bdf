// A miniature of the workspace in one theme: the desktop frame, or the phone
// frame of field mode. "system" shows the light miniature with its second half
// in the dark tone.

import type { Theme } from '../../platform/preferences';

function DesktopMiniature() {
  return (
    <div className="mini-desktop">
      <div className="mini-sidebar">
        <span className="mini-brand">Corvantile</span>
        <span className="mini-entry is-active">Tableau de bord</span>
        <span className="mini-entry">Chantiers</span>
        <span className="mini-entry">Cahier VT</span>
        <span className="mini-entry">Management</span>
      </div>
      <div className="mini-main">
        <span className="mini-greeting">Bonjour Camille</span>
        <div className="mini-cards">
          <span className="mini-card" />
          <span className="mini-card" />
        </div>
        <span className="mini-line">
          <i className="mini-dot is-ok" />
        </span>
        <span className="mini-line">
          <i className="mini-dot is-warn" />
        </span>
      </div>
    </div>
  );
}

function PhoneMiniature() {
  return (
    <div className="mini-phone">
      <span className="mini-greeting">Mon travail</span>
      <span className="mini-card is-mission" />
      <span className="mini-line">
        <i className="mini-dot is-ok" />
      </span>
      <span className="mini-line">
        <i className="mini-dot is-warn" />
      </span>
      <div className="mini-tabs">
        <span className="is-active">Mon travail</span>
        <span>Mode OP</span>
        <span>Outils</span>
        <span>Mémos</span>
      </div>
    </div>
  );
}

export function ThemePreview({ theme, fieldMode }: { theme: Theme; fieldMode: boolean }) {
  const miniature = fieldMode ? <PhoneMiniature /> : <DesktopMiniature />;
  return (
    <div className="theme-preview" data-preview={theme} aria-hidden="true">
      <div className="theme-preview-tone" data-tone={theme === 'dark' ? 'dark' : 'light'}>
        {miniature}
      </div>
      {theme === 'system' ? (
        <div className="theme-preview-tone is-half" data-tone="dark">
          {miniature}
        </div>
      ) : null}
    </div>
  );
}
