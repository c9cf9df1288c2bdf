import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../../api/transport';
import type { StorageItem, StorageUsage } from '../../api/storage';
import { StoragePanel } from './StoragePanel';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const MIB = 1_048_576;
const item = (id: string, label: string, bytes: number, cleanable = 0): StorageItem => ({ id, label, bytes, cleanable, hint: `À propos de ${label}` });

function usage(backups: number, migrationCleanable: number): StorageUsage {
  const items = [
    item('migration', 'Sauvegardes avant migration', 30 * MIB, migrationCleanable),
    item('updates', 'Sauvegardes avant mise à jour', 0, 0),
    item('databases', 'Bases de données', 50 * MIB),
  ];
  return { backups, cleanable: migrationCleanable, items, total: 80 * MIB };
}

function answers(table: Record<string, () => unknown>) {
  native.mockImplementation(async (command) => table[command]());
}

beforeEach(() => {
  native.mockReset();
});

describe('StoragePanel', () => {
  it('measures on display and shows only the items that take room', async () => {
    answers({ storage_usage: () => usage(2, 20 * MIB) });
    render(<StoragePanel />);
    expect(screen.getByText('Mesure en cours…')).toBeInTheDocument();
    expect(await screen.findByText('80 Mo')).toBeInTheDocument();
    const list = screen.getByRole('list');
    expect(within(list).getAllByRole('listitem').map((row) => row.querySelector('strong')?.textContent)).toEqual([
      'Sauvegardes avant migration',
      'Bases de données',
    ]);
    expect(within(list).getByText('dont 20 Mo libérables')).toBeInTheDocument();
    expect(screen.getByRole('img')).toHaveAccessibleName('Répartition du stockage : Sauvegardes avant migration 30 Mo, Bases de données 50 Mo');
  });

  it('shows a total of 1 Ko and the no-backup sentence when nothing takes room', async () => {
    answers({ storage_usage: () => ({ backups: 0, cleanable: 0, items: [item('cache', 'Cache', 0)], total: 0 }) });
    render(<StoragePanel />);
    expect(await screen.findByText('1 Ko')).toBeInTheDocument();
    expect(screen.queryAllByRole('listitem')).toEqual([]);
    expect(screen.getByText('Aucune ancienne sauvegarde à supprimer : seule la plus récente de chaque sorte est gardée.')).toBeInTheDocument();
  });

  it.each([
    [1, '1 ancienne sauvegarde va être supprimée définitivement.'],
    [2, '2 anciennes sauvegardes vont être supprimées définitivement.'],
  ])('confirms the clean-up of %d backup(s)', async (backups, opening) => {
    answers({ storage_usage: () => usage(backups, 20 * MIB) });
    render(<StoragePanel />);
    fireEvent.click(await screen.findByRole('button', { name: 'Libérer 20 Mo' }));
    expect(screen.getByText(new RegExp(`^${opening}`))).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Supprimer 20 Mo' })).toBeInTheDocument();
  });

  it('cleans, shows the freed amount and keeps it after "Actualiser" until "Libérer" again', async () => {
    let measures = 0;
    answers({
      storage_usage: () => (measures++ === 0 ? usage(2, 20 * MIB) : usage(0, 0)),
      storage_clean: () => ({ ...usage(0, 0), freed: 20 * MIB }),
    });
    render(<StoragePanel />);
    fireEvent.click(await screen.findByRole('button', { name: 'Libérer 20 Mo' }));
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer 20 Mo' }));
    const freed = '20 Mo libérés. Aucune ancienne sauvegarde à supprimer : seule la plus récente de chaque sorte est gardée.';
    expect(await screen.findByText(freed)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Actualiser' }));
    await waitFor(() => expect(measures).toBe(2));
    expect(screen.getByText(freed)).toBeInTheDocument();
  });

  it.each([
    ['a refusal of the native side', { code: 'Validation', message: 'Une mise à jour est en cours : réessayez une fois terminée.' }, 'Le nettoyage n’a pas pu aboutir. Vos données ne sont pas touchées.'],
    ['a plain-text refusal', 'Command storage_clean not found', 'Command storage_clean not found'],
  ])('keeps the confirmation open after %s', async (_, refusal, message) => {
    answers({
      storage_usage: () => usage(2, 20 * MIB),
      storage_clean: () => {
        throw refusal;
      },
    });
    render(<StoragePanel />);
    fireEvent.click(await screen.findByRole('button', { name: 'Libérer 20 Mo' }));
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer 20 Mo' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(message);
    expect(screen.getByRole('button', { name: 'Supprimer 20 Mo' })).toBeEnabled();
  });

  it('says the measure failed whatever the native message, and keeps the figures on a failed refresh', async () => {
    let measures = 0;
    answers({
      storage_usage: () => {
        if (measures++ === 0) return usage(0, 0);
        throw { code: 'Session', message: 'Session verrouillée. Connectez-vous pour continuer.' };
      },
    });
    render(<StoragePanel />);
    fireEvent.click(await screen.findByRole('button', { name: 'Actualiser' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible de mesurer le stockage. Réessayez.');
    expect(screen.getByText('80 Mo')).toBeInTheDocument();
  });

  it('shows only the error when the first measure fails', async () => {
    answers({
      storage_usage: () => {
        throw { code: 'Storage', message: 'Mesure du stockage interrompue.' };
      },
    });
    render(<StoragePanel />);
    expect(await screen.findByRole('alert')).toHaveTextContent('Impossible de mesurer le stockage. Réessayez.');
    expect(screen.queryByRole('button', { name: 'Actualiser' })).not.toBeInTheDocument();
    expect(screen.queryByText('Mesure en cours…')).not.toBeInTheDocument();
  });
});
