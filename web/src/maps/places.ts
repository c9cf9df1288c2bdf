// Positions and Google Maps links of the maps widgets, and the client through
// which the widgets and the dashboard reach the maps and weather commands.

import { errorText } from '../api/errorText';
import { mapClient, type Located } from '../api/maps';

export type LatLng = { lat: number; lng: number };

/** The project's country: a two-letter code and its name; centres the searches and the preview. */
export type Area = { code: string; name: string };


const POSITION = /^\s*(-?\d{1,2}(?:\.\d+)?)\s*,\s*(-?\d{1,3}(?:\.\d+)?)\s*$/;

/** A position "lat, lng" in decimal degrees within range, or none. */
export function parseLatLng(text: string | undefined): LatLng | undefined {
  const match = POSITION.exec(text ?? '');
  if (!match) return undefined;
  const lat = Number(match[1]);
  const lng = Number(match[2]);
  return Math.abs(lat) <= 90 && Math.abs(lng) <= 180 ? { lat, lng } : undefined;
}

/** The stored form: six decimals each, a comma, no space. */
export const formatPosition = (lat: number, lng: number) => `${lat.toFixed(6)},${lng.toFixed(6)}`;

const AT_PAIR = /@(-?\d+\.\d+),(-?\d+\.\d+)/;
const QUERY_PAIR = /[?&](?:q|query|ll|destination)=(-?\d+\.\d+)(?:,|%2C)(-?\d+\.\d+)/i;
const DATA_PAIR = /!3d(-?\d+\.\d+)!4d(-?\d+\.\d+)/;

/** Typed coordinates, or the place of a pasted Google Maps link, as a position text; anything else gives none. */
export function positionFromText(text: string): string | undefined {
  const trimmed = text.trim();
  const typed = parseLatLng(trimmed);
  if (typed) return formatPosition(typed.lat, typed.lng);
  for (const pattern of [AT_PAIR, QUERY_PAIR, DATA_PAIR]) {
    const match = pattern.exec(trimmed);
    if (match) return formatPosition(Number(match[1]), Number(match[2]));
  }
  return undefined;
}

/** The position as "lat,lng" in shortest form, else the trimmed address, else nothing. */
export function placeTarget(position: string | undefined, address: string | undefined): string {
  const pair = parseLatLng(position);
  return pair ? `${String(pair.lat)},${String(pair.lng)}` : (address ?? '').trim();
}

/** A Google Maps search (or directions) link to the place, or none without a place. */
export function mapsLink(position: string | undefined, address: string | undefined, directions = false): string | undefined {
  const target = placeTarget(position, address);
  if (!target) return undefined;
  const path = directions ? '/maps/dir/?api=1&destination=' : '/maps/search/?api=1&query=';
  return `${__MAPS_WEB_ORIGIN__}${path}${encodeURIComponent(target)}`;
}

/** Said when a place has neither a position nor an address to open. */
export const NO_PLACE = 'Aucune position ni adresse pour ce lieu : renseignez-la dans les données d’entrée du chantier pour l’ouvrir dans Google Maps.';

/**
 * Opens the place in Google Maps through the system's browser. Gives null once
 * it is open, else the refusal to show with what to do: the place to fill in,
 * or the link to open by hand when this host has no browser to open it with.
 */
export async function openInMaps(position: string | undefined, address: string | undefined, directions = false): Promise<string | null> {
  const url = mapsLink(position, address, directions);
  if (!url) return NO_PLACE;
  try {
    await mapClient.open(url);
    return null;
  } catch (failure) {
    return `${errorText(failure)} Aucun navigateur n’a pu être ouvert depuis Corvantile Studio : copiez ce lien dans votre navigateur : ${url}`;
  }
}

let keyRequest: Promise<string | null> | undefined;

/** The embed key, asked once per page; a failure gives null and is asked again by the next call. */
export function embedKey(): Promise<string | null> {
  keyRequest ??= mapClient.embedKey().then(
    (key) => {
      if (typeof key === 'string' && key) return key;
      keyRequest = undefined;
      return null;
    },
    () => {
      keyRequest = undefined;
      return null;
    },
  );
  return keyRequest;
}

/** A session token of at most 64 ASCII letters, digits and hyphens. */
export function newSessionToken(): string {
  const raw = typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
  return raw.replace(/[^A-Za-z0-9-]/g, '').slice(0, 64);
}

let locateRequest: Promise<Located> | undefined;

export const mapsWeatherClient = {
  forecast: mapClient.forecast,
  /** The page's one location request: reused once it succeeds, forgotten when it fails, renewed on refresh. */
  locate(refresh = false): Promise<Located> {
    if (refresh || !locateRequest) {
      const request = mapClient.locate().then((found) => {
        // Anything but a position is a failed request, never a place at 0,0.
        if (typeof found?.lat !== 'number' || typeof found.lng !== 'number') throw new Error('Position indisponible.');
        return found;
      });
      locateRequest = request;
      request.catch(() => {
        if (locateRequest === request) locateRequest = undefined;
      });
    }
    return locateRequest;
  },
};

/** Forgets the page's shared requests (tests start each case with a fresh page). */
export function forgetSharedRequests(): void {
  keyRequest = undefined;
  locateRequest = undefined;
}
