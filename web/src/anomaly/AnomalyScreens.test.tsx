import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnomalySheet, FaListing } from '../api/anomaly';
import type { User } from '../api/authClient';
import type { Project } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import { ProjectsPage } from '../pages/projects/ProjectsPage';
import { AnomalySheetPage, importNotice } from './AnomalySheetPage';
import { newAnomalySheet } from './rules';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'admin', libraryRights: null };
const project = (status: Project['status'] = 'active') =>
  ({ id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status, details: {}, revision: 1, role: 'admin', createdBy: 'u1' }) as unknown as Project;

const daysAgo = (days: number) => {
  const date = new Date();
  date.setDate(date.getDate() - days);
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')}`;
};
const sheet = (number: number, changes: Partial<AnomalySheet> = {}): AnomalySheet => ({
  ...newAnomalySheet('', 'vt'),
  number,
  poste: 'SEI 13',
  subject: `Objet ${number}`,
  createdAt: '2026-05-01T08:00:00Z',
  ...changes,
});
const sent = (days: number) => ({ name: 'Lucie GARNIER', function: 'Responsable VT', date: daysAgo(days) });

function listing(changes: Partial<FaListing> = {}): FaListing {
  return {
    items: [
      { id: 's5', revision: 2, fa: sheet(5, { status: 'envoyee', sent: sent(16) }), sync: null },
      { id: 's4', revision: 2, fa: sheet(4, { status: 'envoyee', sent: sent(15), poste: 'Poste 10' }), sync: null },
      { id: 's3', revision: 1, fa: sheet(3, { blocking: true, referenceDocs: 'E268 Folio 05', poste: 'Poste 9' }), sync: null },
      { id: 'c1', revision: 1, fa: sheet(1, { origin: 'Contrôles' }), sync: null },
    ],
    reprises: [{ id: 'r1', fa: sheet(0, { reprise: true, subject: 'Câble repris' }) }],
    company: 'Signalis',
    me: 'u1',
    role: 'admin',
    canManage: true,
    nextNumber: 6,
    nextNumbers: { vt: 6, controles: 2 },
    settings: { recipients: '', orderNumber: 'LC-41' },
    ...changes,
  };
}

function serve(answer: FaListing) {
  native.mockImplementation(async (command, args = {}) => {
    if (command === 'fa_list') return answer;
    if (command === 'list_projects') return [project()];
    if (command === 'list_companies' || command === 'list_project_records') return [];
    if (command === 'battery_test_list') return { items: [], canEdit: true };
    if (command === 'fa_settings_save') return null;
    throw new InvokeError(`unexpected ${command} ${JSON.stringify(args)}`, 'Validation');
  });
}

beforeEach(() => {
  native.mockReset();
});

describe('the anomaly screens', () => {
  it('show the folder tile on the project page, which opens the list', async () => {
    serve(listing());
    render(<ProjectsPage user={user} focus={{ projectId: 'p1' }} />);
    const tile = await screen.findByRole('button', { name: 'Fiches d’anomalie : 4 en cours' });
    expect(within(tile).getByRole('img', { name: '1 bloquante(s)' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: /Décharges batterie/ })).toBeInTheDocument();
    fireEvent.click(tile);
    await screen.findByRole('heading', { name: 'Fiches d’anomalie' });
  });

  it('list a register with its pills, flags, proposals and filters', async () => {
    serve(listing());
    render(<AnomalySheetPage project={project()} user={user} onBack={() => undefined} />);
    await screen.findByText('CH-12 · destinataires MOE à renseigner');
    expect(await screen.findByText('1 bloquante')).toBeInTheDocument();
    expect(screen.getByText('1 à relancer')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: 'FA VT 3' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('tab', { name: 'FA Contrôles 1' })).toBeInTheDocument();
    expect(screen.getAllByText('à relancer', { selector: '.fa-flag' })).toHaveLength(1);
    expect(screen.getByLabelText('Sans numéro de FA')).toBeInTheDocument();
    expect(screen.getByText('Levée sans FA')).toBeInTheDocument();
    expect(screen.queryByRole('checkbox', { name: 'Sélectionner la FA VT n°0' })).toBeNull();
    expect(screen.getByRole('columnheader', { name: 'Reprise (Signalis)' })).toBeInTheDocument();
    expect([...screen.getByRole('combobox', { name: 'Poste' }).querySelectorAll('option')].map((option) => option.textContent)).toEqual([
      'Tous les postes',
      'Poste 9',
      'Poste 10',
      'SEI 13',
    ]);

    const search = screen.getByRole('searchbox', { name: 'Rechercher une FA' });
    fireEvent.change(search, { target: { value: 'folio' } });
    expect(screen.getAllByRole('row')).toHaveLength(2);
    fireEvent.change(search, { target: { value: 'poste 9' } });
    expect(screen.getByText('Aucune FA pour ces filtres.')).toBeInTheDocument();
    fireEvent.change(search, { target: { value: '' } });

    fireEvent.click(screen.getByRole('checkbox', { name: 'Sélectionner la FA VT n°3' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Sélectionner la FA VT n°5' }));
    expect(screen.getByRole('button', { name: 'Envoyer à la MOE (1)' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Relancer (1)' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /^Annulées/ }));
    fireEvent.click(screen.getByRole('tab', { name: /FA Contrôles/ }));
    expect(screen.queryByRole('button', { name: /Envoyer à la MOE \(/ })).toBeNull();
    expect(screen.getByRole('button', { name: /Toutes/ })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('tab', { name: /FA VT/ }));
    expect(screen.getByRole('checkbox', { name: 'Sélectionner la FA VT n°3' })).not.toBeChecked();
  });

  it('refuse a sending without MOE recipients and open the settings dialog', async () => {
    serve(listing());
    render(<AnomalySheetPage project={project()} user={user} onBack={() => undefined} />);
    fireEvent.click(await screen.findByRole('checkbox', { name: 'Sélectionner la FA VT n°3' }));
    fireEvent.click(screen.getByRole('button', { name: 'Envoyer à la MOE (1)' }));
    await screen.findByText('Renseignez d’abord les destinataires MOE du chantier.');
    const dialog = screen.getByRole('dialog', { name: 'Envoi des FA du chantier' });
    expect(within(dialog).getByLabelText('Lettre de commande n°')).toHaveValue('LC-41');
    fireEvent.change(within(dialog).getByLabelText('Destinataires MOE (séparés par ;)'), { target: { value: 'moe@exemple.fr' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(native).toHaveBeenCalledWith('fa_settings_save', { projectId: 'p1', recipients: 'moe@exemple.fr', orderNumber: 'LC-41' });
  });

  it('show a completed project read-only, and the empty registers', async () => {
    serve(listing());
    const { unmount } = render(<AnomalySheetPage project={project('completed')} user={user} onBack={() => undefined} />);
    await screen.findByRole('tab', { name: 'FA VT 3' });
    expect(screen.queryByRole('button', { name: /Destinataires MOE/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Nouvelle FA/ })).toBeNull();
    expect(screen.queryByRole('checkbox', { name: /Sélectionner/ })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Importer le suivi' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Exporter Excel' })).toBeInTheDocument();
    unmount();
    serve(listing({ items: [], reprises: [] }));
    render(<AnomalySheetPage project={project()} user={user} onBack={() => undefined} register="controles" />);
    await screen.findByText(/^Aucune FA contrôles sur ce chantier\./);
    expect(screen.getByRole('button', { name: 'Nouvelle FA Contrôles' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Exporter Excel' })).toBeNull();
    expect(screen.queryByRole('button', { name: 'Importer le suivi' })).toBeNull();
  });

  it('word the import notice with its plurals', () => {
    expect(importNotice({ imported: 3, skipped: 1, invalid: 2 })).toBe('3 FA reprises du suivi Excel, 1 déjà présente, 2 lignes incomplètes ignorées.');
    expect(importNotice({ imported: 1, skipped: 0, invalid: 0 })).toBe('1 FA reprise du suivi Excel.');
    expect(importNotice({ imported: 0, skipped: 2, invalid: 1 })).toBe('0 FA reprise du suivi Excel, 2 déjà présentes, 1 ligne incomplète ignorée.');
  });
});
