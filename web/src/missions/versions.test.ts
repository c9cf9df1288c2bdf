import { describe, expect, it } from 'vitest';
import type { Fiche, Notebook } from '../notebook/model';
import type { Mission, MissionListing, Target } from '../api/missions';
import { holdersOf, targetKey } from './rules';
import { cancelled, chosenTargets, ficheChoices, newAssociated, newMission, reviewed, withdrawn } from './versions';

const NOW = new Date('2026-05-04T08:00:00Z');
const signer = { by: 'boss', byName: 'Lucie GARNIER' };
const target = (fiche: string, changes: Partial<Target> = {}): Target => ({ cahierId: 'c1', fiche, ...changes });
const mission = (targets: Target[], changes: Partial<Mission> = {}): Mission => ({
  number: 3, assignee: 'a', assigneeName: 'Paul MARTIN', targets, state: 'transmise', createdBy: 'boss', createdByName: 'Lucie GARNIER',
  createdAt: '2026-05-01T07:00:00Z', updatedAt: '2026-05-01T07:00:00Z', transmission: { at: '2026-05-03T17:00:00Z', saisies: [] }, ...changes,
});

// A head fiche "Carré C 201" (F12 citing F21) with its associated F21 fiche, then a group fiche of two installations.
const unit = (id: string, template: number, identification: string, cited: number[] = [], records = {}): Fiche =>
  ({ id, kind: 'unit', template, templateTitle: `Fiche ${template}`, identification, sections: [{ title: '', operations: [{ id: `${id}-o`, label: `Serrage${cited.map((n) => ` voir fiche ${n}`).join('')}` }] }], records, installations: [] }) as unknown as Fiche;
const notebook = {
  fiches: [
    unit('head', 12, 'Carré C 201', [21]),
    unit('member', 21, 'Carré C 201'),
    { ...unit('group', 100, 'Signaux'), kind: 'group', installations: [{ id: 'i1', label: 'S 12', cells: {} }, { id: 'i2', label: '', cells: {} }] } as unknown as Fiche,
    unit('done', 30, 'CDV', [], { 'done-o': { value: 'C', name: 'X', date: '', visa: '' } }),
  ],
  generics: [],
  reserves: [],
} as unknown as Notebook;
const listing = (missions: { id: string; mission: Mission; active?: boolean }[]): Pick<MissionListing, 'missions'> => ({
  missions: missions.map((entry) => ({ heldElsewhere: false, syncError: null, unsent: false, active: true, ...entry })),
});

describe('the versions a manager saves', () => {
  it('creates a mission with trimmed instructions, left out when blank', () => {
    const fields = { assignee: 'a', assigneeName: 'Paul MARTIN', targets: [target('head')], createdBy: 'boss', createdByName: 'Lucie GARNIER' };
    expect(newMission({ ...fields, instructions: '  poste 77 ' }, NOW)).toMatchObject({ number: 1, state: 'attribuee', instructions: 'poste 77', createdAt: NOW.toISOString() });
    expect(newMission({ ...fields, instructions: '   ' }, NOW)).not.toHaveProperty('instructions');
  });

  it('sends a mission back when one target is returned, and keeps it transmitted when all are validated', () => {
    const both = mission([target('head'), target('member')]);
    const back = reviewed(both, new Map([[targetKey(target('head')), { decision: 'validee' as const }], [targetKey(target('member')), { decision: 'a_reprendre' as const, reason: '  câble  ' }]]), targetKey, signer, NOW);
    expect(back.state).toBe('attribuee');
    expect(back).not.toHaveProperty('transmission');
    expect(back.targets.map((t) => t.review)).toEqual([
      { ...signer, at: NOW.toISOString(), decision: 'validee' },
      { ...signer, at: NOW.toISOString(), decision: 'a_reprendre', reason: 'câble' },
    ]);
    const kept = reviewed(both, new Map([[targetKey(target('head')), { decision: 'validee' as const }]]), targetKey, signer, NOW);
    expect(kept.state).toBe('transmise');
    expect(kept.transmission).toEqual(both.transmission);
    expect(kept.targets[1].review).toBeUndefined();
  });

  it('withdraws only the chosen targets, keeping the entry where asked and the reason only when given', () => {
    const next = withdrawn(mission([target('head'), target('member'), target('group', { installation: 'i1' })]), [target('member'), target('group', { installation: 'i1' })], signer, ' ', (t) => t.fiche === 'member', NOW);
    expect(next.targets.map((t) => t.withdrawn)).toEqual([
      undefined,
      { ...signer, at: NOW.toISOString(), kept: true },
      { ...signer, at: NOW.toISOString(), kept: false },
    ]);
  });

  it('cancels a mission and drops its transmission', () => {
    const next = cancelled(mission([target('head')]), NOW);
    expect(next.state).toBe('annulee');
    expect(next).not.toHaveProperty('transmission');
  });
});

describe('the fiches of the new-mission form', () => {
  it('groups fiches under their head, marks finished and held ones and which go by installations', () => {
    const held = listing([{ id: 'm1', mission: mission([target('group', { installation: 'i2' })], { state: 'attribuee', assigneeName: 'Jean DURAND' }) }]);
    const choices = ficheChoices(notebook, holdersOf(held, 'c1'));
    expect(choices.map((c) => [c.fiche.id, c.head, c.members, c.finished, c.heldInstallations, c.byInstallations])).toEqual([
      ['head', true, ['member'], false, 0, false],
      ['member', false, [], false, 0, false],
      ['group', true, [], false, 1, true],
      ['done', true, [], true, 0, false],
    ]);
  });

  it('builds targets in notebook order, whole fiches first of their own', () => {
    const targets = chosenTargets(notebook, 'c1', new Set(['done', 'head']), new Map([['group', new Set(['i2', 'i1'])]]));
    expect(targets).toEqual([target('head'), target('group', { installation: 'i1' }), target('group', { installation: 'i2' }), target('done')]);
  });

  it('offers the associated fiches of a held head that no mission holds', () => {
    const own = mission([target('head')], { state: 'attribuee' });
    expect(newAssociated(own, 'm1', 'c1', notebook, listing([{ id: 'm1', mission: own }])).map((offer) => [offer.head.id, offer.fiches.map((f) => f.id)])).toEqual([['head', ['member']]]);
    const other = mission([target('member')], { state: 'attribuee' });
    expect(newAssociated(own, 'm1', 'c1', notebook, listing([{ id: 'm1', mission: own }, { id: 'm2', mission: other }]))).toEqual([]);
    const withdrawnHead = mission([target('head', { withdrawn: { by: 'boss', byName: '', at: '', kept: false } })], { state: 'attribuee' });
    expect(newAssociated(withdrawnHead, 'm1', 'c1', notebook, listing([{ id: 'm1', mission: withdrawnHead }]))).toEqual([]);
  });
});
