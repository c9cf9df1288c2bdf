// The geo plan exports: an SVG document and a PDF written by hand, page by
// page, both with a title block under the drawing.

import helvetica from 'virtual:helvetica-widths';
import { GEO_KINDS, KIND_LABELS } from './catalogue';
import { kindVisible, type GeoPlan } from './model';
import type { Primitive } from './primitives';
import { primitiveExtent, renderBounds, renderGeoPlan } from './render';
import { PDF_CREATOR } from '../print/pdfInfo';

export type GeoLogo = { jpeg: Uint8Array; dataUrl: string; width: number; height: number };
export type GeoExportOptions = { logo?: GeoLogo | null };
export type GeoPdfOptions = GeoExportOptions & { paper: 'A3' | 'A4'; actualSize: boolean };
export type GeoPdfResult = { bytes: Uint8Array } | { error: string };

const RIGHTS = '© Corvantile Studio · reproduction soumise à accord';

// Title block ------------------------------------------------------------------

function frenchDate(stamp: string): string {
  const date = new Date(stamp);
  return Number.isNaN(date.getTime()) ? stamp : date.toLocaleDateString('fr-FR', { day: '2-digit', month: '2-digit', year: 'numeric', timeZone: 'Europe/Paris' });
}

/** The lines under the title: project, author, date and hidden layers; then the cited sources when there are some. */
export function titleBlockLines(plan: GeoPlan, projectName: string): string[] {
  const hidden = GEO_KINDS.filter((kind) => !kindVisible(plan.layers, kind)).map((kind) => KIND_LABELS[kind]);
  const first = [`Chantier : ${projectName}`, plan.author ? `Mise à jour par ${plan.author}` : '', plan.updatedAt ? `le ${frenchDate(plan.updatedAt)}` : '', hidden.length ? `Calques masqués : ${hidden.join(', ')}` : '']
    .filter((part) => part !== '')
    .join(' · ');
  const sources = plan.sources.map((source) => (typeof source.name === 'string' ? source.name : '')).filter((name) => name !== '');
  return sources.length ? [first, `Sources : ${sources.join(', ')}`] : [first];
}

/** The primitives with the lines drawn beneath everything first. */
function paintingOrder(plan: GeoPlan): { primitives: Primitive[]; bounds: [number, number, number, number] } {
  const rendered = renderGeoPlan(plan);
  const all = rendered.flatMap((object) => object.primitives);
  const behind = all.filter((primitive) => primitive.type === 'line' && primitive.behind);
  const front = all.filter((primitive) => !(primitive.type === 'line' && primitive.behind));
  return { primitives: [...behind, ...front], bounds: renderBounds(plan, rendered) };
}

const usableLogo = (logo: GeoLogo | null | undefined): logo is GeoLogo =>
  logo !== null && logo !== undefined && Number.isInteger(logo.width) && Number.isInteger(logo.height) && logo.width > 0 && logo.height > 0 && logo.jpeg instanceof Uint8Array && logo.jpeg[0] === 0xff && logo.jpeg[1] === 0xd8;

// SVG ------------------------------------------------------------------------------

const number = (value: number) => String(Math.round(value * 100) / 100);

export const escapeXml = (text: string) => text.replace(/[<>&"']/g, (character) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' })[character]!);

/** One primitive as an SVG element. */
export function primitiveSvg(primitive: Primitive): string {
  switch (primitive.type) {
    case 'line':
      return `<line x1="${number(primitive.x)}" y1="${number(primitive.y)}" x2="${number(primitive.x2)}" y2="${number(primitive.y2)}" stroke="${primitive.color}" stroke-width="${number(primitive.width)}"${primitive.dash ? ' stroke-dasharray="7 5"' : ''}/>`;
    case 'rect':
      return `<rect x="${number(primitive.x)}" y="${number(primitive.y)}" width="${number(primitive.w)}" height="${number(primitive.h)}" rx="${number(primitive.rx ?? 5)}" stroke="${primitive.color}" fill="${primitive.fill}"${primitive.width !== undefined ? ` stroke-width="${number(primitive.width)}"` : ''}${primitive.dash ? ' stroke-dasharray="7 5"' : ''}/>`;
    case 'polygon':
      return `<polygon points="${primitive.points.map(number).join(' ')}" stroke="${primitive.color}" fill="${primitive.fill}"${primitive.width !== undefined ? ` stroke-width="${number(primitive.width)}"` : ''}/>`;
    case 'circle':
      return `<circle cx="${number(primitive.x)}" cy="${number(primitive.y)}" r="${number(primitive.r)}" stroke="${primitive.color}" fill="${primitive.fill}"${primitive.width !== undefined ? ` stroke-width="${number(primitive.width)}"` : ''}/>`;
    case 'text':
      return `<text x="${number(primitive.x)}" y="${number(primitive.y)}" font-size="${number(primitive.size)}" fill="${primitive.color}" font-weight="${primitive.bold ? 700 : 400}"${primitive.anchor ? ' text-anchor="middle"' : ''}${primitive.rotate ? ` transform="rotate(${primitive.rotate} ${number(primitive.x)} ${number(primitive.y)})"` : ''}>${escapeXml(primitive.text)}</text>`;
  }
}

const DATA_URL = /^data:image\/jpeg;base64,[A-Za-z0-9+/]+={0,2}$/;

export function geoPlanSvg(plan: GeoPlan, projectName: string, options: GeoExportOptions = {}): string {
  const { primitives, bounds } = paintingOrder(plan);
  const lines = titleBlockLines(plan, projectName);
  const boundsWidth = bounds[2] - bounds[0];
  const width = Math.max(boundsWidth, 900);
  const left = bounds[0] - (width - boundsWidth) / 2;
  const top = bounds[1] - 30;
  const height = bounds[3] - top + 90 + 16 * lines.length;
  const u = bounds[3] + 30;
  const logo = usableLogo(options.logo) && DATA_URL.test(options.logo.dataUrl) ? options.logo : undefined;
  const logoScale = logo ? Math.min(150 / logo.width, 54 / logo.height) : 0;
  const textX = left + 30 + (logo ? logo.width * logoScale + 20 : 0);
  const parts = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${number(width)}" height="${number(height)}" viewBox="${number(left)} ${number(top)} ${number(width)} ${number(height)}" font-family="Arial, sans-serif">`,
    `<rect x="${number(left)}" y="${number(top)}" width="${number(width)}" height="${number(height)}" fill="#ffffff"/>`,
    ...primitives.map(primitiveSvg),
    `<line x1="${number(left + 30)}" y1="${number(u)}" x2="${number(left + width - 30)}" y2="${number(u)}" stroke="#163c4b" stroke-width="1.2"/>`,
    ...(logo ? [`<image x="${number(left + 30)}" y="${number(u + 14)}" width="${number(logo.width * logoScale)}" height="${number(logo.height * logoScale)}" href="${logo.dataUrl}"/>`] : []),
    `<text x="${number(textX)}" y="${number(u + 30)}" font-size="15" font-weight="700" fill="#163c4b">${escapeXml(plan.name)}</text>`,
    ...lines.map((line, index) => `<text x="${number(textX)}" y="${number(u + 50 + 16 * index)}" font-size="11" fill="#3d5560">${escapeXml(line)}</text>`),
    `<text x="${number(left + width - 30)}" y="${number(u + 50)}" font-size="11" fill="#3d5560" text-anchor="end">${escapeXml(RIGHTS)}</text>`,
    '</svg>',
  ];
  return parts.join('\n') + '\n';
}

// PDF ------------------------------------------------------------------------------

const PAPERS = { A3: [1190.55, 841.89], A4: [841.89, 595.28] } as const;
const MARGIN = 28;
const PAGE_LIMIT = 100;
const ACTUAL_SCALE = 0.7;

/** Windows-1252 codes of the characters it places between 128 and 159. */
const WINDOWS_1252: Readonly<Record<string, number>> = {
  '€': 0x80, '‚': 0x82, 'ƒ': 0x83, '„': 0x84, '…': 0x85, '†': 0x86, '‡': 0x87, 'ˆ': 0x88, '‰': 0x89, 'Š': 0x8a, '‹': 0x8b, 'Œ': 0x8c, 'Ž': 0x8e,
  '‘': 0x91, '’': 0x92, '“': 0x93, '”': 0x94, '•': 0x95, '–': 0x96, '—': 0x97, '˜': 0x98, '™': 0x99, 'š': 0x9a, '›': 0x9b, 'œ': 0x9c, 'ž': 0x9e, 'Ÿ': 0x9f,
};

class UnsupportedCharacter extends Error {
  constructor(readonly character: string) {
    super(`Caractère non pris en charge dans le PDF : ${character}. Utilisez l’export SVG.`);
  }
}

/** The text as Windows-1252 codes, after the dash and apostrophe replacements; refuses what the code page lacks. */
export function winAnsiCodes(text: string): number[] {
  return [...text.replace(/[–—]/g, '-').replace(/’/g, "'")].map((character) => {
    const code = character.codePointAt(0)!;
    if (code < 0x80 || (code >= 0xa0 && code <= 0xff)) return code;
    const mapped = WINDOWS_1252[character];
    if (mapped === undefined) throw new UnsupportedCharacter(character);
    return mapped;
  });
}

/** The width of a text in points: Helvetica metrics for printable ASCII, 278 for "·", 556 otherwise, accents removed. */
export function pdfTextWidth(text: string, size: number, bold: boolean): number {
  const widths = bold ? helvetica.bold : helvetica.regular;
  let total = 0;
  for (const character of text.normalize('NFD').replace(/\p{M}/gu, '')) {
    const code = character.codePointAt(0)!;
    total += code >= 32 && code <= 126 ? widths[code - 32] : character === '·' ? 278 : 556;
  }
  return (total / 1000) * size;
}

const decimal = (value: number) => {
  const rounded = Math.round(value * 1000) / 1000;
  return Object.is(rounded, -0) ? '0' : String(rounded);
};
const colourComponents = (colour: string) =>
  [1, 3, 5].map((at) => (parseInt(colour.slice(at, at + 2), 16) / 255).toFixed(3)).join(' ');
const hexOf = (codes: number[]) => codes.map((code) => code.toString(16).padStart(2, '0')).join('');
/** A text string of the document's information: UTF-16BE behind its byte order mark, in hexadecimal. */
const utf16Text = (text: string) => `<feff${Array.from({ length: text.length }, (_, i) => text.charCodeAt(i).toString(16).padStart(4, '0')).join('')}>`;

type Placement = { scale: number; left: number; top: number; offsetX: number; offsetY: number; pageHeight: number };

function primitivePdf(primitive: Primitive, at: Placement): string {
  const X = (x: number) => MARGIN + at.offsetX + (x - at.left) * at.scale;
  const Y = (y: number) => at.pageHeight - MARGIN - at.offsetY - (y - at.top) * at.scale;
  const stroke = `${colourComponents(primitive.color)} RG`;
  const fillColour = 'fill' in primitive && primitive.fill !== 'none' ? primitive.fill : primitive.color;
  const fill = `${colourComponents(fillColour)} rg`;
  const paint = 'fill' in primitive && primitive.fill === 'none' ? 'S' : 'B';
  const lineWidth = (width: number | undefined, dash: boolean | undefined) => `${decimal(width !== undefined ? width * at.scale : 0.7)} w ${dash ? '[4 3]' : '[]'} 0 d`;
  switch (primitive.type) {
    case 'line':
      return `${stroke} ${decimal(primitive.width * at.scale)} w ${primitive.dash ? '[4 3]' : '[]'} 0 d ${decimal(X(primitive.x))} ${decimal(Y(primitive.y))} m ${decimal(X(primitive.x2))} ${decimal(Y(primitive.y2))} l S`;
    case 'rect':
      return `${stroke} ${fill} ${lineWidth(primitive.width, primitive.dash)} ${decimal(X(primitive.x))} ${decimal(Y(primitive.y + primitive.h))} ${decimal(primitive.w * at.scale)} ${decimal(primitive.h * at.scale)} re ${paint}`;
    case 'polygon': {
      const points: string[] = [];
      for (let index = 0; index + 1 < primitive.points.length; index += 2) points.push(`${decimal(X(primitive.points[index]))} ${decimal(Y(primitive.points[index + 1]))} ${index === 0 ? 'm' : 'l'}`);
      return points.length ? `${stroke} ${fill} ${lineWidth(primitive.width, false)} ${points.join(' ')} h ${paint}` : '';
    }
    case 'circle': {
      const [cx, cy, r] = [X(primitive.x), Y(primitive.y), primitive.r * at.scale];
      const k = 0.55228475 * r;
      const d = decimal;
      return `${stroke} ${fill} ${lineWidth(primitive.width, false)} ${d(cx + r)} ${d(cy)} m ${d(cx + r)} ${d(cy + k)} ${d(cx + k)} ${d(cy + r)} ${d(cx)} ${d(cy + r)} c ${d(cx - k)} ${d(cy + r)} ${d(cx - r)} ${d(cy + k)} ${d(cx - r)} ${d(cy)} c ${d(cx - r)} ${d(cy - k)} ${d(cx - k)} ${d(cy - r)} ${d(cx)} ${d(cy - r)} c ${d(cx + k)} ${d(cy - r)} ${d(cx + r)} ${d(cy - k)} ${d(cx + r)} ${d(cy)} c ${paint}`;
    }
    case 'text': {
      const size = primitive.size * at.scale;
      const half = primitive.anchor === 'middle' ? pdfTextWidth(primitive.text, size, primitive.bold) / 2 : 0;
      let [x, y] = [X(primitive.x), Y(primitive.y)];
      if (primitive.rotate === 90) y += half;
      else if (primitive.rotate === -90) y -= half;
      else x -= half;
      const placement = primitive.rotate === 90 ? `0 -1 1 0 ${decimal(x)} ${decimal(y)} Tm` : primitive.rotate === -90 ? `0 1 -1 0 ${decimal(x)} ${decimal(y)} Tm` : `${decimal(x)} ${decimal(y)} Td`;
      return `${colourComponents(primitive.color)} rg BT /${primitive.bold ? 'F2' : 'F1'} ${decimal(size)} Tf ${placement} <${hexOf(winAnsiCodes(primitive.text))}> Tj ET`;
    }
  }
}

/** A primitive's extent, text measured with the Helvetica metrics it is written with. */
function pageExtent(primitive: Primitive): [number, number, number, number] {
  const extent = primitiveExtent(primitive);
  if (primitive.type !== 'text') return extent;
  const width = pdfTextWidth(primitive.text, primitive.size, primitive.bold);
  const along = primitive.rotate ? [extent[1], extent[3]] : [extent[0], extent[2]];
  const start = primitive.anchor === 'middle' ? (along[0] + along[1]) / 2 - width / 2 : along[0];
  const reach: [number, number] = [Math.min(along[0], start), Math.max(along[1], start + width)];
  return primitive.rotate ? [extent[0], reach[0], extent[2], reach[1]] : [reach[0], extent[1], reach[1], extent[3]];
}

function titleBlockPdf(plan: GeoPlan, lines: string[], logo: GeoLogo | undefined, pageWidth: number, page: number, total: number): string {
  const d = 52 + 11 * lines.length;
  const C = MARGIN + d;
  const parts = [`0.086 0.235 0.294 RG 0.8 w [] 0 d 28 ${decimal(C)} m ${decimal(pageWidth - MARGIN)} ${decimal(C)} l S`];
  let textX = MARGIN;
  if (logo) {
    const scale = Math.min(120 / logo.width, 38 / logo.height);
    const [w, h] = [logo.width * scale, logo.height * scale];
    parts.push(`q ${decimal(w)} 0 0 ${decimal(h)} 28 ${decimal(C - 10 - h)} cm /Logo Do Q`);
    textX += w + 16;
  }
  const text = (x: number, y: number, font: 'F1' | 'F2', size: number, content: string) => `BT /${font} ${size} Tf ${decimal(x)} ${decimal(y)} Td <${hexOf(winAnsiCodes(content))}> Tj ET`;
  parts.push(`0.086 0.235 0.294 rg ${text(textX, C - 22, 'F2', 11, plan.name)}`);
  parts.push(`0.24 0.33 0.38 rg ${lines.map((line, index) => text(textX, C - 36 - 11 * index, 'F1', 7.5, line)).join(' ')}`);
  const right = (content: string, y: number) => text(pageWidth - MARGIN - pdfTextWidth(content, 7.5, false), y, 'F1', 7.5, content);
  parts.push(right(RIGHTS, C - 22));
  if (total > 1) parts.push(right(`Page ${page}/${total}`, C - 33));
  return parts.join('\n');
}

export function geoPlanPdf(plan: GeoPlan, projectName: string, options: GeoPdfOptions): GeoPdfResult {
  try {
    return { bytes: writePdf(plan, projectName, options) };
  } catch (error) {
    if (error instanceof UnsupportedCharacter || error instanceof PageLimit) return { error: error.message };
    throw error;
  }
}

class PageLimit extends Error {
  constructor() {
    super('Export limité à 100 pages. Réduisez le plan ou choisissez le cadrage global.');
  }
}

function writePdf(plan: GeoPlan, projectName: string, options: GeoPdfOptions): Uint8Array {
  const [pageWidth, pageHeight] = PAPERS[options.paper === 'A3' ? 'A3' : 'A4'];
  const lines = titleBlockLines(plan, projectName);
  const d = 52 + 11 * lines.length;
  const f = pageWidth - 2 * MARGIN;
  const p = pageHeight - 2 * MARGIN - d - 10;
  const { primitives, bounds } = paintingOrder(plan);
  const [boundsWidth, boundsHeight] = [bounds[2] - bounds[0], bounds[3] - bounds[1]];
  const scale = options.actualSize ? ACTUAL_SCALE : Math.min(f / boundsWidth, p / boundsHeight);
  const columns = options.actualSize ? Math.max(1, Math.ceil((boundsWidth * scale) / f)) : 1;
  const rows = options.actualSize ? Math.max(1, Math.ceil((boundsHeight * scale) / p)) : 1;
  if (columns * rows > PAGE_LIMIT) throw new PageLimit();
  const logo = usableLogo(options.logo) ? options.logo : undefined;
  const [centreX, centreY] = options.actualSize ? [0, 0] : [(f - boundsWidth * scale) / 2, (p - boundsHeight * scale) / 2];

  const objects: string[] = [];
  objects[1] = '<< /Type /Catalog /Pages 2 0 R >>';
  objects[3] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>';
  objects[4] = '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>';
  let next = 5;
  if (logo) {
    const hex = hexOf([...logo.jpeg]) + '>';
    objects[next++] = `<< /Type /XObject /Subtype /Image /Width ${logo.width} /Height ${logo.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter [/ASCIIHexDecode /DCTDecode] /Length ${hex.length} >>\nstream\n${hex}\nendstream`;
  }
  const total = columns * rows;
  const kids: number[] = [];
  // Each page writes only the primitives that reach its part of the drawing.
  const extents = primitives.map(pageExtent);
  const reach = 10;
  for (let row = 0; row < rows; row += 1)
    for (let column = 0; column < columns; column += 1) {
      const at: Placement = { scale, left: bounds[0], top: bounds[1], offsetX: centreX - column * f, offsetY: centreY - row * p, pageHeight };
      const window = [bounds[0] + (column * f) / scale - reach, bounds[1] + (row * p) / scale - reach, bounds[0] + ((column + 1) * f) / scale + reach, bounds[1] + ((row + 1) * p) / scale + reach];
      const shown = columns * rows === 1 ? primitives : primitives.filter((_, index) => extents[index][0] <= window[2] && extents[index][2] >= window[0] && extents[index][1] <= window[3] && extents[index][3] >= window[1]);
      const content = [
        `q 28 ${decimal(d + 38)} ${decimal(f)} ${decimal(p)} re W n`,
        ...shown.map((primitive) => primitivePdf(primitive, at)).filter((part) => part !== ''),
        'Q',
        titleBlockPdf(plan, lines, logo, pageWidth, row * columns + column + 1, total),
      ].join('\n');
      const contentNumber = next++;
      objects[contentNumber] = `<< /Length ${content.length} >>\nstream\n${content}\nendstream`;
      const pageNumber = next++;
      objects[pageNumber] = `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${pageWidth} ${pageHeight}] /Resources << /Font << /F1 3 0 R /F2 4 0 R >>${logo ? ' /XObject << /Logo 5 0 R >>' : ''} >> /Contents ${contentNumber} 0 R >>`;
      kids.push(pageNumber);
    }
  objects[2] = `<< /Type /Pages /Count ${kids.length} /Kids [${kids.map((kid) => `${kid} 0 R`).join(' ')}] >>`;
  const infoNumber = next++;
  objects[infoNumber] = `<< /Title ${utf16Text(plan.name.trim() || 'Situation géographique')} /Creator ${utf16Text(PDF_CREATOR)} >>`;

  // Every part is ASCII: text goes in hexadecimal, so characters are bytes.
  const order = [1, ...Array.from({ length: next - 3 }, (_, index) => index + 3), 2];
  const parts = ['%PDF-1.4\n'];
  let length = parts[0].length;
  const offsets: number[] = [];
  for (const number of order) {
    offsets[number] = length;
    const part = `${number} 0 obj\n${objects[number]}\nendobj\n`;
    parts.push(part);
    length += part.length;
  }
  const table = [`xref\n0 ${next}\n0000000000 65535 f \n`];
  for (let number = 1; number < next; number += 1) table.push(`${String(offsets[number]).padStart(10, '0')} 00000 n \n`);
  parts.push(...table, `trailer\n<< /Size ${next} /Root 1 0 R /Info ${infoNumber} 0 R >>\nstartxref\n${length}\n%%EOF\n`);
  return new TextEncoder().encode(parts.join(''));
}
