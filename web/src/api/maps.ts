// The project map client: the only way the map page and its dialogs reach the
// map commands.

import type { Forecast } from '../maps/weather';
import { invoke } from './transport';

export type FeatureKind = 'repere' | 'poste' | 'signal' | 'acces' | 'zone';

/** A point: longitude, then latitude, in decimal degrees. */
export type Point = [number, number];

export type MapFeature = {
  kind: FeatureKind;
  title: string;
  notes: string;
  coordinates: Point[];
  deleted: boolean;
  createdBy: string;
  createdAt: string;
  updatedBy: string;
  updatedAt: string;
};

export type SyncStatus = 'pending' | 'accepted' | 'conflict' | 'blocked' | 'quarantined' | 'rejected' | 'superseded';

export type MapEntry = { id: string; revision: number; event: MapFeature; sync: SyncStatus | null };

export type MapListing = { items: MapEntry[]; canManage: boolean; me: string; role: 'agent' | 'responsable' | 'admin' };

export type LoadedKml = { kml: string; source: string };

/** The workstation's position, as the system's location service gives it. */
export type Located = { lat: number; lng: number; accuracy: number };

export const mapClient = {
  list: (projectId: string) => invoke<MapListing>('map_features_list', { projectId }),
  /** A new feature goes with id null and revision 0; a changed one with its id and listed revision. */
  save: (projectId: string, id: string | null, expectedRevision: number, event: MapFeature) =>
    invoke<MapEntry>('map_feature_save', { projectId, id, expectedRevision, event }),
  open: (url: string) => invoke<null>('maps_open', { url }),
  loadKml: (source: string) => invoke<LoadedKml>('map_kml_load', { source }),
  embedKey: () => invoke<unknown>('maps_embed_key'),
  /** `region`: the area's code, or null for anywhere. */
  autocomplete: (input: string, sessionToken: string, region: string | null) => invoke<unknown>('maps_autocomplete', { input, sessionToken, region }),
  place: (placeId: string, sessionToken: string) => invoke<unknown>('maps_place', { placeId, sessionToken }),
  locate: () => invoke<Located | null>('maps_locate'),
  forecast: (lat: number, lng: number) => invoke<Forecast>('weather_forecast', { lat, lng }),
};
