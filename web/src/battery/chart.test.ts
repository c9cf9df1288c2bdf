// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { axisScale, timeStep } from './chart';
import { curvePdf, tablePoints } from './curvePdf';
import type { Point, Recording } from './recording';
import { pdfInformation } from '../print/testPdfInfo';

describe('chart scales', () => {
  it('takes 1, 2, 2.5, 5 or 10 times a power of ten over about six intervals', () => {
    expect(axisScale(42, 52.3)).toMatchObject({ from: 42, to: 54, step: 2, decimals: 0 });
    expect(axisScale(0, 108)).toMatchObject({ from: 0, to: 120, step: 20 });
    expect(axisScale(0, 0.5)).toMatchObject({ step: 0.1, decimals: 1 });
    expect(axisScale(5, 5)).toMatchObject({ from: 5, to: 6, step: 0.2 });
    expect(axisScale(0, 0.05).decimals).toBe(2);
  });

  it('grids a 10-hour recording every hour and half an hour every 5 minutes', () => {
    expect(timeStep(36000)).toBe(3600);
    expect(timeStep(1800)).toBe(300);
    expect(timeStep(60)).toBe(60);
    expect(timeStep(10 * 86400)).toBe(86400);
  });
});

describe('curve document', () => {
  const points: Point[] = Array.from({ length: 25 }, (_, k) => [k * 300, 52 - k * 0.4, 100, k * 8.3]);
  const recording: Recording = {
    id: 'a', fichier: 'decharge_20260514_08h30m00s.txt', banc: 'BANC', version: '', gammeV: 48, gammeI: 100, vDebut: 52, vMin: 42,
    iDecharge: 100, dureeMax: 36000, pas: 300, debut: '2026-05-14T08:30:00', client: 'Client Ω', testeur: '', remarque: '', points, ignorees: 0,
  };

  it('keeps in its table the multiples of the interval, the first of each interval and the last point', () => {
    const ragged: Point[] = [[0, 1, 1, 1], [590, 1, 1, 1], [610, 1, 1, 1], [1200, 1, 1, 1], [1500, 1, 1, 1]];
    expect(tablePoints(ragged, 10).map((point) => point[0])).toEqual([0, 610, 1200, 1500]);
    expect(tablePoints(ragged, 0)).toHaveLength(5);
  });

  it('writes a PDF with its table page', () => {
    const bytes = curvePdf({ recordings: [recording], logo: null, projectName: 'Ligne N', projectNumber: 'P-1', stationLine: 'P12', title: 'Essai', table: true, intervalMinutes: 10 });
    const text = new TextDecoder('latin1').decode(bytes);
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text.match(/\/Type \/Page\b/g)).toHaveLength(2);
    expect(pdfInformation(bytes)).toEqual({ title: 'Courbe de décharge batterie · Essai', creator: 'Corvantile Studio' });
  });
});
