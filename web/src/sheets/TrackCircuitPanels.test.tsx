import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { iteCalculationClient, type IteCalculation } from '../api/iteCalculation';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { ItePanel, monthsText, showValue, SynopticSwitches, Um71cbPanel } from './TrackCircuitPanels';
import { UM71CB_REFERENCE } from './sampleSheet';

vi.mock('../api/iteCalculation', () => ({ iteCalculationClient: { calculate: vi.fn() } }));
const calculate = vi.mocked(iteCalculationClient.calculate);

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  calculate.mockReset();
});

const reference = UM71CB_REFERENCE;
const um71 = (identification: Record<string, string>): MaintenanceSheet => ({ typeId: 'cdv-um71-cb', identification, releves: [] });
const panel = () => screen.getByRole('region', { name: 'Calculs automatiques' });
const figure = (label: string) => screen.getByText(label, { selector: '.calc-figure-label' }).parentElement!;

describe('text helpers', () => {
  it.each([[0, '0 mois'], [11, '11 mois'], [12, '1 an'], [15, '1 an 3 mois'], [23, '1 an 11 mois'], [24, '2 ans'], [25, '2 ans 1 mois']])('%i months', (months, text) =>
    expect(monthsText(months)).toBe(text),
  );

  it('shows missing values as a dash, lists joined, numbers with a decimal comma and at most 6 decimals', () => {
    expect([showValue(null), showValue(''), showValue([]), showValue(['', null]), showValue(['C+ à 1', '', '/']), showValue(13.5), showValue('12')]).toEqual([
      '—', '—', '—', '—', 'C+ à 1 · /', '13,5', '12',
    ]);
    expect([showValue(0.1 + 0.2), showValue(2 / 3), showValue(-1e-7), showValue(800)]).toEqual(['0,3', '0,666667', '0', '800']);
  });
});

describe('UM 71 CB panel', () => {
  it('asks for the circuit before it can compute, and shows the calculation’s error', () => {
    const { rerender } = render(<Um71cbPanel sheet={um71({ frequence: '1700' })} />);
    expect(panel()).toHaveTextContent('Choisissez la fréquence, l’électrification et les terminaisons, puis saisissez la longueur du CdV');
    expect(panel()).toHaveTextContent('IN 00657 · annexe B2');
    rerender(<Um71cbPanel sheet={um71({ ...reference, longueur: '2300' })} />);
    expect(panel()).toHaveTextContent('Longueur du CdV hors du domaine UM 71 CB (140 à 2 200 m).');
  });

  it('shows the reference circuit’s settings and follows the typing', () => {
    const { rerender } = render(<Um71cbPanel sheet={um71(reference)} />);
    expect(panel()).toHaveTextContent('1700 Hz (V1) · émission et réception sur jes · 1500 V · CIT-1400 CT1');
    expect(figure('Puissance émetteur')).toHaveTextContent('FPForte puissance (CdV compensé)');
    expect(figure('KEM')).toHaveTextContent('5,5Base 5,5');
    expect(figure('KRV du BRB')).toHaveTextContent('17Base 17');
    expect(figure('Compensation')).toHaveTextContent('8 condensateursPas 100 m · demi-pas 37 m');
    const reception = screen.getByRole('heading', { name: 'BRB (IN 00657 annexe B2, planche 36)' }).parentElement!;
    expect(reception).toHaveTextContent('Branchements7 à F11 à F2');
    expect(reception).toHaveTextContent('Liaisons3 à 54 à 6');
    const limits = screen.getByRole('heading', { name: 'Valeurs limites d’étalonnage' }).parentElement!;
    expect(within(limits).getByRole('row', { name: /UVE/ })).toHaveTextContent('UVE V~3,75,3');
    expect(screen.queryByRole('list')).toBeNull();
    // a longer emission cable, a PI and a retained KRV, typed one after the other
    rerender(<Um71cbPanel sheet={um71({ ...reference, cableEm: '600', pi: 'avec PI', krvRetenu: '12' })} />);
    expect(figure('KEM')).toHaveTextContent('5,75Base 5,5 · majoration +0,25 (câble 600 m)');
    expect(figure('KRV du BRB')).toHaveTextContent('12Réduit (réglage particulier) · calculé 20 · Base 17 · PI +3');
    // a length whose KRV and limits are not in the known tables: dashes and the alert
    rerender(<Um71cbPanel sheet={um71({ ...reference, longueur: '850', montage: 'Réception sur joint isolant' })} />);
    expect(figure('KRV du récepteur')).toHaveTextContent(/^KRV du récepteur—$/);
    expect(screen.getByRole('list')).toHaveTextContent('Tables de KRV et de limites UM 71 CB incomplètes dans cette version pour 850 m à 1700 Hz');
    expect(screen.getByRole('heading', { name: 'CIT de réception' }).parentElement).toHaveTextContent('KCR72 Ca = 0,1 µF');
  });

  it('reduces the KRV for a high residual voltage', () => {
    // 600 m, one CIT in the zone and a PI: KRV 20 on a BRB
    render(<Um71cbPanel sheet={um71({ ...reference, longueur: '600', cableRec: '0', citZone: '1', pi: 'avec PI' })} />);
    expect(figure('KRV du BRB')).toHaveTextContent('20');
    const field = screen.getByRole('textbox', { name: /UR1R2 mesuré/ });
    expect(screen.getByText(/avec le KRV 20/)).toBeInTheDocument();
    expect(figure('KRV réduit')).toHaveTextContent('—saisissez UR1R2');
    fireEvent.change(field, { target: { value: '5x40' } });
    expect(field).toHaveValue('540');
    expect(figure('KRV réduit')).toHaveTextContent('11à reporter dans « KRV retenu », puis vérification et étalonnage');
    fireEvent.change(field, { target: { value: '300' } });
    expect(figure('KRV réduit')).toHaveTextContent('—UR1R2 ≤ 300 mV : pas de réduction');
  });

  it('sets the CV-SJB of a JESA with its Ir calculator', () => {
    render(<Um71cbPanel sheet={um71({ ...reference, jesa: 'JESA – BIA série AB', cableRec: '100' })} />);
    const block = screen.getByRole('heading', { name: 'CV-SJB · 8500 Hz' }).parentElement!;
    expect(block).toHaveTextContent('Montage en courant');
    expect(block).toHaveTextContent('Boucle émissionC+C1 2 – 3 · SDCP ou SVM');
    expect(block).toHaveTextContent('Boucle réceptionC+C1+C2 B2 – C1 et C1 – C2 · SVM.S sur BRB');
    expect(figure('Ir à régler')).toHaveTextContent('—saisissez l’alimentation et Ir');
    fireEvent.change(screen.getByRole('textbox', { name: /Alimentation BER/ }), { target: { value: '26' } });
    fireEvent.change(screen.getByRole('textbox', { name: /Ir mesuré/ }), { target: { value: '4' } });
    expect(figure('Ir à régler')).toHaveTextContent('5,57 mAmajoration de 39,2 %');
    expect(screen.getByRole('row', { name: /UBIAR/ })).toHaveTextContent('étalonnage ± 20 %');
    expect(screen.getByRole('row', { name: /UBIAE/ })).toHaveTextContent('1833');
  });
});

describe('ITE panel', () => {
  const ite = (releves: SheetReading[] = []): MaintenanceSheet => ({
    typeId: 'cdv-ite',
    ligne: 'Lyon à Marseille',
    poste: 'PRS',
    repere: 'Z1',
    identification: { electrification: '1,5KV', frequency: 'F2', length: '', centre: 'SEI 4', region: 'Sud' },
    releves,
  });
  const reading = (id: string, date: string, values: Record<string, string>): SheetReading => ({ id, date, nature: 'Maintenance', agent: 'A. Roy', observations: '', values, items: {} });
  const full: IteCalculation = {
    ruleVersion: 'ite-excel-2026.1',
    workbookHash: 'x',
    status: 'À VÉRIFIER',
    table: 'Birail RE=10',
    issues: [],
    values: {
      retainedLength: 780, calculatedLength: 780, tableLength: 800, stabilisationOhm: 1.5, stabilisationBridges: ['C+ à 1', '/', '/', '/'],
      emissionTurns: 12, receptionTurns: 14, receiverBridge: 'V3', cadence: 120, cadenceMin: 100, cadenceMax: 140,
      emissionConnections: ['A', 'B', '/'], receptionConnections: ['C', 'D', 'TV 2'], uvePlusMin: 1.2, uvePlusMax: 2.4,
      rutaFrequencyBridge: 'F2-3', betFrequencyBridge: 'B4',
      measurements: { uvePlus: { min: 1.2, max: 2.4, status: 'CONFORME', value: 1.8 }, cadence: { min: 100, max: 140, status: 'NON CONFORME', value: 150 } },
    },
  };

  it('sends the identification alone, once, 250 ms after the last change, and shows the settings', async () => {
    vi.useFakeTimers();
    calculate.mockResolvedValue(full);
    const { rerender } = render(<ItePanel sheet={ite()} />);
    expect(panel()).toHaveTextContent('Choisissez l’électrification, le montage, la technologie, le matériel de terminaison et la fréquence, puis saisissez la longueur');
    expect(panel()).toHaveTextContent('MT 32065 · moteur ITE');
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(calculate).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calculate).toHaveBeenCalledTimes(1);
    expect(calculate).toHaveBeenLastCalledWith({ electrification: '1,5KV', frequency: 'F2', emission: 'SEI 4', line: 'Lyon à Marseille', post: 'PRS', zone: 'Z1', track: '' });
    expect(panel()).toHaveTextContent('Birail RE=10 · À VÉRIFIER');
    expect(figure('Longueur retenue')).toHaveTextContent('780 mCalculée depuis les PK : 780 m · palier 800 m');
    expect(figure('Stabilisation émission')).toHaveTextContent('1,5 ΩLiaisons C+ à 1 · / · / · /');
    expect(screen.getByRole('row', { name: /^Réception/ })).toHaveTextContent('RéceptionCDTV 2');
    expect(screen.getByRole('row', { name: /^UVE\+/ })).toHaveTextContent('UVE+1,22,41,8 conforme');
    expect(screen.getByRole('row', { name: /^UVE−/ })).toHaveTextContent('UVE−——');
    expect(screen.getByText('Cadence mesurée').parentElement).toHaveTextContent('150 imp/min non conforme');

    // two readings typed in a row: one call, with the latest reading's values over the identification
    rerender(<ItePanel sheet={ite([reading('a', '2024-05-01', { measured_u1: '3' })])} />);
    await act(() => vi.advanceTimersByTimeAsync(100));
    rerender(<ItePanel sheet={ite([reading('a', '2024-05-01', { measured_u1: '3' }), reading('b', '2024-06-01', { measured_u1: '2', checkShunt: '1', checkConnections: '0' })])} />);
    await act(() => vi.advanceTimersByTimeAsync(249));
    expect(calculate).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(calculate).toHaveBeenCalledTimes(2);
    expect(calculate.mock.lastCall![0]).toMatchObject({ measured_u1: '2', checkShunt: 'X', maintenanceType: 'MP', entryDate: '2024-06-01', visaAgent: 'A. Roy', emission: 'SEI 4' });
    expect(calculate.mock.lastCall![0]).not.toHaveProperty('checkConnections');
  });

  it('drops an answer that comes after the inputs changed, and shows the issues or the error', async () => {
    vi.useFakeTimers();
    let answerFirst: (c: IteCalculation) => void = () => {};
    calculate.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)));
    calculate.mockResolvedValueOnce({ ...full, table: undefined, status: 'INCOMPLET', values: {}, issues: [{ field: 'length', message: 'Saisissez la longueur.' }, { field: 'xyz', message: 'Inconnu.' }] });
    calculate.mockRejectedValueOnce({ code: 'Session', message: 'Session verrouillée. Connectez-vous pour continuer.' });
    const { rerender } = render(<ItePanel sheet={ite()} />);
    await act(() => vi.advanceTimersByTimeAsync(250));
    rerender(<ItePanel sheet={ite([reading('a', '2024-05-01', { measured_u2: '1' })])} />);
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(panel()).toHaveTextContent('Longueur CDV : Saisissez la longueur. · xyz : Inconnu.');
    await act(async () => answerFirst(full));
    expect(panel()).not.toHaveTextContent('Birail RE=10');
    rerender(<ItePanel sheet={ite([reading('a', '2024-05-01', { measured_u2: '2' })])} />);
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(panel()).toHaveTextContent('Session verrouillée. Connectez-vous pour continuer.');
  });
});

describe('synoptic switches', () => {
  it('stores "0" to hide and "1" to show, and is disabled when the sheet may not be edited', () => {
    const onChange = vi.fn();
    const { rerender } = render(<SynopticSwitches identification={{ traceMontage: '0' }} editable onChange={onChange} />);
    const trace = screen.getByRole('switch', { name: 'Trait du montage' });
    const marks = screen.getByRole('switch', { name: 'Repères des liaisons' });
    expect([trace.getAttribute('aria-checked'), marks.getAttribute('aria-checked')]).toEqual(['false', 'true']);
    expect(screen.getByText('Masqué')).toBeInTheDocument();
    expect(screen.getByText('Affiché')).toBeInTheDocument();
    expect(screen.getByText('Chemin rouge des terminaisons (JES ou joint isolant) d’un bout à l’autre du CdV')).toBeInTheDocument();
    fireEvent.click(trace);
    fireEvent.click(marks);
    expect(onChange.mock.calls).toEqual([['traceMontage', '1'], ['repereLiaisons', '0']]);
    rerender(<SynopticSwitches identification={{}} editable={false} onChange={onChange} />);
    for (const s of screen.getAllByRole('switch')) expect(s).toBeDisabled();
  });
});
