import { describe, expect, it } from 'vitest';
import {
  dateToValue,
  isoWeek,
  isWithinBounds,
  localDate,
  longDate,
  monthGrid,
  panelPlacement,
  parseTypedDate,
  valueToDate,
  valueToDisplay,
} from './dates';

describe('parseTypedDate', () => {
  it.each([
    ['3/4/25', '2025-04-03'],
    ['03.04.2025', '2025-04-03'],
    ['3-4-2025', '2025-04-03'],
    ['3 4 2025', '2025-04-03'],
    ['03042025', '2025-04-03'],
    ['3/4.2025', '2025-04-03'],
    ['  03/04/2025  ', '2025-04-03'],
    ['2025-04-03', '2025-04-03'],
    ['29/02/2024', '2024-02-29'],
    ['31/12/99', '2099-12-31'],
    ['1/1/0050', '0050-01-01'],
    ['', ''],
    ['   ', ''],
  ])('reads %j as %j', (typed, value) => {
    expect(parseTypedDate(typed)).toBe(value);
  });

  it.each([
    ['29/02/2023'],
    ['2023-02-29'],
    ['31/02/2024'],
    ['31/04/2025'],
    ['00/01/2025'],
    ['12/13/2025'],
    ['12/00/2025'],
    ['2025-13-01'],
    ['2025-4-3'],
    ['3/4/202'],
    ['3//4/2025'],
    ['3_4_2025'],
    ['0304202'],
    ['hier'],
    ['3 avril 2025'],
  ])('refuses %j', (typed) => {
    expect(parseTypedDate(typed)).toBeUndefined();
  });
});

describe('value conversions', () => {
  it('turns dates and values into each other on the local calendar', () => {
    expect(dateToValue(localDate(2025, 3, 9))).toBe('2025-03-09');
    expect(dateToValue(localDate(33, 1, 2))).toBe('0033-01-02');
    const date = valueToDate('2025-03-09')!;
    expect([date.getFullYear(), date.getMonth(), date.getDate(), date.getHours()]).toEqual([2025, 2, 9, 0]);
  });

  it.each([['09/03/2025'], ['2025-3-9'], [''], ['2025-03-09T10:00']])('gives no date for %j', (text) => {
    expect(valueToDate(text)).toBeUndefined();
  });

  it.each([
    ['2025-03-09', '09/03/2025'],
    ['', ''],
    ['bientôt', 'bientôt'],
    ['2025-3-9', '2025-3-9'],
  ])('shows %j as %j', (value, display) => {
    expect(valueToDisplay(value)).toBe(display);
  });

  it('writes the long French date', () => {
    expect(longDate(localDate(2025, 3, 3))).toBe('lundi 3 mars 2025');
    expect(longDate(localDate(2026, 8, 16))).toBe('dimanche 16 août 2026');
  });
});

describe('isWithinBounds', () => {
  it.each([
    ['2025-01-10', '2025-01-10', undefined, true],
    ['2025-01-09', '2025-01-10', undefined, false],
    ['2025-12-31', undefined, '2025-12-31', true],
    ['2026-01-01', undefined, '2025-12-31', false],
    ['2025-06-01', '2025-01-01', '2025-12-31', true],
    ['2025-06-01', '', '', true],
  ])('%s within [%s, %s]: %s', (value, min, max, allowed) => {
    expect(isWithinBounds(value, min, max)).toBe(allowed);
  });
});

describe('isoWeek', () => {
  it.each([
    [2025, 1, 1, 1],
    [2024, 12, 30, 1],
    [2024, 12, 29, 52],
    [2021, 1, 3, 53],
    [2021, 1, 4, 1],
    [2020, 12, 31, 53],
    [2026, 1, 1, 1],
    [2027, 1, 1, 53],
    [2027, 1, 4, 1],
    [2025, 3, 30, 13],
    [2025, 3, 31, 14],
    [2025, 10, 26, 43],
    [2015, 12, 31, 53],
    [2016, 1, 3, 53],
  ])('%i-%i-%i is in week %i', (year, month, day, week) => {
    expect(isoWeek(localDate(year, month, day))).toBe(week);
  });
});

describe('monthGrid', () => {
  const values = (grid: Date[][]) => grid.map((row) => row.map(dateToValue));

  it('starts on the first day of a month beginning on a Monday', () => {
    const grid = values(monthGrid(localDate(2025, 9, 1)));
    expect(grid[0][0]).toBe('2025-09-01');
  });

  it('starts on the Monday before a month beginning on a Sunday', () => {
    const grid = values(monthGrid(localDate(2026, 2, 1)));
    expect(grid).toHaveLength(6);
    expect(grid.every((row) => row.length === 7)).toBe(true);
    expect(grid[0][0]).toBe('2026-01-26');
    expect(grid[0][6]).toBe('2026-02-01');
    expect(grid[5][6]).toBe('2026-03-08');
  });

  it('walks 42 consecutive days, every row from Monday to Sunday, across a clock change', () => {
    expect(localDate(2025, 3, 31).getTimezoneOffset()).not.toBe(localDate(2025, 3, 1).getTimezoneOffset());
    const days = monthGrid(localDate(2025, 3, 1)).flat();
    expect(new Set(days.map(dateToValue)).size).toBe(42);
    days.forEach((day, index) => expect((day.getDay() + 6) % 7).toBe(index % 7));
    expect(dateToValue(days[0])).toBe('2025-02-24');
    expect(dateToValue(days[41])).toBe('2025-04-06');
  });
});

describe('panelPlacement', () => {
  const viewport = { width: 1280, height: 820 };

  it.each([
    ['below when it fits below', { top: 100, bottom: 140, left: 200 }, { top: 146, left: 200 }],
    ['above near the bottom', { top: 700, bottom: 740, left: 200 }, { top: 314, left: 200 }],
    ['8 px inside the right edge', { top: 100, bottom: 140, left: 1100 }, { top: 146, left: 932 }],
    ['8 px inside the left edge', { top: 100, bottom: 140, left: -30 }, { top: 146, left: 8 }],
  ])('places the panel %s', (_, field, placement) => {
    expect(panelPlacement(field, 380, viewport)).toEqual(placement);
  });

  it.each([
    ['takes the roomier side below and moves up to stay in the window', { top: 250, bottom: 290, left: 200 }, 380, 600, 214],
    ['takes the roomier side above, 6 px from the top', { top: 400, bottom: 440, left: 200 }, 400, 820, 6],
    ['keeps 6 px from the top in a window shorter than itself', { top: 100, bottom: 140, left: 200 }, 380, 300, 6],
  ])('%s', (_, field, panel, height, top) => {
    const placement = panelPlacement(field, panel, { width: 1280, height });
    expect(placement).toEqual({ top, left: 200 });
  });

  it('needs 12 px beyond the panel height below the field', () => {
    expect(panelPlacement({ top: 420, bottom: 428, left: 0 }, 380, viewport).top).toBe(434);
    expect(panelPlacement({ top: 420, bottom: 429, left: 0 }, 380, viewport).top).toBe(34);
  });
});
