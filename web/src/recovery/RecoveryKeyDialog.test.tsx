import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { phraseAcceptable, phraseStrength } from './recoveryKey';
import { RecoveryKeyTrigger } from './RecoveryKeyDialog';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const PHRASE = 'sept chevaux bleus sous la pluie';

beforeEach(() => {
  native.mockReset();
});

describe('the strength of a phrase', () => {
  it.each([
    ['', 0, 'À renseigner'],
    ['court', 1, 'Faible'],
    ['aaaaaaaaaaaaaaaaaaaa', 1, 'Faible'],
    ['AZERTY1234567890!!!!', 1, 'Faible'],
    ['Password_2024_2024_2024', 1, 'Faible'],
    ['soleil soleil soleil soleil', 1, 'Faible'],
    ['abcdefgabcdefgabcdefg', 1, 'Faible'],
    ['abcdefgh12abcdefgh12', 2, 'À renforcer'],
    ['abcdefghijklmnop', 2, 'À renforcer'],
    ['passwordXavecUneLettre', 3, 'Bonne'],
    ['lune verte et marron', 2, 'À renforcer'],
    ['lune verte, six pommes!', 3, 'Bonne'],
    [PHRASE, 4, 'Robuste'],
  ])('%j scores %i (%s)', (phrase, score, label) => {
    expect(phraseStrength(phrase)).toMatchObject({ score, label });
  });

  it('counts code points, not UTF-16 units', () => {
    expect(phraseStrength('🔑'.repeat(3)).characters).toBe(3);
    expect(phraseAcceptable('restore', '🔑'.repeat(15), '')).toBe(false);
    expect(phraseAcceptable('restore', '🔑'.repeat(16), '')).toBe(true);
  });

  it.each([
    ['export', PHRASE, PHRASE, true],
    ['export', PHRASE, '', false],
    ['export', PHRASE, PHRASE + ' ', false],
    ['restore', PHRASE, '', true],
    ['restore', 'é'.repeat(512), '', true],
    ['restore', 'é'.repeat(513), '', false],
  ] as const)('%s of a phrase and its confirmation: %s', (mode, phrase, confirmation, acceptable) => {
    expect(phraseAcceptable(mode, phrase, confirmation)).toBe(acceptable);
  });
});

const open = (mode: 'export' | 'restore') => {
  render(<RecoveryKeyTrigger mode={mode} />);
  fireEvent.click(screen.getByRole('button', { name: mode === 'export' ? 'Sauvegarder ma clé de profil' : 'Restaurer une clé de profil' }));
  return screen.getByRole('dialog');
};
const phraseField = () => screen.getByLabelText('Phrase de récupération') as HTMLInputElement;
const confirmationField = () => screen.getByLabelText('Confirmer la phrase') as HTMLInputElement;
const type = (field: HTMLInputElement, text: string) => fireEvent.change(field, { target: { value: text } });

describe('the recovery dialog', () => {
  it('exports once the phrase is confirmed, masks and empties the fields and says where the file stands', async () => {
    let answer: (value: boolean) => void = () => undefined;
    native.mockImplementation(() => new Promise((resolve) => (answer = resolve as (value: boolean) => void)));
    open('export');
    expect(document.activeElement).toBe(phraseField());
    const submit = screen.getByRole('button', { name: 'Enregistrer la clé chiffrée' });
    type(phraseField(), PHRASE);
    expect(screen.getByText('La confirmation évite une erreur de saisie.')).toBeTruthy();
    expect(submit).toHaveProperty('disabled', true);
    type(confirmationField(), 'sept chevaux');
    expect(screen.getByText('Les deux phrases ne correspondent pas encore.')).toBeTruthy();
    expect(confirmationField().getAttribute('aria-invalid')).toBe('true');
    type(confirmationField(), PHRASE);
    expect(screen.getByText('Les deux phrases correspondent', { exact: false })).toBeTruthy();
    expect(screen.getByText('Robustesse Robuste')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Afficher la phrase' }));
    expect(phraseField().type).toBe('text');

    fireEvent.click(submit);
    expect(native).toHaveBeenCalledWith('cloud_key_export', { phrase: PHRASE });
    expect(phraseField().type).toBe('password');
    expect(screen.getByText('Traitement en cours…')).toBeTruthy();
    // Busy: neither Escape nor the close buttons close it.
    fireEvent.keyDown(phraseField(), { key: 'Escape' });
    fireEvent.click(screen.getByRole('button', { name: 'Fermer la récupération' }));
    expect(screen.queryByRole('dialog')).toBeTruthy();

    await act(async () => answer(true));
    expect(screen.getByRole('status').textContent).toBe('Clé sauvegardée. Conservez le fichier et sa phrase séparément, hors de cet appareil.');
    expect(phraseField().value).toBe('');
    expect(confirmationField().value).toBe('');
  });

  it.each([
    ['a cancelled file dialog', async () => false, 'status', 'Sélection du fichier annulée.'],
    ['a refusal', async () => Promise.reject({ code: 'Session', message: 'La clé existe déjà : aucun remplacement automatique' }), 'alert', 'La clé existe déjà : aucun remplacement automatique'],
    ['a restored key', async () => true, 'status', 'Clé restaurée. Fermez cette fenêtre puis ouvrez votre espace.'],
  ])('restore with %s', async (_, reply, role, message) => {
    native.mockImplementation(reply);
    open('restore');
    expect(screen.queryByLabelText('Confirmer la phrase')).toBeNull();
    expect(screen.getByText('Utilisez exactement la phrase choisie lors de la sauvegarde.')).toBeTruthy();
    const submit = screen.getByRole('button', { name: 'Choisir le fichier .cvkey' });
    type(phraseField(), 'quinze lettres!');
    expect(submit).toHaveProperty('disabled', true);
    type(phraseField(), PHRASE);
    fireEvent.click(submit);
    expect(native).toHaveBeenCalledWith('cloud_key_restore', { phrase: PHRASE });
    await waitFor(() => expect(screen.getByRole(role).textContent).toBe(message));
    expect(phraseField().value).toBe('');
  });

  it('warns of a long phrase over 1,024 bytes and closes with Escape, emptied, focus back on the trigger', () => {
    open('export');
    type(phraseField(), 'é'.repeat(513));
    expect(screen.getByRole('alert').textContent).toBe('Cette phrase dépasse la limite de 1 024 octets.');
    fireEvent.keyDown(phraseField(), { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Sauvegarder ma clé de profil' }));
    fireEvent.click(screen.getByRole('button', { name: 'Sauvegarder ma clé de profil' }));
    expect(phraseField().value).toBe('');
  });

  it('opens outside a top bar whose backdrop blur would hold its fixed overlay', () => {
    render(
      <header className="topbar" style={{ backdropFilter: 'blur(8px)' }}>
        <RecoveryKeyTrigger mode="export" compact />
      </header>,
    );
    const bar = document.querySelector('header.topbar')!;
    fireEvent.click(screen.getByRole('button', { name: 'Sauvegarder ma clé de profil' }));
    const dialog = screen.getByRole('dialog');
    expect(bar.contains(dialog)).toBe(false);
    expect(dialog.closest('.modal-overlay')?.parentElement).toBe(document.body);
    expect(document.activeElement).toBe(phraseField());
  });
});
