// The workbook of a battery sheet, written part by part: the SCP, SCP –
// SCPE – SCPEG and SCPE(G) 24 V layouts as on the printed sheet, and for
// discharge graphs a readings sheet and a charts sheet per test.

import { dechargeSeries, fr, hLabel, num, STOP_VOLTS } from '../maintenance/mt476';
import type { LoadedImage } from './model';
import { BatterySheet, byDate, displayDate, NOTA, NOTA_TITLE, readingPages, REFERENCE, SCP_NOTA_IMPORTANT, SCP_NOTES, SCPE_NOTES, SCPEG24_NOTES, titleTechnologies, TITLES, type Printed } from './mt476Sheet';
import { dataUrlBytes, decodePng, encodePng, fitInto } from './png';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import { cellAt, put, ref, worksheet, writeWorkbook, type Cell, type CellStyle, type Picture, type Worksheet } from './xlsxWriter';

const BLUE = '1848A8';
const RED = 'C81E28';
const SHADE = 'E8EBEF';
const HEAD = 'F1F3F6';
const ALERT = 'C2410C';

const label: CellStyle = { size: 9 };
const bold: CellStyle = { size: 9, bold: true };
const head: CellStyle = { size: 8, bold: true, fill: HEAD, border: true, align: 'center', wrap: true };
const boxed: CellStyle = { border: true, align: 'center' };
const LEFT: CellStyle = { align: 'left' };
const typedStyle = (extra: CellStyle = {}): CellStyle => ({ font: 'Arial', bold: true, color: BLUE, size: 9, ...extra });

const NUMERIC = /^[\d\s.,+-]+$/;

type TypedStyles = { blank: CellStyle | undefined; number: CellStyle; text: CellStyle };
// The styles of the values typed with one extra style and format, made once:
// thousands of cells then share a few style objects.
const typedStyleSets = new WeakMap<CellStyle, Map<string | undefined, TypedStyles>>();

function typedStyles(extra: CellStyle, fmt: string | undefined): TypedStyles {
  let byFormat = typedStyleSets.get(extra);
  if (!byFormat) typedStyleSets.set(extra, (byFormat = new Map()));
  let styles = byFormat.get(fmt);
  if (!styles) {
    styles = { blank: extra.fill || extra.border ? { ...extra } : undefined, number: typedStyle({ ...extra, ...(fmt ? { fmt } : {}) }), text: typedStyle(extra) };
    byFormat.set(fmt, styles);
  }
  return styles;
}

/** A typed value: a number when it reads as one, else text, blank as empty. */
function typed(text: string, extra: CellStyle = {}, fmt?: string): Cell {
  const styles = typedStyles(extra, fmt);
  const value = text.trim();
  if (!value) return { s: styles.blank };
  const n = NUMERIC.test(value) ? num(value) : undefined;
  if (n !== undefined) return { v: n, s: styles.number };
  return { v: value, s: styles.text };
}

// The extra styles of printed values, outside their window or not, shaded or not.
const PRINTED: Record<'in' | 'out', Record<'plain' | 'shaded', CellStyle>> = {
  in: { plain: { border: true, align: 'center' }, shaded: { border: true, align: 'center', fill: SHADE } },
  out: { plain: { border: true, align: 'center', color: RED }, shaded: { border: true, align: 'center', color: RED, fill: SHADE } },
};

function printed(value: Printed, density: boolean): Cell {
  return typed(value.text, PRINTED[value.outside ? 'out' : 'in'][value.shaded ? 'shaded' : 'plain'], density ? '0.000' : '0.00');
}

function logoPicture(logo: LoadedImage | null, width: number): Picture | undefined {
  const bytes = logo ? dataUrlBytes(logo.data) : null;
  const image = bytes ? decodePng(bytes) : null;
  if (!image) return undefined;
  return { png: encodePng(fitInto(width, 52, image)), col: 0, row: 0, offsetPx: 4, widthPx: width, heightPx: 52 };
}

const pageName = (index: number) => (index === 0 ? 'Recto' : index === 1 ? 'Verso' : `Verso (${index})`);

const text = (ws: Worksheet, col: number, row: number, value: string, style: CellStyle = label, span = 1) => put(ws, col, row, { v: value, s: style }, span);

/** The location entries, two columns each, all but the chosen one struck through, then the name over `nameSpan` columns. */
function locationCells(ws: Worksheet, b: BatterySheet, col: number, row: number, call: string, nameSpan: number) {
  const { list, index, name } = b.location;
  list.forEach((entry, i) => text(ws, col + i * 2, row, `${entry}${call}${i === list.length - 1 ? ' :' : ' –'}`, { size: 9, strike: i !== index }, 2));
  put(ws, col + list.length * 2, row, typed(name, LEFT), nameSpan);
}

/** Title lines, line, location mention, allocation, UP code and geographic class. */
function portraitHeader(ws: Worksheet, b: BatterySheet, titles: string[], width: number): number {
  let row = 1;
  for (const [i, title] of titles.entries()) {
    text(ws, 3, row, title, { bold: true, size: i === 0 ? 15 : 14, align: 'center' }, width - 4);
    ws.heights.set(row, 20);
    row += 1;
  }
  if (b.layout === 'scpe') {
    titleTechnologies(b.battery).forEach((tech, i) => text(ws, 4 + i * 3, row, `${tech.text}(1)`, { bold: true, size: 12, strike: tech.struck, align: 'center' }, 3));
    row += 1;
  }
  row += 1;
  text(ws, 1, row, 'Ligne de :', bold);
  put(ws, 2, row, typed(b.sheet.ligne ?? '', LEFT), width - 2);
  row += 1;
  locationCells(ws, b, 1, row, '(1)', width - 8);
  row += 1;
  text(ws, 1, row, 'Affectation (3) :', bold);
  put(ws, 2, row, typed(b.ident('affectation'), LEFT), width - 2);
  row += 1;
  text(ws, 1, row, 'Code UP :', bold);
  put(ws, 2, row, typed(b.ident('codeUp'), LEFT), 3);
  text(ws, 6, row, 'Classement géographique', bold, 3);
  const cote = b.ident('cote').replace(/\s+/g, '');
  for (let i = 0; i < 3; i += 1) put(ws, 9 + i, row, typed(cote[i] ?? '', boxed));
  return row + 2;
}

function characteristics(ws: Worksheet, b: BatterySheet, row: number, width: number, withFloating: boolean, withDensity: boolean): number {
  const battery = b.battery;
  const line = (title: string, value: string, at = row, span = width - 5) => {
    text(ws, 1, at, title, bold, 4);
    put(ws, 5, at, typed(value, LEFT), span);
  };
  text(ws, 1, row, 'Caractéristiques', { bold: true, size: 10, underline: true });
  row += 1;
  line('Du redresseur :', `${b.ident('redresseur')}${b.ident('redresseurMes') ? `   ·   mis en service le ${displayDate(b.ident('redresseurMes'))}` : ''}`);
  row += 1;
  line('De la batterie  ›  Nombre d’éléments :', b.ident('nbElements'));
  row += 1;
  line('type :', b.ident('type'));
  row += 1;
  line('capacité (Ah) :', b.ident('capacite'));
  row += 1;
  line('MES le :', displayDate(b.ident('batterieMes')));
  row += 1;
  if (withFloating) {
    line('Valeur pratique de la tension de floating :', b.ident('floating'));
    row += 1;
  }
  text(ws, 1, row, 'Date prévisionnelle de mise au rebut (revalorisation) :', bold, 6);
  put(ws, 7, row, typed(displayDate(battery.rebut ?? ''), LEFT), width - 6);
  row += 1;
  if (withDensity) {
    text(ws, 1, row, 'Densité nominale constructeur(4) : 1,', bold, 4);
    put(ws, 5, row, typed(b.ident('densite').replace(/^1[.,]/, '')), 2);
    const window = b.noDensity ? undefined : battery.densite;
    text(ws, 7, row, 'Mini(5)', bold);
    put(ws, 8, row, window ? { v: window.min, s: typedStyle({ fmt: '0.000' }) } : {}, 2);
    text(ws, 10, row, 'Maxi(5)', bold);
    put(ws, 11, row, window ? { v: window.max, s: typedStyle({ fmt: '0.000' }) } : {}, 2);
    row += 1;
  }
  return row + 1;
}

function footer(ws: Worksheet, row: number, notes: string[], withNota: boolean, reference: string, width: number): number {
  for (const note of notes) text(ws, 1, row++, note, { size: 8 }, width);
  if (withNota) {
    row += 1;
    text(ws, 1, row++, NOTA_TITLE, { bold: true, underline: true, size: 9 });
    for (const line of NOTA) text(ws, 1, row++, line, { size: 8 }, width);
  }
  if (reference) text(ws, 1, row + 1, reference, { size: 8, italic: true }, width);
  return row + 2;
}

// ----------------------------------------------------------- SCP – SCPE – SCPEG

function scpeSheets(b: BatterySheet, logo: Picture | undefined): Worksheet[] {
  const pages = readingPages(b.sheet);
  const items = b.items.slice(0, 64);
  return pages.map((readings, page) => {
    const ws = worksheet(pageName(page), [15, ...Array(12).fill(8.2)]);
    let row = 1;
    if (page === 0) {
      ws.picture = logo;
      row = portraitHeader(ws, b, TITLES.scpe, 13);
      row = characteristics(ws, b, row, 13, true, true);
    }
    const block = (k: number) => 2 + k * 2;
    for (const [title, key] of [['Date :', 'date'], ['Usecteur :', 'usecteur'], ['Ubatt :', 'ubatt'], ['Iutil :', 'iutil'], ['Observation (6)', 'obs'], ['Nom :', 'agent']] as const) {
      text(ws, 1, row, title, bold);
      for (let k = 0; k < 6; k += 1) {
        const reading = readings[k];
        const value = !reading ? '' : key === 'date' ? displayDate(reading.date) : key === 'obs' ? reading.observations : key === 'agent' ? reading.agent : b.general(reading, key);
        put(ws, block(k), row, key === 'date' || key === 'obs' || key === 'agent' ? (value.trim() ? { v: value.trim(), s: typedStyle({ wrap: true }) } : {}) : typed(value, {}, '0.00'), 2);
      }
      if (key === 'obs') ws.heights.set(row, 40);
      row += 1;
    }
    text(ws, 1, row, 'N° Elément (7)', head);
    for (let k = 0; k < 6; k += 1) {
      text(ws, block(k), row, 'U', head);
      text(ws, block(k) + 1, row, 'd', head);
    }
    row += 1;
    const count = Math.max(page === 0 ? 24 : 40, items.length);
    for (let e = 0; e < count; e += 1) {
      const item = items[e];
      put(ws, 1, row, { v: item ? item.label : String(e + 1), s: { border: true, align: 'center', size: 9 } });
      for (let k = 0; k < 6; k += 1) {
        put(ws, block(k), row, printed(b.item(readings[k], item?.id, 'u'), false));
        put(ws, block(k) + 1, row, printed(b.item(readings[k], item?.id, 'd'), true));
      }
      row += 1;
    }
    footer(ws, row + 1, page === 0 ? SCPE_NOTES : SCPE_NOTES.slice(5), page > 0, REFERENCE.scpe, 13);
    return ws;
  });
}

// ----------------------------------------------------------- SCPE(G) 24 V

function scpeg24Sheets(b: BatterySheet, logo: Picture | undefined): Worksheet[] {
  return readingPages(b.sheet).map((readings, page) => {
    const ws = worksheet(pageName(page), [13, ...Array(10).fill(8.6)]);
    let row = 1;
    if (page === 0) {
      ws.picture = logo;
      row = portraitHeader(ws, b, TITLES.scpeg24, 11);
      row = characteristics(ws, b, row, 11, true, false);
    }
    const first = (k: number) => 2 + k * 5;
    const lines: [string, (r: SheetReading | undefined) => Cell][] = [
      ['Date :', (r) => (r?.date.trim() ? { v: displayDate(r.date), s: typedStyle() } : {})],
      ['Nom de l’agent :', (r) => (r?.agent.trim() ? { v: r.agent.trim(), s: typedStyle() } : {})],
      ['Usecteur :', (r) => typed(b.general(r, 'usecteur'), {}, '0.00')],
      ['Ubatt :', (r) => typed(b.general(r, 'ubatt'), {}, '0.00')],
      ['Iutil :', (r) => typed(b.general(r, 'iutil'), {}, '0.00')],
    ];
    for (const [title, value] of lines) {
      for (let k = 0; k < 2; k += 1) {
        text(ws, first(k), row, title, bold, 2);
        put(ws, first(k) + 2, row, value(readings[k]), 3);
      }
      row += 1;
    }
    text(ws, 1, row, 'Observation (3)', head);
    text(ws, 1, row + 1, 'Éléments (4)', head);
    text(ws, 1, row + 2, '', head);
    for (let k = 0; k < 2; k += 1) {
      const reading = readings[k];
      for (let n = 1; n <= 5; n += 1) {
        const col = first(k) + n - 1;
        const observation = b.general(reading, `obs${n}`) || (n === 1 ? (reading?.observations ?? '').trim() : '');
        put(ws, col, row, observation ? { v: observation, s: typedStyle({ wrap: true, border: true, size: 8 }) } : { s: { border: true } });
        text(ws, col, row + 1, `Branche ${n}`, head);
        text(ws, col, row + 2, 'U', head);
      }
    }
    ws.heights.set(row, 30);
    row += 3;
    const top = row;
    for (let e = 0; e < 12; e += 1) {
      const item = b.items[e];
      put(ws, 1, row, { v: item ? item.label : String(e + 1), s: { border: true, align: 'center', size: 9 } });
      for (let k = 0; k < 2; k += 1) for (let n = 1; n <= 5; n += 1) put(ws, first(k) + n - 1, row, printed(b.item(readings[k], item?.id, `b${n}`), false));
      row += 1;
    }
    text(ws, 1, row, 'Moyenne', head);
    for (let col = 2; col <= 11; col += 1) {
      const range = `${ref(col, top)}:${ref(col, top + 11)}`;
      put(ws, col, row, { f: `IF(COUNT(${range})=0,"",AVERAGE(${range}))`, v: meanOf(ws, col, top, top + 11) ?? '', s: { bold: true, border: true, align: 'center', fmt: '0.00', size: 9 } });
    }
    footer(ws, row + 2, SCPEG24_NOTES, true, REFERENCE.scpeg24, 11);
    return ws;
  });
}

/** The mean of the numbers written in a column's rows, as the formula computes it. */
function meanOf(ws: Worksheet, col: number, from: number, to: number): number | undefined {
  const values: number[] = [];
  for (let row = from; row <= to; row += 1) {
    const v = cellAt(ws, col, row)?.v;
    if (typeof v === 'number') values.push(v);
  }
  return values.length ? values.reduce((a, v) => a + v, 0) / values.length : undefined;
}

// ----------------------------------------------------------- SCP (landscape)

const SCP_ROWS: [string, string, string][] = [['U', '0’', 'u0'], ['D', '', 'd0'], ['U', '15’', 'u15'], ['U', '30’', 'u30'], ['D', '', 'd30']];

function scpSheets(b: BatterySheet, logo: Picture | undefined): Worksheet[] {
  const widths = [10.5, 10, 9, 10, 2.6, 3.4, ...Array(12).fill(6.6), 10, 18];
  return readingPages(b.sheet).map((readings, page) => {
    const ws = worksheet(pageName(page), widths, true, 0.3);
    let row = 1;
    if (page === 0) {
      ws.picture = logo;
      text(ws, 5, 1, TITLES.scp[0], { bold: true, size: 15, align: 'center' }, 12);
      text(ws, 5, 2, `${TITLES.scp[1]} (1)`, { bold: true, size: 13, align: 'center' }, 12);
      ws.heights.set(1, 20);
      ws.heights.set(2, 20);
      text(ws, 1, 4, 'Région de :', bold);
      put(ws, 2, 4, typed(b.ident('region')), 4);
      locationCells(ws, b, 7, 4, '(2)', 6);
      text(ws, 1, 5, 'Affectation (3) :', bold, 2);
      put(ws, 3, 5, typed(b.ident('affectation')), 8);
      text(ws, 11, 5, 'Code UP :', bold, 2);
      put(ws, 13, 5, typed(b.ident('codeUp')), 2);
      text(ws, 15, 5, 'Classement géographique', bold, 3);
      const cote = b.ident('cote').replace(/\s+/g, '');
      for (let i = 0; i < 3; i += 1) put(ws, 18 + i, 5, typed(cote[i] ?? '', boxed));
      row = characteristics(ws, b, 7, 20, false, true);
    }
    const heads = ['Date', 'Tension aux bornes de la batterie (V)', 'Tension du secteur (V)', 'Intensité normale dans l’utilisation (A)', '', ''];
    heads.forEach((title, i) => text(ws, i + 1, row, title, head));
    text(ws, 7, row, 'Tensions (U) et densités relatives (D) des éléments ou monoblocs en partant du pôle  +', head, 12);
    text(ws, 19, row, 'Nom et visa de l’agent effectuant les mesures', head);
    text(ws, 20, row, 'Observations', head);
    ws.heights.set(row, 36);
    row += 1;
    for (let e = 0; e < 12; e += 1) text(ws, 7 + e, row, String(e + 1), head);
    row += 1;
    const perPage = page === 0 ? 5 : 6;
    for (let k = 0; k < perPage; k += 1) {
      const reading = readings[k];
      SCP_ROWS.forEach(([ud, instant, key], sub) => {
        const at = row + sub;
        ws.heights.set(at, 14.5);
        if (sub === 0) {
          put(ws, 1, at, reading?.date.trim() ? { v: displayDate(reading.date), s: typedStyle({ border: true }) } : { s: { border: true } });
          put(ws, 2, at, typed(b.general(reading, 'ubat'), { border: true }, '0.00'));
          put(ws, 3, at, typed(b.general(reading, 'usecteur'), { border: true }, '0.00'));
          put(ws, 4, at, typed(b.general(reading, 'iutil'), { border: true }, '0.00'));
          put(ws, 19, at, reading?.agent.trim() ? { v: reading.agent.trim(), s: typedStyle({ border: true, wrap: true }) } : { s: { border: true } });
          put(ws, 20, at, reading?.observations.trim() ? { v: reading.observations.trim(), s: typedStyle({ border: true, wrap: true, size: 8 }) } : { s: { border: true } });
        }
        text(ws, 5, at, ud, { size: 8, border: true, align: 'center' });
        text(ws, 6, at, instant, { size: 7, border: true, align: 'center' });
        for (let e = 0; e < 12; e += 1) put(ws, 7 + e, at, printed(b.item(reading, b.items[e]?.id, key), key.startsWith('d')));
      });
      for (const col of [1, 2, 3, 4, 19, 20]) ws.merges.push(`${ref(col, row)}:${ref(col, row + 4)}`);
      row += 5;
    }
    row += 1;
    if (page === 0) footer(ws, row, SCP_NOTES, false, REFERENCE.scp, 20);
    else {
      text(ws, 1, row++, 'NOTA :', { bold: true, size: 9 });
      text(ws, 1, row++, NOTA[0], { size: 8 }, 20);
      text(ws, 1, row++, `${NOTA[1]} ${NOTA[2]}`, { size: 8 }, 20);
      text(ws, 1, row + 1, `Nota important${SCP_NOTA_IMPORTANT}`, { size: 8, bold: true }, 20);
      text(ws, 1, row + 3, REFERENCE.scp, { size: 8, italic: true }, 20);
    }
    return ws;
  });
}

// ----------------------------------------------------------- discharge graphs

function dischargeSheets(b: BatterySheet, logo: Picture | undefined): Worksheet[] {
  const readings = byDate(b.sheet);
  const tests: (SheetReading | undefined)[] = readings.length ? readings : [undefined];
  return tests.flatMap((reading, index) => {
    const suffix = tests.length > 1 && reading ? ` ${displayDate(reading.date).replace(/\//g, '-')}` : '';
    const graphs = worksheet(`Graphiques${suffix}`, [12, ...Array(9).fill(9)]);
    const values = worksheet(`Relevés${suffix}`, [12, 10, 13, 12, 12, 16]);
    if (index === 0) graphs.picture = logo;
    const series = reading ? dechargeSeries(b.sheet, reading) : undefined;
    const when = reading ? `Essai du ${displayDate(reading.date)}${reading.nature.trim() ? ` · ${reading.nature.trim()}` : ''}${reading.agent.trim() ? ` · ${reading.agent.trim()}` : ''}` : 'Essai du';
    // the readings sheet
    text(values, 1, 1, 'Essai de décharge', { bold: true, size: 12 }, 2);
    text(values, 3, 1, when.replace(/^Essai du ?/, ''), typedStyle(), 4);
    text(values, 1, 2, 'Capacité « C » totale de la batterie (Ah) :', bold, 5);
    put(values, 6, 2, series?.capacite !== undefined ? { v: series.capacite, s: typedStyle() } : {});
    ['Instant', 'Temps (h)', 'U batterie (V)', 'Courant (A)', 'Ah cumulés', 'U élément mini (V)'].forEach((title, i) => text(values, i + 1, 4, title, head));
    const points = series?.points ?? [];
    const column: Record<'t' | 'u' | 'i' | 'ah', (number | undefined)[]> = { t: [], u: [], i: [], ah: [] };
    points.forEach((point, k) => {
      const row = 5 + k;
      const item = b.items.find((it) => it.id === point.id);
      put(values, 1, row, { v: item?.label ?? '', s: { border: true, size: 9 } });
      put(values, 2, row, { v: Math.round(point.t * 10000) / 10000, s: { border: true, fmt: '0.00', size: 9 } });
      put(values, 3, row, point.u !== undefined ? { v: point.u, s: typedStyle({ border: true, fmt: '0.00' }) } : { s: { border: true } });
      put(values, 4, row, point.i !== undefined ? { v: point.i, s: typedStyle({ border: true, fmt: '0.0' }) } : { s: { border: true } });
      const typedAh = num(reading ? (reading.items?.[point.id]?.ah ?? '') : '');
      column.t.push(point.t);
      column.i.push(point.i);
      if (typedAh !== undefined || k === 0) {
        const v = typedAh ?? point.ah;
        column.ah.push(v ?? 0);
        put(values, 5, row, v !== undefined ? { v, s: typedStyle({ border: true, fmt: '0' }) } : { s: { border: true } });
      } else {
        // the running total as the formula computes it from the cells above
        const cached = (column.ah[k - 1] ?? 0) + (((column.i[k - 1] ?? 0) + (point.i ?? 0)) / 2) * (point.t - (column.t[k - 1] ?? 0));
        column.ah.push(cached);
        put(values, 5, row, { f: `E${row - 1}+(D${row - 1}+D${row})/2*(B${row}-B${row - 1})`, v: cached, s: { border: true, fmt: '0', size: 9 } });
      }
      const low = point.umin !== undefined && point.umin < STOP_VOLTS;
      put(values, 6, row, point.umin !== undefined ? { v: point.umin, s: typedStyle({ border: true, fmt: '0.000', ...(low ? { color: ALERT } : {}) }) } : { s: { border: true } });
    });
    let row = 6 + points.length;
    if (series?.capacite !== undefined) {
      text(values, 1, row, 'Repères', head);
      text(values, 2, row, 'Ah', head);
      [2, 4, 8, 16].forEach((d, k) => {
        text(values, 1, row + 1 + k, `C/${d}`, { border: true, size: 9 });
        put(values, 2, row + 1 + k, { f: `$F$2/${d}`, v: series.capacite! / d, s: { border: true, fmt: '0', size: 9 } });
      });
      row += 6;
    }
    text(values, 1, row, 'Arrêter la décharge au niveau programmé par la carte CDB ou le MCA (30 %) ou dès qu’un élément descend sous 1,875 V. Batterie apte si la capacité vérifiée est comprise entre 0,8 Cn et Cn (MT00476 annexe A).', { size: 8, wrap: true }, 6);
    values.heights.set(row, 48);
    // the charts sheet
    text(graphs, 3, 1, TITLES.decharges[0], { bold: true, size: 15, align: 'center' }, 6);
    text(graphs, 3, 2, `${TITLES.decharges[1]} (2)`, { bold: true, size: 14, align: 'center' }, 6);
    text(graphs, 1, 4, 'Ligne de :', bold);
    put(graphs, 2, 4, typed(b.sheet.ligne ?? ''), 8);
    locationCells(graphs, b, 1, 5, '(1)', 2);
    text(graphs, 1, 6, 'Essai :', bold);
    put(graphs, 2, 6, { v: when, s: typedStyle() }, 8);
    const last = points.length ? 4 + points.length : 5;
    const range = (col: string) => `$${col}$5:$${col}$${last}`;
    const voltages = points.flatMap((p) => (p.u !== undefined ? [p.u] : []));
    const lowest = voltages.length ? Math.min(...voltages) : 21;
    const highest = voltages.length ? Math.max(...voltages) : 28;
    const xMax = Math.max(8, Math.ceil(series?.duree ?? 0));
    graphs.charts.push({
      title: 'Graphique de la tension batterie en décharge',
      from: [0, 7],
      to: [10, 27],
      series: { name: 'U batterie', sheet: values.name, x: range('B'), y: range('C'), color: BLUE },
      x: { title: 'Temps', min: 0, max: xMax, major: 1, fmt: '0"h"' },
      y: { title: 'U batterie (V)', min: lowest < 20.5 ? Math.floor(lowest) - 1 : 21, max: highest > 28.5 ? Math.ceil(highest) + 1 : 28, major: 1, fmt: '0" V"' },
    });
    const capacity = series?.capacite;
    const ahTop = capacity ? Math.max(capacity / 2, series?.ahTotal ?? 0) : undefined;
    graphs.charts.push({
      title: 'Taux de décharge batterie en ampères-heures cumulés',
      from: [0, 28],
      to: [10, 48],
      series: { name: 'Ah cumulés', sheet: values.name, x: range('B'), y: range('E'), color: ALERT },
      x: { title: 'Temps', min: 0, max: xMax, major: 1, fmt: '0"h"' },
      y: { title: 'Débit batterie en Ah cumulés', min: 0, ...(ahTop !== undefined ? { max: ahTop, major: capacity! / 16 } : {}), fmt: '0' },
    });
    const intensity = series?.iMin !== undefined && series.iMax !== undefined ? `de ${amps(series.iMin)} A à ${amps(series.iMax)} A` : 'de …… A à …… A';
    text(graphs, 1, 50, `Intensité variable pendant la décharge ${intensity}`, bold, 10);
    const part = series?.part !== undefined ? `  (${fr(series.part * 100, 1)} % de C)` : '';
    text(graphs, 1, 51, `Ah débités : ${series?.ahTotal !== undefined ? fr(series.ahTotal, 0) : '……'} Ah${part}`, bold, 10);
    text(graphs, 1, 52, '(1) : Rayer la mention inutile', { size: 8 }, 10);
    if (series?.stop) text(graphs, 1, 53, `Arrêt de l’essai : un élément à ${fr(series.stop.umin!, 3)} V (< 1,875 V) à ${hLabel(series.stop.t)}`, { size: 9, bold: true, color: ALERT }, 10);
    return [graphs, values];
  });
}

const amps = (n: number) => (Number.isInteger(n) ? String(n) : fr(n, 1));

/** The bytes of the battery sheet's workbook. */
export async function exportMt476Xlsx(sheet: MaintenanceSheet, logo: LoadedImage | null): Promise<Uint8Array> {
  const b = new BatterySheet(sheet);
  const picture = logoPicture(logo, b.layout === 'scp' ? 120 : 110);
  const sheets =
    b.layout === 'scpe' ? scpeSheets(b, picture) : b.layout === 'scpeg24' ? scpeg24Sheets(b, picture) : b.layout === 'decharges' ? dischargeSheets(b, picture) : scpSheets(b, picture);
  return writeWorkbook(sheets);
}

