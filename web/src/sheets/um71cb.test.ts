import { resolve } from 'node:path';
import { folderModels } from '../../build-tools/sheetModels';
import type { CellValue, PageDescriptor, Run } from './model';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { fillPlaceholders, fittedLine, fittedText, pagePoint, pointCell, textWidth, um71cbPages, um71FocusCells } from './um71cb';
import { UM71CB_REFERENCE } from './sampleSheet';

const model = folderModels(resolve(process.cwd(), 'templates/xlsx')).get('cdv-um71-cb')!;

const reference = UM71CB_REFERENCE;

const sheetOf = (identification: Record<string, string>, releves: SheetReading[] = []): MaintenanceSheet => ({
  typeId: 'cdv-um71-cb',
  repere: 'Z 12',
  ligne: 'Lyon à Marseille',
  voie: 'V1',
  identification,
  releves,
});

const runs = (value: CellValue | undefined): Run[] => (Array.isArray(value) ? value : []);
const text = (value: CellValue | undefined) => runs(value).map((r) => r.t).join('').replace(/\u00a0/g, ' ').replace(/ +/g, ' ').replace(/ ?\n ?/g, '\n').trim();
const struck = (value: CellValue | undefined) => runs(value).filter((r) => r.s).map((r) => r.t.trim());
const reading = (k: number, extra: Partial<SheetReading> = {}): SheetReading => ({
  id: `r${k}`,
  date: `2024-${String(1 + Math.floor(k / 28)).padStart(2, '0')}-${String(1 + (k % 28)).padStart(2, '0')}`,
  nature: 'Maintenance',
  agent: 'J. Martin',
  observations: '',
  values: { ibe: String(k) },
  items: {},
  ...extra,
});
const pages = (identification: Record<string, string>, releves?: SheetReading[]) => um71cbPages(sheetOf(identification, releves), model);
const crosses = (page: PageDescriptor) => (page.crosses ?? []).map((c) => `${c.from}:${c.to}${c.both ? '×' : ''}`);

describe('UM 71 CB sheet', () => {
  it('prints the reference circuit: its settings on the recto, its connections and limits on the verso', () => {
    const [recto, verso] = pages({ ...reference, centreEm: 'SEI 4', pi: 'sans PI', shunt: '0,15 Ω' });
    expect(text(recto.values!.AL2)).toBe('Zone n° Z 12');
    expect(text(recto.values!.B4)).toBe('Ligne de Lyon à Marseille\nVoie n° V1 Type d’électrification : 1500 V');
    expect(struck(recto.values!.U4)).toEqual(['avec']);
    expect(struck(recto.values!.P16)).toEqual(['0,25 Ω']);
    expect(text(recto.values!.AM4)).toBe('n° SEI 4\nn° ...........');
    expect([text(recto.values!.AE27), text(recto.values!.AJ27), text(recto.values!.AO27)]).toEqual(['5,5', '', '5,5']);
    expect([text(recto.values!.AE29), text(recto.values!.AO29)]).toEqual(['17', '17']);
    expect(text(recto.values!.AN14)).toBe('Nombre de condensateurs : Nc = 8\nLongueur du pas de compensation : P=100 m\nLongueur du demi-pas côté émission : 37 m\nLongueur du demi-pas côté réception : 37 m');
    // the emission and reception terminations on a joint, both JESA mountings, the low power and the CV-SJB: crossed
    expect(crosses(recto)).toEqual(expect.arrayContaining(['D11:F13', 'H11:I13', 'J11:K13', 'L11:N13', 'AT26:AU27', 'B24:V34×', 'X6:AW13×', 'AA17:AM18×']));
    expect(recto.traces).toHaveLength(1);
    expect(recto.traces![0]).toMatchObject({ color: 'D7263D', width: 2.6, opacity: 0.85 });
    expect(recto.traces![0].points).toHaveLength(6);

    expect([text(verso.values!.G10), text(verso.values!.G14)]).toEqual(['V2 à E1', 'V8 à E2']);
    expect(text(verso.values!.D10)).toBe('V7 à V5\nV4 à V3\nM1 à M3');
    expect(text(verso.values!.AA10)).toBe('7 à F1\n1 à F2\n\n3 à 5\n4 à 6\n\n........ à R1\n........ à R2');
    expect(struck(verso.values!.AI10)).toEqual(['8 à V2', '9 à V3']);
    expect(text(verso.values!.AA8)).toBe('KRV\n17');
    const limit = (ref: string) => text(verso.values![ref]);
    expect([limit('Z22'), limit('Z23'), limit('AD22'), limit('AD23'), limit('AH22'), limit('AH23'), limit('AL22'), limit('AL23')]).toEqual(['5,3', '3,7', '3,85', '1,8', '2,7', '1,25', '0,48', '0,22']);
    // no CV-SJB: its block is crossed with both diagonals; emission CIT and reception CIT areas crossed
    expect(crosses(verso)).toEqual(['J7:X17', 'Y7:Z17', 'AM7:AQ17', 'AR7:BW17×']);
    expect(verso.clear).toEqual(['D30:BW44']);
  });

  it('prints the identification of a sheet whose calculation fails, without settings, crosses of terminations or power, or path', () => {
    const [recto, verso] = pages({ ...reference, longueur: '2500', kmEm: '12,4', liaison1Km: '12+500' });
    expect(text(recto.values!.AL3)).toMatch(/^Longueur du CdV : 2500 m/);
    expect(text(recto.values!.B9)).toBe('km 12,4');
    for (const ref of ['AE27', 'AO27', 'AE29', 'AO29']) expect(recto.values![ref]).toBeUndefined();
    expect(crosses(recto).filter((c) => /^(B11|D11|G11|H11|AT26|AV26)/.test(c))).toEqual([]);
    expect(recto.traces!.filter((t) => t.width === 2.6)).toEqual([]);
    // the LT mark of the connection stays
    expect(recto.shapes!.map((s) => s.kind)).toEqual(['ellipse', 'text']);
    expect(verso.values!.G10).toBeUndefined();
  });

  it('leaves the KRV and the limits blank where the known tables do not give them', () => {
    const [recto, verso] = pages({ ...reference, longueur: '850' });
    expect(recto.values!.AO29).toBeUndefined();
    expect(text(recto.values!.AO27)).toBe('5,5');
    expect(text(verso.values!.AA8)).toBe('KRV\n........');
    expect(text(verso.values!.AA10)).toMatch(/^\.+ à F1/);
    expect(verso.values!.Z22).toBeUndefined();
    // limits written by hand on the sheet print instead
    expect(text(pages({ ...reference, longueur: '850', et_uve_maxi: '5,2' })[1].values!.Z22)).toBe('5,2');
  });

  it('strikes the computed KRV for a retained one and prints the raises', () => {
    const [recto, verso] = pages({ ...reference, pi: 'avec PI', krvRetenu: '12' });
    expect(text(recto.values!.AO29)).toBe('20 12');
    expect(struck(recto.values!.AO29)).toEqual(['20']);
    expect(runs(recto.values!.AO29).every((r) => r.b || !r.t.trim())).toBe(true);
    expect(text(recto.values!.AJ29)).toBe('+3 PI');
    expect(struck(verso.values!.AA8)).toEqual(['20']);
    expect(text(pages({ ...reference, citZone: '2' })[0].values!.AJ29)).toBe('+20 %');
  });

  it('pages eighteen readings as fifteen and three, the first in red, at least one verso', () => {
    const list = Array.from({ length: 18 }, (_, k) => reading(k, k === 3 ? { nature: 'Étalonnage', values: { ube: '12', urel: '25', shunt: '1', connexions: '0' }, observations: 'RAS' } : {}));
    const [, first, second, ...more] = pages(reference, [...list].reverse());
    expect(more).toEqual([]);
    const dates = (page: PageDescriptor) => Object.keys(page.values!).filter((ref) => /^D(3\d|4[0-4])$/.test(ref));
    expect(dates(first)).toHaveLength(15);
    expect(dates(second)).toEqual(['D30', 'D31', 'D32']);
    expect(runs(first.values!.D30)).toEqual([expect.objectContaining({ t: '01/01/24', c: 'FF0000', b: true, sz: 6.5 })]);
    expect(runs(first.values!.D31)[0].c).toBeUndefined();
    expect(runs(second.values!.D30)[0].c).toBeUndefined();
    // reading 4: UBE, the shunt test, a remark with its URel, its nature
    expect(text(first.values!.K33)).toBe('12');
    expect([text(first.values!.AY33), first.values!.BA33]).toEqual(['X', undefined]);
    expect(text(first.values!.BD33)).toBe('URel 25 V – RAS');
    expect(text(first.values!.BJ33)).toBe('X');
    expect(text(first.values!.BL30)).toBe('X');
    expect(pages(reference)).toHaveLength(2);
  });

  it('draws the montage path and the LT marks unless switched off', () => {
    const [recto] = pages({ ...reference, liaison1Km: '12+345', liaison3Km: '12+900' });
    const texts = recto.shapes!.filter((s) => s.kind === 'text');
    expect(texts.map((s) => s.text)).toEqual(['LT 12,345', 'LT 12,900']);
    const x = (point: { ref: string; fx?: number }) => {
      const cols = [0.51, 23.07, 25.61, 52.5, 62.84, 76, 79.89, 101.85, 109.65, 115.85, 137.56, 141.88, 155.03, 165.54, 167.92, 174.11, 189.71, 197.43, 221.68, 229.06, 236.1, 257.64, 261.54, 278.59, 293.68, 296.74, 309.88, 325.06, 328.54, 336.85, 346.52, 358.48];
      const c = point.ref.replace(/\d+$/, '');
      const index = c.length === 1 ? c.charCodeAt(0) - 65 : 26 + c.charCodeAt(1) - 65;
      return cols[index] + (point.fx ?? 0) * (cols[index + 1] - cols[index]);
    };
    const stems = recto.traces!.filter((t) => t.width === 0.9);
    expect(stems.map((t) => Math.round(x(t.points[0]) * 10) / 10)).toEqual([298.5, 331.9]);
    const off = pages({ ...reference, liaison1Km: '12+345', traceMontage: '0', repereLiaisons: '0' })[0];
    expect([off.traces, off.shapes]).toEqual([[], []]);
    // reception on a joint: the path starts at the joint, three points, then the emission on JES
    expect(pages({ ...reference, montage: 'Réception sur joint isolant' })[0].traces![0].points[0]).toEqual(pagePoint('Recto', 114, 491.5));
  });

  it('fits a long text into its merged area, scaled down and wrapped', () => {
    const long = 'Voie en courbe de faible rayon sur toute la longueur du circuit, accès par le passage à niveau 12 uniquement, signalisation temporaire à poser avant toute intervention';
    const [recto] = pages({ ...reference, particularites: long });
    const value = runs(recto.values!.O7);
    expect(text(recto.values!.O7).replace(/\n/g, ' ')).toBe(long);
    expect(text(recto.values!.O7).split('\n').length).toBeGreaterThan(2);
    expect(Math.max(...value.map((r) => r.sz!))).toBeLessThan(8.5);
    // each printed line fits the box: (W end − O start) × 841.89 / 595 − 6
    const width = (278.59 - 167.92) * (841.89 / 595) - 6;
    const lines = value.map((r) => r.t).join('').split('\n');
    for (const line of lines) expect((textWidth(line, true) * value[0].sz!) / 1000).toBeLessThanOrEqual(width + 0.01);
    // with a JESA and a long reception cable, the non-conformity follows in red
    const jesa = pages({ ...reference, jesa: 'JESA – BIA série AB', cableRec: '250' })[0];
    expect(text(jesa.values!.O7).replace(/\n/g, ' ')).toMatch(/^Câble réception 250 m > 200 m avec JESA : non conforme/);
    expect(runs(jesa.values!.O7)[0].c).toBe('C0263A');
  });
});

describe('UM 71 CB text and grid helpers', () => {
  it('fills the dotted placeholders in turn, bold and padded, leaving the dots of an empty value', () => {
    const filled = fillPlaceholders('Ligne de ........ à ........ fin', ['Lyon', '']);
    expect(filled).toMatch(/^Ligne de \u00a0+\u0001Lyon\u0002\u00a0+ à ........ fin$/);
    expect(fillPlaceholders('Zone n°  . . . . . . . . . . . . .', ['12'])).toMatch(/^Zone n° {2}\u00a0+\u0001\d+\u0002\u00a0+$/);
    expect(fillPlaceholders('V.. à ..', ['V2'])).toBe('V.. à ..');
    expect(textWidth('Aé\u00a0')).toBe(667 + 556 + 278);
    expect(textWidth('Ω', true)).toBe(556);
  });

  it('turns page points into cells, clamped to the grid', () => {
    expect(pointCell('Recto', 0, 0)).toBe('A1');
    expect(pointCell('Recto', 23.07, 31.12)).toBe('B2');
    expect(pointCell('Recto', 700, 900)).toBe('AX46');
    expect(pointCell('Verso', 57.8, 70.9)).toBe('G7');
    const p = pagePoint('Recto', 265, 514.4);
    expect(p.ref).toBe('W37');
    expect(p.fx).toBeCloseTo((265 - 261.54) / (278.59 - 261.54), 6);
  });

  it.each([
    ['frequence', [{ page: 0, refs: ['AS4'] }]],
    ['cit', [{ page: 0, refs: ['AC30', 'AF30', 'AK30'] }, { page: 1, refs: ['P8', 'AM8', 'J8'] }]],
    ['cableRec', [{ page: 0, refs: ['B16', 'AE29', 'AJ29', 'AO29'] }, { page: 1, refs: ['AA8'] }]],
    ['traceMontage', [{ page: 0, refs: ['A35'] }]],
    ['brbSerie', [{ page: 0, refs: ['AQ22'] }]],
    ['sjbRkConst', [{ page: 0, refs: ['T27'] }]],
    ['zone', [{ page: 0, refs: ['AL2'] }, { page: 1, refs: ['D2'] }]],
    ['emetteurMes', [{ page: 0, refs: ['I23'] }]],
    ['inconnu', []],
  ])('focus of %s', (key, cells) => expect(um71FocusCells(key)).toEqual(cells));
});

describe('one-line fitting', () => {
  const texts = [
    'X',
    'Jean-Philippe Lefèvre-Dumas',
    'URel 25 V – Serrage des connexions, contrôle visuel des joints (intervention 12)',
    'URel  25 V  –  deux  blancs',
    'Remplacement\u00a0du condensateur C3 prévu',
    'Anticonstitutionnellementparfaitementinsécable',
    'Vérification de l’isolement des rails, mesure faite par temps sec, aucun défaut relevé sur la zone ni aux abords',
  ];
  const boxes = [
    { width: 200, height: 30 },
    { width: 60, height: 9 },
    { width: 45, height: 18 },
    { width: 30, height: 6 },
    { width: 18, height: 24 },
    { width: 100, height: 5 },
    { width: 60, height: 40 },
    { width: 90, height: 24 },
    { width: 40, height: 60 },
    { width: 75, height: 14 },
  ];
  it.each(texts.flatMap((t) => boxes.flatMap((b) => [6, 7, 8].flatMap((size) => [[t, b, size, undefined], [t, b, size, 'FF0000']] as const))))(
    'fits %j in %j at %s pt as the general way does',
    (text, box, size, color) => {
      expect(fittedLine(text, size, box, color)).toEqual(fittedText(text, size, box, color));
    },
  );

  it('leaves the texts of several lines, subscripts and marks to the general way', () => {
    for (const text of ['a\nb', 'U_BIA', 'note⁽¹⁾', '   ']) expect(fittedLine(text, 7, { width: 50, height: 20 })).toBeNull();
  });
});
