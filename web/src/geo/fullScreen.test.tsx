import { act, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InvokeError, invoke, inWindowHost } from '../api/transport';
import { FULL_SCREEN_CONTROL, useGeoFullScreen } from './fullScreen';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn(), inWindowHost: vi.fn() }));
const native = vi.mocked(invoke);
const windowHost = vi.mocked(inWindowHost);

let controller: ReturnType<typeof useGeoFullScreen>;
const errors: string[] = [];

function Editor({ missing = false }: { missing?: boolean }) {
  const [element, setElement] = useState<HTMLElement | null>(null);
  controller = useGeoFullScreen(missing ? null : element, (message) => errors.push(message));
  return (
    <div ref={setElement} data-testid="editor">
      <button type="button" {...{ [FULL_SCREEN_CONTROL]: '' }}>
        Plein écran
      </button>
      <span>{controller.fullscreen ? 'en plein écran' : 'fenêtré'}</span>
    </div>
  );
}

function Page({ missing }: { missing?: boolean }) {
  return (
    <div>
      <nav data-testid="menu">Menu</nav>
      <main>
        <h1 data-testid="title">Situations</h1>
        <Editor missing={missing} />
      </main>
    </div>
  );
}

beforeEach(() => {
  errors.length = 0;
  native.mockReset();
  native.mockResolvedValue(null);
  windowHost.mockReturnValue(true);
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('useGeoFullScreen', () => {
  it('switches the window, makes the rest of the page inert and restores it on leaving', async () => {
    const view = render(<Page />);
    await act(() => controller.enter());
    expect(native).toHaveBeenCalledWith('plugin:window|set_fullscreen', { label: 'main', value: true });
    expect(screen.getByText('en plein écran')).toBeTruthy();
    expect(screen.getByTestId('menu').hasAttribute('inert')).toBe(true);
    expect(screen.getByTestId('title').hasAttribute('inert')).toBe(true);
    expect(screen.getByTestId('editor').hasAttribute('inert')).toBe(false);
    expect(document.body.style.overflow).toBe('hidden');
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Plein écran' }));
    await act(() => controller.exit());
    expect(native).toHaveBeenLastCalledWith('plugin:window|set_fullscreen', { label: 'main', value: false });
    expect(screen.getByTestId('menu').hasAttribute('inert')).toBe(false);
    expect(document.body.style.overflow).toBe('');
    view.unmount();
  });

  it('ends the mode when the window left full screen by itself, checked after a resize', async () => {
    render(<Page />);
    await act(() => controller.enter());
    native.mockResolvedValue(false);
    await act(async () => {
      window.dispatchEvent(new Event('resize'));
      await vi.advanceTimersByTimeAsync(119);
    });
    expect(native).not.toHaveBeenCalledWith('plugin:window|is_fullscreen', expect.anything());
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(native).toHaveBeenCalledWith('plugin:window|is_fullscreen', { label: 'main' });
    expect(screen.getByText('fenêtré')).toBeTruthy();
    expect(screen.getByTestId('menu').hasAttribute('inert')).toBe(false);
  });

  it('leaves full screen when the editor goes away', async () => {
    const view = render(<Page />);
    await act(() => controller.enter());
    view.unmount();
    expect(native).toHaveBeenLastCalledWith('plugin:window|set_fullscreen', { label: 'main', value: false });
  });

  it('ignores a request while another runs', async () => {
    render(<Page />);
    let finish = () => {};
    native.mockReturnValueOnce(new Promise((resolve) => (finish = () => resolve(null))));
    let first!: Promise<void>;
    act(() => {
      first = controller.enter();
    });
    await act(() => controller.toggle());
    finish();
    await act(() => first);
    expect(native).toHaveBeenCalledTimes(1);
    expect(screen.getByText('en plein écran')).toBeTruthy();
  });

  it.each([
    ['no editor yet', { missing: true }, undefined, 'L’éditeur n’est pas encore disponible pour le plein écran.'],
    ['a refusing shell', {}, new InvokeError('Fenêtre indisponible.', 'Platform'), 'Plein écran indisponible : Fenêtre indisponible.'],
  ])('words %s', async (_case, props, failure, message) => {
    if (failure) native.mockRejectedValueOnce(failure);
    render(<Page {...props} />);
    await act(() => controller.enter());
    expect(errors).toEqual([message]);
    expect(screen.getByText('fenêtré')).toBeTruthy();
  });

  it('words a browser without full screen, and a failing exit', async () => {
    windowHost.mockReturnValue(false);
    render(<Page />);
    await act(() => controller.enter());
    expect(errors).toEqual(['Le plein écran n’est pas disponible dans cet environnement.']);
    windowHost.mockReturnValue(true);
    await act(() => controller.enter());
    native.mockRejectedValueOnce(new InvokeError('Fenêtre occupée.', 'Platform'));
    await act(() => controller.exit());
    expect(errors.at(-1)).toBe('Impossible de quitter le plein écran : Fenêtre occupée.');
  });
});
