import { jsPDF } from 'jspdf';
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';
import { registerFonts } from './draw';
import { subsetTag, subsetTrueType } from './fontSubset';
import { sheetDocument } from './pdfDocument';
import { fontFetch } from './testFonts';

const CARLITO = new Uint8Array(readFileSync('/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf'));

/** The tables of a TrueType file: tag → bytes. */
function tablesOf(font: Uint8Array): Map<string, Uint8Array> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const out = new Map<string, Uint8Array>();
  for (let i = 0; i < view.getUint16(4); i += 1) {
    const at = 12 + 16 * i;
    const tag = String.fromCharCode(...font.subarray(at, at + 4));
    out.set(tag, font.subarray(view.getUint32(at + 8), view.getUint32(at + 8) + view.getUint32(at + 12)));
  }
  return out;
}

function outlineLengths(font: Uint8Array): number[] {
  const t = tablesOf(font);
  const loca = new DataView(t.get('loca')!.buffer, t.get('loca')!.byteOffset, t.get('loca')!.byteLength);
  const long = new DataView(t.get('head')!.buffer, t.get('head')!.byteOffset).getInt16(50) === 1;
  const n = new DataView(t.get('maxp')!.buffer, t.get('maxp')!.byteOffset).getUint16(4);
  const at = (g: number) => (long ? loca.getUint32(4 * g) : 2 * loca.getUint16(2 * g));
  return Array.from({ length: n }, (_, g) => at(g + 1) - at(g));
}

describe('font subsets', () => {
  it('keeps the glyphs asked, glyph 0 and the components of composite glyphs, under every glyph number', () => {
    const whole = outlineLengths(CARLITO);
    // glyph 201 (É) in Carlito is a composite of E and the acute accent
    const sub = subsetTrueType(CARLITO, [1670]);
    const kept = outlineLengths(sub).flatMap((len, g) => (len > 0 ? [g] : []));
    expect(outlineLengths(sub)).toHaveLength(whole.length);
    expect(kept).toContain(0);
    expect(kept).toContain(1670);
    expect(kept.length).toBeGreaterThan(2);
    kept.forEach((g) => expect(outlineLengths(sub)[g]).toBeGreaterThanOrEqual(whole[g]));
    expect(sub.length).toBeLessThan(CARLITO.length / 10);
    // the whole file sums to the magic checksum, post carries no glyph names
    let sum = 0;
    for (let i = 0; i < sub.length; i += 4) sum = (sum + new DataView(sub.buffer).getUint32(i)) >>> 0;
    expect(sum).toBe(0xb1b0afba);
    expect(new DataView(tablesOf(sub).get('post')!.buffer, tablesOf(sub).get('post')!.byteOffset).getUint32(0)).toBe(0x00030000);
    expect(() => subsetTrueType(CARLITO.slice(0, 40), [1])).toThrow('Police TrueType illisible.');
  });

  it('writes only the fonts a document draws with, as tagged subsets of Adobe-Identity-0', async () => {
    vi.stubGlobal('fetch', fontFetch());
    const doc = sheetDocument([595.28, 841.89]);
    await registerFonts(doc);
    doc.setFont('Carlito', 'bold');
    doc.text('Été à Lyon – 12,5 Ω', 20, 40);
    doc.setFont('LiberationSerif', 'normal');
    doc.text('DBC LFRP LGV', 20, 80);
    const pdf = Buffer.from(doc.output('arraybuffer')).toString('latin1');
    vi.unstubAllGlobals();
    const names = [...pdf.matchAll(/\/Type \/Font \/Subtype \/Type0 \/BaseFont \/([A-Z]{6})\+(\S+)/g)].map((m) => m[2]);
    expect(names.sort()).toEqual(['Carlito-Bold', 'LiberationSerif-Regular']);
    expect(pdf).not.toMatch(/\/Subtype \/Type1/);
    expect(pdf).not.toContain('/Ordering (Identity-H)');
    expect(pdf.match(/\/Ordering \(Identity\)/g)).toHaveLength(2);
    // each embedded file is a small subset that reads back
    const files = [...pdf.matchAll(/\/Length (\d+)\n\/Length1 (\d+)\n\/Filter \/FlateDecode\n>>\nstream\n/g)]
      .map((m) => inflateSync(Buffer.from(pdf.slice(m.index! + m[0].length, m.index! + m[0].length + Number(m[1])), 'latin1')))
      .filter((bytes) => bytes.readUInt32BE(0) === 0x00010000);
    expect(files).toHaveLength(2);
    for (const file of files) expect(file.length).toBeLessThan(60_000);
    expect(subsetTag('Carlito-Bold', [0, 3])).toMatch(/^[A-Z]{6}$/);
    expect(subsetTag('Carlito-Bold', [0, 3])).not.toBe(subsetTag('Carlito-Bold', [0, 4]));
  });

  it('reads each font file once, every document recording only the characters it draws', async () => {
    vi.stubGlobal('fetch', fontFetch());
    const open = vi.spyOn((jsPDF.API as unknown as { TTFFont: { open: () => unknown } }).TTFFont, 'open');
    const drawn = async (text: string) => {
      const doc = sheetDocument([595.28, 841.89]);
      await registerFonts(doc);
      doc.setFont('Carlito', 'normal');
      doc.text(text, 20, 40);
      const pdf = Buffer.from(doc.output('arraybuffer')).toString('latin1');
      // the font files and character maps, inflated
      return [...pdf.matchAll(/\/Length (\d+)\n\/Length1 \d+\n\/Filter \/FlateDecode\n>>\nstream\n/g)]
        .map((m) => inflateSync(Buffer.from(pdf.slice(m.index + m[0].length, m.index + m[0].length + Number(m[1])), 'latin1')).toString('latin1'))
        .join('');
    };
    const first = await drawn('Été à Lyon');
    const parsed = open.mock.calls.length;
    const second = await drawn('DBC');
    vi.unstubAllGlobals();
    expect(open.mock.calls.length).toBe(parsed);
    expect(first).toMatch(/<[0-9A-F]{4}> <00C9>/);
    expect(second).not.toMatch(/<[0-9A-F]{4}> <00C9>/);
    expect(second).toMatch(/<[0-9A-F]{4}> <0044>/);
    open.mockRestore();
  });
});
