// A Google Maps place view of a position, an address or the project's area,
// with the buttons that open it, or the way to it, in Google Maps.

import { useEffect, useState } from 'react';
import { embedKey, parseLatLng, placeTarget, type Area } from './places';
import { useMapsOpening } from './useMapsOpening';
import { WidgetIcon } from './widgetIcons';
import './mapsWidgets.css';

type Props = { position?: string; address?: string; area?: Area; hint?: string; height?: number };

/** What the frame shows: the query, its zoom and region. */
export function previewQuery(position: string | undefined, address: string | undefined, area: Area | undefined) {
  const place = placeTarget(position, address);
  const query = place || area?.name.trim() || '';
  const zoom = parseLatLng(position) ? 16 : place ? 14 : 5;
  const region = area && /^[A-Za-z]{2}$/.test(area.code) ? area.code.toUpperCase() : 'FR';
  return { place, query, zoom, region };
}

export const embedSource = (key: string, query: string, zoom: number, region: string) =>
  `${__MAPS_WEB_ORIGIN__}/maps/embed/v1/place?key=${encodeURIComponent(key)}&q=${encodeURIComponent(query)}&zoom=${String(zoom)}&language=fr&region=${region}`;

export function MapPreview({ position, address, area, hint, height = 200 }: Props) {
  // undefined while the key is asked, null when there is none
  const [key, setKey] = useState<string | null | undefined>(undefined);
  const maps = useMapsOpening();
  useEffect(() => {
    let shown = true;
    void embedKey().then((answer) => shown && setKey(answer));
    return () => {
      shown = false;
    };
  }, []);
  const { place, query, zoom, region } = previewQuery(position, address, area);
  const located = parseLatLng(position) !== undefined;
  if (!query) return null;
  return (
    <div className="maps-preview-block">
      <div className={place ? 'maps-preview' : 'maps-preview is-area'} style={{ height }}>
        {key ? (
          <iframe
            key={query}
            title={`Carte — ${address?.trim() || query}`}
            src={embedSource(key, query, zoom, region)}
            loading="lazy"
            referrerPolicy="no-referrer-when-downgrade"
            allowFullScreen
          />
        ) : (
          <div className="maps-preview-off">
            <WidgetIcon name="map-pin" size={22} />
            <span>{key === null ? 'Carte indisponible hors ligne ou non configurée.' : 'Chargement de la carte…'}</span>
          </div>
        )}
      </div>
      {!located && hint ? <p className="maps-preview-hint">{hint}</p> : null}
      {place ? (
        <div className="maps-preview-actions">
          <button type="button" className="button button-ghost is-small" onClick={() => maps.open(position, address)}>
            <WidgetIcon name="external-link" size={14} /> Ouvrir dans Google Maps
          </button>
          <button type="button" className="button button-ghost is-small" onClick={() => maps.open(position, address, true)}>
            <WidgetIcon name="navigation" size={14} /> Itinéraire
          </button>
          {maps.refusal}
        </div>
      ) : null}
    </div>
  );
}
