import { describe, expect, it } from 'vitest';
import { ficheProgress, notebookProgress, type Fiche } from './model';
import {
  aideMemoireBase,
  cahierWords,
  displayDate,
  emptySignatory,
  fullNumber,
  kindOf,
  modelForCountry,
  modelOf,
  newNotebook,
  newShortId,
  pieceNumber,
  shownTemplateNumber,
  signatoryFunction,
  trigram,
} from './words';

describe('notebook kinds and models', () => {
  it.each([
    [undefined, 'vt'],
    ['', 'vt'],
    ['controle', 'vt'],
    ['CONTROLES', 'vt'],
    ['controles', 'controles'],
  ])('reads the kind %j as %s', (kind, expected) => {
    expect(kindOf({ kind })).toBe(expected);
    expect(cahierWords({ kind }).kind).toBe(expected);
  });

  it('words both kinds', () => {
    expect(cahierWords({ kind: 'controles' })).toMatchObject({ cahier: 'Cahier de contrôles', CAHIER_OF: 'CAHIER DE CONTRÔLES', ig: 'IG97121', agent: 'Agent contrôles' });
    expect(cahierWords({})).toMatchObject({ cahier: 'Cahier VT', responsibleOf: 'responsable des VT', footer: 'Conformément à l’IG93223 du 22/02/2022 version N°01' });
  });

  it.each([
    [{ template: 'marche' }, 'marche', '2', '3'],
    [{ template: 'MARCHE' }, 'ig', '4', '5'],
    [{}, 'ig', '4', '5'],
  ])('takes the model of %j as %s with its piece numbers', (record, model, repertoire, reserves) => {
    expect(modelOf(record)).toBe(model);
    expect(pieceNumber(record, 'repertoire')).toBe(repertoire);
    expect(pieceNumber(record, 'reserves')).toBe(reserves);
  });

  it.each([
    ['ma', 'marche'],
    ['MA', 'marche'],
    ['FR', 'ig'],
    ['', 'ig'],
    [undefined, 'ig'],
  ])('proposes for the country %j the model %s', (country, model) => {
    expect(modelForCountry(country)).toBe(model);
  });

  it.each([
    [901, '8.1'],
    [902, '8.2'],
    [903, '8.3'],
    [931, '13.1'],
    [9, '9'],
    [14, '14'],
    [39, '39'],
  ])('shows checklist %i as %s', (number, shown) => {
    expect(shownTemplateNumber(number)).toBe(shown);
  });
});

describe('dates, numbers and trigrams', () => {
  it.each([
    ['2024-05-15', '15/05/2024'],
    ['15/05/2024', '15/05/2024'],
    ['2024-5-15', '2024-5-15'],
    ['', ''],
  ])('displays %j as %j', (text, shown) => {
    expect(displayDate(text)).toBe(shown);
  });

  it.each([
    [' AB-01 ', ' 0 ', 'AB-01-0'],
    [' AB-01 ', '  ', 'AB-01'],
    ['VT-12', 'B', 'VT-12-B'],
  ])('prints %j with the indice %j as %s', (number, indice, printed) => {
    expect(fullNumber({ number, indice })).toBe(printed);
  });

  it.each([
    ['Émilie', 'Dubois', 'EDU'],
    ['', 'Li', 'LI'],
    ['Jo', '', 'J'],
    ['', '', ''],
  ])('makes the trigram of %j %j: %j', (first, last, expected) => {
    expect(trigram(first, last)).toBe(expected);
  });

  it('makes short identifiers of 20 hexadecimal digits', () => {
    expect(newShortId()).toMatch(/^[0-9a-f]{20}$/);
    expect(newShortId()).not.toBe(newShortId());
  });
});

describe('signatoryFunction', () => {
  const cover = {
    responsible: { name: 'Jean DUPONT', function: 'Resp VT', date: '', visa: '' },
    preparation: { name: 'DUPONT', function: 'TO', date: '', visa: '' },
    moe: { name: 'Paul MARTIN', function: '  ', date: '', visa: '' },
  };
  it.each([
    ['dupont', 'TO'],
    ['jean dupont', 'Resp VT'],
    ['Monsieur Jean DUPONT', 'Resp VT'],
    ['martin', ''],
    ['  ', ''],
  ])('finds for %j the function %j', (name, role) => {
    expect(signatoryFunction(cover, name)).toBe(role);
  });

  it('finds a loose match when no name is exact', () => {
    expect(signatoryFunction({ ...cover, preparation: emptySignatory() }, 'dupont')).toBe('Resp VT');
  });
});

describe('newNotebook', () => {
  it('gives an empty notebook in preparation with the overrides whole', () => {
    const moment = new Date(2026, 4, 14, 9, 30);
    const notebook = newNotebook({ title: 'Poste 77', preparation: { name: 'LUCIE GARNIER', function: '', date: '', visa: '' } }, moment);
    expect(notebook).toMatchObject({ state: 'preparation', trashedAt: null, responsible: null, previousEdition: null, creator: '', fiches: [], reserves: [] });
    expect(notebook.header).toMatchObject({ title: 'Poste 77', indice: '0', editionDate: '2026-05-14', moe: null, establishmentId: null, logoHash: null });
    expect(notebook.header.preparation).toEqual({ name: 'LUCIE GARNIER', function: '', date: '', visa: '' });
    expect(notebook.createdAt).toBe(moment.toISOString());
    expect('kind' in notebook || 'template' in notebook || 'signatures' in notebook).toBe(false);
  });

  it('has the 23 base aide-mémoire texts, row 6 without "n°"', () => {
    expect(aideMemoireBase).toHaveLength(23);
    expect(aideMemoireBase[5]).toEqual({ identifier: 'IG 91590', version: '3', versionDate: '2024-05-15', title: 'DTS n°7 Conformité de câblage des installations' });
    expect(aideMemoireBase[22].identifier).toBe('IG 97121');
  });
});

describe('progress', () => {
  const operations = (ids: string[]) => [{ title: 'S', operations: ids.map((id) => ({ id, label: id, value: false, applicable: true, tolerance: '', added: false })) }];
  const pointing = (value: string) => ({ value, name: '', date: '', visa: '' });
  const unit: Fiche = {
    id: 'u',
    kind: 'unit',
    template: 1,
    templateTitle: 'T',
    identification: 'A',
    sections: operations(['a', 'b', 'c', 'd', 'e']),
    records: { a: pointing('C'), b: pointing('NA'), c: pointing(' '), d: pointing('R1') },
  };
  const generic: Fiche = { id: 'g', kind: 'generic', template: 2, templateTitle: 'G', identification: '', sections: operations(['x', 'y']) };
  const row = (id: string, cells: Record<string, string>) => ({ id, label: id, cells, name: '', date: '', visa: '' });
  const group: Fiche = {
    id: 'p',
    kind: 'group',
    template: 100,
    templateTitle: 'R',
    identification: 'B',
    sections: [],
    genericId: 'g',
    installations: [row('i1', { x: 'C', y: 'C' }), row('i2', { x: 'NC' })],
  };

  it('counts a unit fiche by its pointings and a group fiche by its cells', () => {
    expect(ficheProgress(unit, [])).toEqual([3, 5]);
    expect(ficheProgress(group, [generic])).toEqual([3, 4]);
    expect(ficheProgress(group, [])).toEqual([0, 0]);
  });

  it('rounds the notebook percentage: 6 of 9 gives 67 %, nothing to point 0 %', () => {
    expect(notebookProgress({ fiches: [unit, group], generics: [generic] })).toEqual({ pointed: 6, total: 9, percent: 67 });
    expect(notebookProgress({ fiches: [], generics: [] }).percent).toBe(0);
  });
});
