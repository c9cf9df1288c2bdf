import { describe, expect, it } from 'vitest';
import { dataLine, MAX_BENCH_FILE_BYTES, readBenchBytes, readBenchFiles, readBenchText } from './benchFile';
import { canJoin, joinToPrevious, measureRows, nearestPoint, recordingText, summarize, type Point, type Recording } from './recording';

const HEADER = 'BANC2 V3.1 48V 200A 52.30V 42.00V 100.0A 36000s 10s 14/05/2026_08:30:00';
const id = () => 'r-1';
const read = (text: string, name = 'essai.txt') => readBenchText(name, text, id);
const recordingOf = (text: string): Recording => {
  const result = read(text);
  if ('error' in result) throw new Error(result.error);
  return result.recording;
};

describe('bench files', () => {
  it('reads the header, the REM lines and the measures', () => {
    const recording = recordingOf(`${HEADER}\r\nREM1 Courbe client: SNCF Réseau\rREM2Testeur :  Jean\nrem3 Remarque:\n0 52.30 100.0 0.0\n10 52,10 100.0 0.3\n`);
    expect(recording).toMatchObject({
      banc: 'BANC2', version: 'V3.1', gammeV: 48, gammeI: 200, vDebut: 52.3, vMin: 42, iDecharge: 100,
      dureeMax: 36000, pas: 10, debut: '2026-05-14T08:30:00', client: 'SNCF Réseau', testeur: 'Jean', remarque: '', ignorees: 0,
    });
    expect(recording.points).toEqual([[0, 52.3, 100, 0], [10, 52.1, 100, 0.3]]);
  });

  it.each([
    ['a header without any s value', 'BANC2 48V 200A 52.30V'],
    ['a header without any V value', 'BANC2 200A 36000s'],
    ['a first line that is a data line', '0 52.30 100.0 0.0'],
    ['an empty file', ''],
  ])('refuses %s as not a bench file', (_, header) => {
    expect(read(`${header}\n0 52.30 100.0 0.0\n`)).toEqual({
      error: '« essai.txt » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.',
    });
  });

  it('counts the lines it ignores: time going back, extra words, garbage', () => {
    const recording = recordingOf(`${HEADER}\n10 52.1 100.0 0.3\n5 52.0 100.0 0.2\n20 52.0 100.0 0.6 x\nbonjour\n\n30 51.9 100.0 0.9\n`);
    expect(recording.points.map((point) => point[0])).toEqual([10, 30]);
    expect(recording.ignorees).toBe(3);
    expect(read(`${HEADER}\nREM1 rien\nmesure\n`)).toEqual({ error: '« essai.txt » ne contient aucune mesure lisible.' });
  });

  it('reads Windows-1252 when the bytes are not UTF-8, and drops a byte-order mark', () => {
    const cp1252 = new Uint8Array([...new TextEncoder().encode(`${HEADER}\nREM3 Remarque: d`), 0xe9, 0x63, 0x68, 0x61, 0x72, 0x67, 0x65, 0x0a, ...new TextEncoder().encode('0 52.3 100.0 0.0\n')]);
    const fromCp1252 = readBenchBytes('w.txt', cp1252, id);
    expect('recording' in fromCp1252 && fromCp1252.recording.remarque).toBe('décharge');
    const withBom = readBenchBytes('b.txt', new TextEncoder().encode(`\uFEFF${HEADER}\n0 52.3 100.0 0.0\n`), id);
    expect('recording' in withBom && withBom.recording.banc).toBe('BANC2');
  });

  it('measures a file before reading it and keeps the readable ones', async () => {
    const big = new File([new Uint8Array(MAX_BENCH_FILE_BYTES + 1)], 'gros.txt');
    const good = new File([`${HEADER}\n0 52.3 100.0 0.0\n`], 'bon.txt');
    const bad = new File(['rien\n'], 'autre.txt');
    const { recordings, error } = await readBenchFiles([big, good, bad]);
    expect(recordings.map((recording) => recording.fichier)).toEqual(['bon.txt']);
    expect(error).toBe('« gros.txt » est trop volumineux pour un fichier de décharge. « autre.txt » n’est pas un fichier de mesure du banc de décharge : en-tête du banc introuvable.');
  });

  it('reads back the text form it writes', () => {
    const recording = recordingOf(`${HEADER}\nREM1 Courbe client: Client\nREM2 Testeur: T\nREM3 Remarque: R\n0 52.30 100.0 0.0\n10 52.10 100.0 0.3\n`);
    const text = recordingText(recording);
    expect(text.split('\n')[0]).toBe('BANC2 V3.1 48V 200A 52.30V 42.00V 100.0A 36000s 10s 14/05/2026_08:30:00');
    expect(text.endsWith('10 52.10 100.0 0.3\n')).toBe(true);
    expect(recordingOf(text)).toEqual(recording);
    const live = { ...recording, banc: 'BANC', version: '', pas: null };
    expect(recordingText(live).split('\n')[0]).toBe('BANC  48V 200A 52.30V 42.00V 100.0A 36000s  14/05/2026_08:30:00');
  });

  it('writes each measure as toFixed does', () => {
    const values = [0, -0, 1.005, 1.255, 0.145, 2.675, 52.1, 41.95, -0.001, -3.25, -12.345, 0.05, 99.995, 1e-7, 123456.785, 1e16, 3.7e21, 0.1 + 0.2];
    let seed = 5;
    for (let k = 0; k < 2000; k += 1) {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      values.push(((seed % 2_000_000) - 1_000_000) / 1000, (seed % 100_000) / 10_000);
    }
    const recording = recordingOf(`${HEADER}\n0 52.3 100.0 0.0\n`);
    const text = recordingText({ ...recording, points: values.map((value, t): Point => [t, value, value, value]) });
    const lines = text.split('\n').slice(4, -1);
    expect(lines).toEqual(values.map((value, t) => `${t} ${value.toFixed(2)} ${value.toFixed(1)} ${value.toFixed(1)}`));
  });

  it('reads data lines as the pattern of the format does', () => {
    const NUMBER = '-?\\d+(?:[.,]\\d+)?';
    const pattern = new RegExp(`^\\s*(\\d+)\\s+(${NUMBER})\\s+(${NUMBER})\\s+(${NUMBER})\\s*$`);
    const pieces = ['0', '7', '12', '-', '.', ',', ' ', '  ', '\t', '5.25', '-3,5', '1e3', 'x', '00', '123456789012345678901', '0.1', '.5', '9.'];
    let seed = 11;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    for (let round = 0; round < 5000; round += 1) {
      const line = Array.from({ length: 1 + Math.floor(random() * 9) }, () => pieces[Math.floor(random() * pieces.length)]).join(random() < 0.7 ? ' ' : '');
      const match = pattern.exec(line);
      const expected = match ? match.slice(1).map((text) => Number(text.replace(',', '.'))) : null;
      expect(dataLine(line), JSON.stringify(line)).toEqual(expected);
    }
    expect(dataLine('10 52.10 100.0 0.3')).toEqual([10, 52.1, 100, 0.3]);
  });

  it('survives random bytes', () => {
    let seed = 7;
    const random = () => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed / 2147483648;
    };
    const alphabet = ['0', '1', '5', ' ', '\n', '\r', '.', ',', '-', 'V', 'A', 's', 'REM1', '/', '_', ':', '\u00e9', '\uFEFF'];
    for (let round = 0; round < 300; round += 1) {
      const size = Math.floor(random() * 400);
      const bytes = random() < 0.5
        ? Uint8Array.from({ length: size }, () => Math.floor(random() * 256))
        : new TextEncoder().encode(Array.from({ length: size }, () => alphabet[Math.floor(random() * alphabet.length)]).join(''));
      const result = readBenchBytes('x.txt', bytes, id);
      if ('recording' in result) {
        expect(result.recording.points.length).toBeGreaterThan(0);
        for (let k = 1; k < result.recording.points.length; k += 1) expect(result.recording.points[k][0]).toBeGreaterThanOrEqual(result.recording.points[k - 1][0]);
        expect(result.recording.points.flat().every(Number.isFinite)).toBe(true);
      } else {
        expect(result.error).toMatch(/^« x\.txt » /);
      }
    }
  });
});

describe('recording summary and list', () => {
  const base = recordingOf(`${HEADER}\n0 52.3 100.0 0.0\n3600 46.0 100.0 100.0\n7200 42.03 100.0 200.0\n`);

  it('sums a recording up and tells how it ended', () => {
    const summary = summarize(base);
    expect(summary).toMatchObject({ mesures: 3, duree: 7200, vAtteinte: 42.03, vPlusBasse: 42.03, vDebut: 52.3, capacite: 200, fin: 'complete' });
    expect(summary.capaciteCalculee).toBeCloseTo(200);
    expect(summary.iMoyen).toBeCloseTo(100);
    const stopped = (t: number) => ({ ...base, dureeMax: 7260, points: [[0, 52.3, 100, 0], [t, 42.1, 100, 1]] as Point[] });
    expect(summarize(stopped(7200)).fin).toBe('duree'); // 7260 − max(10, 60)
    expect(summarize(stopped(7199)).fin).toBe('interrompue');
  });

  it('finds the nearest point, the earlier one on a tie', () => {
    const points: Point[] = [[0, 1, 1, 1], [10, 1, 1, 1], [20, 1, 1, 1]];
    expect([-5, 4, 5, 6, 15, 99].map((t) => nearestPoint(points, t))).toEqual([0, 0, 0, 1, 1, 2]);
  });

  it('keeps the first, the last and the first point of each interval', () => {
    const points: Point[] = Array.from({ length: 31 }, (_, k) => [k * 60, 50, 100, k]);
    expect(measureRows(points, 10).map((point) => point[0])).toEqual([0, 600, 1200, 1800]);
    expect(measureRows(points, 1, 5)).toHaveLength(5);
  });

  it('joins a continued live recording to the previous one', () => {
    const live = (id: string, debut: string, points: Point[]): Recording => ({ ...base, id, banc: 'BANC', debut, points });
    const first = live('a', '2026-05-14T08:00:00', [[0, 52, 100, 0], [7100, 46, 100, 150]]);
    const second = live('b', '2026-05-14T10:00:00', [[0, 46, 100, 0], [60, 45.9, 100, 0.1], [120, 45.8, 100, 0.2]]);
    expect(canJoin([first, second], 1, null)).toBe(true);
    expect(canJoin([first, second], 1, 'b')).toBe(false);
    expect(canJoin([second, first], 1, null)).toBe(false);
    const joined = joinToPrevious([first, second], 1);
    expect(joined?.principal).toBe('a');
    expect(joined?.recordings).toHaveLength(1);
    expect(joined?.recordings[0].points.slice(2)).toEqual([[7260, 45.9, 100, 150.1], [7320, 45.8, 100, 150.2]]);
  });
});
