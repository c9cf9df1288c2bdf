import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../api/transport';
import { UNREACHABLE_SERVICE } from '../../api/errorText';
import { HistoryScreen } from './HistoryScreen';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

beforeEach(() => {
  native.mockReset();
});

describe('HistoryScreen', () => {
  it('shows the events in the order given, labelled, and unknown actions by their name', async () => {
    native.mockResolvedValue([
      { id: '2', action: 'login_failed', createdAt: '2026-03-04T08:15:02.5+00:00' },
      { id: '1', action: 'user_created', createdAt: '2026-03-03T17:41:10+00:00' },
      { id: '0', action: 'fiche_anomalie.save', createdAt: '2026-03-01T07:59:58+00:00' },
      { id: '-1', action: 'zone.unknown', createdAt: '2026-02-28T07:59:58+00:00' },
    ]);
    render(<HistoryScreen />);
    await screen.findByText('Échec de connexion');
    const cells = screen.getAllByRole('row').slice(1).map((row) => Array.from(row.querySelectorAll('td')).map((cell) => cell.textContent));
    expect(cells).toEqual([
      ['Échec de connexion', '04/03/2026 09:15:02'],
      ['Création d’un utilisateur', '03/03/2026 18:41:10'],
      ['Enregistrement d’une fiche d’anomalie', '01/03/2026 08:59:58'],
      ['zone.unknown', '28/02/2026 08:59:58'],
    ]);
    expect(native).toHaveBeenCalledWith('audit_history');
  });

  it.each([
    ['no event', () => Promise.resolve([]), 'Aucun événement à afficher.'],
    ['a refusal', () => Promise.reject({ code: 'Forbidden', message: 'Réservé à l’administrateur.' }), 'Réservé à l’administrateur.'],
  ])('with %s shows %s', async (_, answer, text) => {
    native.mockImplementation(answer);
    render(<HistoryScreen />);
    expect(await screen.findByText(text)).toBeInTheDocument();
    expect(screen.queryByRole('table')).not.toBeInTheDocument();
  });

  it('when the call fails, says so in French and never that there is no event, even once the notice is closed', async () => {
    native.mockRejectedValue(new TypeError('Failed to fetch'));
    render(<HistoryScreen />);
    expect(await screen.findByText(UNREACHABLE_SERVICE)).toBeInTheDocument();
    expect(screen.queryByText(/Failed to fetch/)).not.toBeInTheDocument();
    expect(screen.queryByText('Aucun événement à afficher.')).not.toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Fermer la notification' }));
    expect(screen.queryByText(UNREACHABLE_SERVICE)).not.toBeInTheDocument();
    expect(screen.queryByText('Aucun événement à afficher.')).not.toBeInTheDocument();
  });
});
