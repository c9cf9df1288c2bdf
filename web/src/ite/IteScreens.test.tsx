import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import type { User } from '../api/authClient';
import type { IteVersion } from '../api/ite';
import type { IteCalculation } from '../api/iteCalculation';
import { BUSINESS_SYNCED, type Project } from '../api/projects';
import { invoke } from '../api/transport';
import { completeness } from '../maintenance/checks';
import { maintenanceType } from '../maintenance/catalogue';
import { IdentificationInput } from '../maintenance/fieldInputs';
import { iteField, iteFieldLabels, iteFormSections } from './formSections';
import { IteResults } from './IteResults';
import { LegacySheets } from './LegacySheets';
import { PrintedSummary } from './PrintedSummary';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

afterEach(() => {
  cleanup();
  native.mockReset();
});

// The verified reference zone and its settings, as the native calculation answers them.
const reference = {
  line: 'Ligne 830000', post: 'Poste 12', zone: 'Z12', frequency: 'F2', kmStart: '12,000', kmEnd: '12,800',
  measured_uvePlus: '108', measured_cadence: '189', visaAgent: 'J. Martin', visaDate: '2026-12-17',
};
const verified: IteCalculation = {
  ruleVersion: 'ITE-2026.1',
  workbookHash: 'ccce5100be3a7cc1',
  status: 'VÉRIFIÉ',
  issues: [],
  table: 'Birail RE=10',
  source: 'IN03630 · version 02 du 07/08/2009',
  values: {
    calculatedLength: 800, retainedLength: 800, tableLength: 800, emissionTurns: 32, receptionTurns: 40, receiverBridge: 3,
    stabilisationOhm: 10, stabilisationBridges: ['C+ à 5', '2 à 6', '3 à 5', '/'], emissionConnections: ['I', 'K', 'Néant'],
    receptionConnections: ['L', 'M', 'Néant'], uvePlusMin: 65, uvePlusMax: 108, uveMinusMin: 13, uveMinusMax: 24, u1Min: 8, u1Max: 18.5,
    rutaFrequencyBridge: 'F à F2', betFrequencyBridge: 'X à P1', cadence: 189, cadenceMin: 188, cadenceMax: 190,
    measurements: { uvePlus: { value: 108, min: 65, max: 108, status: 'CONFORME' }, cadence: { value: 189, min: 188, max: 190, status: 'CONFORME' } },
  },
};

describe('the ITE results panel', () => {
  it('heads a verified zone with its visa, lengths, voltages, cadence and origin', () => {
    render(<IteResults calculation={verified} inputs={reference} issues={[]} state="current" onField={() => undefined} />);
    expect(screen.getByText('VÉRIFIÉ')).toHaveAttribute('data-tone', 'verified');
    expect(screen.getByRole('heading', { name: 'Zone Z12' })).toBeInTheDocument();
    expect(screen.getByText('Ligne 830000 · Poste 12')).toBeInTheDocument();
    expect(screen.getByText('Visa déclaré par J. Martin · 17/12/2026')).toBeInTheDocument();
    expect(screen.getByText('Longueur calculée depuis les PK').parentElement).toHaveTextContent('800 m|12,800 − 12,000| km × 1 000');
    expect(screen.getByRole('row', { name: /^Réception/ })).toHaveTextContent('RéceptionLMNéant');
    const voltages = screen.getByRole('table', { name: 'Plages en volts · bornes incluses' });
    expect(within(voltages).getByRole('row', { name: /^UVE\+/ })).toHaveTextContent('UVE+65108108Conforme');
    expect(within(voltages).getByRole('row', { name: /^U1/ })).toHaveTextContent('U1818,5——');
    expect(screen.getByText('Plage de contrôle').parentElement).toHaveTextContent('188 à 190 imp/min');
    expect(screen.getByText('Cadence mesurée').parentElement).toHaveTextContent('189 imp/min · Conforme');
    expect(screen.getByText('Règle ITE-2026.1')).toBeInTheDocument();
    expect(screen.getByText('ccce5100be3a7cc1')).toBeInTheDocument();
  });

  it('asks for what is missing without settings, and links the visa and issues to their fields', () => {
    const opened: string[] = [];
    const waiting = { ...verified, status: 'À VÉRIFIER', table: undefined, source: undefined, values: { calculatedLength: 0 } };
    const issues = [{ field: 'termination', message: 'Combinaison non couverte.' }, { field: 'custom', message: 'Autre.' }];
    render(<IteResults calculation={waiting} inputs={{}} issues={issues} state="stale" onField={(key) => opened.push(key)} />);
    expect(screen.getByRole('heading', { name: 'Zone à renseigner' })).toBeInTheDocument();
    expect(screen.getByText('Ligne à renseigner · Poste à renseigner')).toBeInTheDocument();
    expect(screen.getByText('Montage à définir')).toBeInTheDocument();
    expect(screen.getByText('Sélectionnez un montage couvert.')).toBeInTheDocument();
    expect(screen.getByText('Longueur retenue').parentElement).toHaveTextContent(/^Longueur retenue—$/);
    expect(screen.queryByText('Tensions attendues')).toBeNull();
    expect(screen.getByText('Résultats à actualiser après la saisie…')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'visa, le nom de l’agent et la date' }));
    fireEvent.click(screen.getByRole('button', { name: 'Matériel de terminaison' }));
    fireEvent.click(screen.getByRole('button', { name: 'custom' }));
    expect(opened).toEqual(['technicalVisa', 'termination', 'custom']);
  });
});

describe('the printed summary', () => {
  it('lists the filled fields of each section with their units, and only the sections that have one', () => {
    native.mockResolvedValue('data:image/png;base64,');
    const inputs = { projectNumber: 'CH-12', projectName: 'Poste de Massy', companyName: 'Rail Sud', zone: 'Z12', length: '800', kmStart: ' ', checkShunt: 'X' };
    render(<PrintedSummary inputs={inputs} version={null} user="Hélène Roussel" />);
    expect(screen.getByText('CH-12 · Poste de Massy · Rail Sud')).toBeInTheDocument();
    expect(screen.getByText('Brouillon · Hélène Roussel')).toBeInTheDocument();
    expect(screen.getAllByRole('heading', { level: 3, hidden: true }).map((title) => title.textContent)).toEqual(['Contexte du dossier', 'Longueurs et résistances', 'Mesures terrain']);
    expect(screen.getByText('Longueur CDV').parentElement).toHaveTextContent('Longueur CDV800 m');
    expect(screen.queryByText('Point kilométrique début')).toBeNull();
  });

  it('names a viewed version by its number, date and author instead of the user’s draft', () => {
    native.mockResolvedValue('data:image/png;base64,');
    const version = { version: 3, inputs: {}, result: {} as IteVersion['result'], createdAt: '2026-12-18T10:00:00Z', author: 'M. Martin' };
    render(<PrintedSummary inputs={{ zone: 'Z12' }} version={version} user="Hélène Roussel" />);
    expect(screen.getByText('Version 3 · 18/12/2026 11:00 · M. Martin')).toBeInTheDocument();
    expect(screen.queryByText(/Brouillon/)).toBeNull();
  });
});

describe('the ITE form definition', () => {
  it('names each field once: a key in two sections would share one input', () => {
    const keys = iteFormSections.flatMap((section) => section.fields.map((field) => field.key));
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('gives the cdv-ite maintenance sheets the same choices, an old typed value still shown', () => {
    const type = maintenanceType('cdv-ite')!;
    const electrification = type.identification.find((field) => field.key === 'electrification')!;
    expect(electrification).toMatchObject({ kind: 'select', options: iteField('electrification').options, group: 'Montage et matériel' });
    expect(type.identification.find((field) => field.key === 'resistanceEmission')).toMatchObject({ kind: 'number', unit: 'Ω' });
    expect(type.releve.general.find((field) => field.key === 'checkShunt')).toMatchObject({ kind: 'check', label: 'Essai de shunt' });
    render(<IdentificationInput field={electrification} value="1,5 kV" disabled={false} onChange={() => undefined} onFocus={() => undefined} />);
    expect(screen.getByRole('combobox')).toHaveValue('1,5 kV');
  });

  it('keeps a cdv-ite kilometre point as the trade writes it', () => {
    const onChange = vi.fn();
    const kmStart = maintenanceType('cdv-ite')!.identification.find((field) => field.key === 'kmStart')!;
    render(<IdentificationInput field={kmStart} value="" disabled={false} onChange={onChange} onFocus={() => undefined} />);
    fireEvent.change(screen.getByRole('textbox', { name: iteFieldLabels.kmStart }), { target: { value: '192+350' } });
    expect(onChange).toHaveBeenLastCalledWith('192+350');
  });

  it('counts a cdv-ite sheet without its optional identification fields', () => {
    const sheet = { typeId: 'cdv-ite', ligne: 'L', repere: 'Z1', voie: '1', identification: { technology: 'Birail', length: '800' }, releves: [] };
    const { missing } = completeness(sheet);
    expect(missing).toContain(iteFieldLabels.frequency);
    for (const optional of ['kmStart', 'kmEnd', 'antennas', 'monoEmitter', 'betSerial']) expect(missing).not.toContain(iteFieldLabels[optional]);
  });
});

describe('the ITE zones left without a project', () => {
  const user = { id: 'u1', role: 'technician' } as User;
  const project = { id: 'p1', status: 'active', role: 'admin' } as Project;
  const legacy = [{ id: 's9', title: 'Z7 ancienne', revision: 2, updatedAt: '2025-01-01T00:00:00Z' }];

  it('attaches one to the project, reloads the list and has the projects reloaded, and reloads the list after a synchronisation', async () => {
    let listed = legacy;
    native.mockImplementation(async (command: string) => {
      if (command === 'list_ite_sheets') return listed;
      if (command === 'attach_ite_sheet') return (listed = []), null;
      throw new Error(command);
    });
    const onAttached = vi.fn();
    render(<LegacySheets user={user} project={project} onAttached={onAttached} />);
    expect(await screen.findByRole('heading', { name: 'Fiches ITE antérieures à rattacher' })).toBeInTheDocument();
    expect(native).toHaveBeenCalledWith('list_ite_sheets', { projectId: null });
    fireEvent.click(screen.getByRole('button', { name: 'Rattacher à ce chantier' }));
    await vi.waitFor(() => expect(screen.queryByText('Z7 ancienne')).toBeNull());
    expect(native).toHaveBeenCalledWith('attach_ite_sheet', { id: 's9', revision: 2, projectId: 'p1' });
    await vi.waitFor(() => expect(onAttached).toHaveBeenCalledTimes(1));
    listed = legacy;
    act(() => void window.dispatchEvent(new Event(BUSINESS_SYNCED)));
    expect(await screen.findByText('Z7 ancienne')).toBeInTheDocument();
  });

  it.each([
    ['a reader', { ...user, role: 'reader' }, project],
    ['the VT agent of the project', user, { ...project, role: 'agent' }],
    ['a completed project', user, { ...project, status: 'completed' }],
  ])('offers no attachment to %s', async (_case, who, where) => {
    native.mockResolvedValue(legacy);
    render(<LegacySheets user={who as User} project={where as Project} onAttached={() => undefined} />);
    expect(await screen.findByText('Z7 ancienne')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Rattacher à ce chantier' })).toBeNull();
  });
});
