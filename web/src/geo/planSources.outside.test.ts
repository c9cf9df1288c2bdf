// @vitest-environment jsdom
// Outside checks: a PDF and a spreadsheet written by python3 (fixtures/
// make_plan_sources.py), the spreadsheet turned into a workbook by LibreOffice.
// Lines are compared with the paths written, tokens with pdftotext -bbox,
// sheets with the cells and picture written.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { newGeoObject } from './model';
import { pageAutocadText, pageVectorLines, pageWrittenText, type PlanPdfPage } from './pageExtraction';
import { readWorkbookSheets, recogniseWorkbookSheet } from './planSources';
import { proofMaker } from './reconstruction';
import { recogniseOutlineSignals } from './symbolRecognition';
import { openTestPdf } from './testPdf';

vi.mock('../components/pdfLibrary', () => ({ loadPdfLibrary: async () => ({ pdfjs: await import('pdfjs-dist/legacy/build/pdf.mjs') }) }));

const FIXTURES = join(process.cwd(), 'src/geo/fixtures');
let folder = '';

beforeAll(() => {
  folder = mkdtempSync(join(tmpdir(), 'plan-sources-'));
  execFileSync('python3', [join(FIXTURES, 'make_plan_sources.py'), folder]);
  execFileSync('soffice', [`-env:UserInstallation=file://${folder}/profile`, '--headless', '--convert-to', 'xlsx', '--outdir', folder, join(folder, 'plan.fods')], { stdio: 'ignore', timeout: 120_000 });
}, 150_000);
afterAll(() => rmSync(folder, { recursive: true, force: true }));

/** pdftotext's words joined into lines of one baseline, as pdf.js gives its text items. */
function pdftotextLines(path: string) {
  const xml = execFileSync('pdftotext', ['-bbox', path, '-'], { encoding: 'utf8' });
  const words = [...xml.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)].map((match) => ({ box: match.slice(1, 5).map(Number), text: match[5] }));
  const lines = new Map<number, { text: string; box: number[] }>();
  for (const word of words) {
    const line = lines.get(word.box[3]);
    if (line) [line.text, line.box[2]] = [`${line.text} ${word.text}`, word.box[2]];
    else lines.set(word.box[3], { text: word.text, box: [...word.box] });
  }
  return [...lines.values()];
}

describe('a plan PDF written by python3', () => {
  it('gives the lines written, the words pdftotext reads and the AutoCAD annotation', async () => {
    const path = join(folder, 'plan.pdf');
    const document = await openTestPdf(new Uint8Array(readFileSync(path)));
    const page = (await document.getPage(1)) as unknown as PlanPdfPage;
    const lines = await pageVectorLines(page);
    expect(lines.map(({ x, y, x2, y2 }) => [x, y, x2, y2].map((value) => Math.round(value * 100) / 100))).toEqual(JSON.parse(readFileSync(join(folder, 'plan.json'), 'utf8')));

    const tokens = await pageWrittenText(page);
    const outside = pdftotextLines(path);
    for (const token of tokens) {
      const same = outside.find((line) => line.text === token.text);
      expect(same, token.text).toBeDefined();
      expect(Math.abs(same!.box[0] - token.box[0])).toBeLessThan(1);
      expect(Math.abs(same!.box[2] - token.box[2])).toBeLessThan(1);
      expect(Math.abs((same!.box[1] + same!.box[3]) / 2 - (token.box[1] + token.box[3]) / 2)).toBeLessThan(4);
    }
    expect(tokens.map((token) => token.text).sort()).toEqual(['123', 'Poste Nord', 'V1']);
    expect(await pageAutocadText(page)).toEqual([{ text: 'K 12', box: [300, 360, 340, 380], method: 'native', confidence: null }]);

    const proof = proofMaker({ id: 'pdf', name: 'plan.pdf', kind: 'pdf', size: 1, hash: 'h' }, 1);
    const track = newGeoObject('track', 'V1', { y: 220, evidence: [proof.geometry([50, 250, 550, 250], 'Ligne de voie candidate')] });
    const [signal] = recogniseOutlineSignals({ width: 600, height: 400, lines, tokens }, [track], '', proof);
    expect(signal).toMatchObject({ label: 'Signal 123', trackId: track.id, symbol: { side: -1, icon: { shape: 'triangle', direction: 'left' } } });
    await document.destroy();
  });
});

describe('a workbook written by LibreOffice', () => {
  it('gives the cells and picture written, and the track, joints and zones they name', () => {
    const parts = JSON.parse(execFileSync('python3', [join(FIXTURES, 'workbook_parts.py'), join(folder, 'plan.xlsx')], { encoding: 'utf8' })) as Record<string, string>;
    const [sheet, ...others] = readWorkbookSheets(parts);
    expect(others).toEqual([]);
    expect(sheet.name).toBe('Plan V1');
    expect(sheet.cells.map(({ cell, text }) => [cell, text])).toEqual([
      ['A1', 'V1'],
      ['A3', 'z1203 (gauche) PK 12,345'],
      ['J3', 'z1204 (droite) PK 12,345'],
      ['A5', 'BSP 12'],
      ['B5', 'Poste SEI Nord'],
    ]);
    expect(sheet.images).toHaveLength(1);
    expect(sheet.images[0].data).toBe(`data:image/png;base64,${readFileSync(join(folder, 'picture.png')).toString('base64')}`);
    const objects = recogniseWorkbookSheet({ id: 'wb', name: 'plan.xlsx', kind: 'xlsx', size: 1, hash: 'h' }, [sheet], '');
    expect(objects.map((object) => [object.kind, object.label])).toEqual([
      ['track', 'V1'],
      ['joint', 'z1203'],
      ['joint', 'z1204'],
      ['zone', 'z1203'],
      ['zone', 'z1204'],
      ['bsp', 'BSP 12'],
    ]);
  });
});
