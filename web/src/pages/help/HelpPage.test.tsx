import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnomalyGuideDemo, focusedElement, STEP_DURATIONS_MS, typed } from './AnomalyGuideDemo';
import { HelpPage } from './HelpPage';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const caption = () => screen.getByText(/^ÉTAPE/).textContent;

async function run(ms: number) {
  for (let done = 0; done < ms; done += 100) {
    await act(async () => {
      vi.advanceTimersByTime(100);
    });
  }
}

describe('HelpPage', () => {
  it.each([
    ['moe', 1],
    ['CLÔTURE', 1],
    ['planning', 0],
  ])('a search for %s lists %d guide', (search, count) => {
    render(<HelpPage />);
    fireEvent.change(screen.getByPlaceholderText('Rechercher : FA, réserve, MOE, clôturer…'), { target: { value: search } });
    expect(screen.queryAllByRole('button', { name: /Fiches d’anomalie/ })).toHaveLength(count);
    expect(screen.queryByText(/^Aucun guide trouvé/) !== null).toBe(count === 0);
  });

  // The page says « tu » throughout, in the directory and in every step of the guide.
  it('addresses the reader as « tu » throughout', () => {
    const { container } = render(<HelpPage />);
    expect(screen.getByText('Que souhaites-tu faire ?')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Fiches d’anomalie/ }));
    expect(container.textContent).toContain('D’abord, toi et tes techniciens devez avoir installé la version la plus récente et synchronisé l’app.');
    const titles = ['Crée une FA depuis une réserve', 'Envoie à la MOE', 'Saisis le retour de la MOE', 'Clôture après vérification'];
    for (const title of titles) {
      fireEvent.click(screen.getByRole('button', { name: new RegExp(title) }));
      const text = container.textContent ?? '';
      expect(text).not.toMatch(/(^|[\s(«’'])(vous|votre|vos)(?=[\s,.;:!?)»]|$)/iu);
      expect(text).not.toMatch(/\b(Créez|Envoyez|Saisissez|Renseignez|ouvrez|cliquez|vérifiez|complétez|envoyez|confirmez|retournez)\b/iu);
    }
  });

  it('plays from the last step again from step 1 and stops after step 4 with the closed sheet shown', async () => {
    render(<HelpPage />);
    fireEvent.click(screen.getByRole('button', { name: /Fiches d’anomalie/ }));
    fireEvent.click(screen.getByRole('button', { name: /Clôture après vérification/ }));
    expect(caption()).toBe('ÉTAPE 4 / 4');
    fireEvent.click(screen.getByRole('button', { name: 'Lire la démonstration' }));
    expect(caption()).toBe('ÉTAPE 1 / 4');
    await run(STEP_DURATIONS_MS[0] + 200);
    expect(caption()).toBe('ÉTAPE 2 / 4');
    await run(STEP_DURATIONS_MS[1] + STEP_DURATIONS_MS[2] + STEP_DURATIONS_MS[3] + 600);
    expect(caption()).toBe('ÉTAPE 4 / 4');
    expect(screen.getByRole('button', { name: 'Lire la démonstration' })).toBeInTheDocument();
    expect(screen.getByText('FA clôturée')).toBeInTheDocument();
    expect(screen.getByText('La réserve R3 reste à lever et à signer dans le cahier.')).toBeInTheDocument();
  });

  it('stops playing when a step is chosen, and shows that step from its beginning', async () => {
    render(<HelpPage />);
    fireEvent.click(screen.getByRole('button', { name: /Fiches d’anomalie/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Lire la démonstration' }));
    await run(4_000);
    fireEvent.click(screen.getByRole('button', { name: /Envoie à la MOE/ }));
    expect(screen.getByRole('button', { name: 'Lire la démonstration' })).toBeInTheDocument();
    expect(screen.getByText(/^Destinataires MOE du chantier/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Étape précédente' })).toBeEnabled();
  });
});

describe('AnomalyGuideDemo', () => {
  it('asks, once the reserve is taken over, to check the sheet before sending it', async () => {
    render(<AnomalyGuideDemo step={0} playing reduced onComplete={() => undefined} />);
    await run(3_100);
    expect(screen.getByText('Poste, installation, objet, photos et caractère bloquant repris de la réserve. Vérifie les informations avant envoi.')).toBeInTheDocument();
  });

  it.each([
    [0, 2_999, 'Créer une FA'],
    [0, 3_000, 'Objet'],
    [1, 6_999, 'Envoyer dans la messagerie'],
    [2, 14_500, 'Enregistrer le retour MOE'],
    [3, 12_000, 'Clôturer définitivement'],
  ])('step %d at %d ms has the focus on %s', (step, clock, focus) => {
    expect(focusedElement(step, clock)).toBe(focus);
  });

  it.each([
    [1_699, ''],
    [1_700, ''],
    [1_765, 'R'],
    [1_700 + 65 * 3, 'Rep'],
  ])('types one character every 65 ms: at %d ms %j', (clock, text) => {
    expect(typed('Repérage', clock, 1_700)).toBe(text);
  });
});
