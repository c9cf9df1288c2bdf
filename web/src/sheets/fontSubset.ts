// Embedded TrueType fonts as subsets: only the glyphs a document draws, under
// a subset tag, with the CID system info "Adobe-Identity-0". Replaces the way
// jsPDF writes its Identity-H fonts, which embeds every table whole.

import { jsPDF } from 'jspdf';

const tag4 = (bytes: Uint8Array, at: number) => String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);

interface Table {
  offset: number;
  length: number;
}

function tables(font: Uint8Array): Map<string, Table> {
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const out = new Map<string, Table>();
  const count = view.getUint16(4);
  if (12 + 16 * count > font.length) throw new Error('Police TrueType illisible.');
  for (let i = 0; i < count; i += 1) {
    const at = 12 + 16 * i;
    const table = { offset: view.getUint32(at + 8), length: view.getUint32(at + 12) };
    if (table.offset + table.length > font.length) throw new Error('Police TrueType illisible.');
    out.set(tag4(font, at), table);
  }
  return out;
}

function checksum(bytes: Uint8Array): number {
  let sum = 0;
  for (let i = 0; i < bytes.length; i += 4) {
    sum = (sum + (((bytes[i] << 24) | ((bytes[i + 1] ?? 0) << 16) | ((bytes[i + 2] ?? 0) << 8) | (bytes[i + 3] ?? 0)) >>> 0)) >>> 0;
  }
  return sum;
}

/**
 * The font reduced to the given glyphs (and the components of composite
 * ones), keeping every glyph number: the others are left without outline
 * or width, so that a CID-to-glyph map of identity still holds.
 */
export function subsetTrueType(font: Uint8Array, glyphs: Iterable<number>): Uint8Array {
  const dir = tables(font);
  const need = (t: string) => {
    const table = dir.get(t);
    if (!table) throw new Error(`Police TrueType sans table ${t}.`);
    return table;
  };
  const view = new DataView(font.buffer, font.byteOffset, font.byteLength);
  const head = need('head');
  const numGlyphs = view.getUint16(need('maxp').offset + 4);
  const longLoca = view.getInt16(head.offset + 50) === 1;
  const loca = need('loca').offset;
  const glyf = need('glyf').offset;
  const start = (g: number) => (longLoca ? view.getUint32(loca + 4 * g) : 2 * view.getUint16(loca + 2 * g));
  // the glyphs kept: those asked, glyph 0, and the components of composites
  const kept = new Set<number>([0]);
  const pending = [...glyphs].filter((g) => g >= 0 && g < numGlyphs);
  while (pending.length) {
    const g = pending.pop()!;
    if (kept.has(g) && g !== 0) continue;
    kept.add(g);
    const at = glyf + start(g);
    if (start(g + 1) <= start(g) || view.getInt16(at) >= 0) continue;
    let p = at + 10;
    for (;;) {
      const flags = view.getUint16(p);
      const component = view.getUint16(p + 2);
      if (!kept.has(component)) pending.push(component);
      p += 4 + (flags & 0x0001 ? 4 : 2) + (flags & 0x0008 ? 2 : flags & 0x0040 ? 4 : flags & 0x0080 ? 8 : 0);
      if (!(flags & 0x0020)) break;
    }
  }
  // glyf and a long loca with only the kept outlines
  const outlines: Uint8Array[] = [];
  const newLoca = new DataView(new ArrayBuffer(4 * (numGlyphs + 1)));
  let size = 0;
  for (let g = 0; g < numGlyphs; g += 1) {
    newLoca.setUint32(4 * g, size);
    if (!kept.has(g)) continue;
    const piece = font.subarray(glyf + start(g), glyf + start(g + 1));
    const padded = new Uint8Array((piece.length + 3) & ~3);
    padded.set(piece);
    outlines.push(padded);
    size += padded.length;
  }
  newLoca.setUint32(4 * numGlyphs, size);
  const newGlyf = new Uint8Array(size);
  let at = 0;
  for (const piece of outlines) {
    newGlyf.set(piece, at);
    at += piece.length;
  }
  // widths of the glyphs left out are zero
  const hmtxTable = need('hmtx');
  const metrics = view.getUint16(need('hhea').offset + 34);
  const hmtx = font.slice(hmtxTable.offset, hmtxTable.offset + hmtxTable.length);
  for (let g = 0; g < numGlyphs; g += 1) {
    if (kept.has(g)) continue;
    const entry = g < metrics ? 4 * g : 4 * metrics + 2 * (g - metrics);
    hmtx.fill(0, entry, Math.min(entry + (g < metrics ? 4 : 2), hmtx.length));
  }
  const headBytes = font.slice(head.offset, head.offset + head.length);
  new DataView(headBytes.buffer).setInt16(50, 1);
  new DataView(headBytes.buffer).setUint32(8, 0);
  // post version 3: no glyph names
  const post = new Uint8Array(32);
  const postTable = dir.get('post');
  if (postTable) post.set(font.subarray(postTable.offset, postTable.offset + Math.min(32, postTable.length)));
  new DataView(post.buffer).setUint32(0, 0x00030000);
  const copy = (t: string) => {
    const table = dir.get(t);
    return table ? font.slice(table.offset, table.offset + table.length) : null;
  };
  const listed: [string, Uint8Array | null][] = [
    ['OS/2', copy('OS/2')], ['cvt ', copy('cvt ')], ['fpgm', copy('fpgm')], ['glyf', newGlyf], ['head', headBytes],
    ['hhea', copy('hhea')], ['hmtx', hmtx], ['loca', new Uint8Array(newLoca.buffer)], ['maxp', copy('maxp')],
    ['name', copy('name')], ['post', post], ['prep', copy('prep')],
  ];
  const parts = listed.filter((p): p is [string, Uint8Array] => p[1] !== null);
  // the file: header, directory, tables on four-byte boundaries
  const count = parts.length;
  const log2 = Math.floor(Math.log2(count));
  let total = 12 + 16 * count;
  for (const [, bytes] of parts) total += (bytes.length + 3) & ~3;
  const out = new Uint8Array(total);
  const w = new DataView(out.buffer);
  w.setUint32(0, 0x00010000);
  w.setUint16(4, count);
  w.setUint16(6, 16 * 2 ** log2);
  w.setUint16(8, log2);
  w.setUint16(10, 16 * count - 16 * 2 ** log2);
  let offset = 12 + 16 * count;
  let headAt = 0;
  parts.forEach(([t, bytes], i) => {
    const d = 12 + 16 * i;
    for (let k = 0; k < 4; k += 1) out[d + k] = t.charCodeAt(k);
    w.setUint32(d + 4, checksum(bytes));
    w.setUint32(d + 8, offset);
    w.setUint32(d + 12, bytes.length);
    out.set(bytes, offset);
    if (t === 'head') headAt = offset;
    offset += (bytes.length + 3) & ~3;
  });
  w.setUint32(headAt + 8, (0xb1b0afba - checksum(out)) >>> 0);
  return out;
}

/** Six capital letters naming a subset, from the font and its glyphs. */
export function subsetTag(name: string, glyphs: number[]): string {
  let h = 2166136261;
  for (const ch of `${name}:${glyphs.join(',')}`) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
  let tag = '';
  for (let i = 0; i < 6; i += 1) {
    tag += String.fromCharCode(65 + (h % 26));
    h = Math.floor(h / 26) + (i + 1) * 7919;
  }
  return tag;
}

const hex4 = (n: number) => n.toString(16).toUpperCase().padStart(4, '0');

function utf16Hex(code: number): string {
  if (code < 0x10000) return hex4(code);
  const c = code - 0x10000;
  return hex4(0xd800 + (c >> 10)) + hex4(0xdc00 + (c & 0x3ff));
}

function toUnicodeCmap(map: Record<string, number>): string {
  const entries = Object.entries(map).map(([cid, code]) => `<${hex4(Number(cid))}> <${utf16Hex(code)}>`);
  let body = '';
  for (let i = 0; i < entries.length; i += 100) {
    const chunk = entries.slice(i, i + 100);
    body += `${chunk.length} beginbfchar\n${chunk.join('\n')}\nendbfchar\n`;
  }
  return '/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n' +
    '/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n' +
    `${body}endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend`;
}

interface TrueTypeMetadata {
  rawData: Uint8Array;
  glyIdsUsed: number[];
  toUnicode: Record<string, number>;
  Unicode: { widths: (number | number[])[] };
  bbox: number[];
  flags: number;
  stemV: number;
  italicAngle: number;
  ascender: number;
  decender: number;
  capHeight: number;
}

interface PutFontArgs {
  font: { fontName: string; fontStyle: string; encoding: string; metadata: unknown; objectNumber?: number; isAlreadyPutted?: boolean };
  out: (line: string) => void;
  newObject: () => number;
  putStream: (options: { data: string; addLength1?: boolean; objectId?: number }) => void;
}

const binary = (bytes: Uint8Array) => {
  let s = '';
  for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode.apply(null, Array.from(bytes.subarray(i, i + 32768)));
  return s;
};

const FACE_NAMES: Record<string, string> = { normal: 'Regular', bold: 'Bold', italic: 'Italic', bolditalic: 'BoldItalic' };

// The metadata of a font written here, hidden from jsPDF's own writer until the output is done.
const hidden = new WeakMap<object, unknown>();

function putSubsetFont({ font, out, newObject, putStream }: PutFontArgs) {
  const TTFFont = (jsPDF.API as unknown as { TTFFont: new () => object }).TTFFont;
  if (font.encoding !== 'Identity-H' || !(font.metadata instanceof TTFFont)) return;
  const meta = font.metadata as unknown as TrueTypeMetadata;
  const used = [...new Set(meta.glyIdsUsed)].sort((a, b) => a - b);
  const style = FACE_NAMES[font.fontStyle] ?? 'Regular';
  const base = `${font.fontName.replace(/\.ttf$/i, '')}-${style}`.replace(/[^A-Za-z0-9-]/g, '');
  const name = `${subsetTag(base, used)}+${base}`;
  const fontFile = newObject();
  putStream({ data: binary(subsetTrueType(meta.rawData, used)), addLength1: true, objectId: fontFile });
  out('endobj');
  const cmap = newObject();
  putStream({ data: toUnicodeCmap(meta.toUnicode), addLength1: true, objectId: cmap });
  out('endobj');
  const descriptor = newObject();
  out(`<< /Type /FontDescriptor /FontName /${name} /FontFile2 ${fontFile} 0 R /FontBBox [${meta.bbox.join(' ')}] /Flags ${meta.flags} ` +
    `/StemV ${meta.stemV} /ItalicAngle ${meta.italicAngle} /Ascent ${meta.ascender} /Descent ${meta.decender} /CapHeight ${meta.capHeight} >>`);
  out('endobj');
  const widths = meta.Unicode.widths.map((w) => (Array.isArray(w) ? `[${w.join(' ')}]` : String(w))).join(' ');
  const cidFont = newObject();
  out(`<< /Type /Font /Subtype /CIDFontType2 /BaseFont /${name} /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> ` +
    `/FontDescriptor ${descriptor} 0 R /W [${widths}] /DW 1000 /CIDToGIDMap /Identity >>`);
  out('endobj');
  font.objectNumber = newObject();
  out(`<< /Type /Font /Subtype /Type0 /BaseFont /${name} /Encoding /Identity-H /DescendantFonts [${cidFont} 0 R] /ToUnicode ${cmap} 0 R >>`);
  out('endobj');
  font.isAlreadyPutted = true;
  hidden.set(font, font.metadata);
  font.metadata = {};
}

function restoreFont({ font }: PutFontArgs) {
  if (hidden.has(font)) {
    font.metadata = hidden.get(font);
    hidden.delete(font);
  }
}

interface AddFontArgs {
  font: { postScriptName: string; encoding: string; isStandardFont: boolean; metadata: unknown };
  instance: { existsFileInVFS(name: string): boolean; getFileFromVFS(name: string): string };
}

// A font file parsed once, by its text in a document's virtual files: each
// document gets a view of it with its own record of the glyphs it draws.
const parsedFonts = new Map<string, object>();
const reusing = new WeakSet<object>();

// The parsed tables are shared; jsPDF asks for them as the font's own properties.
function documentView(parsed: object): object {
  return Object.assign(Object.create(Object.getPrototypeOf(parsed) as object) as object, parsed, {
    toUnicode: {},
    glyIdsUsed: [0],
    Unicode: { encoding: {}, kerning: {}, widths: [] },
  });
}

function fileOf({ font, instance }: AddFontArgs): string | null {
  if (font.isStandardFont || font.encoding !== 'Identity-H' || !instance?.existsFileInVFS(font.postScriptName)) return null;
  const file = instance.getFileFromVFS(font.postScriptName);
  return typeof file === 'string' ? file : null;
}

// Runs before jsPDF's reader: a file parsed before is not read again (jsPDF skips a font it takes for a standard one).
function reuseParsedFont(args: AddFontArgs) {
  const file = fileOf(args);
  const parsed = file === null ? undefined : parsedFonts.get(file);
  if (!parsed) return;
  args.font.metadata = documentView(parsed);
  args.font.isStandardFont = true;
  reusing.add(args.font);
}

// Runs after it: keeps a file it has just parsed.
function keepParsedFont(args: AddFontArgs) {
  const { font } = args;
  if (reusing.has(font)) {
    reusing.delete(font);
    font.isStandardFont = false;
    return;
  }
  const TTFFont = (jsPDF.API as unknown as { TTFFont: new () => object }).TTFFont;
  const file = fileOf(args);
  if (file === null || !(font.metadata instanceof TTFFont)) return;
  parsedFonts.set(file, font.metadata);
  font.metadata = documentView(font.metadata);
}

let installed = false;

/**
 * Makes every jsPDF document made afterwards write its Identity-H fonts as
 * subsets, and read each font file once. A document runs the handlers of the
 * list from its end: the subset writer and the parse reuser (last) run before
 * jsPDF's own, and the restorer and the parse keeper (first) after them all.
 */
export function installSubsetFonts() {
  if (installed) return;
  installed = true;
  const events = (jsPDF.API as unknown as { events: [string, (args: never) => void][] }).events;
  events.push(['putFont', putSubsetFont], ['addFont', reuseParsedFont]);
  events.unshift(['putFont', restoreFont], ['addFont', keepParsedFont]);
}
