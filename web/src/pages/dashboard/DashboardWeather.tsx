// The dashboard's weather card "Météo" and its card "Briefing sécurité": the
// forecast of the user's position or of a chosen base, the weather alerts
// and the safety points drawn from it, fetched again every 30 minutes.

import { useEffect, useState } from 'react';
import { InvokeError } from '../../api/transport';
import { mapsWeatherClient, type LatLng } from '../../maps/places';
import {
  currentValue,
  listTexts,
  listValues,
  readWeatherPlace,
  safetyBriefing,
  saveWeatherPlace,
  weatherAlerts,
  weatherLabel,
  type Forecast,
  type WeatherPlace,
} from '../../maps/weather';
import { WidgetIcon } from '../../maps/widgetIcons';
import type { BaseEntry } from './dashboardData';
import './dashboardWeather.css';

const REFRESH_MS = 30 * 60 * 1000;
const MY_POSITION = 'me';
const STORED_SITE = 'stored';

/** The user's position: asked, found, or refused with the command's message. */
type Located = { state: 'idle' } | { state: 'asking' } | { state: 'found'; at: LatLng } | { state: 'failed' };

type Resolved = { at: LatLng; label: string; selected: string } | { at: undefined; text: string; selected: string };

const samePlace = (base: BaseEntry, place: WeatherPlace) => place.mode === 'site' && base.lat === place.lat && base.lng === place.lng && base.label === place.label;

/** The place of the forecast: the preference, else the user's position, else (position unavailable) the first base. */
function resolvePlace(preference: WeatherPlace | undefined, located: Located, bases: readonly BaseEntry[]): Resolved {
  if (preference?.mode === 'site') {
    const base = bases.find((entry) => samePlace(entry, preference));
    return { at: { lat: preference.lat, lng: preference.lng }, label: preference.label, selected: base?.id ?? STORED_SITE };
  }
  if (located.state === 'found') return { at: located.at, label: 'Ma position', selected: MY_POSITION };
  if (located.state === 'failed') {
    const first = bases[0];
    if (first && !preference) return { at: { lat: first.lat, lng: first.lng }, label: first.label, selected: first.id };
    return { at: undefined, text: 'Position indisponible : autorisez la localisation ou choisissez une base.', selected: MY_POSITION };
  }
  if (located.state === 'asking') return { at: undefined, text: 'Météo en cours…', selected: MY_POSITION };
  return { at: undefined, text: 'Choisissez un lieu pour la météo.', selected: MY_POSITION };
}

const whole = (value: number | undefined) => (value === undefined ? '—' : String(Math.round(value) || 0));
const clock = (text: string | undefined) => (text ?? '').slice(11, 16) || '—';
const DAY_NAMES = ['dim.', 'lun.', 'mar.', 'mer.', 'jeu.', 'ven.', 'sam.'];

function Sky({ forecast }: { forecast: Forecast }) {
  const code = currentValue(forecast, 'weather_code');
  const sky = code === undefined ? undefined : weatherLabel(code, currentValue(forecast, 'is_day') !== 0);
  const daily = forecast.daily;
  const rain = listValues(forecast.hourly, 'precipitation_probability', 3);
  const days = listTexts(daily, 'time');
  const codes = daily?.weather_code;
  const highs = daily?.temperature_2m_max;
  const lows = daily?.temperature_2m_min;
  const at = (list: unknown, index: number) => (Array.isArray(list) && typeof list[index] === 'number' ? (list[index] as number) : undefined);
  return (
    <>
      <div className="weather-now">
        {sky ? <WidgetIcon name={sky.icon} size={40} /> : null}
        <div>
          <strong className="weather-temperature">{whole(currentValue(forecast, 'temperature_2m'))} °C</strong>
          <span>{sky?.label ?? ''}</span>
        </div>
        <dl className="weather-facts">
          <div>
            <dt>Ressenti</dt>
            <dd>{whole(currentValue(forecast, 'apparent_temperature'))} °C</dd>
          </div>
          <div>
            <dt>Min / max</dt>
            <dd>
              {whole(at(lows, 0))} ° / {whole(at(highs, 0))} °
            </dd>
          </div>
        </dl>
      </div>
      <ul className="weather-details">
        <li>
          <WidgetIcon name="wind" size={14} /> {whole(currentValue(forecast, 'wind_speed_10m'))} km/h · rafales {whole(currentValue(forecast, 'wind_gusts_10m'))} km/h
        </li>
        <li>
          <WidgetIcon name="droplets" size={14} /> {rain.length ? `${String(Math.max(...rain))} %` : '—'} pluie 3 h
        </li>
        <li>
          <WidgetIcon name="sunrise" size={14} /> {clock(listTexts(daily, 'sunrise')[0])} <WidgetIcon name="sunset" size={14} /> {clock(listTexts(daily, 'sunset')[0])}
        </li>
      </ul>
      <ol className="weather-days">
        {[1, 2, 3].map((index) => {
          const code = at(codes, index);
          const day = days[index] ? new Date(`${days[index].slice(0, 10)}T12:00`) : undefined;
          if (code === undefined || !day || Number.isNaN(day.getTime())) return null;
          const label = weatherLabel(code);
          return (
            <li key={index} title={label.label}>
              <span>{DAY_NAMES[day.getDay()]}</span>
              <WidgetIcon name={label.icon} size={20} />
              <span>
                {whole(at(highs, index))}° <span className="muted">{whole(at(lows, index))}°</span>
              </span>
            </li>
          );
        })}
      </ol>
      {weatherAlerts(forecast).map((alert) => (
        <p key={alert.text} className="weather-alert" data-level={alert.level}>
          {alert.text}
        </p>
      ))}
    </>
  );
}

function Briefing({ forecast, place, now }: { forecast: Forecast; place: string; now: Date }) {
  const cards = safetyBriefing(forecast, now);
  return (
    <section className="card dashboard-card dashboard-briefing" aria-labelledby="dashboard-briefing-title">
      <header className="dashboard-card-head">
        <h2 id="dashboard-briefing-title">Briefing sécurité</h2>
        <span className="muted">Météo · {place}</span>
      </header>
      {cards.length === 0 ? <p>Pas de vigilance météo particulière aujourd’hui.</p> : null}
      {cards.map((card) => (
        <article key={card.kind} className="briefing-card" data-level={card.level}>
          <strong>{card.title}</strong>
          <ul>
            {card.points.map((point) => (
              <li key={point}>{point}</li>
            ))}
          </ul>
        </article>
      ))}
      <p className="muted">À compléter lors du briefing sécurité, avant l’intervention, avec les consignes propres au chantier.</p>
    </section>
  );
}

/** The forecast of a place: loading, loaded, or the failure's text. */
type Weather = { key: string; forecast?: Forecast; failure?: string };

export function DashboardWeather({ bases }: { bases: readonly BaseEntry[] }) {
  const [preference, setPreference] = useState(readWeatherPlace);
  const [located, setLocated] = useState<Located>({ state: 'idle' });
  const [weather, setWeather] = useState<Weather>();
  const [now, setNow] = useState(() => new Date());

  const locate = (refresh: boolean) => {
    setLocated({ state: 'asking' });
    mapsWeatherClient.locate(refresh).then(
      (found) => setLocated({ state: 'found', at: { lat: found.lat, lng: found.lng } }),
      () => setLocated({ state: 'failed' }),
    );
  };

  const wantsPosition = preference?.mode !== 'site';
  useEffect(() => {
    if (wantsPosition) locate(false);
  }, [wantsPosition]);

  useEffect(() => {
    const timer = window.setInterval(() => setNow(new Date()), REFRESH_MS);
    return () => window.clearInterval(timer);
  }, []);

  const place = resolvePlace(preference, located, bases);
  const lat = place.at ? Math.round(place.at.lat * 100) / 100 : undefined;
  const lng = place.at ? Math.round(place.at.lng * 100) / 100 : undefined;
  const key = lat === undefined || lng === undefined ? '' : `${String(lat)},${String(lng)}`;

  useEffect(() => {
    if (lat === undefined || lng === undefined) return;
    let shown = true;
    setWeather((current) => (current?.key === key ? current : { key }));
    mapsWeatherClient.forecast(lat, lng).then(
      (forecast) => shown && setWeather({ key, forecast }),
      (failure: unknown) => shown && setWeather({ key, failure: failure instanceof InvokeError && failure.code !== null ? failure.message : 'Météo indisponible.' }),
    );
    return () => {
      shown = false;
    };
  }, [key, lat, lng, now]);

  const choose = (value: string) => {
    const base = bases.find((entry) => entry.id === value);
    const next: WeatherPlace | undefined = value === MY_POSITION ? { mode: 'me' } : base ? { mode: 'site', label: base.label, lat: base.lat, lng: base.lng } : undefined;
    if (!next) return;
    saveWeatherPlace(next);
    setPreference(next);
  };

  const relocate = () => {
    const mine: WeatherPlace = { mode: 'me' };
    saveWeatherPlace(mine);
    setPreference(mine);
    locate(true);
  };

  const current = weather && weather.key === key ? weather : undefined;
  const placeName = place.at ? (place.selected === MY_POSITION ? current?.forecast?.place || place.label : place.label) : '';
  return (
    <>
      <section className="card dashboard-card dashboard-weather" aria-labelledby="dashboard-weather-title">
        <header className="dashboard-card-head">
          <h2 id="dashboard-weather-title">Météo</h2>
          <span className="muted">{placeName}</span>
        </header>
        <div className="weather-place">
          <select aria-label="Lieu de la météo" value={place.selected} onChange={(event) => choose(event.target.value)}>
            <option value={MY_POSITION}>Ma position</option>
            {place.selected === STORED_SITE && preference?.mode === 'site' ? <option value={STORED_SITE}>{preference.label}</option> : null}
            {bases.map((base) => (
              <option key={base.id} value={base.id}>
                {base.label}
              </option>
            ))}
          </select>
          <button type="button" className="button button-ghost is-small" title="Me localiser" disabled={located.state === 'asking'} onClick={relocate}>
            <WidgetIcon name="crosshair" size={14} /> Me localiser
          </button>
        </div>
        {!place.at ? (
          <p className="muted">{place.text}</p>
        ) : current?.forecast ? (
          <Sky forecast={current.forecast} />
        ) : current?.failure ? (
          <p className="muted">{current.failure}</p>
        ) : (
          <p className="muted">Météo en cours…</p>
        )}
      </section>
      {place.at && current?.forecast ? <Briefing forecast={current.forecast} place={placeName} now={now} /> : null}
    </>
  );
}
