import { DOMParser } from '@xmldom/xmldom';
import { geoPlanPdf, geoPlanSvg, pdfTextWidth, titleBlockLines, winAnsiCodes } from './exports';
import type { GeoObject } from './model';
import { object, planOf } from './testPlans';

const latin1 = (bytes: Uint8Array) => Array.from(bytes, (byte) => String.fromCharCode(byte)).join('');
const pdfText = (result: ReturnType<typeof geoPlanPdf>) => {
  if ('error' in result) throw new Error(result.error);
  return latin1(result.bytes);
};
const wideTrack = (width: number, height = 0): GeoObject[] => [object('track', 't', { label: '', x: 20, y: 20, x2: 20 + width - 40, y2: 20 }), ...(height ? [object('track', 'u', { label: '', x: 20, y: height - 20, x2: 60, y2: height - 20 })] : [])];
const HEX_LOGO = Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10]);

describe('titleBlockLines', () => {
  it('writes a single line without sources, naming the hidden layers', () => {
    const lines = titleBlockLines(planOf([], { layers: ['track', 'signal', 'dcv', 'centre', 'connection', 'annotation', 'bsp'], updatedAt: '2026-03-04T10:00:00Z' }), 'Ligne 4');
    expect(lines).toEqual(['Chantier : Ligne 4 · Mise à jour par Anne Martin · le 04/03/2026 · Calques masqués : Zones CDV, Joints']);
  });

  it('adds the cited sources on a second line', () => {
    const plan = planOf([], { sources: [{ id: 'x', name: 'plan « 1 ».pdf', kind: 'pdf', size: 4, hash: '0'.repeat(64) }] });
    expect(titleBlockLines(plan, 'P')[1]).toBe('Sources : plan « 1 ».pdf');
  });
});

describe('geoPlanSvg', () => {
  it('is well-formed XML with escaped text, whatever the plan holds', () => {
    const plan = planOf([object('annotation', 'a', { label: `<b>"A" & 'B'</b>`, color: '"><script/>' })], { name: 'Plan <Nord> & "Sud"' });
    const svg = geoPlanSvg(plan, 'Ligne & fils');
    const errors: string[] = [];
    const document = new DOMParser({ onError: (_level, message) => errors.push(message) }).parseFromString(svg, 'image/svg+xml');
    expect(errors).toEqual([]);
    const texts = Array.from(document.getElementsByTagName('text')).map((node) => node.textContent);
    expect(texts).toContain(`<b>"A" & 'B'</b>`);
    expect(texts).toContain('Plan <Nord> & "Sud"');
    expect(document.getElementsByTagName('script')).toHaveLength(0);
    expect(svg).not.toContain('<script');
  });

  it('is at least 900 wide, centred on the drawing, with the title block below it', () => {
    const svg = geoPlanSvg(planOf(wideTrack(300)), 'P');
    const viewBox = /viewBox="([^"]+)"/.exec(svg)![1].split(' ').map(Number);
    expect(viewBox).toEqual([-300, -30, 900, 40 + 30 + 90 + 16]);
    expect(svg).toContain('<line x1="-270" y1="70" x2="570" y2="70" stroke="#163c4b" stroke-width="1.2"/>');
  });

  it('places the logo only when it is a JPEG data address', () => {
    const logo = { jpeg: HEX_LOGO, dataUrl: 'data:image/jpeg;base64,/9j/4A==', width: 300, height: 100 };
    expect(geoPlanSvg(planOf([]), 'P', { logo })).toContain('width="150" height="50" href="data:image/jpeg;base64,/9j/4A=="');
    expect(geoPlanSvg(planOf([]), 'P', { logo: { ...logo, dataUrl: 'javascript:alert(1)"' } })).not.toContain('<image');
  });

  it('exports a plan whose name holds a character the PDF cannot write', () => {
    expect(geoPlanSvg(planOf([], { name: 'Voie 1 → Voie 2' }), 'P')).toContain('Voie 1 → Voie 2');
  });
});

describe('geoPlanPdf', () => {
  it('cuts an actual-size A4 plan of 10,000 × 600 into 9 columns and 1 row, numbering the pages', () => {
    const text = pdfText(geoPlanPdf(planOf(wideTrack(10000, 600)), 'P', { paper: 'A4', actualSize: true }));
    expect(text).toContain('/Type /Pages /Count 9 ');
    expect(text.match(/\/MediaBox \[0 0 841.89 595.28\]/g)).toHaveLength(9);
    const pageNumber = [...'Page 2/9'].map((c) => c.charCodeAt(0).toString(16)).join('');
    expect(text).toContain(`<${pageNumber}>`);
  });

  it('draws a fitted plan on one A3 page without page numbers', () => {
    const text = pdfText(geoPlanPdf(planOf(wideTrack(10000, 600)), 'P', { paper: 'A3', actualSize: false }));
    expect(text).toContain('/Count 1 ');
    expect(text).toContain('/MediaBox [0 0 1190.55 841.89]');
    expect(text).not.toContain([...'Page '].map((c) => c.charCodeAt(0).toString(16)).join(''));
  });

  it('writes on each page only what reaches it', () => {
    const hex = (text: string) => [...text].map((c) => c.charCodeAt(0).toString(16)).join('');
    const objects = [...wideTrack(3000), object('annotation', 'far', { label: 'Au bout', x: 2800, y: 60 })];
    const text = pdfText(geoPlanPdf(planOf(objects), 'P', { paper: 'A4', actualSize: true }));
    const streams = [...text.matchAll(/stream\n([^]*?)\nendstream/g)].map((match) => match[1]);
    expect(streams).toHaveLength(3);
    expect(streams.map((content) => content.includes(`<${hex('Au bout')}>`))).toEqual([false, false, true]);
    expect(streams.every((content) => content.includes(' l S'))).toBe(true);
  });

  it('refuses an export beyond 100 pages', () => {
    // 10 columns of 785.89 points and 11 rows of 466.28 at 0.7 point a unit.
    expect(geoPlanPdf(planOf(wideTrack(11200, 7300)), 'P', { paper: 'A4', actualSize: true })).toEqual({ error: 'Export limité à 100 pages. Réduisez le plan ou choisissez le cadrage global.' });
    expect('bytes' in geoPlanPdf(planOf(wideTrack(11200, 6500)), 'P', { paper: 'A4', actualSize: true })).toBe(true);
  });

  it('refuses a character outside Windows-1252, naming it', () => {
    expect(geoPlanPdf(planOf([], { name: 'Voie 1 → Voie 2' }), 'P', { paper: 'A4', actualSize: false })).toEqual({ error: 'Caractère non pris en charge dans le PDF : →. Utilisez l’export SVG.' });
  });

  it('writes the objects in order with a cross-reference table that points at each', () => {
    const text = pdfText(geoPlanPdf(planOf([object('signal', 's')]), 'P', { paper: 'A4', actualSize: false, logo: { jpeg: HEX_LOGO, dataUrl: '', width: 2, height: 1 } }));
    expect(text.startsWith('%PDF-1.4\n')).toBe(true);
    const count = Number(/\/Size (\d+)/.exec(text)![1]);
    expect(count).toBe(9); // with the information dictionary
    const xref = Number(/startxref\n(\d+)\n%%EOF\n$/.exec(text)![1]);
    expect(text.slice(xref, xref + 5)).toBe('xref\n');
    const offsets = text.slice(xref).split('\n').slice(3, 3 + count - 1).map((line) => Number(line.slice(0, 10)));
    offsets.forEach((offset, index) => expect(text.slice(offset).startsWith(`${index + 1} 0 obj\n`)).toBe(true));
    expect(text).toContain('/Filter [/ASCIIHexDecode /DCTDecode] /Length 13 >>\nstream\nffd8ffe00010>\nendstream');
    expect(text).toContain('/XObject << /Logo 5 0 R >>');
    for (const match of text.matchAll(/<< \/Length (\d+) >>\nstream\n/g)) expect(text.slice(match.index! + match[0].length + Number(match[1]), match.index! + match[0].length + Number(match[1]) + 10)).toBe('\nendstream');
  });
});

describe('PDF text', () => {
  it.each([
    ['œŒ€…', [0x9c, 0x8c, 0x80, 0x85]],
    ['é à ç', [0xe9, 0x20, 0xe0, 0x20, 0xe7]],
    ['a–b—c’d', [0x61, 0x2d, 0x62, 0x2d, 0x63, 0x27, 0x64]],
    ['« · »', [0xab, 0x20, 0xb7, 0x20, 0xbb]],
  ])('%j is written as Windows-1252 codes', (text, codes) => {
    expect(winAnsiCodes(text)).toEqual(codes);
  });

  it.each(['→', '\u0080', '\u009c', '😀', 'Ω'])('refuses %j', (character) => {
    expect(() => winAnsiCodes(character)).toThrow(`Caractère non pris en charge dans le PDF : ${character}. Utilisez l’export SVG.`);
  });

  it('measures with the Helvetica metrics, accents removed, 278 for the middle dot and 556 otherwise', () => {
    expect(pdfTextWidth('Wi', 10, false)).toBeCloseTo((944 + 222) / 100);
    expect(pdfTextWidth('Wi', 10, true)).toBeCloseTo((944 + 278) / 100);
    expect(pdfTextWidth('é·œ', 1000, false)).toBeCloseTo(556 + 278 + 556);
  });
});
