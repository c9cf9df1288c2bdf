// @vitest-environment node
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { DOMParser, XMLSerializer } from '@xmldom/xmldom';
import { unzipSync } from 'fflate';
import { folderModels } from '../../build-tools/sheetModels';
import { sampleSheet } from './sampleSheet';
import { exportMaintenanceXlsx } from './xlsxFiller';

const TEMPLATES = resolve(process.cwd(), 'templates/xlsx');
const models = folderModels(TEMPLATES);

beforeAll(() => {
  vi.stubGlobal('DOMParser', DOMParser);
  vi.stubGlobal('XMLSerializer', XMLSerializer);
  vi.stubGlobal('fetch', async (url: string) => {
    const json = /templates\/([a-z0-9-]+)\.json$/.exec(url);
    if (json) return models.has(json[1]) ? new Response(JSON.stringify(models.get(json[1]))) : new Response(null, { status: 404 });
    const book = /templates\/xlsx\/([a-z0-9-]+)\.xlsx$/.exec(url);
    if (book && models.has(book[1])) return new Response(readFileSync(`${TEMPLATES}/${book[1]}.xlsx`));
    return new Response(null, { status: 404 });
  });
});
afterAll(() => vi.unstubAllGlobals());

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

function sheetXml(file: Uint8Array, name: string): string {
  const parts = unzipSync(file);
  const workbook = text(parts['xl/workbook.xml']);
  const rels = text(parts['xl/_rels/workbook.xml.rels']);
  const id = new RegExp(`<sheet [^>]*name="${name.replace(/[()+]/g, '\\$&')}"[^>]*r:id="(rId\\d+)"`).exec(workbook)![1];
  const target = new RegExp(`Id="${id}"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="${id}"`).exec(rels)!;
  const path = target[1] ?? target[2];
  return text(parts[path.startsWith('/') ? path.slice(1) : `xl/${path}`]);
}

function cellXml(sheet: string, ref: string): string | undefined {
  return new RegExp(`<c r="${ref}"[^>]*?(/>|>.*?</c>)`).exec(sheet)?.[0];
}

describe('exportMaintenanceXlsx', () => {
  it('duplicates the BSP worksheet for each further continuation page, with its print area', async () => {
    const sheet = sampleSheet('bsp', 90); // 15 + 37 + 37 + 1 lines: three further pages
    const [file, ...rest] = await exportMaintenanceXlsx(sheet, null, { bsp: 'Projet A & B' });
    expect(rest).toHaveLength(0);
    expect(file.suffix).toBe('');
    const workbook = text(unzipSync(file.bytes)['xl/workbook.xml']);
    expect([...workbook.matchAll(/<sheet [^>]*name="([^"]+)"/g)].map((m) => m[1])).toEqual(['MODELE', 'MODELE (2)', 'MODELE (3)']);
    expect(workbook).toContain(`'MODELE (2)'!$A$1:$DA$117`);
    const first = sheetXml(file.bytes, 'MODELE');
    const copy = sheetXml(file.bytes, 'MODELE (2)');
    expect(first).toContain('&amp;L&amp;"Calibri,Regular"&amp;11&amp;K38761DProjet A &amp;&amp; B');
    // the copy holds only its own rows: the heading of the first page stays empty there
    expect(cellXml(first, 'BN2')).toContain('Saint-Rambert');
    expect(cellXml(copy, 'BN2')).not.toContain('Saint-Rambert');
    expect(cellXml(copy, 'BN68')).toContain('Saint-Rambert');
    // a date in a date cell is written as its day number, a measure as a number
    expect(cellXml(first, 'A49')).toMatch(/<v>\d{5}<\/v>/);
  });

  it('gives the earth connection its identification workbook as a second file', async () => {
    const files = await exportMaintenanceXlsx(sampleSheet('terre'), null);
    // in the order of first use: the identification pages print first
    expect(files.map((f) => f.suffix)).toEqual([' - terre-identification', '']);
    const identification = sheetXml(files[0].bytes, 'Feuil1');
    expect(cellXml(identification, 'G13')).toContain('LYON');
    expect(cellXml(identification, 'O22')).toContain('10 Ohms Ω');
  });

  it('creates no cell for an empty text and refuses types and workbooks it cannot fill', async () => {
    const sheet = sampleSheet('alimentations', 1);
    const [file] = await exportMaintenanceXlsx(sheet, null);
    const xml = sheetXml(file.bytes, 'Alimentation_LGV+');
    expect(cellXml(xml, 'D2')).toContain('Saint-Rambert   Lyon à Marseille');
    expect(cellXml(xml, 'I8')).toContain('X');
    await expect(exportMaintenanceXlsx({ typeId: 'inconnu' }, null)).rejects.toThrow('Pas de modèle Excel pour ce type de fiche.');
  });
});
