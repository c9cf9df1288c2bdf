import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ProjectRecord } from '../api/projects';
import { DeleteSituationDialog, NewSituationDialog } from './GeoSituationDialogs';
import { newGeoObject, newGeoPlan, type GeoPlan } from './model';
import { noPendingEdits } from './planChecks';
import { examineRecoveryDraft, posteChoices, readGeoDraft, situationCounts, situationGroups, uniqueSituationName, withMetadataTyped, withObjectTyped, type RecoveryEntry } from './situations';

const record = (id: string, kind: 'site' | 'installation', name: string, commune = ''): ProjectRecord => ({ id, projectId: 'p1', kind, parentId: null, equipmentId: null, revision: 1, fields: { name, commune } });
const plan = (name: string, overrides: Partial<GeoPlan> = {}): GeoPlan => ({ ...newGeoPlan('p1', 'Anne Martin'), name, revision: 1, ...overrides });

afterEach(cleanup);

describe('the situation selector', () => {
  it('groups by poste in French order, "Sans poste" last, archives only when asked, and keeps the shown one', () => {
    const records = [record('i1', 'installation', 'Évry'), record('i2', 'installation', 'Athis')];
    const plans = [plan('Sans site'), plan('Nord', { siteId: 'i1' }), plan('Gare', { siteId: 'i2' }), plan('Vieux', { siteId: 'i1', archived: true }), plan('Inconnu', { siteId: 'zz' }), plan('Effacé', { deleted: true })];
    const shownElsewhere = plan('Ouverte ailleurs', { siteId: 'i2' });
    const labels = (includeArchived: boolean, shown: GeoPlan | null) => situationGroups(plans, shown, records, includeArchived).map((group) => [group.label, group.options.map((option) => option.label)]);
    expect(labels(false, shownElsewhere)).toEqual([
      ['Poste', ['Inconnu']],
      ['Poste Athis', ['Gare', 'Ouverte ailleurs · vue conservée']],
      ['Poste Évry', ['Nord']],
      ['Sans poste', ['Sans site']],
    ]);
    expect(labels(true, null)[2]).toEqual(['Poste Évry', ['Nord', 'Vieux · archivée']]);
  });

  it('offers the installations with their commune and the current site as "(base)"', () => {
    const records = [record('i1', 'installation', 'Massy', 'Massy-Palaiseau'), record('i2', 'installation', 'Juvisy', '  '), record('s1', 'site', 'Base vie')];
    expect(posteChoices(records, 's1').map((choice) => choice.label)).toEqual(['Massy · Massy-Palaiseau', 'Juvisy', 'Base vie (base)']);
    expect(posteChoices(records, 'i1').map((choice) => choice.label)).toEqual(['Massy · Massy-Palaiseau', 'Juvisy']);
  });
});

describe('the draft', () => {
  it('drops an entry typed back to its stored value, and an object left without entry', () => {
    const track = newGeoObject('track', 'V1', { trackId: null });
    const shown = { ...plan('Nord', { siteId: 'i1' }), objects: [track] };
    let draft = withMetadataTyped(noPendingEdits(), shown, 'name', 'Nord bis');
    draft = withMetadataTyped(draft, shown, 'siteId', '');
    expect(draft.metadata).toEqual({ name: 'Nord bis', siteId: '' });
    draft = withMetadataTyped(draft, shown, 'siteId', 'i1');
    draft = withObjectTyped(draft, shown, track.id, 'label', 'V2');
    draft = withObjectTyped(draft, shown, track.id, 'trackId', '');
    expect(draft.objects).toEqual({ [track.id]: { label: 'V2' } });
    draft = withObjectTyped(draft, shown, track.id, 'label', 'V1');
    expect(draft).toEqual({ metadata: { name: 'Nord bis' }, objects: {} });
  });

  it('counts visible, hidden and kilometre-less objects apart from tracks and zones', () => {
    const objects = [
      newGeoObject('track', 'V1'),
      newGeoObject('zone', 'Z1'),
      newGeoObject('joint', 'J1', { pk: '12+400', pkMetres: 12400 }),
      newGeoObject('joint', 'J2'),
      newGeoObject('signal', 'C1', { hidden: true }),
    ];
    expect(situationCounts({ ...plan('Nord'), objects })).toEqual({ visible: 4, hidden: 1, withoutPk: 2 });
  });
});

describe('names', () => {
  it.each([
    ['Situation Massy', [], 'Situation Massy'],
    ['Situation Massy', [' situation massy '], 'Situation Massy (2)'],
    ['Situation Massy', ['Situation Massy', 'SITUATION MASSY (2)'], 'Situation Massy (3)'],
  ])('%s among %j is %s', (name, taken, expected) => {
    expect(uniqueSituationName(name, taken.map((candidate) => ({ name: candidate })))).toBe(expected);
  });

  it('preselects the single installation and follows it until a name is typed', () => {
    render(<NewSituationDialog records={[record('i1', 'installation', 'Massy')]} plans={[plan('Situation Massy')]} busy={false} onClose={() => undefined} onCreate={() => undefined} />);
    const name = screen.getByLabelText('Nom de la situation') as HTMLInputElement;
    expect(name.value).toBe('Situation Massy (2)');
    fireEvent.change(screen.getByLabelText('Poste'), { target: { value: '' } });
    expect(name.value).toBe('Nouvelle situation géographique');
    fireEvent.change(name, { target: { value: ' ' } });
    expect(screen.getByRole('button', { name: 'Créer la situation' })).toBeDisabled();
  });
});

describe('deletion by the retyped name', () => {
  it.each([
    ['Gare « Nord »', true],
    ['Gare « Nord » ', false],
    ['gare « nord »', false],
  ])('"%s" enables the deletion: %s', (typed, enabled) => {
    const onDelete = vi.fn();
    const onRefused = vi.fn();
    render(<DeleteSituationDialog plan={plan('Gare « Nord »', { shared: true })} busy={false} error="" onClose={() => undefined} onDelete={onDelete} onRefused={onRefused} />);
    expect(screen.getByText(/Plan partagé : la suppression sera transmise/)).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Pour confirmer, collez ou recopiez le nom de la situation'), { target: { value: typed } });
    expect(screen.getByRole('button', { name: 'Supprimer la situation' }).hasAttribute('disabled')).toBe(!enabled);
    fireEvent.submit(screen.getByLabelText('Pour confirmer, collez ou recopiez le nom de la situation').closest('form')!);
    expect(onDelete).toHaveBeenCalledTimes(enabled ? 1 : 0);
    if (!enabled) expect(onRefused).toHaveBeenCalledWith('Recopiez exactement le nom de la situation.');
  });
});

describe('recovery drafts read defensively', () => {
  const stored = plan('Nord', { revision: 3 });
  const entry = (geoDraft: string, revision = 3, sheetId = stored.id): RecoveryEntry => ({ id: 'd1', inputs: { projectId: 'p1', geoDraft }, sheetId, revision, recordedAt: '2026-12-20T08:00:00Z' });
  const text = (value: unknown) => JSON.stringify(value);
  it.each([
    ['not JSON', '{"plan"'],
    ['no drafts', text({ plan: stored })],
    ['a plan without objects', text({ plan: { ...stored, objects: 'x' }, drafts: {} })],
    ['a plan that is a list', text({ plan: [], drafts: {} })],
  ])('%s cannot be read', (_, geoDraft) => {
    expect(readGeoDraft(geoDraft)).toBeNull();
    expect(examineRecoveryDraft(entry(geoDraft), [stored], 'p1')).toEqual({ notice: expect.stringContaining('ne peut pas être relue') });
  });

  it('keeps only the texts of the typing', () => {
    const content = readGeoDraft(text({ plan: stored, drafts: { metadata: { name: 'A', centre: 4 }, objects: { o1: { label: 'B', x2: null }, o2: 'x' } } }));
    expect(content?.drafts).toEqual({ metadata: { name: 'A' }, objects: { o1: { label: 'B' } } });
  });

  it.each([
    ['the listed revision moved on', [{ ...stored, revision: 4 }], 'p1', 'modifié depuis cette copie'],
    ['the situation is gone', [], 'p1', 'n’est plus disponible'],
    ['another project is selected', [stored], 'p2', 'modifié depuis cette copie'],
  ])('is refused when %s', (_, listed, projectId, notice) => {
    const outcome = examineRecoveryDraft(entry(text({ plan: stored, drafts: {} })), listed, projectId);
    expect(outcome).toEqual({ notice: expect.stringContaining(notice) });
  });
});
