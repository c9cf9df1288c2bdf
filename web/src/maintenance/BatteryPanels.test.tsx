import { fireEvent, render, screen } from '@testing-library/react';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { batterySample } from './batterySamples';
import { BatteryPanel, DischargePanel } from './BatteryPanels';
import { batteryPanel, dischargePanel } from './batteryPanels';

const figure = (panel: { figures: { label: string; value: string; detail: string; state?: string }[] }, label: string) => panel.figures.find((f) => f.label === label)!;

describe('battery panel', () => {
  it('shows the computed figures of an SCP battery, its scrap date flagged once reached', () => {
    const sheet = batterySample('batterie-scp', 1);
    const panel = batteryPanel(sheet, '2025-06-30');
    expect(panel.subtitle).toBe('SCP · éléments de 2 V · batterie 24 V');
    expect(figure(panel, 'Floating attendu à 20 °C')).toEqual({ label: 'Floating attendu à 20 °C', value: '27,00 V', detail: '2,25 V × 12 éléments de 2 V · charge 28,80 V' });
    expect(figure(panel, 'Dispersion admise')).toMatchObject({ value: '± 0,05 V', detail: 'Autour de Ubat / nombre d’éléments (2 V)' });
    expect(figure(panel, 'Densité')).toMatchObject({ value: '1,220 à 1,260' });
    expect(figure(panel, 'Mise au rebut')).toEqual({ label: 'Mise au rebut', value: '30/06/2025', detail: 'Durée de vie 10 ans (§ 13) · âge 10 ans · calculée', state: 'alert' });
    expect(figure(batteryPanel(sheet, '2025-06-29'), 'Mise au rebut').state).toBeUndefined();
    expect(batteryPanel({ typeId: 'batterie-scp-scpe-scpeg' }).subtitle).toBe('Saisissez le type (ex. 2 SCP 150, 12 SCPE PP 100, 2 SCPEG 600) et le nombre d’éléments');
    expect(figure(batteryPanel({ typeId: 'batterie-scp', identification: { type: '12 SCPE PP 100' } }), 'Densité')).toMatchObject({ value: 'sans objet', detail: 'Batterie étanche : pas de mesure de densité' });
  });

  it('judges the latest reading, names the elements out of tolerance and gives the advice of its age', () => {
    const sheet = batterySample('batterie-scp', 2);
    const { latest } = batteryPanel(sheet, '2026-01-01');
    expect(latest).toMatchObject({
      title: 'Relevé du 08/03/2022',
      verdict: '2 mesures hors tolérance',
      window: 'U 0’ : 2,200 à 2,300 V (Ubat 27,00 V / 12)',
      ubat: '',
      chips: ['U 0’ n° 4', 'U 30’ n° 3'],
      advice: 'Faire une décharge partielle (30 minutes sur l’utilisation) suivie d’une charge d’égalisation, puis refaire les mesures. Si le défaut persiste : remplacement selon le § 10 (3e tiers de vie : toute la batterie).',
    });
    const young: MaintenanceSheet = { ...sheet, identification: { ...sheet.identification, batterieMes: '2025-10-01', capacite: '600' } };
    expect(batteryPanel(young, '2026-01-01').latest!.advice).toBe('Batterie de moins de 6 mois : ne rien faire.');
    const big: MaintenanceSheet = { ...sheet, identification: { ...sheet.identification, batterieMes: '2024-01-01', capacite: '600' } };
    expect(batteryPanel(big, '2026-01-01').latest!.advice).toContain('(1 heure, capacité > 500 Ah sur l’utilisation)');
    expect(batteryPanel(big, '2026-01-01').latest!.advice).toContain('(1er tiers de vie : l’élément ou le monobloc)');
    const low = { ...sheet, releves: sheet.releves!.map((r) => ({ ...r, values: { ...r.values, ubat: '26,5' } })) };
    expect(batteryPanel(low).latest!.ubat).toBe('Ubat -1,9 % du floating attendu (27,00 V) : contrôler le redresseur.');
    const none = { ...sheet, releves: [{ ...sheet.releves![0], items: { e1: { u0: 'HS' } } }] };
    expect(batteryPanel(none).latest!.verdict).toBe('Aucune mesure d’élément');
  });

  it('renders the figures and the verdict', () => {
    render(<BatteryPanel sheet={batterySample('batterie-scpeg-24v', 1)} today="2026-01-01" />);
    expect(screen.getByRole('heading', { name: 'Calculs automatiques' })).toBeInTheDocument();
    expect(screen.getByText('SCPEG · éléments de 2 V · batterie 24 V')).toBeInTheDocument();
    expect(screen.getByText('26,76 V')).toBeInTheDocument();
    expect(screen.getByText('1 mesure hors tolérance')).toBeInTheDocument();
    expect(screen.getByText('Branche 2 n° 5')).toBeInTheDocument();
  });
});

describe('discharge panel', () => {
  it('gives the test’s ampere-hours, duration, current and stop, latest test first', () => {
    const sheet = batterySample('decharges', 2);
    const panel = dischargePanel(sheet);
    expect(panel.subtitle).toBe('Essai du 08/03/2022');
    expect(panel.tests.map((t) => t.label)).toEqual(['Essai du 08/03/2022', 'Essai du 02/03/2021']);
    expect(panel.figures.map((f) => [f.value, f.detail, f.state])).toEqual([
      ['80', '20,0 % de C = 400 Ah', undefined],
      ['2 h 00', '9 relevés · toutes les 15 minutes', undefined],
      ['40 à 40 A', 'Imprimée en pied de fiche', undefined],
      ['2 h 00', 'Un élément à 1,760 V : arrêter l’essai', 'alert'],
    ]);
    const [volts, ah] = panel.charts;
    expect(volts.points[0].title).toBe('0 h 00 : 25,40 V');
    expect(ah.points[0].title).toBe('0 h 00 : 0 Ah');
    expect(ah.horizontals.filter((h) => h.label).map((h) => h.label)).toEqual(['C/2', 'C/4', 'C/8', 'C/16']);
    expect(volts.verticals.filter((v) => v.label).map((v) => v.label)).toEqual(['1h', '2h', '3h', '4h', '5h', '6h', '7h', '8h']);
    const first = dischargePanel(sheet, 'r1');
    expect(first.subtitle).toBe('Essai du 02/03/2021');
    expect(dischargePanel({ typeId: 'decharges' }).subtitle).toBe('Ajoutez un relevé : tension et courant toutes les 15 minutes');
    expect(dischargePanel({ typeId: 'decharges', identification: {}, items: [], releves: [] }).figures[0].detail).toBe('Capacité « C » à saisir');
  });

  it('switches the test shown', () => {
    render(<DischargePanel sheet={batterySample('decharges', 2)} />);
    expect(screen.getByRole('heading', { name: 'Graphiques de décharge' })).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Essai affiché'), { target: { value: 'r1' } });
    expect(screen.getByText('Essai du 02/03/2021', { selector: 'p' })).toBeInTheDocument();
    expect(screen.getAllByRole('img')).toHaveLength(2);
  });
});
