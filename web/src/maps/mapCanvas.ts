// The web map of the project map page: the IGN background, the two GeoJSON
// sources of the saved features, the tooltip, the draft's own markers, the
// fitting of the view and the clicks handed back to the page.

import maplibregl, { type ExpressionSpecification, type GeoJSONSource, type LngLatBoundsLike, type MapMouseEvent, type RasterTileSource } from 'maplibre-gl';
import 'maplibre-gl/dist/maplibre-gl.css';
import { useEffect, useRef, useState, type RefObject } from 'react';
import type { MapFeature, Point } from '../api/maps';
import { KINDS, kindColour, kindLabel } from './mapModel';

export const TILE_ADDRESS =
  `${__TILE_SERVICE_ORIGIN__}/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=GEOGRAPHICALGRIDSYSTEMS.PLANIGNV2` +
  '&STYLE=normal&TILEMATRIXSET=PM_0_19&FORMAT=image/png&TILEMATRIX={z}&TILECOL={x}&TILEROW={y}';

export type ShownPoint = { id: string; kind: string; title: string; selected: boolean; point: Point };
export type ShownZone = { id: string; points: Point[] };

export type MapClick = { point: Point; entryId?: string };

type Options = {
  onClick: (click: MapClick) => void;
};

/** The map in `container`; `unavailable` when it could not be created or reported an error. */
export function useMapCanvas(container: RefObject<HTMLDivElement | null>, { onClick }: Options) {
  const map = useRef<maplibregl.Map | null>(null);
  const [ready, setReady] = useState(false);
  const [unavailable, setUnavailable] = useState(false);
  const latestClick = useRef(onClick);
  latestClick.current = onClick;

  useEffect(() => {
    const element = container.current;
    if (!element) return;
    let created: maplibregl.Map;
    try {
      created = new maplibregl.Map({
        container: element,
        style: {
          version: 8,
          sources: { ign: { type: 'raster', tiles: [TILE_ADDRESS], tileSize: 256, maxzoom: 19, attribution: '© IGN – Géoplateforme' } },
          layers: [{ id: 'ign', type: 'raster', source: 'ign' }],
        },
        center: [2.5, 46.6],
        zoom: 5,
        attributionControl: { compact: false },
        locale: MAP_LOCALE,
      });
    } catch {
      setUnavailable(true);
      return;
    }
    map.current = created;
    created.addControl(new maplibregl.NavigationControl(), 'top-right');
    created.on('error', () => setUnavailable(true));
    created.on('load', () => {
      created.addSource('zones', { type: 'geojson', data: collection([]) });
      created.addLayer({ id: 'zones-fill', type: 'fill', source: 'zones', paint: { 'fill-color': '#d18b21', 'fill-opacity': 0.25 } });
      created.addLayer({ id: 'zones-line', type: 'line', source: 'zones', paint: { 'line-color': '#a35b00', 'line-width': 3 } });
      created.addSource('points', { type: 'geojson', data: collection([]) });
      created.addLayer({
        id: 'points-circle',
        type: 'circle',
        source: 'points',
        paint: {
          'circle-color': ['match', ['get', 'kind'], ...KINDS.flatMap(({ kind, colour }) => [kind, colour]), '#087f86'] as unknown as ExpressionSpecification,
          'circle-radius': ['interpolate', ['linear'], ['zoom'], 6, 3.5, 12, 6, 16, ['case', ['get', 'selected'], 11, 8]],
          'circle-stroke-color': '#ffffff',
          'circle-stroke-width': ['case', ['get', 'selected'], 3, 1.5],
        },
      });
      const tip = new maplibregl.Popup({ closeButton: false, closeOnClick: false, offset: 10, className: 'project-map-tip' });
      created.on('mousemove', 'points-circle', (event) => {
        const shown = event.features?.[0];
        if (!shown) return;
        created.getCanvas().style.cursor = 'pointer';
        const { kind, title } = shown.properties as { kind: string; title: string };
        tip.setLngLat(event.lngLat).setText(`${kindLabel(kind)} · ${title}`).addTo(created);
      });
      created.on('mouseleave', 'points-circle', () => {
        created.getCanvas().style.cursor = '';
        tip.remove();
      });
      created.on('click', (event: MapMouseEvent) => {
        const hit = created.queryRenderedFeatures(event.point, { layers: ['points-circle'] })[0] ?? created.queryRenderedFeatures(event.point, { layers: ['zones-fill'] })[0];
        latestClick.current({ point: [event.lngLat.lng, event.lngLat.lat], entryId: hit?.properties?.id as string | undefined });
      });
      setReady(true);
    });
    const resizing = new ResizeObserver(() => created.resize());
    resizing.observe(element);
    const retry = () => {
      setUnavailable(false);
      (created.getSource('ign') as RasterTileSource | undefined)?.setTiles([TILE_ADDRESS]);
    };
    window.addEventListener('online', retry);
    return () => {
      window.removeEventListener('online', retry);
      resizing.disconnect();
      created.remove();
      map.current = null;
    };
  }, [container]);

  return { map, ready, unavailable };
}

// The navigation control's own texts, in French.
const MAP_LOCALE = {
  'NavigationControl.ZoomIn': 'Zoom avant',
  'NavigationControl.ZoomOut': 'Zoom arrière',
  'NavigationControl.ResetBearing': 'Réorienter vers le nord',
  'Map.Title': 'Carte',
  'AttributionControl.ToggleAttribution': 'Afficher les sources',
  'AttributionControl.MapFeedback': 'Signaler une erreur de carte',
};

type GeoFeature = { type: 'Feature'; properties: Record<string, unknown>; geometry: { type: 'Point'; coordinates: Point } | { type: 'Polygon'; coordinates: Point[][] } };
const collection = (features: GeoFeature[]) => ({ type: 'FeatureCollection' as const, features });

/** Gives the two sources what is shown now. */
export function drawShown(map: maplibregl.Map, points: readonly ShownPoint[], zones: readonly ShownZone[]) {
  (map.getSource('points') as GeoJSONSource | undefined)?.setData(
    collection(points.map(({ id, kind, title, selected, point }) => ({ type: 'Feature', properties: { id, kind, title, selected }, geometry: { type: 'Point', coordinates: point } }))),
  );
  (map.getSource('zones') as GeoJSONSource | undefined)?.setData(
    collection(zones.map(({ id, points: ring }) => ({ type: 'Feature', properties: { id }, geometry: { type: 'Polygon', coordinates: [[...ring, ring[0]]] } }))),
  );
}

/** The draft's markers: numbered vertices of a zone, or one round marker of its kind. */
export function draftMarkers(map: maplibregl.Map, draft: MapFeature): maplibregl.Marker[] {
  if (draft.kind === 'zone')
    return draft.coordinates.map((point, index) => {
      const element = document.createElement('div');
      element.className = 'project-map-vertex';
      element.textContent = String(index + 1);
      return new maplibregl.Marker({ element }).setLngLat(point).addTo(map);
    });
  return draft.coordinates.slice(0, 1).map((point) => {
    const element = document.createElement('div');
    const label = kindLabel(draft.kind);
    const title = draft.title.trim() || label;
    element.className = 'project-map-draft-point';
    element.style.background = kindColour(draft.kind);
    element.textContent = label[0];
    element.title = title;
    element.setAttribute('role', 'img');
    element.setAttribute('aria-label', title);
    return new maplibregl.Marker({ element }).setLngLat(point).addTo(map);
  });
}

/** The bounds of some points, or none. */
export function boundsOf(points: readonly Point[]): LngLatBoundsLike | undefined {
  if (points.length === 0) return undefined;
  let [west, south, east, north] = [Infinity, Infinity, -Infinity, -Infinity];
  for (const [lng, lat] of points) {
    west = Math.min(west, lng);
    east = Math.max(east, lng);
    south = Math.min(south, lat);
    north = Math.max(north, lat);
  }
  return [
    [west, south],
    [east, north],
  ];
}
