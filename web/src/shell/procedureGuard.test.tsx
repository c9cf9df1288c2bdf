import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { invoke } from '../api/transport';
import { requestProcedure } from '../platform/rights';
import { AppShell } from './AppShell';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
// The procedures page as the shell sees it: inputs typed, or not, through the setter it is handed.
vi.mock('../procedures/ProceduresPage', () => ({
  ProceduresPage: ({ unsaved, onUnsavedChange, entry }: { unsaved?: boolean; onUnsavedChange?: (unsaved: boolean) => void; entry?: { revisionId: string } }) => (
    <section>
      <h1>Modes opératoires</h1>
      <p>{entry ? `Ouvert : ${entry.revisionId}` : 'Catalogue'}</p>
      <p>{unsaved ? 'Saisies en cours' : 'Rien à enregistrer'}</p>
      <button type="button" onClick={() => onUnsavedChange?.(true)}>
        Saisir une mesure
      </button>
    </section>
  ),
}));
const native = vi.mocked(invoke);

const technician: User = { id: 'u1', firstName: 'Camille', lastName: 'Moreau', username: 'cmoreau', role: 'technician', libraryRights: null };

async function onProcedures(typed: boolean) {
  native.mockImplementation(async (command) => {
    if (command === 'bootstrap') return { mode: 'legacy-migration', needsSetup: false, version: '1.0.3', schemaVersion: 60 };
    if (command === 'login') return technician;
    if (command === 'list_projects') return [];
    if (command === 'procedure_catalog')
      return { checkedAt: null, items: [{ id: 'r7-v2', state: 'published', document: { reference: 'R7', effectiveAt: '2026-03-01', version: '2' } }] };
    return null;
  });
  render(<AppShell />);
  await screen.findByText('Heureux de vous retrouver.');
  fireEvent.change(screen.getByLabelText('Identifiant'), { target: { value: technician.username } });
  fireEvent.change(screen.getByLabelText('Mot de passe', { selector: 'input' }), { target: { value: 'une phrase' } });
  fireEvent.click(screen.getByRole('button', { name: /Se connecter/ }));
  await screen.findByRole('heading', { level: 1, name: /^(Bonjour|Bonsoir)/ });
  fireEvent.click(sidebar('Modes opératoires'));
  await screen.findByRole('heading', { level: 1, name: 'Modes opératoires' });
  if (typed) fireEvent.click(screen.getByRole('button', { name: 'Saisir une mesure' }));
}

const sidebar = (page: string) => within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: page });
const guard = () => screen.queryByRole('alertdialog', { name: 'Abandonner les saisies non enregistrées ?' });

describe('leaving "Modes opératoires" with unsaved inputs', () => {
  it('asks first; « Annuler » keeps the page and its inputs', async () => {
    await onProcedures(true);
    fireEvent.click(sidebar('Outils'));
    const dialog = await screen.findByRole('alertdialog', { name: 'Abandonner les saisies non enregistrées ?' });
    expect(dialog).toHaveTextContent('Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en quittant cette page.');
    expect(within(dialog).getByRole('button', { name: 'Abandonner' })).toHaveAttribute('data-danger');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Annuler' }));
    expect(guard()).toBeNull();
    expect(screen.getByRole('heading', { level: 1, name: 'Modes opératoires' })).toBeInTheDocument();
    expect(screen.getByText('Saisies en cours')).toBeInTheDocument();
  });

  it('« Abandonner » opens the target and clears the flag, so that coming back and leaving again asks nothing', async () => {
    await onProcedures(true);
    fireEvent.click(sidebar('Outils'));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Abandonner' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    fireEvent.click(sidebar('Modes opératoires'));
    expect(await screen.findByText('Rien à enregistrer')).toBeInTheDocument();
    fireEvent.click(sidebar('Mémos'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Mémos' })).toBeInTheDocument();
    expect(guard()).toBeNull();
  });

  it('asks nothing when every input is saved', async () => {
    await onProcedures(false);
    fireEvent.click(sidebar('Outils'));
    expect(await screen.findByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    expect(guard()).toBeNull();
  });
});

describe('a procedure link while procedure inputs are unsaved', () => {
  const linkQuestion = 'Des saisies du mode opératoire ne sont pas enregistrées. Elles seront perdues en ouvrant cet autre mode opératoire.';

  it.each<[string, boolean, 'Abandonner' | 'Annuler' | null, string, string]>([
    ['asks, and « Annuler » keeps the inputs', true, 'Annuler', 'Catalogue', 'Saisies en cours'],
    ['asks, and « Abandonner » opens the procedure with nothing unsaved', true, 'Abandonner', 'Ouvert : r7-v2', 'Rien à enregistrer'],
    ['opens at once when nothing is typed', false, null, 'Ouvert : r7-v2', 'Rien à enregistrer'],
  ])('%s', async (_, typed, answer, opened, inputs) => {
    await onProcedures(typed);
    act(() => void requestProcedure('R7'));
    if (answer) {
      const dialog = await screen.findByRole('alertdialog', { name: 'Abandonner les saisies non enregistrées ?' });
      expect(dialog).toHaveTextContent(linkQuestion);
      fireEvent.click(within(dialog).getByRole('button', { name: answer }));
    }
    expect(await screen.findByText(opened)).toBeInTheDocument();
    expect(screen.getByText(inputs)).toBeInTheDocument();
    expect(guard()).toBeNull();
  });
});
