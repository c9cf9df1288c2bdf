import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, InvokeError } from '../api/transport';
import { AddressSearchField } from './AddressSearchField';
import { MapPreview } from './MapPreview';
import { forgetSharedRequests } from './places';
import { PositionField } from './PositionField';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);
type Handler = (args: Record<string, unknown>) => unknown;
const serve = (handlers: Record<string, Handler>) =>
  native.mockImplementation(async (command, args) => {
    const handler = handlers[command];
    if (!handler) throw new InvokeError(`${command} indisponible`, 'Validation');
    return handler((args ?? {}) as Record<string, unknown>);
  });
const calls = (command: string) => native.mock.calls.filter(([name]) => name === command).map(([, args]) => args);

beforeEach(() => {
  native.mockReset();
  forgetSharedRequests();
});

describe('MapPreview', () => {
  it('shows the loading text, then the frame on the fixed origin with the encoded key and query', async () => {
    let give: (key: string) => void = () => undefined;
    native.mockImplementation(() => new Promise((resolve) => (give = resolve as (key: string) => void)));
    render(<MapPreview position="" address=" 3 rue d’Ypres & Cie " area={{ code: 'be', name: 'Belgique' }} height={150} />);
    expect(screen.getByText('Chargement de la carte…')).toBeInTheDocument();
    await act(async () => give('k&y=1'));
    const frame = await screen.findByTitle('Carte — 3 rue d’Ypres & Cie');
    expect(frame.getAttribute('src')).toBe(
      'https://www.google.com/maps/embed/v1/place?key=k%26y%3D1&q=3%20rue%20d%E2%80%99Ypres%20%26%20Cie&zoom=14&language=fr&region=BE',
    );
    expect(frame.getAttribute('loading')).toBe('lazy');
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer-when-downgrade');
    expect(frame.closest('.maps-preview')).toHaveStyle({ height: '150px' });
    expect(screen.getByRole('button', { name: 'Ouvrir dans Google Maps' })).toBeInTheDocument();
  });

  it.each([
    ['48.990000,2.560000', 'Vémars', { code: 'FR', name: 'France' }, 'q=48.99%2C2.56&zoom=16&language=fr&region=FR', 'Carte — Vémars', true],
    ['', '', { code: 'de', name: 'Allemagne' }, 'q=Allemagne&zoom=5&language=fr&region=DE', 'Carte — Allemagne', false],
    ['', '', { code: 'deu', name: 'Allemagne' }, 'q=Allemagne&zoom=5&language=fr&region=FR', 'Carte — Allemagne', false],
  ])('position "%s", address "%s" and area %j query %s', async (position, address, area, query, title, buttons) => {
    serve({ maps_embed_key: () => 'clé' });
    render(<MapPreview position={position} address={address} area={area} />);
    const frame = await screen.findByTitle(title);
    expect(frame.getAttribute('src')).toContain(`?key=cl%C3%A9&${query}`);
    expect(frame.closest('.maps-preview')?.classList.contains('is-area')).toBe(!buttons);
    expect(screen.queryByRole('button', { name: 'Itinéraire' }) !== null).toBe(buttons);
  });

  it('shows the unavailable text without a key, nothing without a query, and opens directions on its button', async () => {
    serve({ maps_open: () => null });
    const { container, rerender } = render(<MapPreview position="" address="" />);
    expect(container).toBeEmptyDOMElement();
    rerender(<MapPreview position="" address="Gare de Vémars" hint="Position approchée" />);
    expect(await screen.findByText('Carte indisponible hors ligne ou non configurée.')).toBeInTheDocument();
    expect(screen.getByText('Position approchée')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Itinéraire' }));
    await waitFor(() => expect(calls('maps_open')).toEqual([{ url: 'https://www.google.com/maps/dir/?api=1&destination=Gare%20de%20V%C3%A9mars' }]));
  });
});

/** The field as the editor holds it: the reported address and position fed back. */
function EditedAddress({ onReport }: { onReport: (address: string, position: string) => void }) {
  const [value, setValue] = useState({ address: '', position: '' });
  return (
    <AddressSearchField
      address={value.address}
      position={value.position}
      area={{ code: 'FR', name: 'France' }}
      onChange={(address, position) => {
        setValue({ address, position });
        onReport(address, position);
      }}
    />
  );
}

describe('AddressSearchField', () => {
  afterEach(() => vi.useRealTimers());

  const suggestions = [
    { placeId: 'p1', text: 'Gare, Vémars, France', main: 'Gare', secondary: 'Vémars, France' },
    { placeId: 'p2', text: 'Mairie, Vémars, France', main: '', secondary: 'Vémars' },
    { text: 'sans identifiant' },
  ];

  it('asks after a 280 ms pause from 3 characters, drops a stale answer, chooses with the keyboard and renews the token', async () => {
    vi.useFakeTimers();
    const answers: Record<string, (value: unknown) => void> = {};
    serve({
      maps_embed_key: () => 'clé',
      maps_autocomplete: ({ input }) => new Promise((resolve) => (answers[String(input)] = resolve)),
      maps_place: () => ({ address: '1 place de la Gare, 95470 Vémars', lat: 49.0687, lng: 2.5661 }),
    });
    const report = vi.fn();
    render(<EditedAddress onReport={report} />);
    const box = screen.getByRole('combobox', { name: 'Adresse' });
    fireEvent.change(box, { target: { value: 'Vé' } });
    await act(async () => vi.advanceTimersByTime(1000));
    expect(calls('maps_autocomplete')).toEqual([]);

    fireEvent.change(box, { target: { value: 'Vém' } });
    await act(async () => vi.advanceTimersByTime(279));
    fireEvent.change(box, { target: { value: 'Véma' } });
    await act(async () => vi.advanceTimersByTime(280));
    fireEvent.change(box, { target: { value: 'Vémar' } });
    await act(async () => vi.advanceTimersByTime(280));
    expect(calls('maps_autocomplete').map((args) => (args as { input: string }).input)).toEqual(['Véma', 'Vémar']);
    const [first, second] = calls('maps_autocomplete') as { sessionToken: string; region: string }[];
    expect(first.sessionToken).toBe(second.sessionToken);
    expect(first.region).toBe('FR');
    // the later text answers first; the earlier answer arriving after it is dropped
    await act(async () => answers['Vémar']({ items: suggestions }));
    await act(async () => answers['Véma']({ items: [{ placeId: 'old', text: 'Ancienne', main: 'Ancienne', secondary: '' }] }));
    const options = screen.getAllByRole('option');
    expect(options.map((option) => option.textContent)).toEqual(['GareVémars, France', 'Mairie, Vémars, FranceVémars']);
    expect(screen.getByText('Suggestions Google')).toBeInTheDocument();
    expect(options[0]).toHaveAttribute('aria-selected', 'true');

    fireEvent.keyDown(box, { key: 'ArrowUp' });
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    fireEvent.keyDown(box, { key: 'ArrowDown' });
    expect(screen.getAllByRole('option')[1]).toHaveAttribute('aria-selected', 'true');
    fireEvent.keyDown(box, { key: 'Enter' });
    await act(async () => vi.advanceTimersByTime(0));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    expect(calls('maps_place')).toEqual([{ placeId: 'p2', sessionToken: first.sessionToken }]);
    expect(report).toHaveBeenLastCalledWith('1 place de la Gare, 95470 Vémars', '49.068700,2.566100');
    expect(box).toHaveValue('1 place de la Gare, 95470 Vémars');
    expect(screen.getByTitle('Position : 49.068700,2.566100')).toHaveTextContent('localisée');

    fireEvent.change(box, { target: { value: 'Roissy' } });
    await act(async () => vi.advanceTimersByTime(280));
    expect((calls('maps_autocomplete')[2] as { sessionToken: string }).sessionToken).not.toBe(first.sessionToken);
    // typing reports the text with the position kept
    expect(report).toHaveBeenLastCalledWith('Roissy', '49.068700,2.566100');
  });

  it.each([
    ['an answer without coordinates', () => ({ address: '', lat: 'x' })],
    ['a refused place', () => Promise.reject(new InvokeError('Google Maps indisponible : une connexion est nécessaire.', 'Network'))],
  ])('keeps the suggestion’s text and the current position on %s', async (_, place) => {
    serve({ maps_embed_key: () => 'clé', maps_autocomplete: () => ({ items: suggestions }), maps_place: place });
    const report = vi.fn();
    render(<AddressSearchField address="" position="48.5,2.5" onChange={report} />);
    const box = screen.getByRole('combobox', { name: 'Adresse' });
    fireEvent.change(box, { target: { value: 'Gare' } });
    fireEvent.click(await screen.findByText('Gare'));
    await waitFor(() => expect(report).toHaveBeenLastCalledWith('Gare, Vémars, France', '48.5,2.5'));
    expect(box).toHaveValue('Gare, Vémars, France');
  });

  it('shows a refusal under the field, opens no list on an answer without items, and closes the list on Escape', async () => {
    let answer: () => unknown = () => Promise.reject(new InvokeError('Google Maps indisponible : une connexion est nécessaire.', 'Network'));
    serve({ maps_embed_key: () => 'clé', maps_autocomplete: () => answer() });
    render(<AddressSearchField address="" position="" onChange={() => undefined} />);
    const box = screen.getByRole('combobox', { name: 'Adresse' });
    expect(screen.getByPlaceholderText('Rechercher une adresse…')).toBe(box);
    fireEvent.change(box, { target: { value: 'Gare' } });
    expect(await screen.findByText('Google Maps indisponible : une connexion est nécessaire.')).toHaveClass('maps-error');
    answer = () => ({ results: [] });
    fireEvent.change(box, { target: { value: 'Gare d' } });
    expect(screen.queryByText('Google Maps indisponible : une connexion est nécessaire.')).not.toBeInTheDocument();
    await waitFor(() => expect(calls('maps_autocomplete')).toHaveLength(2));
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
    answer = () => ({ items: suggestions });
    fireEvent.change(box, { target: { value: 'Gare de' } });
    await screen.findByRole('listbox');
    fireEvent.keyDown(box, { key: 'Escape' });
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument();
  });
});

describe('PositionField', () => {
  it('reads a pasted link, refuses an unreadable text until typed again, and clears the position on a blank text', async () => {
    serve({ maps_embed_key: () => 'clé' });
    const report = vi.fn();
    render(<PositionField position="" fallback="Moussy, France" onChange={report} />);
    expect(screen.getByText('Position approchée : collez un lien Google Maps ou « Ma position »')).toBeInTheDocument();
    const box = screen.getByRole('textbox', { name: 'Position GPS' });
    fireEvent.paste(box, { clipboardData: { getData: () => 'https://www.google.com/maps/place/P/@48.8566,2.3522,17z' } });
    expect(report).toHaveBeenLastCalledWith('48.856600,2.352200');
    expect(box).toHaveValue('48.856600,2.352200');

    fireEvent.change(box, { target: { value: 'quelque part' } });
    fireEvent.keyDown(box, { key: 'Enter' });
    expect(screen.getByText('Lien ou coordonnées illisibles : dans Google Maps, clic droit sur le poste puis copiez les coordonnées.')).toBeInTheDocument();
    expect(box).toHaveClass('is-invalid');
    expect(report).toHaveBeenCalledTimes(1);
    fireEvent.change(box, { target: { value: 'quelque part ' } });
    expect(box).not.toHaveClass('is-invalid');

    fireEvent.change(box, { target: { value: ' 45.75 , 4.85 ' } });
    fireEvent.blur(box);
    expect(report).toHaveBeenLastCalledWith('45.750000,4.850000');
    fireEvent.change(box, { target: { value: '  ' } });
    fireEvent.blur(box);
    expect(report).toHaveBeenLastCalledWith('');
  });

  it('places the post at the workstation with the accuracy note, and shows a refusal as an alert', async () => {
    let locate: () => Promise<unknown> = () => Promise.resolve({ lat: 48.99, lng: 2.56, accuracy: 0.4 });
    serve({ maps_embed_key: () => null, maps_locate: () => locate() });
    const report = vi.fn();
    const { rerender } = render(<PositionField position="" onChange={report} />);
    // no position, no fallback, no area: nothing to show on a map, so no preview and no hint
    expect(screen.queryByText(/Poste non placé/)).not.toBeInTheDocument();
    rerender(<PositionField position="" area={{ code: 'FR', name: 'France' }} onChange={report} />);
    expect(await screen.findByText('Carte indisponible hors ligne ou non configurée.')).toBeInTheDocument();
    expect(screen.getByText('Poste non placé : collez un lien Google Maps ou « Ma position »')).toBeInTheDocument();
    const button = screen.getByRole('button', { name: 'Ma position' });
    expect(button).toHaveAttribute('title', 'Placer le poste à l’endroit où vous êtes');
    fireEvent.click(button);
    expect(await screen.findByText('Position de l’ordinateur, précise à 1 m près. Vérifiez sur la carte.')).toHaveClass('maps-note');
    expect(report).toHaveBeenLastCalledWith('48.990000,2.560000');

    let release: (reason: unknown) => void = () => undefined;
    locate = () => new Promise((_, reject) => (release = reject));
    fireEvent.click(screen.getByRole('button', { name: 'Ma position' }));
    expect(screen.getByRole('button', { name: 'Localisation…' })).toBeDisabled();
    await act(async () => release(new InvokeError('Localisation refusée : autorisez Corvantile Studio dans Paramètres › Confidentialité › Localisation.', 'Validation')));
    expect(screen.getByRole('alert')).toHaveTextContent('Localisation refusée');
    expect(screen.getByRole('button', { name: 'Ma position' })).toBeEnabled();
    // the shared location request is not used: each press asks anew
    expect(calls('maps_locate')).toHaveLength(2);
  });
});
