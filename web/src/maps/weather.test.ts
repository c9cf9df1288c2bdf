// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { isNight, readWeatherPlace, safetyBriefing, saveWeatherPlace, visibilityAdvice, weatherAlerts, weatherExtremes, weatherLabel, type Forecast } from './weather';

type Hourly = { weather_code?: number[]; temperature_2m?: number[]; wind_gusts_10m?: number[]; precipitation_probability?: number[] };

const forecast = (current: Record<string, unknown>, hourly: Hourly = {}, daily: Record<string, unknown> | null = null): Forecast => ({
  place: 'Vémars',
  current: { weather_code: 1, temperature_2m: 12, wind_gusts_10m: 20, is_day: 1, ...current },
  hourly: { weather_code: [], temperature_2m: [], precipitation_probability: [], ...hourly },
  daily,
});

const noon = new Date(2026, 11, 20, 12, 0);
const kinds = (answer: Forecast, now = noon) => safetyBriefing(answer, now).map((card) => `${card.kind}:${card.level}:${card.title}`);

describe('weatherLabel', () => {
  it.each([
    [0, true, 'Ciel dégagé', 'sun'],
    [0, false, 'Ciel dégagé', 'moon'],
    [2, false, 'Éclaircies', 'cloud-moon'],
    [3, false, 'Couvert', 'cloud'],
    [10, true, 'Brouillard', 'cloud-fog'],
    [45, true, 'Brouillard', 'cloud-fog'],
    [55, true, 'Bruine', 'cloud-drizzle'],
    [66, true, 'Pluie', 'cloud-rain'],
    [71, true, 'Neige', 'cloud-snow'],
    [78, true, 'Orage', 'cloud-lightning'],
    [81, true, 'Averses', 'cloud-rain'],
    [86, true, 'Neige', 'cloud-snow'],
    [99, true, 'Orage', 'cloud-lightning'],
  ])('code %i (day %s) is %s', (code, day, label, icon) => {
    expect(weatherLabel(code, day)).toEqual({ label, icon });
  });
});

describe('weather alerts and extremes', () => {
  it('takes the gust over the current and hourly values, the current one alone without an hourly list', () => {
    expect(weatherExtremes(forecast({ wind_gusts_10m: 30, temperature_2m: 5 }, { wind_gusts_10m: [10, 55], temperature_2m: [3, 9] }))).toEqual({ gust: 55, low: 3, high: 9 });
    expect(weatherExtremes(forecast({ wind_gusts_10m: 30 })).gust).toBe(30);
  });

  it('raises the six alerts in order for a stormy, freezing, windy, foggy and rainy morning', () => {
    const stormy = forecast(
      { weather_code: 3, temperature_2m: 1 },
      { weather_code: [3, 3, 3, 3, 3, 3, 3, 45, 99], temperature_2m: [-0.4], wind_gusts_10m: [80.4], precipitation_probability: [10, 20, 30, 40, 50, 60, 95] },
    );
    // the ninth hourly code (99) and the seventh probability (95) are past the windows
    expect(weatherAlerts(stormy)).toEqual([
      { level: 'red', text: 'Rafales 80 km/h : vent violent' },
      { level: 'amber', text: 'Gel : rails et passerelles glissants' },
      { level: 'amber', text: 'Brouillard : visibilité réduite' },
      { level: 'amber', text: 'Pluie probable (60 %) : protéger les coffrets ouverts' },
    ]);
    expect(weatherAlerts(forecast({ weather_code: 95 }))[0]).toEqual({ level: 'red', text: 'Orage annoncé : travaux extérieurs à reporter' });
  });

  it.each([
    [27.9, []],
    [28, [{ level: 'amber', text: 'Chaleur (28 °C)' }]],
    [32.6, [{ level: 'amber', text: 'Chaleur (33 °C)' }]],
    [33, [{ level: 'red', text: 'Forte chaleur (33 °C) : hydratation, pauses' }]],
  ])('a highest temperature of %f gives %j', (high, alerts) => {
    expect(weatherAlerts(forecast({ temperature_2m: high }))).toEqual(alerts);
  });

  it('keeps a gust of 79.6 km/h out of the alerts but gives an amber wind card titled 80 km/h', () => {
    const windy = forecast({ wind_gusts_10m: 79.6 });
    expect(weatherAlerts(windy)).toEqual([]);
    expect(kinds(windy)).toEqual(['vent:amber:Vent fort (rafales 80 km/h)']);
  });

  it('reads a forecast without members as calm', () => {
    const empty: Forecast = { place: null, current: null, hourly: null, daily: null };
    expect(weatherAlerts(empty)).toEqual([]);
    expect(safetyBriefing(empty, noon)).toEqual([]);
  });
});

describe('night and the safety briefing', () => {
  const today = { sunrise: ['2026-12-20T07:40'], sunset: ['2026-12-20T18:10'] };
  it.each([
    [7, 39, 1, true],
    [7, 40, 0, false],
    [18, 9, 0, false],
    [18, 10, 1, true],
  ])('at %i:%i on the sunrise’s day (is_day %i) night is %s', (hours, minutes, isDay, night) => {
    expect(isNight(forecast({ is_day: isDay }, {}, today), new Date(2026, 11, 20, hours, minutes))).toBe(night);
  });

  it('leaves night to is_day on another date or without a sunrise', () => {
    expect(isNight(forecast({ is_day: 0 }, {}, today), new Date(2026, 11, 21, 12, 0))).toBe(true);
    expect(isNight(forecast({ is_day: 1 }, {}, today), new Date(2026, 11, 21, 3, 0))).toBe(false);
    expect(isNight(forecast({ is_day: 0 }, {}, { sunset: ['2026-12-20T18:10'] }), noon)).toBe(true);
  });

  it('orders the cards of a stormy, snowy, freezing, hot, foggy, rainy night with their levels and titles', () => {
    const everything = forecast(
      { weather_code: 95, temperature_2m: -2.6, wind_gusts_10m: 85, is_day: 0 },
      { weather_code: [73, 48], temperature_2m: [34], precipitation_probability: [70] },
    );
    expect(kinds(everything)).toEqual([
      'orage:red:Orage annoncé',
      'neige:amber:Neige',
      'gel:amber:Gel / risque de verglas (-3 °C)',
      'vent:red:Vent fort (rafales 85 km/h)',
      'chaleur:red:Forte chaleur (34 °C)',
      'brouillard:amber:Brouillard',
      'pluie:amber:Pluie probable (70 %)',
      'nuit:amber:Intervention de nuit',
    ]);
    const cards = safetyBriefing(everything, noon);
    expect(cards.every((card) => card.points.length > 0)).toBe(true);
    // at night the fog card holds its own point only; the night card carries the lamp
    expect(cards.find((card) => card.kind === 'brouillard')?.points).toEqual(['Visibilité réduite : renforcer la vigilance et l’annonce des circulations.']);
    expect(cards.find((card) => card.kind === 'nuit')?.points).toEqual([visibilityAdvice(true)]);
  });

  it('adds the daytime visibility advice to fog by day, and gives an amber heat card below 33 °C', () => {
    const cards = safetyBriefing(forecast({ weather_code: 45, temperature_2m: 29 }), noon);
    expect(cards.map((card) => card.title)).toEqual(['Chaleur (29 °C)', 'Brouillard']);
    expect(cards[1].points[1]).toBe('Gilet haute visibilité et SAM lumineux portés en permanence.');
  });
});

describe('the stored weather place', () => {
  beforeEach(() => localStorage.clear());
  it.each([
    ['{"mode":"me"}', { mode: 'me' }],
    ['{"mode":"site","label":"Base · 12","lat":48.9,"lng":2.5}', { mode: 'site', label: 'Base · 12', lat: 48.9, lng: 2.5 }],
    ['{"mode":"site","label":"Base","lat":"48.9","lng":2.5}', undefined],
    ['{"mode":"site","lat":null,"lng":2.5}', undefined],
    ['{"mode":"ailleurs"}', undefined],
    ['[1,2]', undefined],
    ['{pas du json', undefined],
    ['null', undefined],
  ])('reads %s as %j', (stored, place) => {
    localStorage.setItem('corvantile.dashboard.weather', stored);
    expect(readWeatherPlace()).toEqual(place);
  });

  it('reads back what it saves, and nothing when nothing is stored', () => {
    expect(readWeatherPlace()).toBeUndefined();
    saveWeatherPlace({ mode: 'site', label: 'Poste 13 · 005', lat: 45.75, lng: 4.85 });
    expect(readWeatherPlace()).toEqual({ mode: 'site', label: 'Poste 13 · 005', lat: 45.75, lng: 4.85 });
  });
});
