import { resolve } from 'node:path';
import { jsPDF } from 'jspdf';
import { folderModels } from '../../build-tools/sheetModels';
import { cellRef, drawPage, PAPER, registerFonts } from './draw';
import type { PageDescriptor, Run, SheetModel } from './model';
import { sampleSheet } from './sampleSheet';
import { displayDate, displayKilometrePoint, lineEnds, lineFromTo, type MaintenanceSheet } from '../api/sheetDocument';
import { fontFetch } from './testFonts';
import { frameBPosition } from '../maintenance/lampRules';
import { bspCalculation, bspInstallationKind, bspMessages, bspMessageTable, bspPoses, cepSeriesRange, cepTerminals, chunks, DVL_LAYOUT, dvlColumns, loadTemplate, TEMPLATES } from './templates';

const models = folderModels(resolve(process.cwd(), 'templates/xlsx'));

function pagesOf(sheet: MaintenanceSheet): { model: SheetModel; pages: PageDescriptor[] } {
  const filler = TEMPLATES[sheet.typeId === 'lampes-datzd' ? 'lampes' : sheet.typeId];
  const name = typeof filler.file === 'string' ? filler.file : filler.file(sheet);
  const model = models.get(name)!;
  return { model, pages: filler.pages(sheet, model) };
}

const blank = (typeId: string): MaintenanceSheet => ({ typeId, identification: {}, items: [], releves: [] });

describe('display helpers', () => {
  it.each([
    ['12+345', '12+345'], ['12+3', '12+300'], [' 12 + 34 ', '12+340'], ['12,3456', '12+346'], ['12345', '12+345'], ['999', '0+999'], ['voie 2', 'voie 2'], ['', ''],
  ])('kilometre point %s', (input, shown) => expect(displayKilometrePoint(input)).toBe(shown));

  it('writes dates day/month/year and splits lines at the first spaced « à »', () => {
    expect(displayDate('2024-03-05')).toBe('05/03/2024');
    expect(displayDate('2024-03-05 10:30')).toBe('05/03/2024 10:30');
    expect(displayDate('mars 2024')).toBe('mars 2024');
    expect(lineEnds('Lyon à Marseille à Nice')).toEqual(['Lyon', 'Marseille à Nice']);
    expect(lineEnds('Villeneuve-la-Garenne')).toEqual(['Villeneuve-la-Garenne', '']);
    expect(lineEnds('Bourg-Achard')).toEqual(['Bourg-Achard', '']);
    expect(lineEnds('12+300à12+900', false)).toEqual(['12+300', '12+900']);
    expect(chunks([1, 2, 3, 4, 5], 2, 3)).toEqual([[1, 2], [3, 4, 5]]);
    expect(chunks([], 2)).toEqual([[]]);
    for (const line of ['Lyon à Marseille', 'Bourg-Achard']) expect(lineFromTo.join(...lineFromTo.split(line))).toBe(line);
    expect(lineFromTo.join(' Lyon ', '  ')).toBe('Lyon');
  });
});

describe('template fillers', () => {
  it.each([
    ['bsp', ['MODELE 1-66', 'MODELE 67-117']],
    ['cmpt', ['Recto 1-27']],
    ['cdv-um71', ['Fiche de réglages', 'Fiche de mesures']],
    ['cdv-um71-cb', ['Recto', 'Verso']],
    ['lampes', ['Recto 1-37', 'Recto 38-66']],
    ['lampes-datzd', ['Recto 1-38', 'Recto 39-66']],
    ['annonce', ['Recto 1-38', 'Recto 39-72', 'Recto 73-106', 'Recto 107-139']],
    ['terre', ['terre-identification:Feuil1', 'CAI 26 1-26', 'CAI 26 27-54']],
    ['isolement', ['Feuil1 1-62', 'Feuil1 63-165']],
    ['dbc', ['Table 1']], ['alimentations', ['Alimentation_LGV+']], ['alizet-mca', ['ALIZET_MCA_LGV+']], ['vcm', ['VCM']],
    ['dvl-pm', ['Page 1', 'Page 2', 'Page 3']],
  ])('a blank %s sheet prints its empty pages', (type, want) => {
    const sheet = blank(type === 'lampes-datzd' ? 'lampes' : type);
    if (type === 'lampes-datzd') sheet.identification = { typeFeu: 'Feu DATZD' };
    const { pages } = pagesOf(sheet);
    expect(pages.map((p) => `${p.template ? `${p.template}:` : ''}${p.sheet}${p.rows ? ` ${p.rows[0]}-${p.rows[1]}` : ''}`)).toEqual(want);
  });

  it.each([...Object.keys(TEMPLATES), 'lampes-datzd'])('a %s sheet never clears a fixed label of its template', (type) => {
    const sheet = sampleSheet(type === 'lampes-datzd' ? 'lampes' : type, 5);
    if (type === 'lampes-datzd') sheet.identification!.typeFeu = 'DATZD';
    const { model: own, pages } = pagesOf(sheet);
    const erased: string[] = [];
    for (const page of pages) {
      const model = page.template ? models.get(page.template)! : own;
      const ws = model.sheets.find((s) => s.name === page.sheet)!;
      const written = new Set(Object.keys(page.values ?? {}).map((ref) => cellRef(ref).join()));
      for (const range of page.clear ?? []) {
        const [[r1, c1], [r2, c2]] = (range.includes(':') ? range.split(':') : [range, range]).map(cellRef);
        for (const [r, c, , v] of ws.cells) {
          const [row, column] = [r + ws.area[0], c + ws.area[1]];
          const inside = row >= r1 && row <= r2 && column >= c1 && column <= c2;
          if (inside && v !== undefined && v !== '' && !written.has(`${row},${column}`)) erased.push(`${page.sheet}!${range} ${JSON.stringify(v)}`);
        }
      }
    }
    expect(erased).toEqual([]);
  });

  it.each([
    ['CPT 3 : relais R3 remplacé, tension rétablie à 12,4 V', 'N10'],
    ['Remplacement du relais du cpt2 après déclenchement', 'J10'],
    ['Circuits contrôlés, aucune anomalie', 'F10'],
    ['CPT 12 hors service (hors fiche)', 'F10'],
  ])('puts the CmPt observation « %s » under the circuit it names (%s)', (observations, cell) => {
    const sheet = sampleSheet('cmpt', 1);
    sheet.releves![0].observations = observations;
    const values = pagesOf(sheet).pages[0].values!;
    const obs = ['F10', 'J10', 'N10'].filter((ref) => values[ref]);
    expect(obs).toEqual([cell]);
    expect(values[cell]).toBe(observations);
  });

  it('prints the DVL checklist: an option row per state, ticks, values and dates, the mark after 30 of width', () => {
    const sheet = sampleSheet('dvl-pm', 1);
    const [p1, p2, p3] = pagesOf(sheet).pages;
    // page 1: date, options, then Mâts from column C; « Moyen » is the second option row
    expect(p1.values).toMatchObject({ A6: '05/03/2024', C7: 'X', AG6: 'Jean-Philippe Lefèvre-Dumas' });
    expect(p1.values!.C6).toBeUndefined();
    // 12.5 + 8 + 3.9 × 3 = 32.2: the mark goes in the sixth column
    expect(p1.values!.F2).toBe('R 12');
    // page 2: the first check, the date of the lightning rod, the first charger voltage
    expect(p2.values).toMatchObject({ B6: 'X', F6: '14/09/2023', I6: '27,2', E2: 'R 12' });
    // page 3: « Non conforme » of the second surge arrester is the second row of the visit
    expect(p3.values).toMatchObject({ F7: 'X' });
    expect(dvlColumns(DVL_LAYOUT[1], 1).map((c) => c.width)).toEqual([12.5, 6, 6, 6, 6, 13, 8, 6, 7, 7, 7, 7, 8, 6, 7, 7, 7, 7, 7, 7, 12]);
    expect(p1.clear).toContain('A6:A20');
    expect(p1.clear).not.toContain('B6:B20');
  });

  it('gives twenty-five UM71 C readings two measurement pages', () => {
    const { pages } = pagesOf(sampleSheet('cdv-um71', 25));
    expect(pages.map((p) => p.sheet)).toEqual(['Fiche de réglages', 'Fiche de mesures', 'Fiche de mesures']);
    expect(pages[0].values).toMatchObject({ BJ1: 'R 12', S6: 'Ligne de Lyon à Marseille', A51: '1', D51: '2', BU8: '1700' });
    expect(pages[2].values?.A43).toBe('12/06/2024');
    expect(pages[2].values?.A45).toBeUndefined();
  });

  it('spreads seven circuits and twenty readings over Recto and Verso halves', () => {
    const sheet = sampleSheet('cmpt', 20);
    sheet.items = Array.from({ length: 7 }, (_, k) => ({ id: `c${k}`, label: `CPT ${k + 1}`, fields: { relais: `R${k}` } }));
    const { pages } = pagesOf(sheet);
    expect(pages.map((p) => `${p.sheet} ${p.rows}`)).toEqual(['Recto 1,27', 'Verso 1,25', 'Recto 28,54', 'Verso 1,25']);
    expect(pages[0].values).toMatchObject({ E5: '1', U5: '5', E3: 'Lyon', L3: 'Marseille', A10: '05/05/2021' });
    expect(pages[2].values).toMatchObject({ E30: '6', I30: '7', A35: '05/05/2021' });
    expect(pages[1].values?.A7).toBe(pages[3].values?.A7);
    expect(Object.keys(pages[1].values ?? {}).filter((k) => /^A\d+$/.test(k))).toHaveLength(6);
  });

  it('spans sixteen years of announcements from the earlier of the creation and the first reading', () => {
    const { pages } = pagesOf(sampleSheet('annonce', 4));
    expect(pages).toHaveLength(4); // 2020 (creation) to 2035: sixteen years, four a page
    expect(pages[0].values).toMatchObject({ E9: '2020', M9: '2021', E24: '2022', M24: '2023', F4: 'R 12' });
    expect(pages[0].values).toMatchObject({ B27: '24,1', J27: '24,1', K27: '229', O27: 'X', A12: 'CPT 1', C35: '10/01/2022', P35: 'Jean-Philippe Lefèvre-Dumas' });
    expect(pages[0].values?.J12).toBeUndefined();
    expect(pages[1].values).toMatchObject({ B41: 'R 12', E43: '2024' });
    // both years' observations keep their text boxes; the other columns of the right year take the values' style
    expect(pages[0].like).toMatchObject({ J12: 'B12', O12: 'B12', L12: 'D12' });
    expect(pages[0].like?.M12).toBeUndefined();
    expect(pages[0].like?.E12).toBeUndefined();
  });

  it('writes the earth connection choices into the model’s own runs', () => {
    const { pages } = pagesOf(sampleSheet('terre'));
    const b4 = pages[1].values?.B4 as { t: string; s?: boolean }[];
    const text = b4.map((r) => r.t).join('');
    expect(text).toMatch(/^Ligne de :\s+Lyon\s+à :\s+Marseille\nPoste : Saint-Rambert\nParticularités/);
    expect(b4.find((r) => r.t === 'X10 Ω')?.s).toBeUndefined();
    expect(b4.find((r) => r.t === '□5 Ω')?.s).toBe(true);
    const g4 = (pages[1].values?.G4 as { t: string }[]).map((r) => r.t).join('');
    expect(g4).toContain('X Electrode(s) verticale(s)');
    expect(g4).toContain('X CdTE(3)');
    expect(g4).toContain('□Boucle');
    expect(g4).toContain('X Autre(s) : piquet');
    expect(pages[0].values).toMatchObject({ O22: '10 Ohms Ω', G13: 'LYON', O13: 'MARSEILLE' });
  });

  it.each([
    ['CAI', 'SEI 13', ['SEI', true], ['CAI', false]],
    ['SEI', 'CAI Nord', ['SEI', false], ['CAI', true]],
    ['', 'CAI de Lyon', ['SEI', true], ['CAI', false]],
    ['', 'Poste CAI Nord', ['SEI', true], ['CAI', false]],
    ['', 'Saint-Rambert', ['SEI', false], ['CAI', false]],
  ])('strikes SEI or CAI on a DATZD sheet for the choice « %s » (name %s)', (seiCai, sei, [a, aStruck], [b, bStruck]) => {
    const sheet = sampleSheet('lampes', 2);
    sheet.identification = { ...sheet.identification, typeFeu: 'DATZD', seiCai, sei };
    const runs = pagesOf(sheet).pages[0].values!.J6 as Run[];
    expect(runs.map((r) => [r.t, !!r.s])).toEqual([[a, aStruck], [' / ', false], [b, bStruck], [' :', false]]);
    expect(pagesOf(sheet).pages[0].values!.K6).toBe(sei);
  });

  it('gives the insulation readings room: a long nature and a double name on two lines keep 4.5 pt or more', async () => {
    vi.stubGlobal('fetch', fontFetch());
    const doc = new jsPDF({ unit: 'pt', format: 'a4' });
    const families = await registerFonts(doc);
    const sizes = new Map<string, number>();
    const text = doc.text.bind(doc);
    vi.spyOn(doc, 'text').mockImplementation(((value: string, x: number, y: number, options?: object) => {
      sizes.set(String(value).trim(), doc.getFontSize());
      return text(value, x, y, options as never);
    }) as never);
    const sheet = sampleSheet('isolement', 1);
    expect(sheet.releves![0]).toMatchObject({ nature: 'Maintenance préventive', agent: 'Jean-Philippe Lefèvre-Dumas' });
    const { model, pages } = pagesOf(sheet);
    drawPage(doc, families, model, { ...pages[0], logoSlot: () => false });
    for (const line of ['Maintenance', 'préventive(1)', 'Jean-Philippe', 'Lefèvre-Dumas']) expect(sizes.get(line), line).toBeGreaterThanOrEqual(4.5);
  });

  it('finds the lamp a reading designates', () => {
    const frame = [{ voie: 'V1', feux: ['C', 'S'] }, { voie: 'V2', feux: ['C', 'A'] }];
    expect(frameBPosition(frame, 'V2 - C')).toBe(2);
    expect(frameBPosition(frame, 'v.1, s')).toBe(1);
    expect(frameBPosition(frame, 'A')).toBe(3);
    expect(frameBPosition(frame, 'C')).toBeNull();
  });

  it.each(Object.keys(TEMPLATES).concat('lampes-datzd'))('%s: every written cell shows on the form and the pages draw', (type) => {
    const sheet = sampleSheet(type === 'lampes-datzd' ? 'lampes' : type, 5);
    if (type === 'lampes-datzd') sheet.identification!.typeFeu = 'DATZD';
    const { model, pages } = pagesOf(sheet);
    const doc = new jsPDF({ unit: 'pt' });
    for (const page of pages) {
      const pageModel = page.template ? models.get(page.template)! : model;
      const ws = pageModel.sheets.find((s) => s.name === page.sheet)!;
      const hidden = new Set<string>();
      for (const [r1, c1, r2, c2] of ws.merges) for (let r = r1; r <= r2; r += 1) for (let c = c1; c <= c2; c += 1) if (r !== r1 || c !== c1) hidden.add(`${r},${c}`);
      for (const [ref, v] of Object.entries(page.values ?? {})) {
        if (v === '') continue;
        const [r, c] = cellRef(ref);
        expect(hidden.has(`${r - 1},${c - 1}`), `${page.sheet}!${ref}`).toBe(false);
        expect(r <= ws.rows.length && c <= ws.cols.length, `${page.sheet}!${ref}`).toBe(true);
      }
      const [w, h] = PAPER[ws.page.paper];
      doc.addPage(ws.page.orientation === 'landscape' ? [h, w] : [w, h], ws.page.orientation);
      drawPage(doc, new Set(), pageModel, { ...page, logoSlot: () => false });
    }
  });
});

describe('BSP', () => {
  const sheet = (pk: string, prci: string, extra: Record<string, string> = {}): MaintenanceSheet => ({ typeId: 'bsp', pk, identification: { pkPrci: prci, ...extra } });

  it.each([
    ['0+000', '1+999', 88, 117, ['/   à   /', '/   à   /', '/   à   /'], ['A16 à C16', 'A14 à C14', '/   à   /']],
    ['10+000', '7+000', 133, 177, ['A24 à C24', '/   à   /', '/   à   /'], ['A16 à C16', '/   à   /', '/   à   /']],
    ['5000', '0', 198, 262, ['A24 à C24', 'A22 à C22', '/   à   /'], ['/   à   /', 'A14 à C14', '/   à   /']],
    ['7.0', '0', 238, 315, ['A24 à C24', 'A22 à C22', 'A20 à C20'], ['/   à   /', '/   à   /', '/   à   /']],
    ['8+500', '0', null, null, ['/   à   /', '/   à   /', '/   à   /'], ['/   à   /', '/   à   /', 'A14 à C14']],
    ['', '1+000', null, null, ['/   à   /', '/   à   /', '/   à   /'], ['/   à   /', '/   à   /', '/   à   /']],
  ])('%s to %s', (pk, prci, uaMin, uaMax, puissance, phase) => {
    expect(bspCalculation(sheet(pk, prci))).toMatchObject({ uaMin, uaMax, puissance, phase });
  });

  it.each([
    ['the table, any case', { msg1: 'ECSV1-Veille', msg2: 'ecsv2-veille', msg3: 'CCRX-CCRy', msg4: 'VEILLE-VEILLE', msg5: 'Pas de message', msg6: ' ' }, ['1', '2', '16', '0', 'X', 'X']],
    ['added pairs, trimmed, the table first', { msg1: 'Vitesse LGV', msg2: 'Annonce', msg3: 'inconnu', msgAjouts: JSON.stringify([[' Vitesse LGV ', ' 91 '], ['Annonce', ''], ['ECSV1-Veille', '99'], ['', '5'], ['Seul'], [1, '2']]) }, ['91', '?', '?', 'X', 'X', 'X']],
    ['an added message list that is no JSON', { msg1: 'ECSV2-ESL', msg2: 'Vitesse', msgAjouts: 'Vitesse = 91' }, ['9', '?', 'X', 'X', 'X', 'X']],
  ])('codes messages from %s', (_, identification, codes) => {
    expect(bspCalculation(sheet('1+000', '0', identification)).codes).toEqual(codes);
  });

  it('adds its own messages before « pas de message »', () => {
    const table = bspMessageTable(sheet('', '', { msgAjouts: JSON.stringify([['Vitesse LGV', '91']]) }));
    expect(table.slice(-3)).toEqual([['Message frontière 3', '84'], ['Vitesse LGV', '91'], ['pas de message', 'X']]);
  });

  it('prints the computed codes beside the names, the loop layout of the pose, and keeps the labels of the messages', () => {
    const s = sampleSheet('bsp', 2);
    s.identification = { ...s.identification, msg1: 'ECSV1-Veille', msg2: 'ECSV2-Veille', msg3: 'pas de message', pose: 'Pose 1' };
    const [first, further] = pagesOf(s).pages;
    const v = first.values!;
    expect([v.BV43, v.CI43, v.CL43, v.CY43, v.BV44, v.CI44]).toEqual(['ECSV1-Veille', '1', 'ECSV2-Veille', '2', 'pas de message', 'X']);
    expect([v.I48, v.K48, v.M48]).toEqual(['1', '2', 'X']);
    expect([v.BU20, v.BU22, v.BU24, v.BU26, v.BU28, v.BU30]).toEqual(['BG-', 'TBG', 'BG+', 'BD-', 'TBD', 'BD+']);
    expect([v.CN29, v.CW29, v.CQ20, v.CQ34, v.CK39]).toEqual(['Boucle Droite', 'Boucle Gauche', 'SENS PAIR', 'SENS IMPAIR', 'Pose 1']);
    expect([further.values!.BV71, further.values!.CI71]).toEqual(['ECSV1-Veille', '1']);
    const pose3 = pagesOf({ ...s, identification: { ...s.identification, pose: '' } }).pages[0].values!;
    expect([pose3.BU20, pose3.BU30, pose3.CN29, pose3.CQ34, pose3.CK39]).toEqual(['BD-', 'BG+', 'Boucle Gauche', 'SENS IMPAIR', 'Pose 3']);
    expect(bspPoses()['Pose 2']).toMatchObject({ bdMinus: 'BD-', bgPlus: 'BG+', left: 'Boucle Gauche', up: 'SENS IMPAIR', down: 'SENS PAIR' });
  });

  it('finds the installation kind and the CEP terminals', () => {
    const s = sheet('1+000', '0', { msg1: 'Vitesse', msg2: 'inconnu', msg3: '', msg4: 'pas de message' });
    expect(bspMessages(s).map((m) => m.n)).toEqual([1, 2]);
    expect(bspMessages(sheet('', ''))).toEqual([{ n: 1, name: '' }]);
    expect(bspInstallationKind({ typeId: 'bsp', identification: { systeme: 'PEP 2' } })).toBe('SEI');
    expect(bspInstallationKind({ typeId: 'bsp', identification: { systeme: 'TVM 430' } })).toBe('PRCI');
    expect(bspInstallationKind({ typeId: 'bsp', poste: 'SEI de Lyon' })).toBe('SEI');
    expect(bspInstallationKind({ typeId: 'bsp', poste: 'Seine' })).toBe('PRCI');
    expect(cepTerminals('2')).toEqual({ n: 2, terminals: [8, 7, 6, 5] });
    expect(cepTerminals('q')?.n).toBe(4);
    expect(cepTerminals('S')?.n).toBe(5);
    expect(cepTerminals('B')).toBeNull();
    expect(cepSeriesRange('ea12')).toEqual({ min: 15, max: 40 });
    expect(cepSeriesRange('C3')).toEqual({ min: 11, max: 40 });
  });

  it('repeats the three reference lines of the earliest reading and prints 34 new lines a further page', () => {
    const s = sampleSheet('bsp', 40);
    s.identification = { msg1: 'A', msg2: 'B', msg3: 'C' };
    s.releves = s.releves!.map((r, k) => ({ ...r, date: `2024-01-${String(k + 1).padStart(2, '0')}`, values: (k === 0 ? { sgUAc: '1', 'sgUAc@2': '2', 'sgUAc@3': '3', 'date@2': '2024-01-05' } : { sgUAc: String(100 + k) }) as Record<string, string> }));
    const { pages } = pagesOf(s);
    // 3 + 39 lines: 15 on the first page (readings up to the 12th), 27 left over: one further page
    expect(pages).toHaveLength(2);
    const v = pages[1].values!;
    expect([v.Q77, v.Q78, v.Q79, v.Q80]).toEqual(['1', '2', '3', '113']);
    // message 3 has no date of its own: it prints the reading's
    expect([v.A77, v.A78, v.A79]).toEqual(['01/01/2024', '05/01/2024', '01/01/2024']);
    expect(pages[1].colors?.Q79).toBe('FF0000');
    expect(pages[1].colors?.Q80).toBe('000000');
    const many = pagesOf({ ...s, releves: [...s.releves!, ...s.releves!.slice(1).map((r) => ({ ...r, date: `2025-${r.date.slice(5)}` }))] }).pages;
    // 3 + 78 lines: 15, then 34 and 32 new lines; the 34th new line is the 2025 copy of the 7th reading
    expect(many).toHaveLength(3);
    expect(many[1].values?.Q113).toBe('107');
    expect(many[2].values?.Q77).toBe('1');
  });
});

describe('loadTemplate', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('loads each model once, and refuses names outside the catalogue', async () => {
    const fetcher = vi.fn(async (url: string) => new Response(JSON.stringify({ source: url }), { status: url.includes('vcm') ? 200 : 404 }));
    vi.stubGlobal('fetch', fetcher);
    const first = loadTemplate('vcm');
    expect(loadTemplate('vcm')).toBe(first);
    expect(await first).toEqual({ source: './templates/vcm.json' });
    await expect(loadTemplate('dbc')).rejects.toThrow('Modèle « dbc » introuvable.');
    await expect(loadTemplate('../secret')).rejects.toThrow('inconnu');
    expect(fetcher).toHaveBeenCalledTimes(2);
  });
});
