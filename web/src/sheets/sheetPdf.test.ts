import { createHash } from 'node:crypto';
import { inflateSync } from 'node:zlib';
import { sampleSheet } from './sampleSheet';
import { fieldMarker, markField, pagePlan, pdfSafeText, renderMaintenancePdf, renderTemplatePdf, templateFocus } from './sheetPdf';
import { serveTemplatesAndFonts } from './testFonts';

serveTemplatesAndFonts();

it.each([
  ['R = 5 Ω ≥ 2', 'R = 5 Ohm >= 2'],
  ['a\u2212b\u2011c\u2013d — e', 'a-b-c-d — e'],
  ['12\u202F345\u00A0m', '12 345 m'],
  ['Œuvre “ok” … 5 €', 'Œuvre “ok” … 5 €'],
  ['☐ ✓ 漢', '? ? ?'],
  ['ligne\nsuite\tfin', 'ligne\nsuite\tfin'],
])('pdfSafeText %s', (input, out) => expect(pdfSafeText(input)).toBe(out));

describe('markField', () => {
  const sheet = sampleSheet('dbc');
  it.each([
    ['h:pk', (s: ReturnType<typeof sampleSheet>) => s.pk],
    ['id:dbcV1', (s: ReturnType<typeof sampleSheet>) => s.identification?.dbcV1],
    ['r:r2:visuel', (s: ReturnType<typeof sampleSheet>) => s.releves?.[1].values.visuel],
    ['rf:r1:agent', (s: ReturnType<typeof sampleSheet>) => s.releves?.[0].agent],
    ['rf:r1:date', (s: ReturnType<typeof sampleSheet>) => s.releves?.[0].date],
    ['i:r1:i2:urelais', (s: ReturnType<typeof sampleSheet>) => s.releves?.[0].items.i2.urelais],
    ['it:i3:label', (s: ReturnType<typeof sampleSheet>) => s.items?.[2].label],
    ['it:i3:relais', (s: ReturnType<typeof sampleSheet>) => s.items?.[2].fields.relais],
  ])('%s', (path, read) => {
    const marked = markField(sheet, path)!;
    expect(read(marked)).toBe(path === 'rf:r1:date' ? `2024-03-05${fieldMarker}` : fieldMarker);
    expect(read(sheet)).not.toContain(fieldMarker);
  });
  it.each(['r:nope:x', 'rf:r1:foo', 'i:r1:nope:x', 'it:nope:label', 'h:autre', 'x:y', ''])('%s gives nothing', (path) => {
    expect(markField(sheet, path)).toBeNull();
  });
});

describe('templateFocus', () => {
  it('finds the cells a field is printed in, as fractions of the page', async () => {
    const sheet = sampleSheet('dbc');
    const [agent] = await templateFocus(sheet, 'rf:r1:agent');
    expect(agent.page).toBe(0);
    expect(agent.x).toBeGreaterThan(0.6);
    expect(agent.x + agent.w).toBeLessThan(1);
    // the earliest reading is r3 (2023-11-20), printed on the first line
    const [first] = await templateFocus(sheet, 'rf:r3:agent');
    expect(first.y).toBeLessThan(agent.y);
    expect(await templateFocus(sheet, 'r:absent:x')).toEqual([]);
    const [kp] = await templateFocus(sheet, 'h:pk');
    expect(kp.y).toBeLessThan(0.2);
  });

  it('compares with the unmarked sheet for a nature shown as a tick, and keeps room for the footer', async () => {
    const sheet = sampleSheet('alimentations');
    const boxes = await templateFocus(sheet, 'rf:r1:nature');
    expect(boxes).toHaveLength(2); // the tick leaves "Maintenance préventive" for "Autres"
    const [reserved] = await templateFocus(sheet, 'rf:r1:agent', 24);
    const [free] = await templateFocus(sheet, 'rf:r1:agent', 0);
    expect(reserved.h).toBeLessThan(free.h);
  });

  it('frames a UM 71 CB identification key in the cells the filler prints it in, other fields by the marker', async () => {
    const sheet = sampleSheet('cdv-um71-cb');
    const [frequency] = await templateFocus(sheet, 'id:frequence');
    expect(frequency.page).toBe(0);
    // AS4 to AW5 of the recto: from 467 to 595 points of its 595-point grid
    expect(frequency.x).toBeCloseTo(467.03 / 595, 1);
    expect(frequency.x + frequency.w).toBeGreaterThan(0.9);
    expect((await templateFocus(sheet, 'id:cableRec')).map((b) => b.page)).toEqual([0, 0, 0, 0, 1]);
    const [agent] = await templateFocus(sheet, 'rf:r1:agent');
    expect(agent.page).toBe(1);
  });
});

describe('renderTemplatePdf', () => {
  it('draws each sheet from its templates in order', async () => {
    const bytes = await renderTemplatePdf(
      [{ sheet: sampleSheet('terre'), logo: null }, { sheet: sampleSheet('bsp'), logo: null }],
      { footers: { bsp: '  Projet A & B  ', terre: '   ' } },
    );
    const text = new TextDecoder('latin1').decode(bytes);
    expect(text.startsWith('%PDF-')).toBe(true);
    expect(text.match(/\/Type \/Page\b/g)).toHaveLength(5);
  });

  it('sends a list holding a type without a template to the generic layout', async () => {
    const bytes = await renderTemplatePdf([{ sheet: sampleSheet('dbc'), logo: null }, { sheet: { typeId: 'inconnu' }, logo: null }]);
    const boxes = [...new TextDecoder('latin1').decode(bytes).matchAll(/\/MediaBox \[0 0 ([\d.]+) ([\d.]+)\]/g)];
    // the DBC sheet in the generic layout of its type, A4 landscape, the unknown one left out
    expect(new Set(boxes.map((m) => `${Math.round(Number(m[1]))}×${Math.round(Number(m[2]))}`))).toEqual(new Set(['842×595']));
  });
});

/** The content stream of each page, inflated when compressed, in page order. */
function pageContents(bytes: Uint8Array): string[] {
  const pdf = Buffer.from(bytes).toString('latin1');
  const streams = new Map<string, string>();
  for (const m of pdf.matchAll(/(\d+) 0 obj\n<<\n\/Length (\d+)\n(\/Filter \/FlateDecode\n)?>>\nstream\n/g)) {
    const at = m.index + m[0].length;
    const data = Buffer.from(pdf.slice(at, at + Number(m[2])), 'latin1');
    streams.set(m[1], (m[3] ? inflateSync(data) : data).toString('latin1'));
  }
  return [...pdf.matchAll(/\/Type \/Page\n[^]*?\/Contents (\d+) 0 R/g)].map((m) => streams.get(m[1])!);
}

describe('pagePlan', () => {
  // 60 readings: three pages
  const entry = { sheet: sampleSheet('bsp', 60), logo: null };
  const options = { chantier: 'Banc', footers: { bsp: 'Pied de page' } };

  it('draws each page alone as the whole document draws it', async () => {
    const whole = pageContents(await renderMaintenancePdf([entry], options));
    const plan = (await pagePlan(entry, options))!;
    expect(plan.keys).toHaveLength(whole.length);
    expect(whole.length).toBeGreaterThan(2);
    for (const [index, page] of whole.entries()) {
      const drawn = await plan.draw(index);
      expect(Buffer.from(drawn).toString('latin1')).not.toContain('/FlateDecode');
      const [alone] = pageContents(drawn);
      // a page opens with the line width and stroke colour the document holds; its own strokes set both first
      const opening = /^[\d.]+ w\n[\d. ]+(?:G|RG)\n/;
      expect(alone.replace(opening, '')).toBe(page.replace(opening, ''));
      const body = page.replace(opening, '');
      const firstStroke = body.search(/\nS\n/);
      expect(body.slice(0, firstStroke)).toMatch(/ w\n/);
      expect(body.slice(0, firstStroke)).toMatch(/ (?:G|RG)\n/);
    }
  });

  it('tells by its key each page whose content an edit changes', async () => {
    const plan = (await pagePlan(entry, options))!;
    const readings = entry.sheet.releves!;
    const edited = { ...entry.sheet, releves: readings.map((r, k) => (k === 40 ? { ...r, agent: 'A. Autre' } : r)) };
    const after = (await pagePlan({ sheet: edited, logo: null }, options))!;
    expect(after.keys.map((key, index) => key !== plan.keys[index]).filter(Boolean)).toHaveLength(1);
    const footer = (await pagePlan(entry, { ...options, footers: { bsp: 'Autre pied' } }))!;
    expect(footer.keys.every((key, index) => key !== plan.keys[index])).toBe(true);
  });

  it.each([
    ['a sheet of its own writer', 'dcv'],
    ['a sheet without a template', 'inconnu'],
  ])('leaves %s to the whole document', async (_, typeId) => {
    expect(await pagePlan({ sheet: { ...sampleSheet('dbc'), typeId }, logo: null })).toBeNull();
  });
});

describe('the drawn documents', () => {
  // the sheets of the drawing and preview benchmarks; the digests pin every byte the drawing writes
  it.each([
    ['a BSP sheet of 200 readings', 'bsp', 200, '53410ef731ea74f263a8b1db7871581e517f998cc6c8a6e6b8d181cdccf0d94c'],
    ['a one-page hot box detector sheet', 'dbc', 3, 'f5a4c9db99868cdd1d48136ff5d012540feb984a481ca3357a81b04664001115'],
    ['an « annonce » sheet', 'annonce', 3, '230bf0d8161205009e8fab1b2b1e62d07e4f0afe18963c3b5f3a1283dcbafd81'],
  ])('%s keeps its bytes', async (_, typeId, readings, digest) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2024-05-02T08:30:00Z'));
    try {
      const bytes = await renderMaintenancePdf([{ sheet: sampleSheet(typeId, readings), logo: null }], { chantier: 'Banc', footers: { [typeId]: 'Pied de page' } });
      // the file identifier is random
      const fixed = Buffer.from(bytes).toString('latin1').replace(/\/ID \[ <[0-9A-F]{32}> <[0-9A-F]{32}> \]/, '/ID []');
      expect(createHash('sha256').update(fixed, 'latin1').digest('hex')).toBe(digest);
    } finally {
      vi.useRealTimers();
    }
  });
});
