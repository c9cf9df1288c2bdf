import { createHash } from 'node:crypto';
import { strFromU8, unzipSync } from 'fflate';
import { jsPDF } from 'jspdf';
import { batterySample } from '../maintenance/batterySamples';
import { completeness, fieldLimits, isOutOfLimits } from '../maintenance/checks';
import { MAINTENANCE_TYPES } from '../maintenance/catalogue';
import { batterie, dechargeSeries, upgradeLegacy } from '../maintenance/mt476';
import { drawMt476, mt476Focus } from './mt476Pdf';
import { exportMt476Xlsx } from './mt476Xlsx';
import { pdfPageTexts } from './pdfText';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { mt476PageSize } from './sheetKinds';

function draw(sheet: MaintenanceSheet): Uint8Array {
  const { w, h } = mt476PageSize(sheet.typeId);
  const doc = new jsPDF({ unit: 'pt', format: [w, h], orientation: w > h ? 'landscape' : 'portrait', compress: false });
  drawMt476(doc, new Set(), sheet, null, false);
  return new Uint8Array(doc.output('arraybuffer'));
}

const mediaBoxes = (bytes: Uint8Array) => [...new TextDecoder('latin1').decode(bytes).matchAll(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/g)].map((m) => `${Math.round(Number(m[1]))}×${Math.round(Number(m[2]))}`);

function workbook(bytes: Uint8Array): Record<string, string> {
  return Object.fromEntries(Object.entries(unzipSync(bytes)).map(([name, data]) => [name, name.endsWith('.png') ? '' : strFromU8(data)]));
}

describe('drawMt476', () => {
  it.each([
    ['batterie-scp-scpe-scpeg', 13, 3, '595×842'],
    ['batterie-scp-scpe-scpeg', 0, 2, '595×842'],
    ['batterie-scpeg-24v', 5, 3, '595×842'],
    ['batterie-scp', 12, 3, '842×595'],
    ['batterie-accu-in0476', 1, 2, '842×595'],
    ['decharges', 3, 3, '595×842'],
    ['decharges', 0, 1, '595×842'],
  ])('%s with %i readings: %i pages of %s', (typeId, readings, pages, size) => {
    const boxes = mediaBoxes(draw(batterySample(typeId, readings)));
    expect(boxes).toEqual(Array(pages).fill(size));
  });

  it('prints the titles, notes, NOTA and reference of each layout, and the discharge stop', async () => {
    const texts = async (typeId: string, readings = 7) => (await pdfPageTexts(draw(batterySample(typeId, readings)))).map((t) => t.replace(/\s+/g, ' '));
    const scpe = await texts('batterie-scp-scpe-scpeg');
    expect(scpe[0]).toContain('BATTERIE D’ACCUMULATEURS TYPE');
    expect(scpe[0]).toContain('(7) : Numéroter les éléments ou monoblocs en partant du pôle +');
    expect(scpe[0]).not.toContain('NOTA');
    expect(scpe[1]).toContain('NOTA À l’occasion du remplacement');
    expect(scpe[1]).toContain('MT00476 – I&P SF 51710-3 – Sy : 0.018.6751-4');
    const g24 = await texts('batterie-scpeg-24v', 2);
    expect(g24[0]).toContain('Moyenne');
    expect(g24[0]).toContain('NOTA');
    const scp = await texts('batterie-scp');
    expect(scp[0]).toContain('Tensions (U) et densités relatives (D) des éléments ou monoblocs en partant du pôle +');
    expect(scp[1]).toContain('Nota important');
    expect(scp[1]).toContain('12SCPXXX');
    const discharge = await texts('decharges', 1);
    expect(discharge[0]).toContain('GRAPHIQUES DE DÉCHARGES');
    expect(discharge[0]).toContain('Essai du 02/03/2021 · Maintenance préventive · J. Martin');
    expect(discharge[0]).toContain('Intensité variable pendant la décharge de 40 A à 40 A');
    expect(discharge[0]).toContain('Arrêt de l’essai : un élément à 1,860 V (< 1,875 V) à 2 h 00');
  });

  it('writes values outside their window in red and shades density cells of a sealed battery', () => {
    const red = /0\.784 0\.118 0\.157 rg/;
    const shaded = /0\.91 0\.92 0\.94 rg/;
    const scp = new TextDecoder('latin1').decode(draw(batterySample('batterie-scp', 1)));
    expect(scp).toMatch(red);
    expect(scp).not.toMatch(shaded);
    const sealed = batterySample('batterie-scp', 1);
    sealed.identification!.type = '12 SCPE PP 100';
    expect(new TextDecoder('latin1').decode(draw(sealed))).toMatch(shaded);
  });
});

describe('mt476Focus', () => {
  it('gives the boxes of a field as page fractions, and the curves for a discharge reading', () => {
    const sheet = batterySample('batterie-scp-scpe-scpeg', 8);
    const [type] = mt476Focus(sheet, 'id:type');
    expect(type.page).toBe(0);
    expect(type.x).toBeGreaterThan(0);
    expect(type.x + type.w).toBeLessThan(1);
    expect(mt476Focus(sheet, 'i:r7:e3:u')).toEqual([expect.objectContaining({ page: 1 })]);
    expect(mt476Focus(sheet, 'id:densite')).toHaveLength(3);
    expect(mt476Focus(sheet, 'h:ligne')).toHaveLength(2);
    expect(mt476Focus(sheet, 'nothing')).toEqual([]);
    const discharge = batterySample('decharges', 2);
    const curve = mt476Focus(discharge, 'i:r2:e3:ubat');
    expect(curve).toEqual([expect.objectContaining({ page: 1 })]);
    expect(curve[0].h).toBeGreaterThan(0.4);
    expect(mt476Focus(discharge, 'r:absent:x')).toEqual([]);
  });
});

describe('exportMt476Xlsx', () => {
  // Every layout, values outside their window, a sealed battery's shaded
  // densities, the benchmark's 64 elements by 100 readings: the digests pin
  // every byte of the workbook.
  const sealed = () => {
    const sheet = batterySample('batterie-scp', 7);
    sheet.identification!.type = '12 SCPE PP 100';
    return sheet;
  };
  it.each([
    ['SCP – SCPE – SCPEG, 64 elements × 100 readings', () => batterySample('batterie-scp-scpe-scpeg', 100, 64), 'f7a57e7f8aed1ed4150446694e45ef915f34c547e0e9283d699af89d491f17d9'],
    ['SCP – SCPE – SCPEG, 13 readings', () => batterySample('batterie-scp-scpe-scpeg', 13), '406bf42223605a9a9d534831bca19969eb3128e36ee2185da7ca6df985ee2c79'],
    ['SCP, 7 readings', () => batterySample('batterie-scp', 7), '8deed1a1dfa6c238493845ef39fe1c816b82b74078a02efa37a2c46d0bba441d'],
    ['sealed SCP, 7 readings', sealed, 'c435c81de663c1f628a003b8f862288d306eca870cce976629a095ec1ac99e62'],
    ['SCPE(G) 24 V, 3 readings', () => batterySample('batterie-scpeg-24v', 3), 'eecfa15821ad88c50e3608308e0f79a20c9236d4db4455799dd46b9a3458f1fa'],
    ['discharge graphs, 2 tests', () => batterySample('decharges', 2), '5cc9d7bb3afff850df15682aeefd09f49431a632b614c828c9115522e4595fe1'],
  ])('%s keeps its bytes', async (_, sheet, digest) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-14T08:30:00Z'));
    try {
      const bytes = await exportMt476Xlsx(sheet(), null);
      expect(createHash('sha256').update(bytes).digest('hex')).toBe(digest);
    } finally {
      vi.useRealTimers();
    }
  });

  it('writes Recto and Verso with typed values in blue, values outside in red, and recalculation on load', async () => {
    const parts = workbook(await exportMt476Xlsx(batterySample('batterie-scp-scpe-scpeg', 8), null));
    expect(parts['xl/workbook.xml']).toContain('<sheet name="Recto" sheetId="1" r:id="rId1"/><sheet name="Verso" sheetId="2" r:id="rId2"/>');
    expect(parts['xl/workbook.xml']).toContain('fullCalcOnLoad="1"');
    expect(parts['xl/styles.xml']).toContain('<color rgb="FF1848A8"/><name val="Arial"/>');
    expect(parts['xl/styles.xml']).toContain('FFC81E28');
    expect(parts['xl/styles.xml']).toContain('formatCode="0.00"/>');
    expect(parts['xl/worksheets/sheet1.xml']).toContain('<pageSetup paperSize="9" orientation="portrait" fitToWidth="1" fitToHeight="1"/>');
    expect(parts['xl/worksheets/sheet1.xml']).toContain('showGridLines="0"');
  });

  it('averages each 24 V branch with a formula whose cached value is the mean, empty without readings', async () => {
    const parts = workbook(await exportMt476Xlsx(batterySample('batterie-scpeg-24v', 1), null));
    const means = [...parts['xl/worksheets/sheet1.xml'].matchAll(/<f>IF\(COUNT\(([A-K]\d+:[A-K]\d+)\)=0,&quot;&quot;,AVERAGE\(\1\)\)<\/f>(<v>[^<]*<\/v>)?/g)];
    expect(means).toHaveLength(10);
    expect(means[0][2]).toMatch(/^<v>2\.2\d+<\/v>$/);
    expect(means[5][2]).toBe('<v></v>');
  });

  it('writes each discharge test as a readings sheet with running ampere-hours and a charts sheet', async () => {
    const sheet = batterySample('decharges', 2);
    const parts = workbook(await exportMt476Xlsx(sheet, null));
    expect([...parts['xl/workbook.xml'].matchAll(/<sheet name="([^"]+)"/g)].map((m) => m[1])).toEqual(['Graphiques 02-03-2021', 'Relevés 02-03-2021', 'Graphiques 08-03-2022', 'Relevés 08-03-2022']);
    const values = parts['xl/worksheets/sheet2.xml'];
    expect(values).toContain('<f>E5+(D5+D6)/2*(B6-B5)</f><v>10</v>');
    expect(values).toContain('<f>$F$2/16</f><v>25</v>');
    expect(Object.keys(parts).filter((name) => name.startsWith('xl/charts/'))).toHaveLength(4);
    expect(parts['xl/charts/chart1.xml']).toContain("'Relevés 02-03-2021'!$B$5:$B$13");
    expect(dechargeSeries(sheet, sheet.releves![0]).ahTotal).toBe(80);
  });

  it.each([
    ['markup characters', 'Niveaux & bornes < 2,23 V > "repère"', 'Niveaux &amp; bornes &lt; 2,23 V &gt; &quot;repère&quot;'],
    ['characters XML cannot carry', 'Nota\u0000\u0001 bac\u000B 3\uFFFE', 'Nota bac 3'],
    ['a plain text', 'Niveaux complétés à l’eau', 'Niveaux complétés à l’eau'],
  ])('writes an observation with %s as XML carries it', async (_, observation, written) => {
    const sheet = batterySample('batterie-scp', 1);
    sheet.releves![0].observations = observation;
    const parts = workbook(await exportMt476Xlsx(sheet, null));
    expect(parts['xl/worksheets/sheet1.xml']).toContain(`<t xml:space="preserve">${written}</t>`);
  });

  it('fits the logo into the top left cell', async () => {
    const { encodePng } = await import('./png');
    const png = encodePng({ width: 20, height: 10, pixels: new Uint8Array(800).fill(200) });
    const parts = workbook(await exportMt476Xlsx(batterySample('batterie-scp', 1), { data: `data:image/png;base64,${Buffer.from(png).toString('base64')}`, width: 20, height: 10 }));
    expect(parts['xl/drawings/drawing1.xml']).toContain('<xdr:colOff>38100</xdr:colOff>');
    expect(parts['xl/drawings/drawing1.xml']).toContain('<xdr:ext cx="1143000" cy="495300"/>');
    expect('xl/media/image1.png' in parts).toBe(true);
  });
});

// Documents from other workstations are opaque JSON: any member may hold anything.
describe('arbitrary documents', () => {
  const junk = [null, 12, true, 'texte', [], {}, ['a', 1], { u0: 3 }, '2024-02-30', ' ', '1,2,3', '>', '∞', -1e308];
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const pick = <T,>(list: T[]) => list[Math.floor(random() * list.length)];
  const anything = (depth = 0): unknown => (depth < 2 && random() < 0.3 ? Object.fromEntries(['u', 'u0', 'd', 'b1', 'i', 'ah', 'umin', 'ubat'].map((k) => [k, anything(depth + 1)])) : pick(junk));

  function document(typeId: string): MaintenanceSheet {
    const base = batterySample(MAINTENANCE_TYPES.some((t) => t.id === typeId) && typeId.startsWith('bat') ? typeId : 'batterie-scp', 2) as unknown as Record<string, unknown>;
    const doc: Record<string, unknown> = { ...base, typeId };
    for (const key of ['repere', 'ligne', 'pk', 'poste', 'identification', 'items', 'releves', 'observations']) if (random() < 0.3) doc[key] = anything();
    if (Array.isArray(doc.releves))
      doc.releves = (doc.releves as unknown[]).map((r) => (random() < 0.3 ? anything() : { ...(r as object), items: random() < 0.5 ? anything() : (r as { items: unknown }).items, date: pick(junk) }));
    if (Array.isArray(doc.items)) doc.items = (doc.items as unknown[]).map((it) => (random() < 0.2 ? anything() : { ...(it as object), label: pick(junk) }));
    return doc as unknown as MaintenanceSheet;
  }

  it('never throws in the rules, the completeness count and both battery outputs', async () => {
    for (let round = 0; round < 60; round += 1) {
      const type = pick(MAINTENANCE_TYPES);
      const doc = document(type.id);
      expect(() => completeness(doc)).not.toThrow();
      expect(() => upgradeLegacy({ ...doc, typeId: 'batterie-accu-in0476' })).not.toThrow();
      expect(() => batterie(doc)).not.toThrow();
      for (const field of [...type.releve.general, ...(type.releve.item ?? [])]) {
        expect(() => fieldLimits(field, doc)).not.toThrow();
        expect(() => isOutOfLimits(field, pick(junk), doc)).not.toThrow();
      }
      if (type.id.startsWith('batterie') || type.id === 'decharges') {
        expect(() => draw(doc)).not.toThrow();
        await expect(exportMt476Xlsx(doc, null)).resolves.toBeInstanceOf(Uint8Array);
        expect(() => mt476Focus(doc, 'id:type')).not.toThrow();
      }
    }
  }, 60_000);
});

describe('the largest documents', () => {
  it('checks, draws and exports a battery sheet of 64 elements and 100 readings stored in 921,600 bytes', async () => {
    const sample = batterySample('batterie-scp-scpe-scpeg', 100, 64);
    const bytes = (doc: MaintenanceSheet) => new TextEncoder().encode(JSON.stringify(doc)).length;
    const bare = { ...sample, releves: sample.releves!.map((r) => ({ ...r, observations: '' })) };
    const pad = Math.ceil((921_600 - bytes(bare)) / 100);
    const sheet = { ...bare, releves: bare.releves.map((r) => ({ ...r, observations: 'Niveaux completes a l eau. '.repeat(pad).slice(0, pad) })) };
    expect(bytes(sheet)).toBeGreaterThanOrEqual(921_600);
    expect(bytes(sheet)).toBeLessThan(921_700);
    expect(completeness(sheet).total).toBeGreaterThan(64 * 100);
    const pdf = draw(sheet);
    expect(mediaBoxes(pdf).length).toBeGreaterThanOrEqual(17);
    const parts = workbook(await exportMt476Xlsx(sheet, null));
    expect(Object.keys(parts).filter((name) => /^xl\/worksheets\/sheet\d+\.xml$/.test(name)).length).toBeGreaterThanOrEqual(2);
  }, 60_000);
});
