import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { User } from '../api/authClient';
import { PROCEDURE_EVENT, publishRights } from '../platform/rights';
import { MemosPage } from './MemosPage';

const user = (knowledge: boolean): User => ({
  id: 'u1',
  firstName: 'Camille',
  lastName: 'Moreau',
  username: 'cmoreau',
  role: 'technician',
  libraryRights: { procedures: true, ns1: true, references: false, knowledge },
});

beforeEach(() => {
  sessionStorage.clear();
  localStorage.clear();
});
afterEach(() => act(() => publishRights(null)));

const heading = (name: string) => screen.getByRole('heading', { level: 1, name });
const pressed = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));

describe('the memo list', () => {
  it('counts the memos, says when none matches, and offers the assistant tip with the right knowledge only', () => {
    act(() => publishRights(user(false)));
    const { unmount } = render(<MemosPage />);
    expect(screen.getByText('4 mémos')).toBeInTheDocument();
    expect(screen.queryByText(/^Astuce/)).toBeNull();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Rechercher un mémo' }), { target: { value: 'Caténaire ' } });
    expect(screen.getByRole('status').textContent).toBe('Aucun mémo ne correspond à « Caténaire  ».');
    unmount();
    act(() => publishRights(user(true)));
    render(<MemosPage />);
    expect(screen.getByText(/^Astuce : demandez directement à Z\.O\.R\.V\.I\.N/)).toBeInTheDocument();
  });

  it('opens a memo by its identifier and goes back to the list from the breadcrumb', () => {
    render(<MemosPage memoId="lampes" />);
    expect(heading('Lampes de signalisation')).toBeInTheDocument();
    fireEvent.click(within(screen.getByRole('navigation', { name: 'Fil d’Ariane' })).getByRole('button', { name: 'Mémos' }));
    expect(heading('Mémos')).toBeInTheDocument();
  });
});

describe('the cable colour memo', () => {
  const summary = () => screen.getAllByRole('status')[0].textContent;

  it('ignores a stored variant that does not exist and follows the family rule', () => {
    sessionStorage.setItem('memo:cable-expansion:selection', JSON.stringify({ family: 'ZUT-S', count: 3 }));
    render(<MemosPage memoId="cable-expansion" />);
    expect(summary()).toBe('ZUG-S · 12p12 paires · 24 conducteurs24 conducteurs affichés');
    fireEvent.click(screen.getByRole('radio', { name: 'ZUT-S' }));
    expect(summary()).toContain('ZUT-S · 12p');
    fireEvent.click(screen.getByRole('radio', { name: 'ZPGU' }));
    expect(summary()).toBe('ZPGU · 1p1 paires · 2 conducteurs2 conducteurs affichés');
    expect(JSON.parse(sessionStorage.getItem('memo:cable-expansion:selection')!)).toEqual({ family: 'ZPGU', count: 1 });
  });

  it('shows the pair-2 colour on conductor 3', () => {
    sessionStorage.setItem('memo:cable-expansion:selection', JSON.stringify({ family: 'ZUT-S', count: 2 }));
    render(<MemosPage memoId="cable-expansion" />);
    const rows = within(screen.getByRole('table', { name: 'Épanouissement ZUT-S 2p' })).getAllByRole('row').slice(1);
    expect(rows.map((row) => row.textContent)).toEqual(['1Incolore', '2Noir', '3Jaune', '4Bleu']);
  });
});

describe('the lamp memo', () => {
  it('shows a whole table for a word of its title, and says when nothing is left', () => {
    render(<MemosPage memoId="lampes" />);
    const search = screen.getByRole('searchbox', { name: 'Rechercher dans les lampes' });
    expect(within(screen.getByRole('region', { name: 'Intensité contrôlée (mA)' })).getAllByText('—')).toHaveLength(4);
    fireEvent.change(search, { target: { value: 'datzd' } });
    expect(screen.getAllByRole('heading', { level: 2 }).map((title) => title.textContent)).toEqual(['Lampes des feux DATZD']);
    fireEvent.change(search, { target: { value: '  hélicoptère ' } });
    expect(screen.getByText('Rien ne correspond à « hélicoptère ».')).toBeInTheDocument();
  });
});

describe('the bipolar cut memo', () => {
  it('opens on the principle for an unknown stored choice and keeps the device chosen', () => {
    localStorage.setItem('cvs.memos.coupures', 'inconnu');
    render(<MemosPage memoId="coupures" />);
    expect(screen.getByRole('heading', { level: 2, name: 'Où brancher les deux voltmètres' })).toBeInTheDocument();
    expect(screen.getAllByText('Figure non fournie dans cette version.')).toHaveLength(3);
    pressed('Serrure, transmetteur');
    expect(localStorage.getItem('cvs.memos.coupures')).toBe('serrure');
    expect(screen.getByText('Repérer les deux contacts et la charge sur le schéma d’exécution.')).toBeInTheDocument();
    expect(screen.getByText(/^« \+ » entre le contact de la branche \+ et la charge/)).toBeInTheDocument();
    pressed('Contrôleur VCC');
    expect(screen.queryByRole('heading', { name: 'Lectures attendues' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Sans tension (deux Testofon)' })).toBeInTheDocument();
  });

  it('asks for the procedure by its code alone, and does nothing more when nobody takes it', () => {
    const asked: unknown[] = [];
    const listener = (event: Event) => asked.push((event as CustomEvent).detail);
    window.addEventListener(PROCEDURE_EVENT, listener);
    localStorage.setItem('cvs.memos.coupures', 'bc-pn');
    render(<MemosPage memoId="coupures" />);
    pressed('INS-337, § 27');
    window.removeEventListener(PROCEDURE_EVENT, listener);
    expect(asked).toEqual(['INS-337']);
    expect(screen.getByRole('button', { name: 'INS-337, § 27' })).toBeInTheDocument();
  });
});

describe('the signals memo', () => {
  const tab = (name: string) => fireEvent.click(screen.getByRole('tab', { name }));
  const tile = (name: RegExp) => fireEvent.click(within(screen.getByRole('list', { name: 'Signaux' })).getByRole('button', { name }));

  it('offers frame H for the rappel 30 and no frame for the disc', () => {
    render(<MemosPage memoId="signals" />);
    tile(/^Rappel 30/);
    pressed('Voir sur le châssis H');
    expect(screen.getByRole('radio', { name: /^H/ })).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByRole('img', { name: 'Châssis-écran H : RR · Rappel 30' })).toBeInTheDocument();
    tab('Signaux');
    tile(/^Disque/);
    expect(screen.queryByText('Sur châssis-écran')).toBeNull();
  });

  it('lights frame C for the square with the eyelet off, and for the block signal with the eyelet on unless the plate is off', () => {
    render(<MemosPage memoId="signals" />);
    tab('Châssis');
    const eyelet = () => screen.getByText(/^Œilleton (allumé|éteint)/).textContent;
    expect(eyelet()).toBe('Œilleton allumé');
    pressed(/^C Carré$/);
    expect(eyelet()).toBe("Œilleton éteint : il s'éteint avec C, Cv, M et (M).");
    expect(screen.getAllByRole('row').filter((row) => row.dataset.lit).map((row) => row.firstChild!.textContent)).toEqual(['1 · allumé', '4 · allumé']);
    pressed(/^S Sémaphore$/);
    fireEvent.click(screen.getByRole('switch', { name: 'Panneau à plaque Nf avec œilleton' }));
    expect(eyelet()).toBe('Œilleton éteint : panneau sans plaque Nf.');
  });

  it('shows the most imperative pressed command in the hierarchy', () => {
    render(<MemosPage memoId="signals" />);
    tab('Hiérarchie');
    const shown = () => screen.getByRole('heading', { level: 2 }).textContent;
    expect(shown()).toBe('S · Sémaphore');
    pressed(/^A Avertissement$/);
    expect(shown()).toBe('S · Sémaphore');
    pressed(/^S Sémaphore$/);
    expect(shown()).toBe('A · Avertissement');
    pressed('Tout ouvrir');
    expect(shown()).toBe('VL · Voie libre');
    expect(screen.getByText('Aucune commande : le courant traverse tous les contacts et allume la voie libre.')).toBeInTheDocument();
  });

  it('reads the relays and identifies a panel', () => {
    render(<MemosPage memoId="signals" />);
    tab('BAL');
    const cfr = within(screen.getByRole('group', { name: 'CFR' }));
    fireEvent.click(cfr.getByRole('radio', { name: '↓ désexcité' }));
    const relays = within(screen.getByRole('heading', { name: 'Relais CFR et BS' }).closest('section')!);
    expect(relays.getByRole('status').textContent).toBe('S · Œilleton allumé');
    fireEvent.click(within(screen.getByRole('radiogroup', { name: 'Œilleton' })).getByRole('radio', { name: 'Éteint ou absent' }));
    expect(screen.queryByRole('radiogroup', { name: 'Plaque de cantonnement' })).toBeNull();
    const card = within(screen.getByRole('heading', { name: 'Identifier un panneau éteint ou à feu rouge' }).closest('section')!);
    expect(card.getByRole('status').textContent).toBe("Carré · Œilleton éteint ou absent : arrêt absolu, l'indication la plus impérative.");
  });
});
