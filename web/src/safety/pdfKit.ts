// What the safety PDFs draw alike: the palette, the Arabic fonts, and a pen
// over jsPDF (millimetres) that writes labels and values in the right font,
// mirrors every x coordinate in right-to-left documents and splits mixed
// Arabic and Latin text into runs of one font each.

import { jsPDF } from 'jspdf';
import notoArabicBold from '@debian-fonts/noto/NotoSansArabic-Bold.ttf?url';
import notoArabicRegular from '@debian-fonts/noto/NotoSansArabic-Regular.ttf?url';
import { pdfSafeText } from '../sheets/cataloguePdf';
import { nameDocument } from '../print/pdfInfo';
import { refusal } from './labels';
import { hasArabic } from './model';

export type Rgb = readonly [number, number, number];

export const NAVY: Rgb = [14, 33, 58];
export const BLUE: Rgb = [30, 62, 98];
export const ORANGE: Rgb = [240, 118, 26];
export const YELLOW: Rgb = [255, 196, 0];
export const RED: Rgb = [206, 32, 41];
export const INK: Rgb = [24, 33, 45];
export const GREY: Rgb = [104, 116, 130];
export const LINE: Rgb = [204, 212, 221];
export const LIGHT: Rgb = [243, 246, 250];
export const TEAL: Rgb = [15, 138, 138];
export const WHITE: Rgb = [255, 255, 255];

export const ARABIC_FAMILY = 'NotoAr';
export const ARABIC_FONTS_MISSING = 'Polices arabes introuvables dans l’application : le PDF en arabe n’est pas produit.';

type ArabicFonts = { regular: string; bold: string };
let arabicFonts: Promise<ArabicFonts> | null = null;

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 32768) binary += String.fromCharCode(...bytes.subarray(i, i + 32768));
  return btoa(binary);
}

async function fetchFont(url: string): Promise<string> {
  const response = await fetch(url);
  if (!response.ok) throw refusal(ARABIC_FONTS_MISSING);
  return toBase64(new Uint8Array(await response.arrayBuffer()));
}

/** The two Noto Sans Arabic fonts, loaded once from the assets and kept (a failure is tried again next time). */
function loadArabicFonts(): Promise<ArabicFonts> {
  arabicFonts ??= Promise.all([fetchFont(notoArabicRegular), fetchFont(notoArabicBold)])
    .then(([regular, bold]) => ({ regular, bold }))
    .catch(() => {
      arabicFonts = null;
      throw refusal(ARABIC_FONTS_MISSING);
    });
  return arabicFonts;
}

/** Registers NotoAr (normal and bold) in `doc`. */
export async function registerArabic(doc: jsPDF): Promise<void> {
  const fonts = await loadArabicFonts();
  doc.addFileToVFS('NotoSansArabic-Regular.ttf', fonts.regular);
  doc.addFont('NotoSansArabic-Regular.ttf', ARABIC_FAMILY, 'normal');
  doc.addFileToVFS('NotoSansArabic-Bold.ttf', fonts.bold);
  doc.addFont('NotoSansArabic-Bold.ttf', ARABIC_FAMILY, 'bold');
  // The PDF names the fonts after their own family (poppler shows NotoSansArabic-Regular), not the family they are used under.
  for (const style of ['normal', 'bold']) {
    const font = (doc.internal as unknown as { getFont: (family: string, style: string) => unknown }).getFont(ARABIC_FAMILY, style) as { fontName: string; metadata?: { name?: { postscriptName?: string } } };
    const name = font.metadata?.name?.postscriptName;
    if (name) font.fontName = name.replace(/-[^-]*$/, '');
  }
}

// What Noto Sans Arabic draws besides Arabic: these neutral signs; parentheses
// become its ornate ones. Anything else is drawn in the Latin font.
const ARABIC_FONT_NEUTRALS = /[ !,\-.0-9:\u00a0«»\u060c\u061b\u061f\u0660-\u0669]/;
const ARABIC_LETTER = /[\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/;

type Run = { arabic: boolean; text: string };

/** A parenthesised part made only of Arabic (no Latin letter or digit) gets its parentheses swapped. */
export function swapArabicParentheses(text: string): string {
  return text.replace(/\(([^()]*)\)/g, (whole, inner: string) => (hasArabic(inner) && !/[A-Za-z0-9]/.test(inner) ? `)${inner}(` : whole));
}

/** The text cut into runs of one font, in logical order; neutral signs join the run before them. */
export function runsOf(text: string): Run[] {
  const runs: Run[] = [];
  let pending = '';
  for (const ch of text) {
    const neutral = ARABIC_FONT_NEUTRALS.test(ch) || ch === '(' || ch === ')';
    if (neutral) {
      if (runs.length) runs[runs.length - 1].text += ch;
      else pending += ch;
      continue;
    }
    const arabic = ARABIC_LETTER.test(ch);
    const last = runs[runs.length - 1];
    if (last && last.arabic === arabic) last.text += ch;
    else runs.push({ arabic, text: pending + ch });
    pending = '';
  }
  if (pending) runs.push({ arabic: false, text: pending });
  for (const run of runs) {
    // A parenthesis the Latin run ends with belongs to it; in an Arabic run it is drawn as Noto's ornate one.
    if (run.arabic) run.text = run.text.replace(/\(/g, '\ufd3e').replace(/\)/g, '\ufd3f');
  }
  return runs;
}

export type TextStyle = { size: number; bold?: boolean; italic?: boolean; color?: Rgb; kind?: 'label' | 'value'; font?: 'helvetica' | 'courier' | 'symbol' };
type Align = 'left' | 'center' | 'right';

export class Pen {
  readonly doc: jsPDF;
  readonly width: number;
  readonly height: number;
  constructor(
    doc: jsPDF,
    readonly rtl: boolean,
    readonly arabicFont: boolean,
  ) {
    this.doc = doc;
    this.width = doc.internal.pageSize.getWidth();
    this.height = doc.internal.pageSize.getHeight();
  }

  /** The x of an element `w` wide, mirrored in right-to-left documents. */
  x(x: number, w = 0): number {
    return this.rtl ? this.width - x - w : x;
  }

  align(align: Align): Align {
    if (!this.rtl || align === 'center') return align;
    return align === 'left' ? 'right' : 'left';
  }

  lineHeight(size: number): number {
    return size * 0.3528 * (this.rtl ? 1.32 : 1.25);
  }

  fill(color: Rgb) {
    this.doc.setFillColor(color[0], color[1], color[2]);
  }

  stroke(color: Rgb, width = 0.2) {
    this.doc.setDrawColor(color[0], color[1], color[2]);
    this.doc.setLineWidth(width);
  }

  rect(x: number, y: number, w: number, h: number, style: 'F' | 'S' | 'FD' = 'F', radius = 0) {
    if (radius) this.doc.roundedRect(this.x(x, w), y, w, h, radius, radius, style);
    else this.doc.rect(this.x(x, w), y, w, h, style);
  }

  line(x1: number, y1: number, x2: number, y2: number) {
    this.doc.line(this.x(x1), y1, this.x(x2), y2);
  }

  /** Whether a text is written in runs with NotoAr: it holds Arabic letters and the fonts are there. */
  private arabicText(text: string) {
    return this.arabicFont && hasArabic(text);
  }

  private setFont(style: TextStyle, arabic: boolean) {
    const kind = style.kind ?? 'label';
    if (arabic) this.doc.setFont(ARABIC_FAMILY, style.bold ? 'bold' : 'normal');
    else {
      const family = style.font ?? (kind === 'value' ? 'courier' : 'helvetica');
      const variant = family === 'symbol' ? 'normal' : style.bold && style.italic ? 'bolditalic' : style.bold ? 'bold' : style.italic ? 'italic' : 'normal';
      this.doc.setFont(family, variant);
    }
    this.doc.setFontSize(style.size);
    const color = style.color ?? INK;
    this.doc.setTextColor(color[0], color[1], color[2]);
  }

  /** The runs of `text` as drawn: one run in a Latin font, or the Arabic and Latin runs of an Arabic text. */
  private runs(text: string, style: TextStyle): Run[] {
    if (!this.arabicText(text)) return [{ arabic: false, text: style.font === 'symbol' ? text : pdfSafeText(text) }];
    return runsOf(swapArabicParentheses(text)).map((run) => (run.arabic ? run : { arabic: false, text: pdfSafeText(run.text) }));
  }

  private runWidth(run: Run, style: TextStyle): number {
    this.setFont(style, run.arabic);
    return this.doc.getTextWidth(run.text);
  }

  measure(text: string, style: TextStyle): number {
    return this.runs(text, style).reduce((sum, run) => sum + this.runWidth(run, style), 0);
  }

  /** Writes `text` on one line at (x, y) (x in left-to-right coordinates, mirrored here). */
  text(text: string, x: number, y: number, style: TextStyle, align: Align = 'left') {
    if (!text) return;
    const runs = this.runs(text, style);
    const shown = this.align(align);
    const px = this.x(x);
    const widths = runs.map((run) => this.runWidth(run, style));
    const total = widths.reduce((a, b) => a + b, 0);
    let left = shown === 'left' ? px : shown === 'right' ? px - total : px - total / 2;
    // Right-to-left paragraphs lay their runs from the right.
    const rtl = this.rtl || runs[0]?.arabic;
    const order = rtl ? runs.map((_, k) => runs.length - 1 - k) : runs.map((_, k) => k);
    for (const k of order) {
      this.setFont(style, runs[k].arabic);
      this.doc.text(runs[k].text, left, y, { baseline: 'alphabetic' });
      left += widths[k];
    }
  }

  /** `text` wrapped at `width`, by words. */
  wrap(text: string, width: number, style: TextStyle): string[] {
    const lines: string[] = [];
    for (const paragraph of text.split('\n')) {
      let line = '';
      for (const word of paragraph.split(/\s+/).filter(Boolean)) {
        const tried = line ? `${line} ${word}` : word;
        if (line && this.measure(tried, style) > width) {
          lines.push(line);
          line = word;
        } else line = tried;
      }
      lines.push(line);
    }
    return lines;
  }

  /** The largest size from `start` down by `step` (not below `least`) at which `text` fits `width`. */
  fitSize(text: string, width: number, style: Omit<TextStyle, 'size'>, start: number, least: number, step = 1): number {
    let size = start;
    while (size - step >= least && this.measure(text, { ...style, size }) > width) size -= step;
    return size;
  }
}

export type LoadedLogo = { dataUrl: string; width: number; height: number } | null;

/** The logo fitted into the box (x in left-to-right coordinates), or a grey "LOGO" placeholder. */
export function drawLogo(pen: Pen, logo: LoadedLogo, x: number, y: number, w: number, h: number) {
  if (logo) {
    const scale = Math.min(w / logo.width, h / logo.height);
    const lw = logo.width * scale;
    const lh = logo.height * scale;
    try {
      pen.doc.addImage(logo.dataUrl, /^data:image\/jpe?g/i.test(logo.dataUrl) ? 'JPEG' : 'PNG', pen.x(x + (w - lw) / 2, lw), y + (h - lh) / 2, lw, lh);
      return;
    } catch {
      // an unreadable picture prints as the placeholder
    }
  }
  pen.fill([225, 229, 234]);
  pen.rect(x, y, w, h, 'F', 1.5);
  pen.doc.setFont('helvetica', 'bold');
  pen.doc.setFontSize(9);
  pen.doc.setTextColor(GREY[0], GREY[1], GREY[2]);
  pen.doc.text('LOGO', pen.x(x + w / 2), y + h / 2 + 1.2, { align: 'center' });
}

export function newDocument(orientation: 'portrait' | 'landscape', format: 'a4' | 'a3', title: string): jsPDF {
  const doc = new jsPDF({ unit: 'mm', format, orientation, compress: true });
  nameDocument(doc, title);
  return doc;
}

export const pdfBytes = (doc: jsPDF) => new Uint8Array(doc.output('arraybuffer'));
