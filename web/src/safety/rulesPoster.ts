// The poster of the ten life-saving rules (A4 portrait), alone or as the
// last page of a briefing: the title band, ten cards with their pictograms,
// the rules discussed marked, and the closing band.

import type { Labels } from './labels';
import { showDate, type Lang } from './model';
import { BLUE, drawLogo, GREY, INK, NAVY, newDocument, ORANGE, pdfBytes, Pen, registerArabic, WHITE, type LoadedLogo, type Rgb } from './pdfKit';

export type PosterContext = { logo: LoadedLogo; projectName: string; projectNumber: string; marked?: ReadonlySet<number>; date?: string };

const EDGE_BLUE: Rgb = [31, 95, 168];
const EDGE_RED: Rgb = [200, 16, 46];
const EDGE_AMBER: Rgb = [255, 196, 0];
const edgeOf = (index: number): Rgb => ([0, 1, 5, 6].includes(index) ? EDGE_BLUE : [2, 3, 4].includes(index) ? EDGE_RED : EDGE_AMBER);

// The figure of each rule, in a 100 × 100 box, drawn over its sign.
const FIGURES = [
  '<rect x="32" y="26" width="36" height="48" rx="4" fill="none" stroke="#fff" stroke-width="6"/><circle cx="50" cy="44" r="7" fill="#fff"/><rect x="40" y="56" width="20" height="6" fill="#fff"/>',
  '<path d="M24 60 Q24 30 50 28 Q76 30 76 60 Z" fill="#fff"/><rect x="20" y="60" width="60" height="8" rx="3" fill="#fff"/>',
  '<path d="M38 30 H62 L58 72 H42 Z" fill="#111"/><rect x="44" y="72" width="12" height="4" fill="#111"/>',
  '<circle cx="52" cy="26" r="7" fill="#111"/><path d="M50 36 L42 58 L34 76 M46 48 L60 60 L62 76 M44 44 L30 50 M50 40 L64 46" stroke="#111" stroke-width="6" fill="none" stroke-linecap="round"/>',
  '<rect x="38" y="24" width="24" height="52" rx="4" fill="#111"/><rect x="42" y="30" width="16" height="34" fill="#fff"/>',
  '<path d="M22 30 H78 V62 H46 L32 74 V62 H22 Z" fill="#fff"/><path d="M34 42 H66 M34 52 H58" stroke="#1f5fa8" stroke-width="5"/>',
  '<path d="M30 70 L58 42 M54 30 A12 12 0 1 0 70 46 L62 46 L54 38 Z" stroke="#fff" stroke-width="7" fill="#fff" stroke-linejoin="round"/>',
  '<rect x="38" y="44" width="24" height="34" rx="3" fill="#111"/><rect x="42" y="48" width="16" height="24" fill="#ffc400"/>',
  '<path d="M54 36 L40 60 H50 L44 82 L62 54 H52 L58 36 Z" fill="#111"/>',
  '<path d="M50 36 V56 M50 56 A8 8 0 1 1 42 64" stroke="#111" stroke-width="6" fill="none"/><rect x="34" y="30" width="32" height="6" fill="#111"/>',
];

function pictogramSvg(index: number): string {
  const figure = FIGURES[index];
  let sign: string;
  if ([0, 1, 5, 6].includes(index)) sign = `<circle cx="50" cy="50" r="48" fill="#1f5fa8"/>${figure}`;
  else if ([2, 3, 4].includes(index))
    sign = `<circle cx="50" cy="50" r="46" fill="#fff" stroke="#c8102e" stroke-width="8"/>${figure}<line x1="18" y1="18" x2="82" y2="82" stroke="#c8102e" stroke-width="8"/>`;
  else sign = `<path d="M50 6 L96 90 H4 Z" fill="#ffc400" stroke="#111" stroke-width="5" stroke-linejoin="round"/>${figure}`;
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" width="100" height="100">${sign}</svg>`;
}

/** The pictogram of rule `index` as a 320 × 320 PNG data URL, or none when it cannot be drawn here. */
async function pictogram(index: number): Promise<string | null> {
  try {
    const image = new Image();
    image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(pictogramSvg(index))}`;
    await image.decode();
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 320;
    const context = canvas.getContext('2d');
    if (!context) return null;
    context.drawImage(image, 0, 0, 320, 320);
    return canvas.toDataURL('image/png');
  } catch {
    return null;
  }
}

/** Draws the poster on the current page of the pen's document. */
export async function drawRulesPoster(pen: Pen, labels: Labels, context: PosterContext): Promise<void> {
  const pictograms = await Promise.all(Array.from({ length: 10 }, (_, index) => pictogram(index)));
  drawPosterPage(pen, labels, context, pictograms);
}

function drawPosterPage(pen: Pen, labels: Labels, context: PosterContext, pictograms: ReadonlyArray<string | null>) {
  const doc = pen.doc;
  const rtl = pen.rtl;
  const marked = context.marked ?? new Set<number>();
  // Title band with its slanted panel and the hatched strip.
  pen.fill(NAVY);
  pen.rect(0, 0, 210, 66);
  pen.fill(BLUE);
  const slant = (x: number) => pen.x(x);
  doc.triangle(slant(150), 0, slant(210), 0, slant(210), 66, 'F');
  doc.triangle(slant(150), 0, slant(210), 66, slant(125), 66, 'F');
  pen.fill(ORANGE);
  pen.rect(0, 66, 210, 5);
  pen.stroke([60, 30, 10], 0.8);
  for (let x = -5; x < 215; x += 4) doc.line(x, 71, x + 5, 66);
  pen.fill(WHITE);
  pen.rect(13, 12, 52, 22, 'F', 2);
  drawLogo(pen, context.logo, 15, 14, 48, 18);
  // The pill and the slogan are decorative: left out when the table does not give them.
  const pill = labels.rulesPill?.trim();
  if (pill) {
    const pillWidth = pen.measure(pill, { size: 7.5, bold: true }) + 8;
    pen.fill(ORANGE);
    pen.rect(197 - pillWidth, 13, pillWidth, 6, 'F', 3);
    pen.text(pill, 197 - pillWidth / 2, 17.1, { size: 7.5, bold: true, color: WHITE }, 'center');
  }
  const slogan = labels.rulesSlogan?.trim();
  if (slogan) pen.text(slogan, 197, 26, { size: 9, italic: !rtl, color: WHITE }, 'right');
  const titleStyle = { bold: true };
  const wider = [labels.rulesTitle1!, labels.rulesTitle2!].reduce((a, b) => (pen.measure(a, { size: 36, bold: true }) >= pen.measure(b, { size: 36, bold: true }) ? a : b));
  const size = pen.fitSize(wider, 210 * 0.62, titleStyle, 36, 22);
  pen.text(labels.rulesTitle1!, 13, 50, { size, bold: true, color: WHITE });
  pen.text(labels.rulesTitle2!, 13, 62, { size, bold: true, color: ORANGE });

  // The ten cards.
  const rules = labels.rules!;
  rules.forEach((rule, index) => {
    const x = index % 2 === 0 ? 13 : 107.25;
    const y = 77 + Math.floor(index / 2) * 35.7;
    const discussed = marked.has(index);
    const w = 89.75;
    const h = 31.2;
    pen.fill([214, 220, 228]);
    pen.rect(x + 0.6, y + 0.9, w, h, 'F', 3);
    pen.fill(WHITE);
    pen.stroke(discussed ? ORANGE : [214, 220, 228], discussed ? 0.8 : 0.3);
    pen.rect(x, y, w, h, 'FD', 3);
    pen.fill(edgeOf(index));
    pen.rect(x, y + 3, 1.8, h - 6);
    const picture = pictograms[index];
    if (picture) {
      try {
        doc.addImage(picture, 'PNG', pen.x(x + 4, 22.2), y + 4.5, 22.2, 22.2);
      } catch {
        // a pictogram that cannot be drawn is left out
      }
    }
    pen.fill(discussed ? ORANGE : NAVY);
    doc.circle(pen.x(x + 30.5), y + 6.5, 3.3, 'F');
    pen.text(String(index + 1), x + 30.5, y + 7.7, { size: 8, bold: true, color: WHITE, font: 'helvetica' }, 'center');
    pen.text(rtl ? rule.key : rule.key.toUpperCase(), x + 35.5, y + 7.6, { size: 8, bold: true, color: edgeOf(index) === EDGE_AMBER ? [150, 100, 0] : edgeOf(index) });
    const textWidth = w - 33 - 3;
    let textSize = 10.2;
    const room = h - 11 - (discussed ? 6 : 2);
    while (textSize - 0.3 >= 7.5 && pen.wrap(rule.text, textWidth, { size: textSize, bold: true }).length * pen.lineHeight(textSize) > room) textSize -= 0.3;
    pen.wrap(rule.text, textWidth, { size: textSize, bold: true }).forEach((line, k) =>
      pen.text(line, x + 30, y + 14 + k * pen.lineHeight(textSize), { size: textSize, bold: true, color: INK }),
    );
    if (discussed) {
      const pill = context.date ? `${labels.discussedOn}${showDate(context.date)}` : labels.discussed!;
      const pw = pen.measure(pill, { size: 6.5, bold: true }) + 6;
      pen.fill(ORANGE);
      pen.rect(x + w - pw - 3, y + h - 6.5, pw, 4.6, 'F', 2.3);
      pen.text(pill, x + w - 3 - pw / 2, y + h - 3.3, { size: 6.5, bold: true, color: WHITE }, 'center');
    }
  });

  // Closing band and bottom lines.
  pen.fill(ORANGE);
  pen.rect(13, 264, 184, 16, 'F', 2);
  pen.text(labels.rulesApply!, 105, 274.5, { size: 20, bold: true, color: WHITE }, 'center');
  const project = [context.projectName, context.projectNumber].filter((part) => part.trim()).join('  ·  ');
  pen.text(project, 13, 289, { size: 7, color: GREY });
  pen.text(labels.generated!, 197, 289, { size: 7, color: GREY }, 'right');
}

/** The poster alone, in `lang`. */
export async function rulesPosterPdf(lang: Lang, labels: Labels, context: PosterContext): Promise<Uint8Array> {
  const doc = newDocument('portrait', 'a4', `${labels.rulesTitle1} ${labels.rulesTitle2}`);
  const rtl = lang === 'ar';
  if (rtl) await registerArabic(doc);
  await drawRulesPoster(new Pen(doc, rtl, rtl), labels, context);
  return pdfBytes(doc);
}
