import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { MaintenanceItem } from '../api/maintenance';
import type { Project } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { maintenanceType, newSheet } from './catalogue';
import { FdmControl, FicheLinkControl, RelevesMenu, surveyEntry } from './FicheLinks';
import { chooseSurvey, citedFamilies, existingSheet, lineControls, linkedFicheNumber, linkedSheet, MATERIAL_FAMILIES, surveyLines } from './ficheLinks';
import type { Fiche, Notebook } from '../notebook/model';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

let projectCount = 0;
const project = () => ({ id: `p${++projectCount}`, name: 'Massy', number: 'CH-12', status: 'active', details: {} }) as unknown as Project;
const sheet = (typeId: string, repere: string, posteId = 'i1'): MaintenanceSheet => ({ ...newSheet(maintenanceType(typeId)!, { id: posteId, name: 'PRS' }), repere });
const item = (id: string, s: MaintenanceSheet): MaintenanceItem => ({ id, revision: 1, sheet: s });

describe('the rules of the line controls', () => {
  it('links an alimentation fiche only to a sheet without mark when its identification is empty', () => {
    const items = [item('a', sheet('alimentations', '')), item('b', sheet('bsp', 'NF1302'))];
    expect(linkedSheet(items, 48, '')?.id).toBe('a');
    expect(linkedSheet(items, 48, 'Alim 1')).toBeUndefined();
    expect(linkedSheet(items, 31, ' nf1302 ')?.id).toBe('b');
    expect(existingSheet(items, maintenanceType('alimentations')!, 'i1', 'Alim 1')?.id).toBe('a');
    expect(existingSheet(items, maintenanceType('bsp')!, 'i1', 'NF1303')).toBeUndefined();
  });

  it('gives the controls by label and the families a line cites', () => {
    expect(lineControls('  Fiche de maintenance à jour')).toEqual({ fdm: true, releves: false });
    expect(lineControls('Releve du materiel en place')).toEqual({ fdm: false, releves: true });
    expect(citedFamilies('Relevé du matériel : relais et transformateurs')).toEqual(['Relais NS1', 'Transformateurs']);
    expect(citedFamilies('Tr. 12, DDI, racks et châssis')).toEqual(['Transformateurs', 'DDI', 'Platines et châssis', 'Armoires, coffrets et racks']);
    expect(citedFamilies('Strates')).toEqual([]);
  });

  it('names a fiche by its first "voir fiche N", never fiche 39', () => {
    expect([linkedFicheNumber('Contrôle (VOIR FICHE 12.1) puis voir fiche 13'), linkedFicheNumber('voir fiche 39'), linkedFicheNumber('fiche 12')]).toEqual(['12.1', null, null]);
  });

  it('words each family of the survey menu by its fiche and the rights', () => {
    expect(surveyEntry({ exists: true, lines: 2 }, true, true).text).toBe('2 lignes · ouvrir');
    expect(surveyEntry({ exists: true, lines: 0 }, true, false).text).toBe('Ajouter la ligne');
    expect(surveyEntry({ exists: true, lines: 0 }, false, false).text).toBe('Ouvrir');
    expect(surveyEntry({ exists: false }, false, false)).toEqual({ text: 'Créer la fiche 39', disabled: true });
  });
});

describe('the FDM control', () => {
  beforeEach(() => {
    native.mockReset();
  });
  const fiche = { template: 31, number: '31', identification: 'NF1302', templateTitle: 'Boucles à sauts de phase' };

  it('opens the linked sheet', async () => {
    native.mockImplementation(async (command) => {
      if (command === 'maintenance_list') return { items: [item('s1', sheet('bsp', 'nf1302'))], settings: {}, canEdit: true };
      throw new InvokeError(command, 'Validation');
    });
    const openSheet = vi.fn();
    render(<FdmControl project={project()} fiche={fiche} coverPlace="" openSheet={openSheet} />);
    fireEvent.click(await screen.findByTitle('Ouvrir la fiche de maintenance'));
    expect(openSheet).toHaveBeenCalledWith('s1');
    expect(screen.getByText('FDM nf1302')).toBeTruthy();
  });

  it('creates the sheet on the poste named by the cover, then opens it', async () => {
    const saved: MaintenanceSheet[] = [];
    native.mockImplementation(async (command, args = {}) => {
      if (command === 'maintenance_list') return { items: saved.map((one) => item('new', one)), settings: {}, canEdit: true };
      if (command === 'list_project_records')
        return [
          { id: 'i1', kind: 'installation', fields: { name: 'PRS Juvisy' } },
          { id: 'i2', kind: 'installation', fields: { name: 'PRS Massy', lineName: 'Paris à Bordeaux' } },
        ];
      if (command === 'maintenance_save') {
        saved.push((args as { sheet: MaintenanceSheet }).sheet);
        return { id: 'new', revision: 1, sheet: saved[0] };
      }
      throw new InvokeError(command, 'Validation');
    });
    const openSheet = vi.fn();
    render(<FdmControl project={project()} fiche={fiche} coverPlace="Gare de PRS Massy CE1" openSheet={openSheet} />);
    fireEvent.click(await screen.findByTitle('Créer la fiche de maintenance de cette installation'));
    const dialog = screen.getByRole('dialog', { name: 'Fiche de maintenance' });
    within(dialog).getByText('Créée pour l’installation de la fiche 31 « NF1302 », puis ouverte pour la remplir.');
    await waitFor(() => expect((within(dialog).getByRole('combobox') as HTMLSelectElement).value).toBe('i2'));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Créer la fiche' }));
    await waitFor(() => expect(openSheet).toHaveBeenCalledWith('new'));
    expect(saved[0]).toMatchObject({ typeId: 'bsp', posteId: 'i2', repere: 'NF1302', ligne: 'Paris à Bordeaux', voie: '', pk: '' });
    // the list read again after the creation: the button now opens the sheet
    fireEvent.click(await screen.findByRole('button', { name: 'FDM NF1302' }));
    expect(openSheet).toHaveBeenLastCalledWith('new');
  });

  it('shows nothing to a reader or when the list cannot be read', async () => {
    native.mockImplementation(async () => {
      throw new InvokeError('Base indisponible.', 'Storage');
    });
    const { container } = render(<FdmControl project={project()} fiche={fiche} coverPlace="" openSheet={() => undefined} />);
    await waitFor(() => expect(native).toHaveBeenCalled());
    expect(container.textContent).toBe('');
  });
});

describe('the Relevés menu and the fiche link', () => {
  it('offers the cited families, then the others under "Autre famille…"', () => {
    const onChoose = vi.fn();
    render(
      <RelevesMenu
        label="Relevé du matériel : relais, transformateurs"
        identification="Baie A"
        survey={(family) => (family === 'Relais NS1' ? { exists: true, lines: 1 } : { exists: false })}
        canPoint
        canAddFiches={false}
        managerWord="responsable VT"
        onChoose={onChoose}
      />,
    );
    fireEvent.click(screen.getByTitle('Relever le matériel de cette installation (fiche 39)'));
    const menu = screen.getByRole('menu');
    within(menu).getByText('Relevé du matériel (fiche 39) de Baie A');
    expect((within(menu).getByRole('menuitem', { name: /Transformateurs/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(within(menu).getByRole('menuitem', { name: /Transformateurs/ }).title).toBe('Le responsable VT doit créer cette fiche 39');
    const others = within(menu).getAllByRole('option').map((option) => option.textContent);
    expect(others).toEqual(['Autre famille…', ...MATERIAL_FAMILIES.filter((f) => f !== 'Relais NS1' && f !== 'Transformateurs')]);
    fireEvent.click(within(menu).getByRole('menuitem', { name: /Relais NS1/ }));
    expect(onChoose).toHaveBeenCalledWith('Relais NS1');
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('opens an existing fiche, and offers creation only when allowed', () => {
    const props = { number: '12.1', templateTitle: 'Circuits de voie ITE', identification: '', onOpen: vi.fn(), onCreate: vi.fn() };
    const { rerender, container } = render(<FicheLinkControl {...props} exists canCreate={false} />);
    expect(screen.getByTitle('Ouvrir la fiche 12.1 · Circuits de voie ITE').textContent).toContain('Fiche 12.1 Circuits de voie ITE');
    rerender(<FicheLinkControl {...props} exists={false} canCreate />);
    expect(screen.getByTitle('Créer la fiche 12.1 · Circuits de voie ITE « Circuits de voie ITE »')).toBeTruthy();
    rerender(<FicheLinkControl {...props} exists={false} canCreate={false} />);
    expect(container.textContent).toBe('');
  });
});

describe('choosing a family of the Relevés menu', () => {
  const fiche = (id: string, kind: Fiche['kind'], identification: string, more: Partial<Fiche> = {}): Fiche =>
    ({ id, kind, template: kind === 'releve' ? 39 : 31, templateTitle: kind === 'releve' ? 'Relevé du matériel de signalisation' : 'BSP', identification, sections: [], material: [], ...more }) as Fiche;
  const notebook = (fiches: Fiche[]) => ({ fiches }) as unknown as Notebook;

  it('creates the survey after the installation and its block, with the line of the installation', () => {
    const copy = notebook([fiche('a', 'unit', 'NF1302', { centre: 'CE2' }), fiche('a39', 'releve', 'nf1302', { templateTitle: 'Relevé du matériel de signalisation · DDI' }), fiche('b', 'unit', 'NF1303')]);
    const opened = chooseSurvey(copy, copy.fiches[0], 'Relais NS1', { canPoint: true, createdBy: 'm1' });
    expect(copy.fiches.map((f) => f.id)).toEqual(['a', 'a39', opened, 'b']);
    const made = copy.fiches[2];
    expect(made).toMatchObject({ kind: 'releve', template: 39, templateTitle: 'Relevé du matériel de signalisation', identification: 'NF1302', materialKind: 'new', createdBy: 'm1', centre: 'CE2' });
    expect(surveyLines(made, 'nf1302 ')).toBe(1);
    expect(Object.keys((made.material as object[])[0]).sort()).toEqual(['designation', 'function', 'functionDate', 'id', 'line', 'maker', 'manufactured', 'pk', 'repere', 'seriesLetter', 'seriesNumber', 'symbol'].sort());
  });

  it('reuses the family\'s survey, adds no second line, and adds none without the right to point', () => {
    const copy = notebook([fiche('a', 'unit', 'NF1302'), fiche('a39', 'releve', 'NF1302', { templateTitle: 'Relevé du matériel de signalisation · DDI' })]);
    expect(chooseSurvey(copy, copy.fiches[0], 'DDI', { canPoint: false, createdBy: 'm1' })).toBe('a39');
    expect(surveyLines(copy.fiches[1], 'NF1302')).toBe(0);
    chooseSurvey(copy, copy.fiches[0], 'DDI', { canPoint: true, createdBy: 'm1' });
    chooseSurvey(copy, copy.fiches[0], 'DDI', { canPoint: true, createdBy: 'm1' });
    expect([copy.fiches.length, surveyLines(copy.fiches[1], 'NF1302')]).toEqual([2, 1]);
  });

  it('names the survey of an unnamed installation by its family, and finds it again', () => {
    const copy = notebook([fiche('a', 'unit', ' ')]);
    const first = chooseSurvey(copy, copy.fiches[0], 'Redresseurs', { canPoint: true, createdBy: 'm1' });
    expect(chooseSurvey(copy, copy.fiches[0], 'Redresseurs', { canPoint: true, createdBy: 'm1' })).toBe(first);
    expect(copy.fiches.map((f) => f.identification)).toEqual([' ', 'Redresseurs']);
  });
});
