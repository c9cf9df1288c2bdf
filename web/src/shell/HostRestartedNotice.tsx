// The page a tab comes to once the program it was opened from has been
// restarted: every call of the tab is refused (its secret is the old one), so
// nothing it shows can be trusted any more, and nothing it sends is stored.
// It covers the whole window and says what to do.

import { useEffect, useState } from 'react';
import { watchHostRestart } from '../api/transport';
import { useModalFocus } from '../components/modalFocus';

export function HostRestartedNotice() {
  const [restarted, setRestarted] = useState(false);
  // The page behind is inert: nothing there can be reached any more.
  const notice = useModalFocus({ focusDialog: true });
  useEffect(() => watchHostRestart(() => setRestarted(true)), []);
  if (!restarted) return null;
  return (
    <div ref={notice} tabIndex={-1} className="host-restarted" role="alertdialog" aria-modal="true" aria-labelledby="host-restarted-title" aria-describedby="host-restarted-text">
      <div className="host-restarted-card">
        <h1 id="host-restarted-title">Corvantile Studio a été redémarré</h1>
        <p id="host-restarted-text">
          Cet onglet ne peut plus joindre le programme : il a été relancé avec un nouveau lien d’accès. Ouvrez de nouveau le lien affiché à son lancement
          (l’adresse « http://127.0.0.1:…/?secret=… » écrite dans le terminal qui l’a démarré).
        </p>
        <p>La dernière action de cet onglet n’a pas été enregistrée. Les données enregistrées auparavant sont conservées.</p>
      </div>
    </div>
  );
}
