// The display-scale choice of the settings page: the web view's zoom, stored
// for this workstation only.

import { useState } from 'react';
import { DISPLAY_SCALES, setDisplayScale, storedDisplayScale, type DisplayScale } from '../../platform/preferences';

export function DisplayScaleSetting() {
  const [scale, setScale] = useState<DisplayScale>(storedDisplayScale);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);

  const choose = async (next: DisplayScale) => {
    setBusy(true);
    setFailed(false);
    try {
      await setDisplayScale(next);
      setScale(next);
    } catch {
      setFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="field display-scale">
      <label htmlFor="display-scale">
        <strong>Taille de l’affichage</strong>
      </label>
      <span id="display-scale-hint" className="field-hint">
        Adaptez l’interface à votre écran. Ce choix est enregistré uniquement sur ce poste.
      </span>
      <select
        id="display-scale"
        aria-describedby="display-scale-hint"
        value={scale}
        disabled={busy}
        onChange={(event) => void choose(Number(event.target.value) as DisplayScale)}
      >
        {DISPLAY_SCALES.map((value) => (
          <option key={value} value={value}>
            {value === 100 ? `${value} % (par défaut)` : `${value} %`}
          </option>
        ))}
      </select>
      {failed ? (
        <p className="field-error" role="alert">
          Impossible d’appliquer ou d’enregistrer la taille de l’affichage. Réessayez.
        </p>
      ) : null}
    </div>
  );
}
