import { describe, expect, it } from 'vitest';
import type { ProjectRecord } from '../api/projects';
import { dateToValue } from '../components/dates';
import type { DocumentVersion, DocumentView, ManagementDocument } from '../api/management';
import { movedRecords, postesInOrder } from './InputDataPage';
import {
  alertGroups,
  alerts,
  correctedDocument,
  countedSlots,
  dateLevel,
  indiceFromName,
  membersWithoutWelcome,
  needsReading,
  personStatus,
  remainingText,
  rowDateStatus,
  savedSlips,
  slotsOf,
  validityShare,
} from './model';

const now = new Date(2026, 5, 15, 10, 30);
const inDays = (days: number) => dateToValue(new Date(2026, 5, 15 + days));

const version = (extract: Record<string, unknown> | null = null, changes: Partial<DocumentVersion> = {}): DocumentVersion => ({
  id: 'v1', sourceId: 's1', hash: 'h'.repeat(64), name: 'fiche.pdf', kind: 'pdf', size: 10, indice: 'A', date: '2026-01-02',
  uploadedBy: 'u1', uploadedByName: 'Lucie Garnier', uploadedAt: '2026-01-02T08:00:00Z', extract, ...changes,
});
const view = (section: string, extract: Record<string, unknown> | null, changes: Partial<ManagementDocument> = {}, id = 'd1'): DocumentView => ({
  id, revision: 3, sync: null,
  document: { section, title: 'Fiche', person: { accountId: 'a1', name: 'Karim Haddad' }, archived: false, createdBy: 'u1', createdAt: '', versions: [version(extract)], ...changes },
});

describe('alerts of habilitations and tools', () => {
  it.each([
    ['a suspension since yesterday wins over an end of validity years away', '105.00', { habilitations: [{ libelle: 'RIE', suspension: inDays(-1), finValidite: inDays(900) }] }, [['RIE (suspendue)', inDays(-1), 'expired']]],
    ['a suspension to come is ignored and the end of validity counts', '105.00', { habilitations: [{ libelle: 'RIE', suspension: inDays(5), finValidite: inDays(10) }] }, [['RIE', inDays(10), 'soon']]],
    ['an unnamed habilitation and a trimmed electrical symbol', '105.00', { habilitations: [{ finValidite: inDays(-3) }], electriques: [{ symbole: ' B1V ', finValidite: inDays(2) }] }, [['Habilitation', inDays(-3), 'expired'], ['Électrique B1V', inDays(2), 'soon']]],
    ['a tool due in exactly 30 days is soon; 31 days is nothing', '105.01', { appareils: [{ designation: 'Multimètre', numeroSerie: 'S9', dateValidite: inDays(30) }, { designation: 'ISOCA', dateValidite: inDays(31) }] }, [['Multimètre · S9', inDays(30), 'soon']]],
    ['a device without designation nor number', '105.01', { appareils: [{ dateValidite: inDays(0) }] }, [['Appareil', inDays(0), 'soon']]],
    ['another section counts nothing', '105.02', { habilitations: [{ finValidite: inDays(-3) }] }, []],
    ['a date that is not year-month-day counts nothing', '105.00', { habilitations: [{ finValidite: '12/05/2026' }] }, []],
  ])('%s', (_case, section, extract, expected) => {
    expect(alerts([view(section, extract)], now).map((entry) => [entry.label, entry.date, entry.level])).toEqual(expected);
  });

  it('skips archived documents and names the person, else the title', () => {
    const expired = { habilitations: [{ finValidite: inDays(-1) }] };
    const found = alerts([view('105.00', expired, { archived: true }), view('105.00', expired, { person: null, title: 'Fiche Dupont' }, 'd2')], now);
    expect(found.map((entry) => [entry.documentId, entry.person])).toEqual([['d2', 'Fiche Dupont']]);
  });

  it('groups by person and kind, expired groups first, then by earliest date', () => {
    const items = [
      view('105.01', { appareils: [{ dateValidite: inDays(3) }] }, {}, 'tools'),
      view('105.00', { habilitations: [{ finValidite: inDays(20) }, { finValidite: inDays(-2) }] }, {}, 'karim'),
      view('105.00', { habilitations: [{ finValidite: inDays(1) }] }, { person: { name: 'Anne Roy' } }, 'anne'),
    ];
    expect(alertGroups(alerts(items, now))).toEqual([
      { person: 'Karim Haddad', kind: 'habilitation', expired: 1, soon: 1, earliest: inDays(-2) },
      { person: 'Anne Roy', kind: 'habilitation', expired: 0, soon: 1, earliest: inDays(1) },
      { person: 'Karim Haddad', kind: 'outillage', expired: 0, soon: 1, earliest: inDays(3) },
    ]);
  });
});

describe('date texts', () => {
  it.each([
    ['2026-6-15', 'unknown', 'date à vérifier'],
    [inDays(-4), 'expired', 'périmée depuis 4 j'],
    [inDays(0), 'soon', 'expire aujourd’hui'],
    [inDays(30), 'soon', 'J-30'],
    [inDays(45), 'ok', 'dans 45 j'],
    [inDays(365), 'ok', 'dans 12 mois'],
    [inDays(800), 'ok', 'dans 2 ans 2 mois'],
    [inDays(730), 'ok', 'dans 2 ans'],
  ])('%s', (date, level, remaining) => {
    expect([dateLevel(date, now), remainingText(date, now)]).toEqual([level, remaining]);
  });

  it('the validity bar is clamped and starts 1095 days before the end without a start', () => {
    expect(validityShare(inDays(-10), inDays(-400), now)).toBe(0);
    expect(validityShare(inDays(10), inDays(200), now)).toBe(1);
    expect(validityShare(inDays(547), '', now)).toBeCloseTo(0.5, 2);
  });

  it.each([
    ['', '—', ''],
    [inDays(-3), 'Périmée', 'Périmée depuis 3 j'],
    [inDays(60), '60 j', 'Encore 60 j'],
    [inDays(61), 'Valide', ''],
  ])('the row status of %s', (date, shown, hint) => {
    expect(rowDateStatus(date, now)).toEqual({ text: shown, hint });
  });
});

describe('a file name’s revision mark', () => {
  it.each([
    ['PLAN-POSTE-b.pdf', 'B'],
    ['PLAN-b.pdf', ''],
    ['PLAN-POSTE-B12C.pdf', ''],
    ['DEX-SEI13-12.v2.pdf', ''],
    ['PT-SEI-13-a2.PDF', 'A2'],
    ['scan.png', ''],
  ])('%s gives «%s»', (name, mark) => {
    expect(indiceFromName(name)).toBe(mark);
  });
});

describe('the correction’s save', () => {
  const document = view('200.PT', { reference: 'E12', bordereaux: [] }, { versions: [version(null, { id: 'old', indice: '0' }), version({ reference: 'E12' })] }).document;

  it('keeps the title when the field is blank and touches only the last version', () => {
    const saved = correctedDocument(document, { title: '   ', indice: ' B ', date: '2026-03-04', extract: { reference: 'E12' } });
    expect(saved.title).toBe('Fiche');
    expect(saved.versions[0]).toEqual(document.versions[0]);
    expect(saved.versions[1]).toMatchObject({ indice: 'B', date: '2026-03-04', extract: { reference: 'E12' } });
  });

  it.each([
    ['?', '', '?'],
    ['?', ' C ', 'C'],
    ['A', '', ''],
  ])('an indice stored %j and typed %j is saved %j: an unread one left empty stays unread', (stored, typed, saved) => {
    const unread = { ...document, versions: [version(null, { indice: stored })] };
    expect(correctedDocument(unread, { title: '', indice: typed, date: '', extract: {} }).versions[0].indice).toBe(saved);
  });

  it('stores an extract left without any key as null', () => {
    expect(correctedDocument(document, { title: 'PT', indice: '', date: '', extract: {} }).versions[1].extract).toBeNull();
  });

  it('orders slips by their leading number, numberless after, and drops empty suffixes', () => {
    const slips = ['10', '- 2', 'B', '1A', '  ', '– 1', 'A'].map((suffixe) => ({ suffixe, date: '', indice: ' c ' }));
    expect(savedSlips(slips).map((slip) => slip.suffixe)).toEqual(['1', '1A', '2', '10', 'A', 'B']);
    expect(savedSlips(slips)[0].indice).toBe('c');
  });
});

describe('people', () => {
  const team = [
    { id: 'a1', name: 'Karim Haddad', role: 'agent' },
    { id: 'a2', name: 'Anne Roy', role: 'responsable' },
    { id: 'a3', name: 'Paul Vidal', role: 'agent' },
  ];
  it.each([
    [{ accountId: 'a2', name: 'Anne Roy' }, 'Responsable VT'],
    [{ accountId: 'a1', name: 'Karim Haddad' }, 'Agent VT'],
    [{ accountId: 'gone', name: 'Luc Bel' }, 'Ancien membre'],
    [{ name: 'Intérimaire' }, 'Hors équipe'],
  ])('the status of %o', (person, status) => {
    expect(personStatus(person, team)).toBe(status);
  });

  it('a welcome names a member by account or by upper-cased name; archived welcomes do not count', () => {
    const items = [
      view('105.05', null, { person: { accountId: 'a1', name: 'K. H.' } }, 'w1'),
      view('105.05', null, { person: { name: 'anne roy ' } }, 'w2'),
      view('105.05', null, { person: { accountId: 'a3', name: 'Paul Vidal' }, archived: true }, 'w3'),
    ];
    expect(membersWithoutWelcome(items, team).map((member) => member.id)).toEqual(['a3']);
  });
});

describe('input data slots', () => {
  const poste = (id: string, fields: Record<string, string> = {}): ProjectRecord => ({ id, projectId: 'p1', kind: 'installation', parentId: null, equipmentId: null, revision: 1, fields: { name: id, ...fields } });
  const centres = JSON.stringify([{ id: 'c1', n: 'Centre Nord' }, { id: 'c2', n: 'Centre Sud' }, { id: 'c3', n: '  ' }]);

  it('a poste with two centres has one PT and a DEX and PVI per centre, each matched by its centre', () => {
    const items = [
      view('200.DEX', null, { group: 'P1', centre: 'c2' }, 'dex-sud'),
      view('200.PT', null, { group: 'P1' }, 'pt'),
      view('200.PT', null, { group: 'P1', archived: true }, 'pt-archived'),
      view('200.PVI', null, { group: 'P2' }, 'other-poste'),
    ];
    const slots = slotsOf(poste('P1', { centres }), items);
    expect(slots.poste.map((slot) => slot.view?.id)).toEqual(['pt', undefined, undefined]);
    expect(slots.centres.map(({ centre, slots: own }) => [centre.name, own.map((slot) => slot.view?.id)])).toEqual([
      ['Centre Nord', [undefined, undefined]],
      ['Centre Sud', ['dex-sud', undefined]],
    ]);
    expect(countedSlots(poste('P1', { centres }), items)).toHaveLength(5);
    expect(countedSlots(poste('P1'), items)).toHaveLength(3);
  });

  it.each([
    ['a PDF never read', version(null), true],
    ['a PDF read by an older reading', version({ collection: { version: 11, anomalies: [] } }), true],
    ['a PDF whose reading asks to start again', version({ collection: { version: 12, anomalies: ['Page 3 illisible : relancez la lecture.'] } }), true],
    ['a PDF read in full', version({ collection: { version: 12, anomalies: ['E12 : folio 3 introuvable.'] } }), false],
    ['an image without text', version(null, { kind: 'png' }), true],
    ['an image read by OCR', version(null, { kind: 'png', textSourceId: 't1' }), false],
  ])('%s needs reading: %s', (_case, shown, expected) => {
    expect(needsReading(shown)).toBe(expected);
  });

  it('postes go by whole-number order, the others after by name', () => {
    const ordered = postesInOrder([poste('Poste 10'), poste('Poste 9'), poste('B', { order: '1' }), poste('A', { order: '0' }), poste('C', { order: 'x' })]);
    expect(ordered.map((entry) => entry.id)).toEqual(['A', 'B', 'C', 'Poste 9', 'Poste 10']);
  });

  it('a move swaps two postes and rewrites only the orders that changed; the first cannot go up', () => {
    const group = [poste('A', { order: '0' }), poste('B', { order: '1' }), poste('C')];
    expect(movedRecords(group, 0, -1)).toEqual([]);
    expect(movedRecords(group, 2, -1).map((entry) => [entry.id, entry.fields.order])).toEqual([
      ['C', '1'],
      ['B', '2'],
    ]);
  });
});
