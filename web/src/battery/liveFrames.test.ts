import { applyFrame, autosaveName, decodeFrame, newReading, StepMedian, type Reading } from './liveFrames';
import { measuringStep, type Point, type Recording } from './recording';

const two = (n: number, width: number) => String(n).padStart(width, '0');

/** A bench frame: state digit, current (A), voltage (V), elapsed (s), capacity (Ah); 42.0 V minimum, 5 h maximum. */
function frame(state: string, amperes: number, volts: number, elapsed = 0, capacity = 0): string {
  const h = Math.floor(elapsed / 3600);
  const m = Math.floor((elapsed % 3600) / 60);
  return `${state}000000${two(amperes, 3)}05000420000${two(Math.round(volts * 10), 4)}0${h}${two(m, 2)}${two(capacity, 4)}0X`;
}

const ids = () => {
  let n = 0;
  return () => `id-${(n += 1)}`;
};

/** The reading after each [text, at] in turn, the clock at `at`. */
function play(frames: Array<[string, number]>, start: Reading = newReading(0)): Reading {
  const newId = ids();
  for (const [text, at] of frames) applyFrame(start, text, at, at, newId);
  return start;
}

describe('decodeFrame', () => {
  it('reads the fields of a discharging frame', () => {
    expect(decodeFrame('2000000100050004200000521013002500X')).toEqual({
      etat: 'decharge', courant: 100, tension: 52.1, vMin: 42, dureeMax: 18000, ecoule: 5400, capacite: 250,
    });
  });

  it.each([
    ['34 characters', '200000010005000420000052101300250X'],
    ['36 characters', '2000000100050004200000521013002500XY'],
    ['a letter among the first 34', '20000001000500042000005210130025A0X'],
    ['a space', ' 000000100050004200000521013002500X'],
  ])('refuses %s', (_, text) => expect(decodeFrame(text)).toBeNull());

  it.each([
    ['0', 'attente'], ['1', 'connectee'], ['2', 'decharge'], ['3', 'fin'], ['8', 'inversion'], ['5', 'defaut'], ['9', 'defaut'],
  ])('reads state %s as %s', (digit, state) => expect(decodeFrame(frame(digit, 0, 0))?.etat).toBe(state));
});

describe('applyFrame', () => {
  const at = new Date(2026, 4, 14, 8, 30, 0).getTime();

  it('counts unreadable frames and keeps the last text', () => {
    const reading = play([['abc', at], [frame('0', 0, 52.1), at + 1000], ['2000', at + 2000]]);
    expect([reading.trames, reading.invalides, reading.derniereBrute, reading.derniere?.etat, reading.recuAt]).toEqual([3, 2, '2000', 'attente', at + 2000]);
    expect(reading.rec).toBeNull();
  });

  it('creates the recording at the first discharging frame, with its ranges and name', () => {
    const reading = play([[frame('1', 0, 52.3), at - 5000], [frame('2', 100, 52.1), at]]);
    expect(reading.rec).toMatchObject({
      id: 'id-1', fichier: 'decharge_20260514_08h30m00s.txt', banc: 'BANC', gammeV: 48, gammeI: 100, vDebut: 52.1, vMin: 42, iDecharge: 100,
      dureeMax: 18000, pas: null, debut: '2026-05-14T08:30:00', points: [[0, 52.1, 100, 0]], ignorees: 0,
    });
    expect(autosaveName(reading.rec as Recording)).toBe('decharge_20260514_08h30m00s');
  });

  it.each([
    [17.9, 12], [18, 24], [29.9, 24], [41.9, 36], [87.4, 48], [87.5, 127], [178.5, 230], [339.9, 230], [340, 450],
  ])('takes the voltage range of %s V as %s V', (volts, range) => expect(play([[frame('2', 10, volts), at]]).rec?.gammeV).toBe(range));

  it.each([[50, 50], [51, 100], [100, 100], [101, 200]])('takes the current range of %s A as %s A', (amperes, range) =>
    expect(play([[frame('2', amperes, 52), at]]).rec?.gammeI).toBe(range));

  it('adds no point within the same second but moves lastAt', () => {
    const reading = play([[frame('2', 100, 52.1), at], [frame('2', 100, 52.0), at + 400]]);
    expect(reading.rec?.points).toEqual([[0, 52.1, 100, 0]]);
    expect(reading.lastAt).toBe(at + 400);
  });

  it('integrates the current, taking the bench capacity when it is larger', () => {
    const hour = 3_600_000;
    const integrated = play([[frame('2', 100, 52.1), at], [frame('2', 100, 50.2, 3600, 90), at + hour]]);
    expect(integrated.rec?.points.at(-1)).toEqual([3600, 50.2, 100, 100]);
    expect(integrated.ah).toBeCloseTo(100, 9);
    const bench = play([[frame('2', 100, 52.1), at], [frame('2', 100, 50.2, 3600, 104), at + hour]]);
    expect(bench.rec?.points.at(-1)?.[3]).toBe(104);
    expect(bench.ah).toBeCloseTo(100, 9);
  });

  it('sets fini on an end frame only once a recording exists, and then stops adding points', () => {
    expect(play([[frame('3', 0, 52), at]]).fini).toBe(false);
    const ended = play([[frame('2', 100, 52.1), at], [frame('2', 100, 52, 0, 0), at + 2000], [frame('3', 0, 42), at + 3000], [frame('2', 100, 41.9), at + 5000]]);
    expect(ended.fini).toBe(true);
    expect(ended.rec?.points.map((point) => point[0])).toEqual([0, 2]);
    expect(ended.derniere?.etat).toBe('decharge');
  });

  it('answers whether the recording changed', () => {
    const reading = newReading(at);
    const newId = ids();
    const changes = [
      [frame('0', 0, 52.1), at], [frame('2', 100, 52.1), at], [frame('2', 100, 52.1), at + 300], [frame('2', 100, 52), at + 1000],
      [frame('3', 0, 42), at + 2000], [frame('3', 0, 42), at + 3000],
    ].map(([text, when]) => applyFrame(reading, text as string, when as number, when as number, newId));
    expect(changes).toEqual([false, true, false, true, true, false]);
  });

  it('continues a recording from the bench elapsed time when it is later than the last point', () => {
    const previous = play([[frame('2', 100, 52.1), at], [frame('2', 100, 51, 0, 0), at + 3_600_000]]).rec as Recording;
    const resumedAt = at + 4_000_000;
    const start = newReading(resumedAt, previous);
    expect([start.reprise, start.ah, start.rec?.id]).toEqual([3600, 100, previous.id]);
    const reading = play([[frame('2', 100, 50.5, 4200, 0), resumedAt], [frame('2', 100, 50.4, 4200, 0), resumedAt + 60_000]], start);
    expect(reading.rec?.points.map((point) => point[0])).toEqual([0, 3600, 4260]);
    expect(reading.rec?.pas).toBe(3600);
    expect(previous.points).toHaveLength(2);
  });

  it('continues from the last point when the bench reports less', () => {
    const previous = play([[frame('2', 100, 52.1), at], [frame('2', 100, 51), at + 3_600_000]]).rec as Recording;
    const start = newReading(at + 9_000_000, previous);
    const reading = play([[frame('2', 100, 50.5, 600), at + 9_000_000], [frame('2', 100, 50.4, 600), at + 9_010_000]], start);
    expect(reading.rec?.points.at(-1)?.[0]).toBe(3610);
  });
});

describe('StepMedian', () => {
  it('follows measuringStep on every prefix of irregular steps', () => {
    const points: Point[] = [[0, 0, 0, 0]];
    const median = new StepMedian();
    let t = 0;
    for (const step of [5, 1, 1, 9, 2, 2, 2, 7, 1, 3, 3, 8, 1, 1, 1, 4]) {
      t += step;
      points.push([t, 0, 0, 0]);
      median.add(step);
      expect(median.value()).toBe(measuringStep(points));
    }
    expect(StepMedian.of(points).value()).toBe(measuringStep(points));
    expect(new StepMedian().value()).toBeNull();
  });

  it('follows measuringStep over many steps of scattered values', () => {
    const points: Point[] = [[0, 0, 0, 0]];
    const median = new StepMedian();
    let seed = 7;
    for (let k = 0; k < 400; k += 1) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      const step = 1 + (seed % (k < 200 ? 4 : 60));
      points.push([points[points.length - 1][0] + step, 0, 0, 0]);
      median.add(step);
      expect(median.value()).toBe(measuringStep(points));
    }
  });
});
