import { describe, expect, it } from 'vitest';
import { checklistCellTone, checklistKeyValue } from './checklist';
import { defaultOrganization } from './organization';

describe('checklistCellTone', () => {
  it.each([
    [undefined, 'empty'],
    [null, 'empty'],
    ['', 'empty'],
    ['C', 'ok'],
    ['NA', 'na'],
    ['NC', 'bad'],
    ['R12', 'reserve'],
    ['  r3 ', 'reserve'],
    ['R', 'value'],
    ['R1a', 'value'],
    ['c', 'value'],
    ['12,5 V', 'value'],
  ])('gives the tone of %j as %s', (value, tone) => {
    expect(checklistCellTone(value)).toBe(tone);
  });
});

describe('checklistKeyValue', () => {
  it.each([
    ['c', 'C'],
    ['C', 'C'],
    ['a', 'NA'],
    ['n', 'NC'],
    ['R', 'R'],
    ['x', undefined],
    ['Enter', undefined],
    ['constructor', undefined],
  ])('maps the key %j to %j', (key, value) => {
    expect(checklistKeyValue(key)).toBe(value);
  });
});

describe('defaultOrganization', () => {
  const org = (id: string) => ({ id, name: `Organisation ${id}` });
  it.each([
    [[org('a')], null, 'a'],
    [[org('a')], 'b', 'a'],
    [[org('a'), org('b')], 'b', 'b'],
    [[org('a'), org('b')], 'c', ''],
    [[org('a'), org('b')], null, ''],
    [[], 'a', ''],
  ])('with %j and current %j gives %j', (organizations, organization, expected) => {
    expect(defaultOrganization({ principal: { organizations }, organization })).toBe(expected);
  });

  it('gives the empty text without a principal', () => {
    expect(defaultOrganization({ principal: null, organization: 'a' })).toBe('');
  });
});
