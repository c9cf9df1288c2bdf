import { describe, expect, it } from 'vitest';
import {
  chosenVisa,
  closureStamp,
  codeLabel,
  defaultVisa,
  fillColumn,
  fillRow,
  givePointing,
  type InstallationRow,
  pointAllConform,
  pointCell,
  pointerStamp,
  type Pointing,
  reopenLift,
  reserveMark,
  reserveShown,
  settleLift,
  type Stamp,
  takeBackPointing,
  typeMeasure,
} from './pointing';

const stamp: Stamp = {
  name: 'DUPONT',
  date: '2024-03-05',
  visa: 'JDU',
  signedBy: 'u1',
  signedName: 'Jean DUPONT',
  signedAt: '2024-03-05T09:00:00.000Z',
};
const other: Pointing = { value: 'C', name: 'MARTIN', date: '2024-01-01', visa: 'PMA', signedBy: 'u2' };

describe('codes', () => {
  it.each([
    ['R12', 12],
    ['r12', 12],
    [' R12 ', 12],
    ['R012', 12],
    ['R4294967295', 4294967295],
    ['R4294967296', null],
    ['R', null],
    ['R-1', null],
    ['R+12', null],
    ['R 12', null],
    ['RX', null],
    ['R?', null],
  ])('%j cites reserve %j', (text, number) => {
    expect(reserveMark(text)).toBe(number);
  });

  it.each([
    ['C', 'Conforme'],
    ['NA', 'Non applicable'],
    ['NC', 'Non conforme'],
    ['R3', 'Réserve'],
    ['', null],
    ['R?', null],
    ['OK', null],
  ])('%j is labelled %j', (value, label) => {
    expect(codeLabel(value)).toBe(label);
  });

  it.each([
    [3, 'R3'],
    [9000, 'R9000'],
    [9001, 'R ?'],
    [9002, 'R ?2'],
    [9015, 'R ?15'],
  ])('reserve %d is shown %j', (number, shown) => {
    expect(reserveShown(number)).toBe(shown);
  });
});

describe('the stamp', () => {
  it.each([
    ['Jean', 'Dupont', 'jdupont', 'JDU'],
    ['Élodie', "D'Été", 'x', 'EDE'],
    ['', 'Ô', 'x', 'O'],
    ['', '', 'marc.b', 'MAR'],
    ['1', '2', 'é5z', 'É5Z'],
  ])('the default visa of %j %j (%j) is %j', (first, last, user, visa) => {
    expect(defaultVisa(first, last, user)).toBe(visa);
  });

  it('replaces a stored visa of the initials form by the default, keeps any other', () => {
    expect(chosenVisa('J-D', 'JDU')).toBe('JDU');
    expect(chosenVisa('J-D-M', 'JDU')).toBe('JDU');
    expect(chosenVisa('JD', 'JDU')).toBe('JD');
    expect(chosenVisa('j-d', 'JDU')).toBe('j-d');
    expect(chosenVisa(undefined, 'JDU')).toBe('JDU');
  });

  it('names the surname in capitals, signs with the full name, dates the local day', () => {
    const moment = new Date(2024, 2, 5, 23, 30);
    const made = pointerStamp({ id: 'u1', username: 'jdupont', firstName: ' Jean ', lastName: 'Dupont ' }, moment);
    expect(made).toEqual({
      name: 'DUPONT',
      date: '2024-03-05',
      visa: 'JDU',
      signedBy: 'u1',
      signedName: 'Jean DUPONT',
      signedAt: moment.toISOString(),
    });
    expect(pointerStamp({ id: 'u3', username: 'marc', firstName: '', lastName: '' }, moment).name).toBe('MARC');
    expect(pointerStamp({ id: 'u3', username: 'marc', firstName: 'Léa', lastName: '' }, moment).name).toBe('LÉA');
  });

  it('builds a closure lift from the closure signer when he is another account', () => {
    expect(closureStamp(stamp, '2024-04-01', 'Paul Henri Martin', 'u2')).toEqual({
      name: 'MARTIN',
      date: '2024-04-01',
      visa: 'PHE',
      signedBy: 'u2',
      signedName: 'Paul Henri Martin',
      signedAt: stamp.signedAt,
    });
    expect(closureStamp(stamp, '', 'Jean Dupont', 'u1')).toEqual(stamp);
    expect(closureStamp(stamp, '2024-04-01', 'Inconnu', '')).toEqual({ ...stamp, date: '2024-04-01' });
  });
});

describe('pointing a unit fiche', () => {
  it('stamps a code, keeps a measure, and leaves name, date and visa empty for NA', () => {
    const records = { o1: { ...other, measure: '12 V', liftedReserve: 4 } };
    expect(givePointing(records, 'o1', 'NC', stamp).o1).toEqual({
      value: 'NC',
      ...stamp,
      measure: '12 V',
    });
    expect(givePointing(records, 'o1', 'NA', stamp).o1).toEqual({
      value: 'NA',
      name: '',
      date: '',
      visa: '',
      signedBy: 'u1',
      signedName: 'Jean DUPONT',
      signedAt: stamp.signedAt,
      measure: '12 V',
    });
    expect(givePointing({}, 'o2', 'R7', stamp).o2).toEqual({ value: 'R7', ...stamp });
    expect(records.o1.value).toBe('C');
  });

  it('takes a code back with its measure, and stamps a typed measure without changing the code', () => {
    const records = { o1: { ...other, measure: '1' }, o2: other };
    expect(takeBackPointing(records, 'o1')).toEqual({ o2: other });
    expect(typeMeasure(records, 'o2', '230 V', stamp).o2).toEqual({ value: 'C', ...stamp, measure: '230 V' });
    expect(typeMeasure({}, 'o3', '5', stamp).o3).toEqual({ value: '', ...stamp, measure: '5' });
  });

  it('points all remaining operations conform but those waiting for a measure or signed by another agent', () => {
    const operations = [
      { id: 'done', applicable: true },
      { id: 'free' },
      { id: 'struck', applicable: false },
      { id: 'asks', value: true },
      { id: 'measured', value: true },
      { id: 'blankMeasure', value: true },
      { id: 'theirs', value: true },
      { id: 'theirsUnnamed' },
    ];
    const theirs = { value: '', ...stamp, signedBy: 'u2', signedName: 'Hugo PETIT', name: 'PETIT', visa: 'HPE', measure: '12 V' };
    const records: Record<string, Pointing> = {
      done: other,
      measured: { value: '', ...stamp, measure: '3 A' },
      blankMeasure: { value: '', ...stamp, measure: ' ' },
      theirs,
      theirsUnnamed: { ...theirs, signedName: '', name: '' },
    };
    const { records: next, left } = pointAllConform(records, operations, stamp);
    expect(next.done).toBe(other);
    expect(next.free).toEqual({ value: 'C', ...stamp });
    expect(next.measured).toEqual({ value: 'C', ...stamp, measure: '3 A' });
    expect(next.struck).toBeUndefined();
    expect(next.asks).toBeUndefined();
    expect(next.blankMeasure).toEqual(records.blankMeasure);
    expect(next.theirs).toBe(theirs);
    expect(left).toEqual([
      { id: 'asks', reason: 'measure' },
      { id: 'blankMeasure', reason: 'measure' },
      { id: 'theirs', reason: 'signed', signer: 'Hugo PETIT' },
      { id: 'theirsUnnamed', reason: 'signed', signer: 'un autre agent' },
    ]);
  });
});

function row(cells: Record<string, string>, extra: Partial<InstallationRow> = {}): InstallationRow {
  return { id: 'i1', label: 'Poste A', cells, name: '', date: '', visa: '', ...extra };
}

describe('pointing a group row', () => {
  it('stamps the whole row for any cell change, NA and removal included', () => {
    expect(pointCell(row({}), 'o1', 'NA', stamp)).toEqual(row({ o1: 'NA' }, stamp));
    expect(pointCell(row({ o1: 'C', o2: 'C' }), 'o1', null, stamp)).toEqual(row({ o2: 'C' }, stamp));
  });

  it('fills empty cells conform or not applicable, and leaves a full row unsigned', () => {
    const operations = [{ id: 'o1' }, { id: 'o2', applicable: false }, { id: 'o3' }];
    expect(fillRow(row({ o3: 'NC' }), operations, stamp)).toEqual(row({ o1: 'C', o2: 'NA', o3: 'NC' }, stamp));
    const full = row({ o1: 'C', o2: 'C', o3: 'C' });
    expect(fillRow(full, operations, stamp)).toBe(full);
    const locked = row({}, { id: 'i2', signedBy: 'u2' });
    const filled = fillColumn([row({}), locked, row({ o1: 'NC' }, { id: 'i3' })], { id: 'o1' }, stamp, (r) => r.signedBy !== 'u2');
    expect(filled.map((r) => r.cells.o1)).toEqual(['C', undefined, 'NC']);
    expect(filled[0].signedBy).toBe('u1');
  });
});

describe('lifting and reopening a reserve', () => {
  const fiches = [
    {
      id: 'f1',
      records: {
        o1: { ...other, value: ' r3 ', measure: '2 V' },
        o2: { ...other, value: 'R31' },
        o3: { ...other, value: 'C', liftedReserve: 5 },
      } as Record<string, Pointing>,
      installations: [row({ a: 'R3', b: 'NC' }, { signedBy: 'u2' }), row({ a: 'R4' }, { id: 'i2', signedBy: 'u2' })],
    },
  ];

  it('settles only what cites the lifted number, stamped, and records the lift', () => {
    const [settled] = settleLift(fiches, 3, stamp);
    expect(settled.records.o1).toEqual({ ...other, ...stamp, value: 'C', measure: '2 V', liftedReserve: 3 });
    expect(settled.records.o2).toBe(fiches[0].records.o2);
    expect(settled.installations[0]).toEqual(row({ a: 'C', b: 'NC' }, { ...stamp, lifted: { a: 3 } }));
    expect(settled.installations[1]).toBe(fiches[0].installations[1]);
    expect(fiches[0].records.o1.value).toBe(' r3 ');
  });

  it('reopens what the lift settled and is still conform, keeping the stamps', () => {
    const [settled] = settleLift(fiches, 3, stamp);
    settled.records.o4 = { ...other, value: 'NC', liftedReserve: 3 };
    settled.installations[0].cells.b = 'C';
    settled.installations[0].lifted = { a: 3, b: 3, z: 5 };
    settled.installations[0].cells.a = 'C';
    const [reopened] = reopenLift([settled], 3);
    expect(reopened.records.o1).toEqual({ ...other, ...stamp, value: 'R3', measure: '2 V' });
    expect(reopened.records.o4).toEqual({ ...other, value: 'NC' });
    expect(reopened.records.o3).toEqual(fiches[0].records.o3);
    expect(reopened.installations[0].cells).toEqual({ a: 'R3', b: 'R3' });
    expect(reopened.installations[0].lifted).toEqual({ z: 5 });
    expect(reopened.installations[0].signedBy).toBe('u1');
  });
});
