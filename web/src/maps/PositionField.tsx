// The position of an installation: typed coordinates, a pasted Google Maps
// link or the workstation's own position, shown on a map preview.

import { useId, useState, type ClipboardEvent } from 'react';
import { mapClient } from '../api/maps';
import { errorText } from '../api/errorText';
import { MapPreview } from './MapPreview';
import { formatPosition, parseLatLng, positionFromText, type Area } from './places';
import { WidgetIcon } from './widgetIcons';

type Props = { position: string; fallback?: string; area?: Area; mapHeight?: number; onChange: (position: string) => void };

type Note = { text: string; failed: boolean };

export const accuracyNote = (accuracy: number) =>
  `Position de l’ordinateur, précise à ${String(Math.max(1, Math.round(accuracy)))} m près. Vérifiez sur la carte.`;

export function PositionField({ position, fallback = '', area, mapHeight, onChange }: Props) {
  const [typed, setTyped] = useState(position);
  const [invalid, setInvalid] = useState(false);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<Note>();
  const inputId = useId();

  const commit = (value: string) => {
    setNote(undefined);
    if (!value.trim()) {
      setInvalid(false);
      onChange('');
      return;
    }
    const read = positionFromText(value);
    if (read === undefined) {
      setInvalid(true);
      return;
    }
    setTyped(read);
    setInvalid(false);
    onChange(read);
  };

  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    event.preventDefault();
    const pasted = event.clipboardData.getData('text');
    setTyped(pasted);
    commit(pasted);
  };

  const locate = async () => {
    setBusy(true);
    setNote(undefined);
    try {
      const found = await mapClient.locate();
      if (!found) throw new Error('Position indisponible.');
      const read = formatPosition(found.lat, found.lng);
      setTyped(read);
      setInvalid(false);
      onChange(read);
      setNote({ text: accuracyNote(found.accuracy), failed: false });
    } catch (failure) {
      setNote({ text: errorText(failure), failed: true });
    } finally {
      setBusy(false);
    }
  };

  const placed = parseLatLng(position) !== undefined;
  return (
    <div className="maps-position field">
      <label htmlFor={inputId}>Position GPS</label>
      <div className="maps-position-row">
        <div className="maps-address-box">
          <WidgetIcon name="locate-fixed" size={16} />
          <input
            id={inputId}
            className={invalid ? 'maps-input is-invalid' : 'maps-input'}
            aria-invalid={invalid}
            value={typed}
            placeholder="Coller un lien Google Maps ou « 48.99, 2.56 »"
            onChange={(event) => {
              setTyped(event.target.value);
              setInvalid(false);
            }}
            onBlur={(event) => commit(event.target.value)}
            onPaste={paste}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return;
              event.preventDefault();
              commit(event.currentTarget.value);
            }}
          />
        </div>
        <button type="button" className="button button-outline is-small maps-locate" title="Placer le poste à l’endroit où vous êtes" disabled={busy} onClick={() => void locate()}>
          {busy ? <WidgetIcon name="loader-circle" size={16} className="maps-spin" /> : <WidgetIcon name="crosshair" size={16} />}
          {busy ? 'Localisation…' : 'Ma position'}
        </button>
      </div>
      {invalid ? <small className="maps-error">Lien ou coordonnées illisibles : dans Google Maps, clic droit sur le poste puis copiez les coordonnées.</small> : null}
      {note ? (
        <small className={note.failed ? 'maps-error' : 'maps-note'} role={note.failed ? 'alert' : undefined}>
          {note.text}
        </small>
      ) : null}
      <MapPreview
        position={position}
        address={placed ? undefined : fallback}
        area={area}
        height={mapHeight}
        hint={fallback.trim() ? 'Position approchée : collez un lien Google Maps ou « Ma position »' : 'Poste non placé : collez un lien Google Maps ou « Ma position »'}
      />
    </div>
  );
}
