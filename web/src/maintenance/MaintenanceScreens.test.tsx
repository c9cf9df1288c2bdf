import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { MaintenanceItem } from '../api/maintenance';
import type { Project, ProjectRecord } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { newReading, newSheet } from './catalogue';
import { calibrationReference, gridOf, MaintenanceEditor } from './MaintenanceEditor';
import { MaintenancePage } from './MaintenancePage';
import { choiceLabel, matchingTypes } from './NewSheetDialog';
import { centreSections, createdSheet, markTaken, postesOf, referenceParts, rowProgress, splitLine } from './screen';
import { CAMPAIGN_TYPES } from './types';
import { readingNumber, identificationNumber } from './fieldInputs';
import { textField } from './fields';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
vi.mock('../sheets/LiveSheetPreview', () => ({ LiveSheetPreview: () => null }));
const native = vi.mocked(invoke);

const user: User = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role: 'admin', libraryRights: null };
const project = (status: Project['status'] = 'active') =>
  ({ id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status, details: { line: 'Ligne du projet' }, revision: 1 }) as unknown as Project;

const record = (id: string | null, fields: Record<string, string>, kind: ProjectRecord['kind'] = 'installation'): ProjectRecord => ({
  id,
  projectId: 'p1',
  kind,
  parentId: null,
  equipmentId: null,
  revision: 1,
  fields,
});
const centres = JSON.stringify([
  { id: 'c1', n: 'CENTRE A', pk: '12+000', de: '11+000', a: '13+000' },
  { id: 'c2', n: 'CENTRE B', pk: '', de: '', a: '' },
]);
const poste = { id: 'i1', name: 'PRS Massy', track: '', pk: '17+920', line: '750000', lineName: 'Paris à Bordeaux', centres: [] };

const lampSheet = (mark: string, changes: Partial<MaintenanceSheet> = {}): MaintenanceSheet => ({
  ...newSheet(CAMPAIGN_TYPES.lampes, { id: 'i1', name: 'PRS Massy' }),
  repere: mark,
  ...changes,
});
const item = (id: string, sheet: MaintenanceSheet): MaintenanceItem => ({ id, revision: 3, sheet });

describe('the postes and groups of the list', () => {
  it('orders postes by whole order, then by name with numbers by value, and names the blank one', () => {
    const postes = postesOf([
      record('a', { name: 'Poste 10' }),
      record('b', { name: 'Poste 9' }),
      record('c', { name: 'Zeta', order: '1' }),
      record('d', { name: ' ', order: '2.5' }),
      record(null, { name: 'Sans id' }),
      record('s', { name: 'Base' }, 'site'),
    ]);
    expect(postes.map((p) => p.name)).toEqual(['Zeta', 'Poste 9', 'Poste 10', 'Poste sans nom']);
  });

  it('splits a group by centre, a sheet without one by the centre covering its PK, and lists the rest under "Sans centre"', () => {
    const [withCentres] = postesOf([record('i1', { name: 'PRS', centres })]);
    const items = [
      item('1', lampSheet('V2', { identification: { centreId: 'c1' } })),
      item('2', lampSheet('V1', { identification: { centreId: 'gone' } })),
      item('3', lampSheet('V3')),
      item('4', lampSheet('V4', { pk: '12+120' })),
      item('5', lampSheet('V5', { pk: '14+500' })),
    ];
    expect(centreSections(items, withCentres.centres, null).map((s) => [s.title, s.items.map((i) => i.id)])).toEqual([
      ['CENTRE A', ['1', '4']],
      ['Sans centre', ['2', '3', '5']],
    ]);
    expect(centreSections(items, withCentres.centres, 'c1')).toHaveLength(1);
  });

  it('refuses a mark of the same poste and type differing only by case or spaces', () => {
    const items = [item('1', lampSheet('V12'))];
    expect(markTaken(lampSheet(' v12 '), null, items)).toBe(true);
    expect(markTaken(lampSheet('V12'), '1', items)).toBe(false);
    expect(markTaken(lampSheet('V12', { posteId: 'other' }), null, items)).toBe(false);
  });

  it('words the progress of a row with at most six missing items', () => {
    const progress = rowProgress(lampSheet('V1'));
    expect(progress.line).toMatch(/^Aucun relevé · \d+ %$/);
    expect(progress.title).toMatch(/^Fiche remplie à \d+ % · reste : /);
    expect(progress.title.split(', ').length).toBeLessThanOrEqual(6);
  });

  it('makes buttons of the IN, MT and NG codes only', () => {
    expect(referenceParts('IN04077 · IN 0498 · NG12 · MT476 · Notice constructeur')).toEqual([
      { text: 'IN04077', code: 'IN04077' },
      { text: 'IN 0498', code: 'IN 0498' },
      { text: 'NG12', code: null },
      { text: 'MT476', code: 'MT476' },
      { text: 'Notice constructeur', code: null },
    ]);
  });
});

describe('the editor rules', () => {
  it('fills a created sheet from the poste and the chosen centre', () => {
    const bsp = createdSheet(CAMPAIGN_TYPES.bsp, poste, undefined, project());
    expect([bsp.ligne, bsp.pk, bsp.identification?.pkPrci]).toEqual(['Paris à Bordeaux', '', '17+920']);
    const centre = { id: 'c1', name: 'CENTRE A', pk: '12+000 km', from: '', to: '' };
    const dcv = createdSheet(CAMPAIGN_TYPES.dcv, { ...poste, lineName: '', line: '' }, centre, project());
    expect([dcv.ligne, dcv.identification?.pkPoste, dcv.identification?.centre, dcv.identification?.centreId]).toEqual(['Ligne du projet', '12+000', 'CENTRE A', 'c1']);
    expect(createdSheet(CAMPAIGN_TYPES.cdvUm71Cb, poste, undefined, project()).identification).toMatchObject({ ligneDe: 'Paris', ligneA: 'Bordeaux' });
  });

  it('reads the line back at the first " à "', () => {
    expect(splitLine('Paris à Lyon à Marseille')).toEqual(['Paris', 'Lyon à Marseille']);
    expect(splitLine('Gonesse')).toEqual(['Gonesse', '']);
  });

  it('takes the earliest reading for BSP and the latest calibration otherwise', () => {
    const reading = (date: string, nature: string) => ({ ...newReading(undefined, ''), id: date, date, nature });
    const releves = [reading('2026-03-01', 'Étalonnage'), reading('2026-01-01', 'Maintenance'), reading('2026-02-01', 'Étalonnage')];
    expect(calibrationReference({ ...lampSheet('V1'), releves })).toBe('2026-03-01');
    expect(calibrationReference({ ...lampSheet('V1'), typeId: 'bsp', releves })).toBe('2026-01-01');
    expect(calibrationReference({ ...lampSheet('V1'), releves: [releves[0]] })).toBeNull();
  });

  it('shows a group as a table only for a full grid of two rows and two columns', () => {
    const grid = (labels: string[]) => gridOf(labels.map((label, i) => textField(`k${i}`, label)));
    expect(grid(['SG+ : borne', 'SG+ : repère', 'SG- : borne', 'SG- : repère'])?.rows).toEqual(['SG+', 'SG-']);
    expect(grid(['SG+ : borne', 'SG+ : repère', 'SG- : borne'])).toBeNull();
    expect(grid(['SG+ : borne', 'SG- : borne'])).toBeNull();
  });

  it('keeps the stated characters of numbers', () => {
    expect(readingNumber('>12,5 V <a+')).toBe('>12,5  <+');
    expect(identificationNumber('16+800', 'km')).toBe('16,800');
    expect(identificationNumber('16+800 m', 'm')).toBe('16800');
  });

  it('searches the offered types and drops the trailing acronym of a choice', () => {
    expect(matchingTypes('Sy 0.018').map((type) => type.id)).toContain('cdv-um71');
    expect(matchingTypes('lampe').map((type) => type.id)).toEqual(['lampes']);
    expect(choiceLabel(CAMPAIGN_TYPES.bsp)).toBe('Boucles à sauts de phase');
  });
});

describe('a sheet of many readings', () => {
  it('draws the most recent readings first, then all of them', async () => {
    const sheet = { ...lampSheet('V1'), releves: Array.from({ length: 40 }, (_, n) => ({ ...newReading(CAMPAIGN_TYPES.lampes, 'J. Martin'), date: `2025-${String(1 + Math.floor(n / 20)).padStart(2, '0')}-${String(1 + (n % 20)).padStart(2, '0')}` })) };
    const { container } = render(<MaintenanceEditor project={project()} companies={[]} poste={undefined} opened={{ id: 's1', revision: 2, sheet }} items={[]} settings={{}} editable onClose={() => undefined} onSaved={() => undefined} />);
    const drawn = () => [...container.querySelectorAll('.mt-reading')].map((card) => card.getAttribute('aria-label'));
    expect(drawn()).toHaveLength(12);
    expect(drawn()[0]).toBe('Relevé du 20/02/2025');
    screen.getByText('Affichage des relevés plus anciens…');
    await waitFor(() => expect(drawn()).toHaveLength(40));
    expect(drawn().at(-1)).toBe('Relevé du 01/01/2025');
    expect(screen.queryByText('Affichage des relevés plus anciens…')).toBeNull();
  });
});

describe('a document of another workstation', () => {
  it('opens in the editor with its damaged members read as empty', () => {
    const damaged = { typeId: 'bsp', posteId: 'i1', poste: 7, repere: ['x'], identification: 'oops', items: {}, releves: 'none', observations: null } as unknown as MaintenanceSheet;
    render(<MaintenanceEditor project={project()} companies={[]} poste={undefined} opened={{ id: 's1', revision: 2, sheet: damaged }} items={[]} settings={{}} editable onClose={() => undefined} onSaved={() => undefined} />);
    expect(screen.getByText('Aucun relevé')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('the list screen', () => {
  let removed: string[];
  beforeEach(() => {
    removed = [];
    native.mockReset();
  });

  function serve(items: MaintenanceItem[], { canEdit = true, failOn }: { canEdit?: boolean; failOn?: string } = {}) {
    native.mockImplementation(async (command, args = {}) => {
      if (command === 'maintenance_list') return { items, settings: { logoHash: null }, me: 'u1', role: 'admin', canEdit };
      if (command === 'list_project_records') return [record('i1', { name: 'PRS Massy' })];
      if (command === 'maintenance_delete') {
        const { id } = args as { id: string };
        if (id === failOn) throw new InvokeError('La fiche a été modifiée sur un autre poste.', 'Conflict');
        removed.push(id);
        return null;
      }
      throw new InvokeError(`unexpected ${command}`, 'Validation');
    });
  }

  it('reports the sheets deleted before a failure, then the error', async () => {
    serve([item('a', lampSheet('V1')), item('b', lampSheet('V2')), item('c', lampSheet('V3'))], { failOn: 'c' });
    render(<MaintenancePage user={user} project={project()} companies={[]} onBack={() => undefined} />);
    fireEvent.click(await screen.findByTitle('Sélectionner plusieurs fiches Remplacement de lampes (feux)'));
    fireEvent.click(screen.getByLabelText('Sélectionner toutes ces fiches'));
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer 3 fiches ?' });
    fireEvent.click(within(dialog).getByText('Je supprime ces 3 fiches, sur ce poste et pour toute l’équipe du chantier.'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer définitivement' }));
    await screen.findByText('2 fiches supprimées, puis : La fiche a été modifiée sur un autre poste.');
    expect(removed).toEqual(['a', 'b']);
  });

  it('offers no creation, footer, logo or deletion when the project is completed', async () => {
    serve([item('a', lampSheet('V1')), item('b', lampSheet('V2'))]);
    render(<MaintenancePage user={user} project={project('completed' as Project['status'])} companies={[]} onBack={() => undefined} />);
    await screen.findByText('V1');
    expect(screen.queryByRole('button', { name: /Nouvelle fiche/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /^Bas de page des fiches/ })).toBeNull();
    expect((screen.getByTitle('Logo imprimé sur les fiches du chantier') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByTitle('Sélectionner plusieurs fiches Remplacement de lampes (feux)'));
    expect(screen.queryByRole('button', { name: 'Supprimer' })).toBeNull();
  });

  it('shows the hint and no list when the project has neither base nor poste', async () => {
    native.mockImplementation(async (command) => {
      if (command === 'maintenance_list') return { items: [], settings: { logoHash: null }, me: 'u1', role: 'admin', canEdit: true };
      if (command === 'list_project_records') return [];
      throw new InvokeError(`unexpected ${command}`, 'Validation');
    });
    render(<MaintenancePage user={user} project={project()} companies={[]} onBack={() => undefined} />);
    await screen.findByText('Aucune base sur ce chantier : créez d’abord une base, puis ses postes, dans Données d’entrée.');
    expect(screen.getByRole('button', { name: 'Ouvrir les Données d’entrée' })).toBeTruthy();
    await waitFor(() => expect((screen.getByRole('button', { name: /Nouvelle fiche/ }) as HTMLButtonElement).disabled).toBe(true));
  });
});

describe('the logo dialogs', () => {
  const [own, company, gone] = ['a', 'b', 'c'].map((digit) => digit.repeat(64));
  const companies = [
    { id: 'c1', name: 'Signalis', logoHash: company, revision: 1, createdBy: null, deletedAt: null, projectCount: 1 },
    { id: 'c2', name: 'Ancienne', logoHash: gone, revision: 1, createdBy: null, deletedAt: '2026-01-01T00:00:00+00:00', projectCount: 0 },
    { id: 'c3', name: 'Même logo', logoHash: company, revision: 1, createdBy: null, deletedAt: null, projectCount: 0 },
  ];
  const withOwnLogo = () => ({ ...project(), details: { logoHash: own } }) as unknown as Project;
  const previewImage = () => screen.findByRole('img', { name: 'Logo de l’aperçu' });
  let saved: unknown[];

  beforeEach(() => {
    saved = [];
    native.mockReset();
    native.mockImplementation(async (command, args = {}) => {
      if (command === 'company_logo') return `data:image/png;base64,${(args as { hash: string }).hash}`;
      if (command === 'maintenance_list') return { items: [], settings: { logoHash: null }, me: 'u1', role: 'admin', canEdit: true };
      if (command === 'list_project_records') return [record('i1', { name: 'PRS Massy' })];
      if (command === 'maintenance_settings_save') {
        saved.push((args as { settings: unknown }).settings);
        return (args as { settings: unknown }).settings;
      }
      throw new InvokeError(`unexpected ${command}`, 'Validation');
    });
  });

  it('offers the project no logo, its own tagged logo and each live company logo once, previewing the one pointed at', async () => {
    render(<MaintenancePage user={user} project={withOwnLogo()} companies={companies} onBack={() => undefined} />);
    // The chip is enabled once the page knows the user may edit the project.
    const chip = await screen.findByTitle('Logo imprimé sur les fiches du chantier');
    await waitFor(() => expect(chip).toBeEnabled());
    fireEvent.click(chip);
    const dialog = screen.getByRole('dialog', { name: 'Logo des fiches du chantier' });
    const cards = within(within(dialog).getByRole('list')).getAllByRole('button');
    expect(cards.map((card) => card.textContent)).toEqual(['Sans logoAucun logo imprimé', 'Logo du chantierChantier', 'Signalis']);
    expect(within(dialog).getAllByText('FICHE DE MAINTENANCE')).toHaveLength(1);
    expect(within(dialog).getByText('Aperçu')).toBeInTheDocument();
    expect(within(dialog).getByText('Les logos des entreprises se gèrent dans Entreprises.')).toBeInTheDocument();
    fireEvent.mouseEnter(within(dialog).getByRole('button', { name: /Signalis/ }));
    expect(await previewImage()).toHaveAttribute('src', `data:image/png;base64,${company}`);
    fireEvent.click(within(dialog).getByRole('button', { name: /Signalis/ }));
    await screen.findByText('Logo des fiches du chantier enregistré : il est repris par toutes les fiches.');
    expect(saved).toEqual([{ logoHash: company }]);
  });

  it.each([
    ['without', null, 'Aperçu · Logo du chantier (aucun)'],
    ['with', own, 'Aperçu'],
  ])('in a sheet of a project %s logo, the inherited card reads « Logo du chantier » and the preview %j', async (_, projectLogo, caption) => {
    const { container } = render(
      <MaintenanceEditor
        project={project()}
        companies={companies}
        poste={undefined}
        opened={{ id: 's1', revision: 2, sheet: lampSheet('V1') }}
        items={[]}
        settings={{ logoHash: projectLogo }}
        editable
        onClose={() => undefined}
        onSaved={() => undefined}
      />,
    );
    fireEvent.click(container.querySelector('.mt-field .logo-chip')!);
    const dialog = screen.getByRole('dialog', { name: 'Logo de cette fiche' });
    expect(within(dialog).getByRole('button', { pressed: true })).toHaveTextContent('Comme le chantierLogo du chantier');
    expect(within(dialog).getByText(caption, { selector: 'figcaption' })).toBeInTheDocument();
    expect(within(dialog).getByText('Les logos des entreprises se gèrent dans Entreprises.')).toBeInTheDocument();
    if (projectLogo) expect(await previewImage()).toHaveAttribute('src', `data:image/png;base64,${own}`);
    else expect(within(dialog).queryByRole('img', { name: 'Logo de l’aperçu' })).toBeNull();
  });
});
