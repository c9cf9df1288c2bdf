import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve, wait } from '../api/nativeDouble.testing';
import { invoke, InvokeError } from '../api/transport';
import { publishRights } from '../platform/rights';
import { NS1_CHECK_MS, ns1PanelTexts, Ns1UpdatePanel } from './Ns1UpdatePanel';
import { subscribeNs1Installed } from './ns1Refresh';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const admin: User = { id: 'u', firstName: 'Anne', lastName: 'Martin', username: 'am', role: 'admin', libraryRights: null };
const technician: User = { ...admin, role: 'technician' };
const panel = () => screen.getByRole('region', { name: 'Mise à jour du catalogue NS1' });
const checks = () => calls('ns1_remote_check').length;
let visibility: DocumentVisibilityState = 'visible';

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.mocked(invoke).mockReset();
  visibility = 'visible';
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  act(() => publishRights(admin));
});
afterEach(() => {
  act(() => publishRights(null));
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('the checks of the NS1 panel', () => {
  it('checks on opening, every five minutes, on focus and back online, only while shown, never two at once, not after closing', async () => {
    let answer: (value: unknown) => void = () => undefined;
    serve({ ns1_remote_check: () => new Promise((resolve) => (answer = resolve)) });
    const { unmount } = render(<Ns1UpdatePanel installed onInstalled={() => undefined} />);
    expect(checks()).toBe(1);
    expect(within(panel()).getByRole('button', { name: 'Vérification…' })).toBeDisabled();
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(checks()).toBe(1);
    await act(async () => answer({ available: true, update: false }));
    act(() => void window.dispatchEvent(new Event('focus')));
    await act(async () => answer({ available: true, update: false }));
    act(() => void window.dispatchEvent(new Event('online')));
    await act(async () => answer({ available: true, update: false }));
    expect(checks()).toBe(3);
    await wait(NS1_CHECK_MS);
    await act(async () => answer({ available: true, update: false }));
    expect(checks()).toBe(4);
    visibility = 'hidden';
    await wait(NS1_CHECK_MS);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(checks()).toBe(4);
    unmount();
    visibility = 'visible';
    await wait(NS1_CHECK_MS);
    act(() => void window.dispatchEvent(new Event('online')));
    expect(checks()).toBe(4);
  });

  it('keeps the last answer when a later check fails, with the error and the local copy kept', async () => {
    let check: () => unknown = () => ({ available: true, update: true });
    serve({ ns1_remote_check: () => check() });
    render(<Ns1UpdatePanel installed onInstalled={() => undefined} />);
    await within(panel()).findByText('Une nouvelle version du catalogue NS1 est disponible');
    expect(panel().classList.contains('is-new')).toBe(true);
    check = () => Promise.reject(new InvokeError('Catalogue NS1 non autorisé : demandez-le à votre administrateur', 'Forbidden'));
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(await within(panel()).findByRole('alert')).toHaveTextContent(
      'Vérification ou téléchargement impossible : Catalogue NS1 non autorisé : demandez-le à votre administrateur Votre copie locale est conservée.',
    );
    expect(within(panel()).getByRole('heading')).toHaveTextContent('Une nouvelle version du catalogue NS1 est disponible');
    expect(within(panel()).getByRole('button', { name: 'Mettre à jour le catalogue NS1' })).toBeEnabled();
  });
});

describe('the installation from the NS1 panel', () => {
  it('installs, says when the references were left out, tells the page and its followers, then checks again', async () => {
    act(() => publishRights(technician));
    let finish: (value: unknown) => void = () => undefined;
    const onInstalled = vi.fn();
    const follower = vi.fn();
    const unsubscribe = subscribeNs1Installed(follower);
    serve({ ns1_remote_check: () => ({ available: true, update: true }), reference_remote_sync: () => new Promise((resolve) => (finish = resolve)) });
    render(<Ns1UpdatePanel installed={false} onInstalled={onInstalled} />);
    fireEvent.click(await within(panel()).findByRole('button', { name: 'Télécharger le catalogue NS1' }));
    expect(within(panel()).getByRole('button', { name: 'Installation…' })).toBeDisabled();
    expect(within(panel()).getByRole('status')).toHaveTextContent('Téléchargement du catalogue NS1…');
    await act(async () => finish({ referencesIncluded: false }));
    expect(within(panel()).getByRole('status')).toHaveTextContent('Catalogue installé. MT02438 et IG33302 : référentiels réservés.');
    expect(onInstalled).toHaveBeenCalledTimes(1);
    expect(follower).toHaveBeenCalledTimes(1);
    await vi.waitFor(() => expect(checks()).toBe(2));
    unsubscribe();
  });

  it('shows a failed installation and offers it again', async () => {
    serve({ ns1_remote_check: () => ({ available: true, update: true }), reference_remote_sync: () => Promise.reject(new InvokeError('Une opération documentaire est déjà en cours.', 'Validation')) });
    render(<Ns1UpdatePanel installed={false} onInstalled={() => undefined} />);
    fireEvent.click(await within(panel()).findByRole('button', { name: 'Télécharger le catalogue NS1' }));
    expect(await within(panel()).findByRole('alert')).toHaveTextContent('Vérification ou téléchargement impossible : Une opération documentaire est déjà en cours.');
    expect(panel().textContent).not.toContain('Votre copie locale est conservée.');
    expect(within(panel()).getByRole('button', { name: 'Télécharger le catalogue NS1' })).toBeEnabled();
    expect(checks()).toBe(1);
  });

  it.each([
    ['nothing published, nothing installed', false, { available: false, update: false }, 'Vérifier les mises à jour', false],
    ['installed and current', true, { available: true, update: false }, 'Vérifier les mises à jour', true],
    ['installed with an update', true, { available: true, update: true }, 'Mettre à jour le catalogue NS1', false],
  ])('offers one button when %s', async (_case, installed, answer, name, mark) => {
    serve({ ns1_remote_check: () => answer });
    render(<Ns1UpdatePanel installed={installed} onInstalled={() => undefined} />);
    const offered = await within(panel()).findByRole('button', { name });
    await vi.waitFor(() => expect(offered).toBeEnabled());
    expect(within(panel()).getAllByRole('button')).toHaveLength(1);
    expect(offered.querySelector('svg') !== null).toBe(mark);
  });

  it('offers the download after a failed first check', async () => {
    serve({ ns1_remote_check: () => Promise.reject(new Error('Failed to fetch')) });
    render(<Ns1UpdatePanel installed={false} onInstalled={() => undefined} />);
    expect(await within(panel()).findByRole('button', { name: 'Télécharger le catalogue NS1' })).toBeEnabled();
  });
});

describe('the texts of the NS1 panel', () => {
  it.each([
    [true, { available: true, update: true }, true, 'Une nouvelle version du catalogue NS1 est disponible', 'Installez la nouvelle version.'],
    [true, undefined, false, 'Catalogue disponible hors connexion', 'Les nouvelles versions sont vérifiées automatiquement'],
    [false, { available: false, update: false }, true, 'Téléchargez votre catalogue NS1', 'Aucun catalogue NS1 n’a encore été publié sur le serveur.'],
    [false, undefined, true, 'Téléchargez votre catalogue NS1', 'prépare le catalogue et ses référentiels MT02438 et IG33302'],
    [false, { available: true, update: true }, false, 'Téléchargez votre catalogue NS1', 'MT02438 et IG33302 : référentiels réservés.'],
  ])('installed %s, answer %j, full preparation %s', (installed, check, full, title, text) => {
    const shown = ns1PanelTexts(installed, check, full);
    expect(shown.title).toBe(title);
    expect(shown.text).toContain(text);
  });
});
