import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { DisplayScaleSetting } from '../pages/settings/DisplayScaleSetting';
import { ButtonImpactEffect, IMPACT_MS } from './ButtonImpactEffect';
import {
  applyTheme,
  detectFieldMode,
  installContextMenuPolicy,
  installRegExpEscape,
  modalOpen,
  nextTheme,
  setDisplayScale,
  storedDisplayScale,
  storedReducedMotion,
  storedTheme,
} from '../platform/preferences';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

beforeEach(() => {
  localStorage.clear();
  native.mockReset();
  native.mockResolvedValue(null);
  window.__CORVANTILE_BRIDGE__ = { host: 'window', invoke: vi.fn() };
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
  delete window.__CORVANTILE_BRIDGE__;
  document.body.innerHTML = '';
});

describe('field mode detection', () => {
  it.each([
    ['?terrain=1', null, 'Mozilla/5.0 (X11; Linux x86_64)', 0, true],
    ['?terrain=0', null, 'Mozilla/5.0 (X11; Linux x86_64)', 0, false],
    ['', '1', 'Mozilla/5.0 (X11; Linux x86_64)', 0, true],
    ['', '0', 'Mozilla/5.0 (X11; Linux x86_64)', 0, false],
    ['', null, 'Mozilla/5.0 (iPad; CPU OS 17_0)', 0, true],
    ['', null, 'Mozilla/5.0 (Linux; ANDROID 14)', 0, true],
    ['', null, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 5, true],
    ['', null, 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 0, false],
  ])('address %j, stored %j, agent %j with %d touch points: %s', (query, stored, agent, touchPoints, field) => {
    window.history.replaceState(null, '', `/${query}`);
    if (stored !== null) localStorage.setItem('corvantile-terrain', stored);
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    Object.defineProperty(navigator, 'maxTouchPoints', { value: touchPoints, configurable: true });
    expect(detectFieldMode()).toBe(field);
    window.history.replaceState(null, '', '/');
  });

  it('counts an unreadable storage as no flag', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(detectFieldMode()).toBe(false);
  });
});

describe('stored preferences', () => {
  it.each([
    ['dark', 'dark'],
    ['light', 'light'],
    ['Dark', 'system'],
    [null, 'system'],
  ])('theme %j reads as %s', (stored, theme) => {
    if (stored !== null) localStorage.setItem('theme', stored);
    expect(storedTheme()).toBe(theme);
  });

  it.each([
    ['true', true],
    ['TRUE', false],
    [null, false],
  ])('reduced motion %j reads as %s', (stored, reduced) => {
    if (stored !== null) localStorage.setItem('reduced-motion', stored);
    expect(storedReducedMotion()).toBe(reduced);
  });

  it.each([
    ['125', 125],
    ['105', 100],
    ['', 100],
    [null, 100],
  ])('display scale %j reads as %d', (stored, scale) => {
    if (stored !== null) localStorage.setItem('corvantile.display-scale', stored);
    expect(storedDisplayScale()).toBe(scale);
  });

  it('goes from "system" to dark, then light, with the top bar button', () => {
    expect(nextTheme('system')).toBe('dark');
    expect(nextTheme(nextTheme('system'))).toBe('light');
  });

  it('recolours in one step and stores the choice', () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    applyTheme('dark')();
    const root = document.documentElement;
    expect(root.getAttribute('data-theme')).toBe('dark');
    expect(root.getAttribute('data-theme-switching')).toBe('true');
    expect(localStorage.getItem('theme')).toBe('dark');
    expect(native).toHaveBeenCalledWith('plugin:window|set_theme', { label: 'main', value: 'dark' });
    frames.forEach((frame) => frame(0));
    expect(root.hasAttribute('data-theme-switching')).toBe(false);
  });
});

describe('display scale', () => {
  it('zooms the web view and stores the scale', async () => {
    await setDisplayScale(110);
    expect(native).toHaveBeenCalledWith('plugin:webview|set_webview_zoom', { label: 'main', value: 1.1 });
    expect(localStorage.getItem('corvantile.display-scale')).toBe('110');
  });

  it('puts the old scale back and shows the alert line when the storage refuses', async () => {
    localStorage.setItem('corvantile.display-scale', '90');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    render(<DisplayScaleSetting />);
    const select = screen.getByLabelText('Taille de l’affichage') as HTMLSelectElement;
    expect(select.value).toBe('90');
    fireEvent.change(select, { target: { value: '125' } });
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible d’appliquer ou d’enregistrer la taille de l’affichage. Réessayez.');
    const zooms = native.mock.calls.filter(([command]) => command === 'plugin:webview|set_webview_zoom').map(([, args]) => args);
    expect(zooms).toEqual([
      { label: 'main', value: 1.25 },
      { label: 'main', value: 0.9 },
    ]);
    expect(select.value).toBe('90');
  });

  it('offers the allowed scales with 100 as the default', () => {
    render(<DisplayScaleSetting />);
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['80 %', '90 %', '100 % (par défaut)', '110 %', '125 %']);
  });
});

describe('page-wide behaviours', () => {
  it('opens the system context menu only over a field or a selection', () => {
    installContextMenuPolicy();
    document.body.innerHTML = '<p id="text">Texte</p><input id="field" /><div id="edit" contenteditable="true">x</div><div id="off" contenteditable="false">y</div>';
    const menu = (id: string) => !fireEvent.contextMenu(document.getElementById(id)!);
    expect([menu('text'), menu('field'), menu('edit'), menu('off')]).toEqual([true, false, false, true]);
    vi.spyOn(window, 'getSelection').mockReturnValue({ toString: () => ' choisi ' } as Selection);
    expect(menu('text')).toBe(false);
  });

  it('sees an open modal until the last one closes', () => {
    document.body.innerHTML = '<div id="a" aria-modal="true"></div><div id="b" aria-modal="true"></div>';
    expect(modalOpen()).toBe(true);
    document.getElementById('a')!.remove();
    expect(modalOpen()).toBe(true);
    document.getElementById('b')!.hidden = true;
    expect(modalOpen()).toBe(false);
  });

  it('escapes every character for a regular expression and refuses other values', () => {
    const constructor = RegExp as unknown as { escape?: (text: unknown) => string };
    const platform = constructor.escape;
    delete constructor.escape;
    installRegExpEscape();
    expect(constructor.escape!('a.')).toBe('\\u0061\\u002e');
    expect(new RegExp(constructor.escape!('1+1')).test('1+1')).toBe(true);
    expect(() => constructor.escape!(3)).toThrow('Expected a string');
    constructor.escape = platform;
  });

  it('lays an impact over an enabled button only, centred for a keyboard activation', () => {
    vi.useFakeTimers();
    render(
      <>
        <ButtonImpactEffect />
        <button type="button">Actif</button>
        <button type="button" disabled>
          Inactif
        </button>
      </>,
    );
    for (const button of screen.getAllByRole('button')) {
      vi.spyOn(button, 'getBoundingClientRect').mockReturnValue({ left: 10, top: 20, width: 100, height: 40 } as DOMRect);
    }
    fireEvent.click(screen.getByText('Inactif'));
    expect(document.querySelector('.button-impact')).toBeNull();
    fireEvent.click(screen.getByText('Actif'), { detail: 0 });
    const overlay = document.querySelector<HTMLElement>('.button-impact')!;
    expect([overlay.style.getPropertyValue('--impact-x'), overlay.style.getPropertyValue('--impact-y')]).toEqual(['50px', '20px']);
    act(() => {
      vi.advanceTimersByTime(IMPACT_MS);
    });
    expect(document.querySelector('.button-impact')).toBeNull();
  });
});
