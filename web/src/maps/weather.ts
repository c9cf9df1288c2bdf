// The weather rules of the dashboard: the sky's label and icon, the day's
// extremes, the weather alerts, the safety briefing cards, and the chosen
// weather place kept in the web storage.

/** The answer of `weather_forecast`; every member is read defensively. */
export type Forecast = {
  place: string | null;
  current: Record<string, unknown> | null;
  hourly: Record<string, unknown> | null;
  daily: Record<string, unknown> | null;
};

export type WeatherIcon =
  | 'sun'
  | 'moon'
  | 'cloud-sun'
  | 'cloud-moon'
  | 'cloud'
  | 'cloud-fog'
  | 'cloud-drizzle'
  | 'cloud-rain'
  | 'cloud-snow'
  | 'cloud-lightning';

export type Level = 'red' | 'amber';
export type Alert = { level: Level; text: string };
export type BriefingCard = { kind: string; level: Level; title: string; points: string[] };

const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);

/** A number of the current conditions, or none. */
export const currentValue = (forecast: Forecast, name: string): number | undefined => {
  const value = forecast.current?.[name];
  return finite(value) ? value : undefined;
};

/** The numbers of a list of the forecast, the first `count` entries; entries that are not numbers are left out. */
export function listValues(part: Record<string, unknown> | null, name: string, count = Infinity): number[] {
  const list = part?.[name];
  return Array.isArray(list) ? list.slice(0, count).filter(finite) : [];
}

/** A list of texts of the forecast (times, sunrises), entries that are not texts made empty. */
export function listTexts(part: Record<string, unknown> | null, name: string): string[] {
  const list = part?.[name];
  return Array.isArray(list) ? list.map((entry) => (typeof entry === 'string' ? entry : '')) : [];
}

export function weatherLabel(code: number, day = true): { label: string; icon: WeatherIcon } {
  if (code === 0) return { label: 'Ciel dégagé', icon: day ? 'sun' : 'moon' };
  if (code === 1) return { label: 'Plutôt ensoleillé', icon: day ? 'cloud-sun' : 'cloud-moon' };
  if (code === 2) return { label: 'Éclaircies', icon: day ? 'cloud-sun' : 'cloud-moon' };
  if (code === 3) return { label: 'Couvert', icon: 'cloud' };
  if (code >= 4 && code <= 48) return { label: 'Brouillard', icon: 'cloud-fog' };
  if (code >= 49 && code <= 57) return { label: 'Bruine', icon: 'cloud-drizzle' };
  if (code >= 58 && code <= 67) return { label: 'Pluie', icon: 'cloud-rain' };
  if ((code >= 68 && code <= 77) || code === 85 || code === 86) return { label: 'Neige', icon: 'cloud-snow' };
  if (code >= 80 && code <= 82) return { label: 'Averses', icon: 'cloud-rain' };
  return { label: 'Orage', icon: 'cloud-lightning' };
}

export type Extremes = { gust: number | undefined; low: number | undefined; high: number | undefined };

const largest = (values: number[]) => (values.length ? Math.max(...values) : undefined);
const smallest = (values: number[]) => (values.length ? Math.min(...values) : undefined);
const present = (value: number | undefined): number[] => (value === undefined ? [] : [value]);

export function weatherExtremes(forecast: Forecast): Extremes {
  const temperatures = [...present(currentValue(forecast, 'temperature_2m')), ...listValues(forecast.hourly, 'temperature_2m')];
  return {
    gust: largest([...present(currentValue(forecast, 'wind_gusts_10m')), ...listValues(forecast.hourly, 'wind_gusts_10m')]),
    low: smallest(temperatures),
    high: largest(temperatures),
  };
}

/** What the alerts and the briefing weigh: the codes of now and the next 8 hours, the rain of the next 6, and the extremes. */
function conditions(forecast: Forecast) {
  const codes = [...present(currentValue(forecast, 'weather_code')), ...listValues(forecast.hourly, 'weather_code', 8)];
  const rain = Math.max(0, ...listValues(forecast.hourly, 'precipitation_probability', 6));
  return { codes, rain, ...weatherExtremes(forecast) };
}

const storm = (codes: number[]) => codes.some((code) => code >= 95);
const fog = (codes: number[]) => codes.some((code) => code >= 45 && code <= 48);
const snow = (codes: number[]) => codes.some((code) => (code >= 71 && code <= 77) || code === 85 || code === 86);
const whole = (value: number) => String(Math.round(value) || 0);

export function weatherAlerts(forecast: Forecast): Alert[] {
  const { codes, rain, gust, low, high } = conditions(forecast);
  const alerts: Alert[] = [];
  if (storm(codes)) alerts.push({ level: 'red', text: 'Orage annoncé : travaux extérieurs à reporter' });
  if (gust !== undefined && gust >= 80) alerts.push({ level: 'red', text: `Rafales ${whole(gust)} km/h : vent violent` });
  if (low !== undefined && low <= 0) alerts.push({ level: 'amber', text: 'Gel : rails et passerelles glissants' });
  if (high !== undefined && high >= 33) alerts.push({ level: 'red', text: `Forte chaleur (${whole(high)} °C) : hydratation, pauses` });
  else if (high !== undefined && high >= 28) alerts.push({ level: 'amber', text: `Chaleur (${whole(high)} °C)` });
  if (fog(codes)) alerts.push({ level: 'amber', text: 'Brouillard : visibilité réduite' });
  if (rain >= 60) alerts.push({ level: 'amber', text: `Pluie probable (${String(rain)} %) : protéger les coffrets ouverts` });
  return alerts;
}

export const visibilityAdvice = (night: boolean) =>
  night
    ? 'Gilet haute visibilité et SAM lumineux portés en permanence, lampe frontale bien chargée.'
    : 'Gilet haute visibilité et SAM lumineux portés en permanence.';

const two = (value: number) => String(value).padStart(2, '0');

/** The local moment as year-month-dayThours:minutes. */
export const localMinute = (now: Date) =>
  `${String(now.getFullYear())}-${two(now.getMonth() + 1)}-${two(now.getDate())}T${two(now.getHours())}:${two(now.getMinutes())}`;

export function isNight(forecast: Forecast, now: Date): boolean {
  const sunrise = listTexts(forecast.daily, 'sunrise')[0] ?? '';
  const sunset = listTexts(forecast.daily, 'sunset')[0] ?? '';
  const byFlag = currentValue(forecast, 'is_day') === 0;
  if (!sunrise || !sunset) return byFlag;
  const moment = localMinute(now);
  if (moment.slice(0, 10) !== sunrise.slice(0, 10)) return byFlag;
  return moment < sunrise.slice(0, 16) || moment >= sunset.slice(0, 16);
}

export function safetyBriefing(forecast: Forecast, now: Date): BriefingCard[] {
  const { codes, rain, gust, low, high } = conditions(forecast);
  const night = isNight(forecast, now);
  const cards: BriefingCard[] = [];
  if (storm(codes))
    cards.push({
      kind: 'orage',
      level: 'red',
      title: 'Orage annoncé',
      points: [
        'Interrompre les travaux extérieurs dès les premiers coups de tonnerre.',
        'S’éloigner des mâts, poteaux, caténaires et arbres ; s’abriter dans un véhicule ou un local.',
        'Ne pas manipuler de câbles ni d’appareils de mesure raccordés aux installations pendant l’orage.',
      ],
    });
  if (snow(codes))
    cards.push({
      kind: 'neige',
      level: 'amber',
      title: 'Neige',
      points: [
        'Rails, traverses et passerelles glissants : circuler sur la piste ou le ballast, jamais sur les rails ni les traverses.',
        'Repérer les obstacles masqués par la neige (câbles, caniveaux, regards).',
        'Dégager neige et givre des coffrets et organes avant les vérifications.',
      ],
    });
  if (low !== undefined && low <= 0)
    cards.push({
      kind: 'gel',
      level: 'amber',
      title: `Gel / risque de verglas (${whole(low)} °C)`,
      points: [
        'Rails, traverses et passerelles glissants : marcher sur la piste ou le ballast, jamais sur les rails ni les traverses.',
        'Chaussures de sécurité antidérapantes et tenue chaude ; gants pour les pièces métalliques froides.',
        'Prudence sur les échelles, marchepieds et platelages givrés.',
      ],
    });
  if (gust !== undefined && gust >= 60)
    cards.push({
      kind: 'vent',
      level: gust >= 80 ? 'red' : 'amber',
      title: `Vent fort (rafales ${whole(gust)} km/h)`,
      points: [
        'Arrimer coffrets ouverts, couvercles, documents et matériel léger.',
        'Se tenir à distance des voies au passage des trains : souffle et projections renforcés.',
        'Limiter le travail en hauteur et sur les passerelles exposées.',
      ],
    });
  if (high !== undefined && high >= 28)
    cards.push({
      kind: 'chaleur',
      level: high >= 33 ? 'red' : 'amber',
      title: `${high >= 33 ? 'Forte chaleur' : 'Chaleur'} (${whole(high)} °C)`,
      points: [
        'Boire régulièrement et prévoir des pauses à l’ombre.',
        'Rails et coffrets métalliques brûlants : gants de protection.',
        'Surveiller les signes de coup de chaleur dans l’équipe (maux de tête, vertiges).',
      ],
    });
  if (fog(codes))
    cards.push({
      kind: 'brouillard',
      level: 'amber',
      title: 'Brouillard',
      points: ['Visibilité réduite : renforcer la vigilance et l’annonce des circulations.', ...(night ? [] : [visibilityAdvice(false)])],
    });
  if (rain >= 60)
    cards.push({
      kind: 'pluie',
      level: 'amber',
      title: `Pluie probable (${String(rain)} %)`,
      points: [
        'Sols, traverses et passerelles glissants : redoubler de prudence en circulant.',
        'Protéger de l’eau les coffrets ouverts et les appareils de mesure.',
        'Mesures d’isolement : tenir compte de l’humidité dans l’interprétation.',
      ],
    });
  if (night) cards.push({ kind: 'nuit', level: 'amber', title: 'Intervention de nuit', points: [visibilityAdvice(true)] });
  return cards;
}

export type WeatherPlace = { mode: 'me' } | { mode: 'site'; label: string; lat: number; lng: number };

const PLACE_KEY = 'corvantile.dashboard.weather';

/** The chosen weather place, or none when nothing readable is stored. */
export function readWeatherPlace(): WeatherPlace | undefined {
  try {
    const value: unknown = JSON.parse(localStorage.getItem(PLACE_KEY) ?? 'null');
    if (!value || typeof value !== 'object') return undefined;
    const place = value as Record<string, unknown>;
    if (place.mode === 'me') return { mode: 'me' };
    if (place.mode === 'site' && finite(place.lat) && finite(place.lng))
      return { mode: 'site', label: typeof place.label === 'string' ? place.label : '', lat: place.lat, lng: place.lng };
    return undefined;
  } catch {
    return undefined;
  }
}

export function saveWeatherPlace(value: WeatherPlace): void {
  try {
    localStorage.setItem(PLACE_KEY, JSON.stringify(value));
  } catch {
    // a full or refused storage keeps the choice for this page only
  }
}
