import { act, render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { invoke } from '../api/transport';
import { HostRestartedNotice } from './HostRestartedNotice';

describe('a tab whose program was restarted', () => {
  it('comes to the statement at the first refused call, over the page behind', async () => {
    window.__CORVANTILE_BRIDGE__ = {
      host: 'browser',
      invoke: async () => new Response('<h1>Accès refusé</h1>', { status: 403, headers: { 'Content-Type': 'text/html; charset=utf-8' } }),
      events: () => new EventSource('/__events'),
    };
    render(
      <>
        <main>
          <h1>Chantiers</h1>
        </main>
        <HostRestartedNotice />
      </>,
    );
    expect(screen.queryByRole('alertdialog')).toBeNull();
    await act(async () => void (await invoke('list_projects').catch(() => undefined)));
    const notice = screen.getByRole('alertdialog', { name: 'Corvantile Studio a été redémarré' });
    expect(notice).toHaveTextContent('Ouvrez de nouveau le lien affiché à son lancement');
    expect(notice).toHaveTextContent('La dernière action de cet onglet n’a pas été enregistrée. Les données enregistrées auparavant sont conservées.');
    expect(screen.getByRole('main', { hidden: true }).closest('[inert]')).not.toBeNull();
  });
});
