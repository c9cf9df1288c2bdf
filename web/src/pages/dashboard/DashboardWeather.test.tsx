import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, InvokeError } from '../../api/transport';
import { forgetSharedRequests } from '../../maps/places';
import type { BaseEntry } from './dashboardData';
import { DashboardWeather } from './DashboardWeather';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);
type Handler = (args: Record<string, unknown>) => unknown;
const serve = (handlers: Record<string, Handler>) =>
  native.mockImplementation(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw new InvokeError(`${command} indisponible`, 'Validation');
    return handler((args ?? {}) as Record<string, unknown>);
  });
const calls = (command: string) => native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);

const stormy = {
  place: 'Vémars',
  current: { temperature_2m: 21.4, apparent_temperature: 23.2, weather_code: 95, wind_speed_10m: 31, wind_gusts_10m: 72, precipitation: 4, is_day: 1 },
  hourly: { temperature_2m: [22, 20], precipitation_probability: [40, 85, 90, 95], weather_code: [95, 96], wind_gusts_10m: [70, 64] },
  daily: {
    time: ['2026-12-20', '2026-12-21', '2026-12-22', '2026-12-23'],
    weather_code: [95, 3, 61, 0],
    temperature_2m_max: [24, 18, 16, 14],
    temperature_2m_min: [15, 11, 9, 7],
    sunrise: ['2026-12-20T08:40'],
    sunset: ['2026-12-20T16:58'],
  },
};
const calm = { place: null, current: { temperature_2m: 12, weather_code: 1, wind_gusts_10m: 15, is_day: 1 }, hourly: {}, daily: {} };
const bases: BaseEntry[] = [
  { id: 'p/s1', label: 'Base de Vémars · 005', lat: 49.0687, lng: 2.5661 },
  { id: 'p/s2', label: 'Base de Lyon · 006', lat: 45.7578, lng: 4.832 },
];

beforeEach(() => {
  native.mockReset();
  forgetSharedRequests();
  localStorage.clear();
  // noon, before sunset: the stormy fixture is not a night
  vi.useFakeTimers({ shouldAdvanceTime: true, now: new Date(2026, 11, 20, 12, 0) });
});
afterEach(() => vi.useRealTimers());

describe('the weather card', () => {
  it('shows the weather of the user’s position, rounded to two decimals, with its alerts and the safety briefing', async () => {
    serve({ maps_locate: () => ({ lat: 48.85661, lng: 2.35222, accuracy: 20 }), weather_forecast: () => stormy });
    render(<DashboardWeather bases={bases} />);
    const card = screen.getByRole('region', { name: 'Météo' });
    expect(await within(card).findByText('21 °C')).toBeInTheDocument();
    expect(calls('weather_forecast')).toEqual([{ lat: 48.86, lng: 2.35 }]);
    expect(within(card).getByText('Orage')).toBeInTheDocument();
    expect(within(card).getByText('Vémars')).toBeInTheDocument();
    expect(within(card).getByRole('combobox', { name: 'Lieu de la météo' })).toHaveValue('me');
    for (const text of ['Ressenti', '23 °C', '15 ° / 24 °', '31 km/h · rafales 72 km/h', '90 % pluie 3 h', '08:40', '16:58', 'lun.', 'mar.', 'mer.'])
      expect(within(card).getByText(text, { exact: false })).toBeInTheDocument();
    expect(within(card).getAllByText(/Orage annoncé|Pluie probable/).map((alert) => alert.textContent)).toEqual([
      'Orage annoncé : travaux extérieurs à reporter',
      'Pluie probable (95 %) : protéger les coffrets ouverts',
    ]);
    const briefing = screen.getByRole('region', { name: 'Briefing sécurité' });
    expect(within(briefing).getByText('Météo · Vémars')).toBeInTheDocument();
    expect(within(briefing).getAllByRole('article').map((entry) => entry.querySelector('strong')?.textContent)).toEqual([
      'Orage annoncé',
      'Vent fort (rafales 72 km/h)',
      'Pluie probable (95 %)',
    ]);
    expect(within(briefing).getByText('À compléter lors du briefing sécurité, avant l’intervention, avec les consignes propres au chantier.')).toBeInTheDocument();

    // a new 30-minute period asks the forecast again
    await act(async () => vi.advanceTimersByTime(30 * 60 * 1000));
    expect(calls('weather_forecast')).toHaveLength(2);
    expect(calls('maps_locate')).toHaveLength(1);
  });

  it('falls back to the first base when the position is refused, and says so when there is no base', async () => {
    serve({ maps_locate: () => Promise.reject(new InvokeError('Localisation refusée.', 'Validation')), weather_forecast: () => calm });
    const { rerender } = render(<DashboardWeather bases={[]} />);
    expect(await screen.findByText('Position indisponible : autorisez la localisation ou choisissez une base.')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Briefing sécurité' })).not.toBeInTheDocument();
    rerender(<DashboardWeather bases={bases} />);
    const briefing = await screen.findByRole('region', { name: 'Briefing sécurité' });
    expect(calls('weather_forecast')).toEqual([{ lat: 49.07, lng: 2.57 }]);
    expect(screen.getByRole('combobox', { name: 'Lieu de la météo' })).toHaveValue('p/s1');
    expect(within(briefing).getByText('Météo · Base de Vémars · 005')).toBeInTheDocument();
    expect(within(briefing).getByText('Pas de vigilance météo particulière aujourd’hui.')).toBeInTheDocument();
    // nothing was chosen: the fallback is not stored
    expect(localStorage.getItem('corvantile.dashboard.weather')).toBeNull();
  });

  it('keeps a chosen base across pages without locating, and "Me localiser" asks a fresh position', async () => {
    let located = 0;
    serve({ maps_locate: () => ({ lat: 43.3 + located++, lng: 5.4, accuracy: 10 }), weather_forecast: () => calm });
    const first = render(<DashboardWeather bases={bases} />);
    await screen.findByText('12 °C');
    fireEvent.change(screen.getByRole('combobox', { name: 'Lieu de la météo' }), { target: { value: 'p/s2' } });
    await waitFor(() => expect(calls('weather_forecast')).toContainEqual({ lat: 45.76, lng: 4.83 }));
    expect(JSON.parse(localStorage.getItem('corvantile.dashboard.weather') ?? '')).toEqual({ mode: 'site', label: 'Base de Lyon · 006', lat: 45.7578, lng: 4.832 });
    first.unmount();

    native.mockClear();
    render(<DashboardWeather bases={bases} />);
    expect(screen.getByRole('combobox', { name: 'Lieu de la météo' })).toHaveValue('p/s2');
    await screen.findByText('12 °C');
    expect(calls('maps_locate')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: /Me localiser/ }));
    await waitFor(() => expect(calls('weather_forecast')).toContainEqual({ lat: 44.3, lng: 5.4 }));
    expect(calls('maps_locate')).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem('corvantile.dashboard.weather') ?? '')).toEqual({ mode: 'me' });
  });

  it.each([
    ['the command’s message', new InvokeError('Position invalide.', 'Validation'), 'Position invalide.'],
    ['"Météo indisponible." for any other failure', new TypeError('Failed to fetch'), 'Météo indisponible.'],
  ])('shows %s when the forecast fails', async (_, failure, text) => {
    localStorage.setItem('corvantile.dashboard.weather', JSON.stringify({ mode: 'site', label: 'Ancienne base', lat: 45, lng: 4 }));
    serve({ weather_forecast: () => Promise.reject(failure) });
    render(<DashboardWeather bases={bases} />);
    expect(screen.getByText('Météo en cours…')).toBeInTheDocument();
    expect(await screen.findByText(text)).toBeInTheDocument();
    // a stored base no longer listed stays offered as chosen
    expect(screen.getByRole('combobox', { name: 'Lieu de la météo' })).toHaveDisplayValue('Ancienne base');
  });
});
