import { describe, expect, it } from 'vitest';
import type { User } from '../../api/authClient';
import type { Company, Project } from '../../api/projects';
import { confirmed, summaryLine } from './deletion';
import { canEditProject, canManageCompany, companyOptions, filterProjects, holderIds, newProjectInput, projectFormError, reservesText, toggleHolder } from './projectRules';
import { chooseType, editorTitle, kilometrePointInput, moveToSite, recordToSave, typeChips } from './recordEditor';
import type { ProjectRecord } from '../../api/projects';

const user = (role: User['role'], id = 'u1'): User => ({ id, firstName: 'Lucie', lastName: 'Garnier', username: 'lg', role, libraryRights: null });
const company = (id: string, name: string, extra: Partial<Company> = {}): Company => ({
  id,
  name,
  logoHash: null,
  revision: 1,
  createdBy: 'u1',
  deletedAt: null,
  projectCount: 0,
  ...extra,
});
const project = (id: string, extra: Partial<Project> = {}): Project =>
  ({ id, name: id, number: `N-${id}`, companyId: null, status: 'active', details: {}, role: 'admin', ...extra }) as Project;

describe('who may change what', () => {
  it.each<[string, User, Company | undefined, boolean]>([
    ['an administrator, any live company', user('admin', 'other'), company('c', 'Alstom'), true],
    ['its technician creator', user('technician'), company('c', 'Alstom'), true],
    ['a technician who did not create it', user('technician', 'other'), company('c', 'Alstom'), false],
    ['its creator as a reader', user('reader'), company('c', 'Alstom'), false],
    ['an administrator, a deleted company', user('admin'), company('c', 'Alstom', { deletedAt: '2026-01-01T00:00:00Z' }), false],
    ['an administrator, a company without creator', user('admin'), company('c', 'Alstom', { createdBy: null }), true],
    ['a technician, a company without creator', user('technician'), company('c', 'Alstom', { createdBy: null }), false],
    ['no company chosen', user('admin'), undefined, false],
  ])('%s: %s', (_, who, target, allowed) => {
    expect(canManageCompany(who, target)).toBe(allowed);
  });

  it.each<[User['role'], Project['role'], boolean]>([
    ['admin', 'admin', true],
    ['technician', 'responsable', true],
    ['technician', 'agent', false],
    ['reader', 'admin', false],
  ])('a %s whose project role is %s may edit and delete: %s', (role, projectRole, allowed) => {
    expect(canEditProject(user(role), { role: projectRole })).toBe(allowed);
  });
});

describe('the project list', () => {
  const companies = [company('c1', 'Signalis Est'), company('c2', 'Voies Nord')];
  const projects = [
    project('Gonesse', { companyId: 'c1', details: { line: 'Paris – Lille' } }),
    project('Vémars', { companyId: 'c2', status: 'preparation' }),
    project('Roissy', { status: 'archived', companyId: 'c1' }),
    project('Moussy', { status: 'completed' }),
  ];
  const names = (list: Project[]) => list.map((entry) => entry.name);

  it.each<[string, Parameters<typeof filterProjects>[3], string[]]>([
    ['', 'open', ['Gonesse', 'Vémars']],
    ['', 'all', ['Gonesse', 'Vémars', 'Roissy', 'Moussy']],
    ['', 'archived', ['Roissy']],
    ['signalis', 'all', ['Gonesse', 'Roissy']],
    ['  LILLE ', 'open', ['Gonesse']],
    ['n-vém', 'all', ['Vémars']],
    ['vemars', 'all', []],
  ])('"%s" in %s keeps %j', (search, filter, expected) => {
    expect(names(filterProjects(projects, companies, search, filter))).toEqual(expected);
  });

  it.each([
    [0, 0, 'Aucune réserve'],
    [1, 1, '1 levée · 1 ouverte'],
    [2, 0, '2 levées · 0 ouverte'],
    [0, 3, '0 levée · 3 ouvertes'],
  ])('%s lifted and %s open reserves read "%s"', (lifted, open, text) => {
    expect(reservesText(lifted, open)).toBe(text);
  });
});

describe('the project form’s own check', () => {
  const EMPTY = 'Renseignez le nom et le numéro du projet.';
  const NAME_LONG = 'Le nom du projet est trop long (200 caractères maximum, une lettre accentuée en compte deux).';
  const NUMBER_LONG = 'Le numéro du projet est trop long (100 caractères maximum, une lettre accentuée en compte deux).';
  // 200 characters, twelve of them accented: 212 bytes, as the native side counts.
  const accented = `Rénové${'é'.repeat(11)}${'a'.repeat(183)}`;
  it.each<[string, string, string, { field: string; message: string } | undefined]>([
    ['a name of spaces', '   ', 'CH-1', { field: 'name', message: EMPTY }],
    ['no number', 'Gonesse', ' ', { field: 'number', message: EMPTY }],
    ['200 characters of 212 bytes', accented, 'CH-1', { field: 'name', message: NAME_LONG }],
    ['100 accented letters, 200 bytes', 'é'.repeat(100), 'CH-1', undefined],
    ['201 bytes', `${'é'.repeat(100)}a`, 'CH-1', { field: 'name', message: NAME_LONG }],
    ['200 bytes within spaces, counted as typed', ` ${'a'.repeat(200)} `, 'CH-1', { field: 'name', message: NAME_LONG }],
    ['a number of 100 bytes', 'Gonesse', 'n'.repeat(100), undefined],
    ['a number of 101 bytes', 'Gonesse', `${'é'.repeat(50)}n`, { field: 'number', message: NUMBER_LONG }],
  ])('%s', (_, name, number, refusal) => {
    expect(projectFormError({ ...newProjectInput(), name, number })).toEqual(refusal);
  });
});

describe('company choices', () => {
  const companies = [company('c1', 'Signalis Est'), company('c2', 'Ancienne', { deletedAt: '2026-01-01T00:00:00Z' })];

  it('offers the live companies, and the chosen one even when deleted or unknown', () => {
    expect(companyOptions(companies, null).map((option) => option.label)).toEqual(['Signalis Est']);
    expect(companyOptions(companies, 'c2').map((option) => option.label)).toEqual(['Signalis Est', 'Ancienne (retirée de la liste)']);
    expect(companyOptions(companies, 'gone')).toEqual([
      { value: 'c1', label: 'Signalis Est' },
      { value: 'gone', label: 'Entreprise indisponible' },
    ]);
  });

  it('keeps the holders in click order, a second click removing one', () => {
    let stored = toggleHolder(undefined, 'c3');
    stored = toggleHolder(stored, 'c1');
    stored = toggleHolder(stored, 'c2');
    expect(holderIds(stored)).toEqual(['c3', 'c1', 'c2']);
    stored = toggleHolder(stored, 'c1');
    expect(stored).toBe('c3,c2');
    expect(holderIds(toggleHolder(toggleHolder(stored, 'c3'), 'c2'))).toEqual([]);
  });
});

describe('the deletion dialog', () => {
  const summary = { cahiers: 0, cahiersClosed: 0, documents: 2, plans: 1, sheets: 5, sources: 0 };
  const tail = ' Les données présentes uniquement sur le serveur ou sur un autre poste ne sont pas comprises dans ces chiffres et seront également supprimées.';

  it.each([
    [summary, 'Sur ce poste : 5 fiches · 2 documents générés · 1 plan · 0 source de plans.'],
    [{ ...summary, cahiers: 1 }, 'Sur ce poste : 1 cahier · 5 fiches · 2 documents générés · 1 plan · 0 source de plans.'],
    [{ ...summary, cahiers: 3, cahiersClosed: 1 }, 'Sur ce poste : 3 cahiers, dont 1 clôturé · 5 fiches · 2 documents générés · 1 plan · 0 source de plans.'],
    [{ ...summary, cahiers: 3, cahiersClosed: 2 }, 'Sur ce poste : 3 cahiers, dont 2 clôturés · 5 fiches · 2 documents générés · 1 plan · 0 source de plans.'],
  ])('words %j', (counts, line) => {
    expect(summaryLine(counts)).toBe(line + tail);
  });

  it.each([
    ['CH-2026-04', true],
    ['CH-2026-04 ', false],
    [' CH-2026-04', false],
    ['ch-2026-04', false],
    ['', false],
  ])('the typed "%s" confirms: %s', (typed, ok) => {
    expect(confirmed(typed, 'CH-2026-04')).toBe(ok);
  });
});

describe('the site and installation editor', () => {
  const site: ProjectRecord = { id: 's1', projectId: 'p', kind: 'site', parentId: null, equipmentId: null, revision: 1, fields: { name: 'Base de Vémars' } };
  const post: ProjectRecord = { id: null, projectId: 'p', kind: 'installation', parentId: 's1', equipmentId: 'e1', revision: null, fields: { name: ' Poste SEI 13 ' } };

  it.each([
    ['13 + 700 km', '13+700'],
    ['PK 456,194', '456,194'],
    ['12.5-3', '12.53'],
  ])('keeps of the kilometre point "%s" only "%s"', (typed, kept) => {
    expect(kilometrePointInput(typed)).toBe(kept);
  });

  it('offers a stored type outside the four chips as a fifth, and a second click clears the type', () => {
    expect(typeChips('PRS')).toEqual(['PRS', 'PAI', 'SEI', 'CAI']);
    expect(typeChips('PRCI')).toEqual(['PRS', 'PAI', 'SEI', 'CAI', 'PRCI']);
    expect(chooseType('SEI', 'SEI')).toBe('');
    expect(chooseType('SEI', 'PAI')).toBe('PAI');
  });

  it('titles the dialog after the kind, the name and the site', () => {
    expect(editorTitle(post, [site])).toEqual({ title: 'Nouveau poste', subtitle: 'Poste SEI 13 · Base de Vémars' });
    expect(editorTitle({ ...post, id: 'i1', parentId: null }, [site])).toEqual({ title: 'Modifier le poste', subtitle: 'Poste SEI 13 · Sans base de rattachement' });
    expect(editorTitle({ ...site, id: null, fields: {} }, [])).toEqual({ title: 'Ajouter · Base', subtitle: '' });
  });

  it('clears the equipment link on a move to another site', () => {
    expect(moveToSite(post, null)).toMatchObject({ parentId: null, equipmentId: null });
  });

  it('refuses a blank designation and too many centres, and drops the centres without a name', () => {
    expect(recordToSave({ ...site, fields: { name: '   ' } }, undefined)).toEqual({ refusal: 'Renseignez la désignation.' });
    const blank = { id: 'abcd1234', name: '  ', pk: '1+000', from: '', to: '' };
    expect(recordToSave(post, [blank])).toMatchObject({ fields: { name: ' Poste SEI 13 ', centres: '' } });
    const named = { id: 'abcd1234', name: ' Centre 456 ', pk: '456+194 ', from: '451+122', to: '463+122' };
    expect(recordToSave(post, [named, blank])).toMatchObject({
      fields: { centres: JSON.stringify([{ id: 'abcd1234', n: 'Centre 456', pk: '456+194', de: '451+122', a: '463+122' }]) },
    });
    const many = Array.from({ length: 60 }, (_, index) => ({ ...named, id: `c${String(index).padStart(7, '0')}`, name: `LGV KM Centre ${index}` }));
    expect(recordToSave(post, many)).toEqual({ refusal: 'Trop de centres pour ce poste : retirez-en quelques-uns ou raccourcissez leurs noms.' });
  });
});
