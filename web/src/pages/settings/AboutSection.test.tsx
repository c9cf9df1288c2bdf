import { render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { CentralStatus } from '../../api/cloud';
import { invoke } from '../../api/transport';
import { connectionStatus } from '../../platform/connection';
import { AboutSection } from './AboutSection';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const local = connectionStatus(false, null, null, true);
const tileValue = (label: string) => screen.queryByText(label)?.nextElementSibling?.textContent;

beforeEach(() => {
  native.mockReset();
});

describe('AboutSection', () => {
  it('reads "État indisponible" until the library status answers, then its version and last synchronisation', async () => {
    let answer: (value: unknown) => void = () => undefined;
    native.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    render(<AboutSection version="1.0.3" cloud={null} status={local} central={false} mobile={false} />);
    expect(tileValue('Bibliothèque')).toBe('État indisponible');
    answer({ installedVersion: 12, lastSuccess: '2026-03-04T09:12:00Z' });
    await waitFor(() => expect(tileValue('Bibliothèque')).toBe('Version 12'));
    expect(tileValue('Dernière synchronisation documentaire')).toBe('4 mars 2026 à 10:12');
    expect(tileValue('Connexion')).toBe('Mode local historique');
    expect(tileValue('Données')).toBe('Stockage local historique.');
  });

  it.each([
    ['no installed version', () => Promise.resolve({ installedVersion: null, lastSuccess: null }), 'Aucune version installée'],
    ['version 0, as the native side says none', () => Promise.resolve({ installedVersion: 0, lastSuccess: null }), 'Aucune version installée'],
    ['a refusal', () => Promise.reject({ code: 'Session', message: 'Session verrouillée. Connectez-vous pour continuer.' }), 'État indisponible'],
  ])('with %s the library tile reads %s and no synchronisation tile shows', async (_, answer, text) => {
    native.mockImplementation(answer);
    render(<AboutSection version="1.0.3" cloud={null} status={local} central={false} mobile={false} />);
    await waitFor(() => expect(tileValue('Bibliothèque')).toBe(text));
    expect(screen.queryByText('Dernière synchronisation documentaire')).not.toBeInTheDocument();
  });

  it('in field mode calls nothing and shows neither library tile', () => {
    render(<AboutSection version="1.0.3" cloud={null} status={local} central={false} mobile />);
    expect(native).not.toHaveBeenCalled();
    expect(screen.queryByText('Bibliothèque')).not.toBeInTheDocument();
    expect(screen.getByText('Application terrain · version 1.0.3')).toBeInTheDocument();
  });

  it.each<[string, CentralStatus, string | undefined]>([
    ['the current organisation', { principal: { organizations: [{ id: 'o1', name: 'Signalis Est' }] }, organization: 'o1' }, 'Signalis Est'],
    ['an organisation outside the list', { principal: { organizations: [{ id: 'o1', name: 'Signalis Est' }] }, organization: 'o2' }, undefined],
  ])('names %s', (_, cloud, name) => {
    native.mockResolvedValue({ installedVersion: null, lastSuccess: null });
    render(<AboutSection version="1.0.3" cloud={cloud} status={local} central mobile={false} />);
    expect(tileValue('Organisation')).toBe(name);
    expect(tileValue('Données')).toBe('Enregistrées sur cet appareil ; échanges avec la plateforme lors des synchronisations.');
  });
});
