// The test's main document, "Dossier de Vérifications Techniques": A4
// portrait in millimetres, standard Helvetica, margins of 18, laid out like
// the VT files, with its page footer.

import { jsPDF } from 'jspdf';
import { pdfSafeText } from '../sheets/cataloguePdf';
import { chartImage } from './chart';
import { type PdfLogo, fitted } from './curvePdf';
import { frNumber } from './displays';
import { decimalComma } from '../lib/text';
import { drawTable, type Cell, type Rgb, type TableStyle } from './pdfTable';
import { retained, summarize, endLabel } from './recording';
import { inHalves, summaryRows } from './summaryRows';
import {
  alarmCNoted,
  automaticChecks,
  dateDisplay,
  stepTitle,
  testTitle,
  totalCurrent,
  type BatteryTest,
  type CheckItem,
  type Step,
} from './testDocument';
import { titledPdfBytes } from '../print/pdfInfo';

const TEXT: Rgb = [28, 45, 55];
const MUTED: Rgb = [95, 111, 124];
const TITLE: Rgb = [31, 110, 140];
const HEAD_FILL: Rgb = [220, 233, 239];
const LIGHT_FILL: Rgb = [243, 246, 250];
const RED: Rgb = [192, 38, 58];
const GREEN: Rgb = [31, 140, 78];
const LINES = { colour: [154, 168, 179] as Rgb, width: 0.2 };
const LEFT = 18;
const RIGHT = 192;
const WIDTH = 174;
const BOTTOM = 279;

export type DossierInput = { test: BatteryTest; projectName: string; projectNumber: string; logo: PdfLogo | null };

const upper = (text: string) => text.toLocaleUpperCase('fr-FR');
const lowerFirst = (text: string) => text.charAt(0).toLocaleLowerCase('fr-FR') + text.slice(1);

/** `value` with a decimal comma, followed by its unit unless it already ends with it (case and a missing "°" ignored). */
export function withUnit(value: string, unit: string): string {
  const trimmed = decimalComma(value.trim());
  if (!trimmed) return '—';
  const bare = (text: string) => text.replace(/°/g, '').toLowerCase().replace(/\s+/g, '');
  return bare(trimmed).endsWith(bare(unit)) ? trimmed : `${trimmed} ${unit}`;
}

const CONFORMITY: Record<string, string> = { conforme: 'Conforme', 'non-conforme': 'Non conforme', so: 'Sans objet' };

type Entry = { number: string; title: string };

export function dossierPdf({ test, projectName, projectNumber, logo }: DossierInput): Uint8Array {
  const doc = new jsPDF({ unit: 'mm', format: 'a4', orientation: 'portrait', compress: true });
  const write = (value: string, x: number, y: number, options?: Parameters<jsPDF['text']>[3]) => doc.text(pdfSafeText(value), x, y, options);
  const font = (size: number, style: 'normal' | 'bold' | 'italic' = 'normal', colour: Rgb = TEXT) => {
    doc.setFont('helvetica', style);
    doc.setFontSize(size);
    doc.setTextColor(...colour);
  };
  const style = (widths: number[], size = 8.6): TableStyle => ({ x: LEFT, widths, size, padTop: 1.3, padSide: 2, colour: TEXT, lines: LINES, bottom: BOTTOM, newPageTop: 18 });
  let y = 18;
  const room = (needed: number) => {
    if (y + needed > BOTTOM) {
      doc.addPage();
      y = 18;
    }
  };
  const paragraph = (text: string, size = 9.5, fontStyle: 'normal' | 'italic' = 'normal') => {
    font(size, fontStyle);
    for (const line of doc.splitTextToSize(pdfSafeText(text), WIDTH) as string[]) {
      room(4.6);
      doc.text(line, LEFT, y + 3.5);
      y += 4.6;
    }
    y += 1.5;
  };

  // The entries of the table of contents, numbered as the sections are.
  const checks = automaticChecks(test);
  const shownChecks = checks.filter((check) => check.status !== 'manque');
  const laterSteps = test.paliers.slice(1);
  const lastNumbers = shownChecks.length ? ['2.5', '2.6'] : ['2.4', '2.5'];
  const stepEntry = (step: Step, k: number): Entry => ({ number: `2.1.${k + 1}.`, title: `Mesure des éléments de la batterie ${lowerFirst(stepTitle(step.titre))}` });
  const entries: Entry[] = [
    { number: '1.', title: 'Éléments relevés avant la décharge batterie' },
    { number: '1.1', title: 'Mesure des éléments batteries à tension de floating' },
    { number: '2.', title: 'Décharge de la batterie' },
    { number: '2.1', title: 'Mesure des éléments de la batterie en cours de décharge' },
    ...laterSteps.map(stepEntry),
    { number: '2.2', title: 'Vérification de l’alarme de type C (69,9 %)' },
    { number: '2.3', title: 'Vérification de la limitation du courant de recharge batterie au MCA' },
    ...(shownChecks.length ? [{ number: '2.4', title: 'Contrôles automatiques' }] : []),
    { number: lastNumbers[0], title: 'Mode de charge de la batterie' },
    { number: lastNumbers[1], title: 'Remarques' },
    { number: '3.', title: 'Courbe de décharge de la batterie' },
  ];

  // 1. Head table.
  const logoCell = 58;
  const headHeight = 24;
  doc.setDrawColor(...LINES.colour);
  doc.setLineWidth(LINES.width);
  doc.rect(LEFT, y, logoCell * 3, headHeight);
  doc.line(LEFT + logoCell, y, LEFT + logoCell, y + headHeight);
  if (logo) {
    const [w, h] = fitted(logo.width, logo.height, logoCell - 6, headHeight - 6);
    doc.addImage(logo.dataUrl, LEFT + (logoCell - w) / 2, y + (headHeight - h) / 2, w, h);
  } else {
    font(10, 'bold');
    write(projectName, LEFT + logoCell / 2, y + headHeight / 2 + 1.5, { align: 'center', maxWidth: logoCell - 6 });
  }
  for (const [k, [label, value]] of [['Maîtrise d’ouvrage', test.moa], ['Maîtrise d’œuvre', test.moe]].entries()) {
    const x = LEFT + logoCell * (k + 1) + 3;
    font(8, 'bold', TITLE);
    write(label, x, y + 5);
    font(8.4);
    const lines = doc.splitTextToSize(pdfSafeText(value.trim() || '—'), logoCell - 6) as string[];
    doc.text(lines.slice(0, 4), x, y + 9.5);
  }
  y += headHeight + 8;

  // 2. Market, kind of document and title.
  if (test.marche.trim()) {
    font(11, 'bold');
    write(test.marche.trim(), 105, y, { align: 'center' });
    y += 7;
  }
  font(13, 'normal', TITLE);
  write('Dossier de Vérifications Techniques', 105, y, { align: 'center' });
  y += 9;
  font(20, 'bold');
  for (const line of doc.splitTextToSize(pdfSafeText(testTitle(test)), WIDTH) as string[]) {
    doc.text(line, 105, y, { align: 'center' });
    y += 8.5;
  }
  y += 4;

  // 3. Version table.
  const rest = (WIDTH * (1 - 0.3 - 0.135 - 0.085)) / 3;
  const head = (text: string): Cell => ({ text, bold: true, size: 7.8, fill: HEAD_FILL, align: 'center' });
  y = drawTable(
    doc,
    [
      ['Objet de la version', 'Date', 'Ind.', 'Établi par', 'Vérifié par', 'Validé par'].map(head),
      [test.objet.trim() || '—', dateDisplay(test.dateVersion), test.indice, test.etabliPar, test.verifiePar, test.validePar].map((text) => ({ text: text || '—', align: 'center' as const })),
    ],
    y,
    style([WIDTH * 0.3, WIDTH * 0.135, WIDTH * 0.085, rest, rest, rest]),
  );
  y += 6;

  // 4. Reference and project.
  if (test.reference.trim()) {
    font(9.5, 'bold');
    write(`Référence : ${test.reference.trim()}${test.indice.trim() ? ` – indice ${test.indice.trim()}` : ''}`, 105, y, { align: 'center' });
    y += 5.5;
  }
  font(8.5, 'normal', MUTED);
  write([projectName, projectNumber].filter(Boolean).join(' · '), 105, y, { align: 'center' });
  y += 12;

  // 5. Table of contents.
  const contentsHeight = 10 + entries.length * 5.2;
  room(contentsHeight);
  font(11.5, 'bold', TITLE);
  write('Table des matières', LEFT, y);
  y += 8;
  for (const entry of entries) {
    const level = entry.number.replace(/\.$/, '').split('.').length - 1;
    font(8.8, level === 0 ? 'bold' : 'normal');
    write(entry.number, LEFT + 6 * level, y);
    write(upper(entry.title), LEFT + 6 * level + (level >= 2 ? 14 : 10), y, { maxWidth: WIDTH - 6 * level - 14 });
    y += 5.2;
  }

  const section = (number: string, title: string) => {
    doc.addPage();
    y = 18;
    font(13, 'bold', TITLE);
    write(`${number}  ${upper(title)}`, LEFT, y + 5);
    doc.setDrawColor(...TITLE);
    doc.setLineWidth(0.5);
    doc.line(LEFT, y + 7.5, RIGHT, y + 7.5);
    y += 14;
  };
  const subheading = (number: string, title: string, needed = 32) => {
    room(needed);
    font(10.5, 'bold');
    for (const line of doc.splitTextToSize(pdfSafeText(`${number}  ${upper(title)}`), WIDTH) as string[]) {
      doc.text(line, LEFT, y + 4);
      y += 5;
    }
    y += 3;
  };
  const branchBlockHeight = (elements: number) => 12 + 12 * Math.ceil(elements / 4);
  const elementTables = (step: Step, line: string) => {
    for (const branch of test.batteries) {
      const values = step.valeurs[branch.id] ?? [];
      const height = branchBlockHeight(branch.elements);
      room(height);
      font(9.5, 'bold', TITLE);
      write(upper(branch.label), LEFT, y + 4);
      font(8.5, 'bold');
      write(`${upper(line)} : ${step.ubat[branch.id]?.trim() ? withUnit(step.ubat[branch.id], 'V') : '—'}`, LEFT, y + 9);
      y += 11;
      const rows: Cell[][] = [];
      for (let start = 0; start < branch.elements; start += 4) {
        const numbers = Array.from({ length: 4 }, (_, k) => (start + k < branch.elements ? String(start + k + 1) : ''));
        rows.push([{ text: 'Élément n°', bold: true, fill: HEAD_FILL }, ...numbers.map((text) => ({ text, bold: true, fill: HEAD_FILL, align: 'center' as const }))]);
        rows.push([
          { text: 'Tension (V)' },
          ...numbers.map((number, k) => ({ text: number ? decimalComma(values[start + k] ?? '') : '', align: 'center' as const })),
        ]);
      }
      y = drawTable(doc, rows, y, style([34, 35, 35, 35, 35]), true) + 4;
    }
  };
  const checkTable = (items: CheckItem[]) => {
    if (items.length === 0) return paragraph('Sans objet');
    y = drawTable(
      doc,
      items.map((entry) => [
        { text: entry.label, fill: LIGHT_FILL },
        {
          text: [decimalComma(entry.valeur.trim()), CONFORMITY[entry.etat]].filter(Boolean).join(' — ') || '—',
          bold: true,
          align: 'center' as const,
          colour: entry.etat === 'non-conforme' ? RED : TEXT,
        },
      ]),
      y,
      style([110, 64]),
    ) + 5;
  };

  // 6. Section 1.
  section('1.', 'Éléments relevés avant la décharge batterie');
  const total = test.iTotal.trim() || (totalCurrent(test) === null ? '' : frNumber(totalCurrent(test), 1).replace(/\s/g, ''));
  const facts: Array<[string, string]> = [];
  for (const [label, value] of [['Poste', test.poste], ['Centre', test.centre], ['Installation', test.installation]] as const) if (value.trim()) facts.push([label, value.trim()]);
  facts.push(
    ['Capacité batterie', withUnit(test.capacite, 'Ah')],
    ['Date', dateDisplay(test.date)],
    ['Intensité d’utilisation au MCA', withUnit(test.iMca, 'A')],
    ['Intensité programmée au banc de charge', withUnit(test.iBanc, 'A')],
    ['Intensité totale en essai', withUnit(total, 'A')],
    ['Tension floating au MCA', withUnit(test.floating, 'V')],
    ['T° batterie', withUnit(test.temperature, '°C')],
  );
  y = drawTable(
    doc,
    facts.map(([label, value]) => [
      { text: upper(label), bold: true, size: 8, fill: HEAD_FILL },
      { text: value, bold: true, align: 'center' as const },
    ]),
    y,
    style([95, 79]),
  ) + 5;
  if (test.regime.trim()) paragraph(`La batterie est déchargée à ${test.regime.trim()} sur banc de charge.`, 9.5, 'italic');
  const firstStep = test.paliers[0];
  const firstBlock = branchBlockHeight(test.batteries[0]?.elements ?? 12) + 10;
  subheading('1.1', 'Mesure des éléments batteries à tension de floating', firstBlock);
  if (firstStep) elementTables(firstStep, 'U batterie floating');

  // 8. Section 2.
  section('2.', 'Décharge de la batterie');
  font(9.5, 'bold', TITLE);
  write('Vérification des alarmes au MCA', LEFT, y + 4);
  y += 7;
  checkTable(test.alarmes);
  subheading('2.1', 'Mesure des éléments de la batterie en cours de décharge');
  laterSteps.forEach((step, k) => {
    const entry = stepEntry(step, k);
    subheading(entry.number, entry.title, firstBlock);
    elementTables(step, `U batterie ${lowerFirst(stepTitle(step.titre))}`);
  });
  subheading('2.2', 'Vérification de l’alarme de type C (69,9 %)');
  checkTable(test.alarmeC);
  subheading('2.3', 'Vérification de la limitation du courant de recharge batterie au MCA');
  checkTable(test.recharge);
  if (shownChecks.length) {
    subheading('2.4', 'Contrôles automatiques', 24);
    const headCell = (text: string): Cell => ({ text: upper(text), bold: true, size: 7.5, fill: HEAD_FILL });
    y = drawTable(
      doc,
      [
        ['Point contrôlé', 'Attendu', 'Relevé', 'Résultat'].map(headCell),
        ...shownChecks.map((check) => [
          { text: check.label },
          { text: check.expected },
          { text: check.measured },
          { text: check.status === 'ok' ? 'Conforme' : 'Écart', bold: true, colour: check.status === 'ok' ? GREEN : RED },
        ]),
      ],
      y,
      style([62, 44, 44, 24]),
    ) + 5;
  }
  subheading(lastNumbers[0], 'Mode de charge de la batterie', 18);
  paragraph(`À la fin des essais, le mode de charge de la batterie relevé au MCA est le suivant : ${test.modeCharge.trim() || '—'}`);
  subheading(lastNumbers[1], 'Remarques', 18);
  paragraph(test.remarques.trim() || 'Sans objet');

  // 9. Section 3.
  section('3.', 'Courbe de décharge de la batterie');
  const recording = retained(test.enregistrements, test.principal);
  if (!recording) {
    paragraph('Aucun enregistrement du banc de décharge importé.', 9.5, 'italic');
  } else {
    paragraph('Légende : en vert, la capacité mesurée ; en noir, la tension de décharge de la batterie ; en rouge, l’intensité appliquée au banc de décharge.');
    const summary = summarize(recording);
    y = drawTable(
      doc,
      inHalves(summaryRows(recording, summary, endLabel(summary, alarmCNoted(test)))).map((row) => [
        { text: row[0], colour: MUTED, fill: LIGHT_FILL },
        { text: row[1], bold: true },
        { text: row[2], colour: MUTED, fill: row[2] ? LIGHT_FILL : null },
        { text: row[3], bold: true },
      ]),
      y,
      { ...style([46, 41, 46, 41], 7.8) },
    ) + 4;
    const height = Math.min(107.88, 279 - y - 8);
    const image = height > 20 ? chartImage([recording], 2400, Math.round((2400 * height) / WIDTH)) : null;
    if (image) doc.addImage(image, 'PNG', LEFT, y, WIDTH, height);
    y += Math.max(height, 0) + 4;
    font(7.5, 'normal', MUTED);
    write(`Enregistrement : ${recording.fichier}`, 105, y, { align: 'center' });
  }

  // 10. Footer of every page.
  const pages = doc.getNumberOfPages();
  const footer = [test.reference.trim(), test.indice.trim()].filter(Boolean).join(' – ');
  for (let page = 1; page <= pages; page += 1) {
    doc.setPage(page);
    doc.setDrawColor(...LINES.colour);
    doc.setLineWidth(LINES.width);
    doc.line(LEFT, 284, RIGHT, 284);
    font(7.5, 'normal', MUTED);
    write(test.reference.trim() ? footer : testTitle(test), LEFT, 288);
    write(`Page ${page} / ${pages}`, RIGHT, 288, { align: 'right' });
  }
  return titledPdfBytes(doc, `Dossier de vérifications techniques · ${testTitle(test)}`, [projectName, projectNumber].filter(Boolean).join(' · '));
}
