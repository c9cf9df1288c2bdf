import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { invoke } from '../api/transport';
import { GLOSSARY_EVENT } from '../glossary/glossaryStore';
import { openMemo } from '../memos/memoLinks';
import { requestProcedure } from '../platform/rights';
import { AppShell } from './AppShell';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
// A sheet editor where the user lands: « Voie » typed, registered with the leave guard, its save stored or refused.
const sheet = vi.hoisted(() => ({ saveRefused: false, saves: 0 }));
vi.mock('../pages/dashboard/DashboardPage', async () => {
  const { useState } = await import('react');
  const { useEditorGuard } = await import('../components/leaveGuard');
  function SheetEditor() {
    const [voie, setVoie] = useState('V1');
    const [stored, setStored] = useState('V1');
    const [closed, setClosed] = useState(false);
    const leave = useEditorGuard({
      unsaved: voie !== stored,
      message: 'Les modifications de cette fiche seront perdues.',
      save: async () => {
        sheet.saves += 1;
        if (sheet.saveRefused) throw new Error('refusée');
        setStored(voie);
      },
    });
    if (closed) return <h1>Liste des fiches</h1>;
    return (
      <section>
        <h1>Fiche BSP 12-1</h1>
        <label>
          Voie
          <input value={voie} onChange={(event) => setVoie(event.target.value)} />
        </label>
        <button type="button" onClick={() => leave(() => setClosed(true))}>
          Retour aux fiches
        </button>
      </section>
    );
  }
  return { DashboardPage: SheetEditor };
});
vi.mock('../procedures/ProceduresPage', () => ({ ProceduresPage: () => <h1>Modes opératoires</h1> }));
const native = vi.mocked(invoke);

const technician: User = { id: 'u1', firstName: 'Camille', lastName: 'Moreau', username: 'cmoreau', role: 'technician', libraryRights: null };

beforeEach(() => {
  sheet.saveRefused = false;
  sheet.saves = 0;
});

async function onSheet(changed: boolean) {
  native.mockReset();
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
  await screen.findByRole('heading', { level: 1, name: 'Fiche BSP 12-1' });
  if (changed) fireEvent.change(screen.getByLabelText('Voie'), { target: { value: 'V2' } });
}

const sidebar = (page: string) => within(screen.getByRole('navigation', { name: 'Navigation principale' })).getByRole('button', { name: page });
const question = () => screen.queryByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });

const WAYS_OUT: [string, () => Promise<void> | void][] = [
  ['the side navigation', () => fireEvent.click(sidebar('Outils'))],
  [
    'the quick navigation',
    async () => {
      // The shell listens once its page's effects have run: the key is sent until the dialog opens.
      const dialog = await waitFor(() => {
        fireEvent.keyDown(window, { key: 'k', ctrlKey: true });
        return screen.getByRole('dialog', { name: 'Navigation rapide' });
      });
      fireEvent.click(within(dialog).getByRole('button', { name: 'Outils' }));
    },
  ],
  ['a memo link', () => act(() => openMemo('couleurs-cables'))],
  ['a glossary link', () => act(() => void window.dispatchEvent(new CustomEvent(GLOSSARY_EVENT, { detail: 'cdv' })))],
  ['a procedure link', () => act(() => void requestProcedure('R7'))],
  ['the sheet’s own back link', () => fireEvent.click(screen.getByRole('button', { name: 'Retour aux fiches' }))],
];
type Answer = 'Quitter' | 'Continuer la saisie' | null;
const STATES: [string, boolean, Answer, boolean][] = [
  ['clean: leaves without a question', false, null, true],
  ['changed, « Continuer la saisie »: stays with the entries', true, 'Continuer la saisie', false],
  ['changed, « Quitter »: leaves without saving', true, 'Quitter', true],
];

async function leave(way: () => Promise<void> | void, answer: Answer) {
  await way();
  if (!answer) return;
  const dialog = await screen.findByRole('alertdialog', { name: 'Quitter sans enregistrer ?' });
  expect(dialog).toHaveTextContent('Les modifications de cette fiche seront perdues.');
  expect(within(dialog).getAllByRole('button').map((button) => button.textContent)).toEqual(['Quitter', 'Continuer la saisie', 'Enregistrer']);
  fireEvent.click(within(dialog).getByRole('button', { name: answer }));
}

describe('leaving a sheet editor, whichever the way', () => {
  it.each(WAYS_OUT.flatMap(([way, act]) => STATES.map(([state, changed, answer, leaves]) => [`${way} · ${state}`, act, changed, answer, leaves] as const)))(
    '%s',
    async (_, way, changed, answer, leaves) => {
      await onSheet(changed);
      await leave(way, answer);
      if (leaves) await waitFor(() => expect(screen.queryByRole('heading', { name: 'Fiche BSP 12-1' })).toBeNull());
      else expect(screen.getByLabelText('Voie')).toHaveValue('V2');
      expect(question()).toBeNull();
      expect(sheet.saves).toBe(0);
    },
  );
});

describe('« Enregistrer » in the question', () => {
  it('leaves once the sheet is stored', async () => {
    await onSheet(true);
    fireEvent.click(sidebar('Outils'));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Enregistrer' }));
    expect(await screen.findByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    expect(sheet.saves).toBe(1);
  });

  it('stays with every entry when the save is refused, and asks again at the next way out', async () => {
    await onSheet(true);
    sheet.saveRefused = true;
    fireEvent.click(sidebar('Outils'));
    fireEvent.click(within(await screen.findByRole('alertdialog')).getByRole('button', { name: 'Enregistrer' }));
    await waitFor(() => expect(question()).toBeNull());
    expect(screen.getByLabelText('Voie')).toHaveValue('V2');
    expect(screen.getByRole('heading', { name: 'Fiche BSP 12-1' })).toBeInTheDocument();
    fireEvent.click(sidebar('Chantiers'));
    expect(await screen.findByRole('alertdialog', { name: 'Quitter sans enregistrer ?' })).toBeInTheDocument();
  });
});
