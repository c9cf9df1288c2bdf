import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { InsulationCalculator } from './InsulationCalculator';
import { InsulationFaultSearch } from './InsulationFaultSearch';
import { LampTransformerSetting } from './LampTransformerSetting';
import { ToolsPage } from './ToolsPage';

const writeText = vi.fn<(text: string) => Promise<void>>();

beforeEach(() => {
  localStorage.clear();
  writeText.mockReset().mockResolvedValue(undefined);
  Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
});
afterEach(() => vi.useRealTimers());

const type = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });

describe('the tools page', () => {
  it('lists three tools, opens one below the breadcrumb and comes back to the catalogue', () => {
    const { unmount } = render(<ToolsPage />);
    expect(screen.getByRole('heading', { level: 1, name: 'Outils' })).toBeInTheDocument();
    expect(document.querySelector('.tools-count')?.textContent).toBe('3 outils');
    fireEvent.click(screen.getByRole('button', { name: /^Réglage transfo de feux/ }));
    const trail = screen.getByRole('navigation', { name: 'Fil d’Ariane' });
    expect(within(trail).getByText('Réglage transfo de feux')).toHaveAttribute('aria-current', 'page');
    fireEvent.click(within(trail).getByRole('button', { name: 'Outils' }));
    expect(screen.getByText('D’autres outils arrivent')).toBeInTheDocument();

    fireEvent.click(screen.getByRole('button', { name: /^Calcul d’isolement/ }));
    unmount();
    render(<ToolsPage />);
    expect(screen.queryByRole('navigation', { name: 'Fil d’Ariane' })).toBeNull();
  });
});

describe('the insulation calculator screen', () => {
  it('restores its inputs, copies its result and shows "Copié" for 1800 ms', async () => {
    const first = render(<InsulationCalculator />);
    type('Tension batterie U', '24');
    type('U+T', '12');
    type('U−T', '11');
    expect(screen.getByText('Défaut d’isolement · 26,09 kΩ')).toBeInTheDocument();
    first.unmount();

    render(<InsulationCalculator />);
    expect(screen.getByLabelText('U−T')).toHaveValue('11');
    vi.useFakeTimers();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copier le résultat' })));
    expect(writeText).toHaveBeenCalledWith(expect.stringMatching(/^Calcul d’isolement — méthode du voltmètre\n/));
    expect(screen.getByRole('button', { name: 'Copié' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1799));
    expect(screen.getByRole('button', { name: 'Copié' })).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole('button', { name: 'Copier le résultat' })).toBeInTheDocument();
  });

  it('keeps its label when the clipboard refuses, and cannot copy without a result', async () => {
    writeText.mockRejectedValue(new DOMException('refusé', 'NotAllowedError'));
    render(<InsulationCalculator />);
    expect(screen.getByRole('button', { name: 'Copier le résultat' })).toBeDisabled();
    type('Tension batterie U', '24');
    type('U+T', '12');
    type('U−T', '12');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copier le résultat' })));
    expect(writeText).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: 'Copier le résultat' })).toBeInTheDocument();
  });

  it('marks an unreadable number, and "Réinitialiser" puts the defaults back', () => {
    render(<InsulationCalculator />);
    type('U+T', '1,2,3');
    expect(screen.getByLabelText('U+T')).toHaveAttribute('aria-invalid', 'true');
    type('U+T', `1${'\u202f'}2,5`);
    expect(screen.getByLabelText('U+T')).not.toHaveAttribute('aria-invalid');
    fireEvent.click(screen.getByRole('button', { name: '10 V' }));
    fireEvent.click(screen.getByRole('button', { name: 'Réinitialiser' }));
    expect(screen.getByLabelText('U+T')).toHaveValue('');
    expect(screen.getByRole('button', { name: '30 V' })).toHaveAttribute('aria-pressed', 'true');
    expect(JSON.parse(localStorage.getItem('cvs.tools.insulation') as string).calibre).toBe('30');
  });

  it('applies a signalling threshold from the reference cards', () => {
    render(<InsulationCalculator />);
    const card = screen.getByRole('heading', { name: 'Installations de signalisation' }).closest('article') as HTMLElement;
    fireEvent.click(within(card).getAllByRole('button', { name: /24 ou 8 V ligne/ })[0]);
    expect(screen.getByLabelText('Situation de l’installation')).toHaveValue('new-ligne');
    expect(screen.getByText('> 2,5 MΩ', { selector: '.tool-threshold strong' })).toBeInTheDocument();
  });

  it('walks through the method with the calculator’s readings and stops the animation on input', () => {
    vi.useFakeTimers();
    render(<InsulationCalculator />);
    type('Tension batterie U', '24');
    type('U−T', '11');
    fireEvent.click(screen.getByRole('tab', { name: 'Méthode du voltmètre' }));
    const steps = screen.getByRole('tablist', { name: 'Étapes de mesure' });
    fireEvent.click(screen.getByRole('button', { name: 'Lancer l’animation' }));
    act(() => vi.advanceTimersByTime(4200));
    expect(within(steps).getAllByRole('tab')[1]).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByRole('img', { name: /CA 5003 S · étape 2 : Tension de la batterie\./ })).toBeInTheDocument();
    fireEvent.focus(screen.getByLabelText('U lue sur le CA 5003 S'));
    act(() => vi.advanceTimersByTime(9000));
    expect(within(steps).getAllByRole('tab')[1]).toHaveAttribute('aria-selected', 'true');

    fireEvent.click(within(steps).getAllByRole('tab')[2]);
    type('U+T lue sur le CA 5003 S', '-3');
    expect(screen.getByText('U+T négative : possible mélange avec une autre batterie.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /^Isolement/ }));
    expect(screen.getByText('Résultat de la mesure')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Voir le détail du calcul' }));
    expect(screen.getByLabelText('U+T')).toHaveValue('-3');
    expect(screen.getByText('Mesures à vérifier')).toBeInTheDocument();
  });
});

describe('the fault search screen', () => {
  it('adds cuts on the network in fault, keeps them across a reopening and starts a new search', () => {
    const first = render(<InsulationFaultSearch />);
    const detector = screen.getByRole('group', { name: 'Détecteur 24 V Ligne' });
    fireEvent.click(within(detector).getByRole('button', { name: 'Défaut −' }));
    expect(screen.getByText('Défaut sur 24− L')).toBeInTheDocument();
    expect(screen.queryByText('Fil pincé ou dénudé contre un châssis ou une porte')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter une coupure' }));
    expect(screen.getByLabelText('Réseau de la coupure 1')).toHaveValue('ligne');
    type('Départ coupé 1', 'Câble 3');
    first.unmount();

    render(<InsulationFaultSearch />);
    expect(screen.getByLabelText('Départ coupé 1')).toHaveValue('Câble 3');
    fireEvent.click(screen.getByRole('button', { name: 'Retirer la coupure 1' }));
    expect(screen.queryByLabelText('Départ coupé 1')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Nouvelle recherche' }));
    expect(screen.getByText('Renseigner l’étape 2 (tensions ou détecteur) pour obtenir le plan de recherche.')).toBeInTheDocument();
  });
});

describe('the lamp transformer screen', () => {
  // The screen's sentences in each state: the head, the advice and the hints say « tu », never « vous ».
  it.each([
    ['charge', '', 'Tape la tension mesurée pour voir le réglage.'],
    ['charge', '6,0', 'Mets la ligne sur 1P5 et P2 (C)'],
    ['charge', '7,1', 'Garde le réglage I — 1P5 / 1P10'],
    ['arrivee', '80', 'Vérifie la ligne 400 Hz'],
    ['arrivee', '120', 'Vérifie la mesure et l’alimentation en amont.'],
  ])('measuring %s at %j says %j', (mode, voltage, sentence) => {
    const { container } = render(<LampTransformerSetting />);
    if (mode === 'arrivee') fireEvent.click(screen.getByRole('button', { name: 'Tension d’arrivée au primaire' }));
    if (voltage) type(mode === 'arrivee' ? 'Tension d’arrivée de la ligne 400 Hz au primaire' : 'Tension aux bornes de la lampe', voltage);
    const text = container.textContent ?? '';
    expect(text).toContain(sentence);
    expect(text).toContain('mesure la tension, l’outil te dit sur quelles bornes du primaire mettre la ligne.');
    expect(screen.getByRole('group', { name: 'Ce que tu mesures' })).toBeInTheDocument();
    if (mode === 'charge') expect(text).toContain('Touche les deux bornes où la ligne est branchée aujourd’hui');
    expect(text).not.toMatch(/(^|[\s(«’'])(vous|votre|vos)(?=[\s,.;:!?)»]|$)/iu);
    expect(text).not.toMatch(/\b(Indiquez|Tapez|Gardez|Mettez|Touchez|Vérifiez|mesurez)\b/u);
  });

  it('refuses a pair that is no coupling and keeps only the last two terminals', () => {
    render(<LampTransformerSetting />);
    const strip = screen.getByRole('group', { name: 'Bornes actuelles de la ligne au primaire' });
    fireEvent.click(within(strip).getByRole('button', { name: 'Borne P1' }));
    expect(within(strip).getByRole('button', { name: 'Borne 1P5' })).toHaveAttribute('aria-pressed', 'false');
    fireEvent.click(within(strip).getByRole('button', { name: 'Borne P5' }));
    expect(screen.getByText('couplage impossible')).toBeInTheDocument();
    type('Tension aux bornes de la lampe', '6');
    expect(screen.getByText('Indique les deux bornes actuelles de la ligne, puis la tension mesurée.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Recommencer' }));
    expect(screen.getByLabelText('Tension aux bornes de la lampe')).toHaveValue('');
    expect(within(strip).getByRole('button', { name: 'Borne 1P10' })).toHaveAttribute('aria-pressed', 'true');
  });

  it('says to keep the current coupling when it is the advised one', () => {
    render(<LampTransformerSetting />);
    const strip = screen.getByRole('group', { name: 'Bornes actuelles de la ligne au primaire' });
    fireEvent.click(within(strip).getByRole('button', { name: 'Borne 1P10' }));
    fireEvent.click(within(strip).getByRole('button', { name: 'Borne P2' }));
    type('Tension aux bornes de la lampe', '7,03');
    expect(screen.getByText('Garde le réglage C — 1P5 / P2')).toBeInTheDocument();
    const current = screen.getAllByRole('row').filter((entry) => within(entry).queryByText('actuel'));
    expect(current).toHaveLength(1);
    expect(within(current[0]).getByText('Conseillé')).toBeInTheDocument();
    expect(within(current[0]).getAllByRole('cell')[0]).toHaveTextContent(/^Cactuel$/);
  });
});
