import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { DOMParser, XMLSerializer } from '@xmldom/xmldom';
import { unzipSync, zipSync } from 'fflate';
import { folderModels } from '../../build-tools/sheetModels';
import { sampleSheet } from './sampleSheet';
import { TEMPLATES as FILLERS } from './templates';
import { decodePng, encodePng, pngSize } from './png';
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

describe('drawings over a worksheet', () => {
  // the DOM parser stubbed above, typed as the browser's
  const parser = () => new globalThis.DOMParser();
  const drawingOf = (file: Uint8Array, sheetPath: string) => {
    const parts = unzipSync(file);
    const rels = text(parts[sheetPath.replace('worksheets/', 'worksheets/_rels/') + '.rels']);
    const target = /Type="[^"]*\/drawing"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Type="[^"]*\/drawing"/.exec(rels)!;
    const path = (target[1] ?? target[2]).replace(/^\.\.\//, 'xl/').replace(/^\//, '');
    return { parts, path, doc: parser().parseFromString(text(parts[path]), 'application/xml') };
  };
  const byName = (doc: Document, ns: string, name: string) => Array.from(doc.getElementsByTagNameNS(ns, name));
  const XDR = 'http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing';
  const A = 'http://schemas.openxmlformats.org/drawingml/2006/main';
  const marker = (el: Element) => ['col', 'colOff', 'row', 'rowOff'].map((k) => Number(el.getElementsByTagNameNS(XDR, k)[0].textContent));

  // The UM 71 CB workbook: "Recto" has the logo and a synoptic picture at B11 (480 × 225 pt over 15 pt columns and
  // 22 pt rows); "Verso" has no drawing.
  const pages = [
    {
      sheet: 'Recto',
      crosses: [{ from: 'X6', to: 'AW7', both: true, fill: 'E6E6E6' }],
      traces: [
        { points: [{ ref: 'C37', fx: 0.5, fy: 0.5 }, { ref: 'F39' }, { ref: 'H38' }], color: 'D7263D', width: 2.6, opacity: 0.85 },
        { points: [{ ref: 'A1' }, { ref: 'D4', fx: 1, fy: 1 }], color: '0000FF', width: 1 },
      ],
      shapes: [
        { kind: 'ellipse', from: { ref: 'J38' }, to: { ref: 'J38', fx: 1, fy: 1 }, color: 'D7263D', width: 0.9, fill: 'FFFFFF' },
        { kind: 'text', from: { ref: 'I37' }, to: { ref: 'L37', fx: 1, fy: 1 }, text: 'LT 12,345', color: 'D7263D', size: 7.5, bold: true },
      ],
    },
    { sheet: 'Verso', crosses: [{ from: 'D20', to: 'F24' }] },
  ];

  beforeAll(() => {
    FILLERS['essai-dessins'] = { file: 'cdv-um71-cb', pages: () => pages as never };
  });
  afterAll(() => delete FILLERS['essai-dessins']);

  it('draws crosses, traces and shapes, kept with the picture that holds them or anchored to the cells', async () => {
    const [file] = await exportMaintenanceXlsx({ typeId: 'essai-dessins' }, null);
    const { doc } = drawingOf(file.bytes, 'xl/worksheets/sheet1.xml');
    // the synoptic picture is now a group of the picture at the origin, the two segments and the two shapes
    const [group] = byName(doc, XDR, 'grpSp');
    expect(group.getElementsByTagNameNS(XDR, 'cNvPr')[0].getAttribute('name')).toMatch(/^Synoptique \d+$/);
    // the template's geometry: the synoptic picture and the cell sizes, in points
    const recto = models.get('cdv-um71-cb')!.sheets[0];
    const picture = recto.drawings.filter((d) => d.k === 'img')[1];
    const at = (col: number, row: number, fx = 0, fy = 0) => [
      recto.cols.slice(0, col).reduce((a, b) => a + b, 0) + fx * recto.cols[col],
      recto.rows.slice(0, row).reduce((a, b) => a + b, 0) + fy * recto.rows[row],
    ];
    const chExt = group.getElementsByTagNameNS(A, 'chExt')[0];
    expect([Number(chExt.getAttribute('cx')) / 12700, Number(chExt.getAttribute('cy')) / 12700]).toEqual([picture.w, picture.h]);
    const members = Array.from(group.childNodes).filter((n): n is Element => n.nodeType === 1).map((e) => e.localName);
    expect(members).toEqual(['nvGrpSpPr', 'grpSpPr', 'pic', 'cxnSp', 'cxnSp', 'sp', 'sp']);
    const picOff = group.getElementsByTagNameNS(XDR, 'pic')[0].getElementsByTagNameNS(A, 'off')[0];
    expect([picOff.getAttribute('x'), picOff.getAttribute('y')]).toEqual(['0', '0']);
    // the first segment runs from the middle of C37 to F39, in the picture's coordinates
    const [segment, back] = Array.from(group.getElementsByTagNameNS(XDR, 'cxnSp'));
    const off = segment.getElementsByTagNameNS(A, 'off')[0];
    const [cx, cy] = at(2, 36, 0.5, 0.5);
    expect(Number(off.getAttribute('x')) / 12700).toBeCloseTo(cx - picture.x, 3);
    expect(Number(off.getAttribute('y')) / 12700).toBeCloseTo(cy - picture.y, 3);
    const ln = segment.getElementsByTagNameNS(A, 'ln')[0];
    expect([ln.getAttribute('w'), ln.getAttribute('cap')]).toEqual([String(Math.round(2.6 * 12700)), 'rnd']);
    expect(ln.getElementsByTagNameNS(A, 'alpha')[0].getAttribute('val')).toBe('85000');
    expect(ln.getElementsByTagNameNS(A, 'round')).toHaveLength(1);
    // the second one goes up and to the right from F15 to H13: mirrored vertically only
    expect(back.getElementsByTagNameNS(A, 'xfrm')[0].getAttribute('flipV')).toBe('1');
    expect(back.getElementsByTagNameNS(A, 'xfrm')[0].getAttribute('flipH')).toBeNull();
    const [ellipse, label] = Array.from(group.getElementsByTagNameNS(XDR, 'sp'));
    expect(ellipse.getElementsByTagNameNS(A, 'prstGeom')[0].getAttribute('prst')).toBe('ellipse');
    const rPr = label.getElementsByTagNameNS(A, 'rPr')[0];
    expect([rPr.getAttribute('sz'), rPr.getAttribute('b'), rPr.getAttribute('lang')]).toEqual(['750', '1', 'fr-FR']);
    expect(label.getElementsByTagNameNS(A, 't')[0].textContent).toBe('LT 12,345');
    expect(label.getElementsByTagNameNS(A, 'bodyPr')[0].getAttribute('wrap')).toBe('none');
    // added objects count from 1001 and are named "Barre " + identifier
    const names = byName(doc, XDR, 'cNvPr').map((e) => [e.getAttribute('id'), e.getAttribute('name')]).filter(([, n]) => n!.startsWith('Barre '));
    expect(names.map(([id]) => Number(id)).sort()).toEqual([1001, 1002, 1003, 1004, 1005, 1006, 1007]);
    expect(names.every(([id, name]) => name === `Barre ${id}`)).toBe(true);
    // outside any picture: the cross's two diagonals and the blue segment are anchored to the cells
    const anchored = byName(doc, XDR, 'twoCellAnchor').filter((a) => a.getElementsByTagNameNS(XDR, 'cxnSp').length);
    expect(anchored).toHaveLength(3);
    const [cross, other] = anchored;
    expect(marker(cross.getElementsByTagNameNS(XDR, 'from')[0])).toEqual([23, 0, 5, 0]);
    expect(marker(cross.getElementsByTagNameNS(XDR, 'to')[0])).toEqual([49, 0, 7, 0]);
    expect(cross.getElementsByTagNameNS(A, 'xfrm')[0].getAttribute('flipV')).toBe('1');
    expect(other.getElementsByTagNameNS(A, 'xfrm')[0].getAttribute('flipV')).toBeNull();
    expect(cross.getElementsByTagNameNS(A, 'ln')[0].getAttribute('w')).toBe('9525');
    const blue = anchored[2];
    expect(marker(blue.getElementsByTagNameNS(XDR, 'to')[0])).toEqual([3, Math.round(recto.cols[3] * 12700), 3, Math.round(recto.rows[3] * 12700)]);
    // the crossed cells are filled
    const styles = text(unzipSync(file.bytes)['xl/styles.xml']);
    expect(styles).toContain('<fgColor rgb="FFE6E6E6"/>');
  });

  it('gives a worksheet without drawing a new related and declared drawing part', async () => {
    const [file] = await exportMaintenanceXlsx({ typeId: 'essai-dessins' }, null);
    const verso = sheetXml(file.bytes, 'Verso');
    expect(verso).toMatch(/<drawing [^>]*r:id="rId\d+"\/>/);
    const { parts, path, doc } = drawingOf(file.bytes, 'xl/worksheets/sheet2.xml');
    expect(path).not.toBe('xl/drawings/drawing1.xml');
    expect(text(parts['[Content_Types].xml'])).toContain(`PartName="/${path}"`);
    expect(byName(doc, XDR, 'cxnSp')).toHaveLength(1);
  });

  it('replaces the objects of an earlier run instead of adding to them', async () => {
    const [first] = await exportMaintenanceXlsx({ typeId: 'essai-dessins' }, null);
    const original = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string) => (/xlsx\/cdv-um71-cb\.xlsx$/.test(url) ? new Response(first.bytes.slice()) : original(url)));
    try {
      const [again] = await exportMaintenanceXlsx({ typeId: 'essai-dessins' }, null);
      const before = drawingOf(first.bytes, 'xl/worksheets/sheet1.xml').doc;
      const after = drawingOf(again.bytes, 'xl/worksheets/sheet1.xml').doc;
      for (const name of ['grpSp', 'pic', 'cxnSp', 'sp']) expect(byName(after, XDR, name).length).toBe(byName(before, XDR, name).length);
    } finally {
      vi.stubGlobal('fetch', original);
    }
  });
});

describe('the logo picture', () => {
  const red = encodePng({ width: 40, height: 20, pixels: Uint8Array.from({ length: 3200 }, (_, i) => [200, 10, 20, 255][i % 4]) });
  const logo = { data: `data:image/png;base64,${Buffer.from(red).toString('base64')}`, width: 40, height: 20 };
  const template = (name: string) => unzipSync(readFileSync(`${TEMPLATES}/${name}.xlsx`));
  const corner = (image: { pixels: Uint8Array }) => Array.from(image.pixels.subarray(0, 4));
  const centre = (image: { width: number; height: number; pixels: Uint8Array }) => {
    const o = (Math.floor(image.height / 2) * image.width + Math.floor(image.width / 2)) * 4;
    return Array.from(image.pixels.subarray(o, o + 4));
  };

  it('is replaced by the logo fitted in a transparent picture of the same size, in every part with the same bytes', async () => {
    const parts = template('dbc');
    const slot = pngSize(parts['xl/media/image1.png'])!;
    const twin = zipSync({ ...parts, 'xl/media/image9.png': parts['xl/media/image1.png'] });
    const original = globalThis.fetch;
    vi.stubGlobal('fetch', async (url: string) => (/xlsx\/dbc\.xlsx$/.test(url) ? new Response(twin.slice()) : original(url)));
    try {
      const [file] = await exportMaintenanceXlsx(sampleSheet('dbc', 1), logo);
      const out = unzipSync(file.bytes);
      for (const name of ['xl/media/image1.png', 'xl/media/image9.png']) {
        const image = decodePng(out[name])!;
        expect([image.width, image.height]).toEqual([slot.width, slot.height]);
        expect(corner(image)).toEqual([0, 0, 0, 0]);
        expect(centre(image)).toEqual([200, 10, 20, 255]);
      }
    } finally {
      vi.stubGlobal('fetch', original);
    }
  });

  it('becomes blank without a logo, and only the logo slot changes', async () => {
    const [file] = await exportMaintenanceXlsx(sampleSheet('cdv-um71-cb', 1), null);
    const out = unzipSync(file.bytes);
    const blank = decodePng(out['xl/media/image1.png'])!;
    expect(blank.pixels.every((v) => v === 0)).toBe(true);
    expect(out['xl/media/image2.png']).toEqual(template('cdv-um71-cb')['xl/media/image2.png']);
  });
});
