// The template fillers: from a maintenance sheet document, the page
// descriptors that place its values into the cells of its report template.

import type { DcvForm } from './dcvForm';
import type { CellValue, PageDescriptor, Run, SheetModel } from './model';
import BSP_MESSAGE_CODES from './data/bsp-messages.json';
import DVL_CHECKLIST from './data/dvl-checklist.json';
import { columnLetters, columnNumber } from './cellNames';
import { um71cbPages } from './um71cb';
import { frameBEntries, frameBPosition, seiCaiChoice } from '../maintenance/lampRules';
import { displayDate, displayKilometrePoint, kilometrePointMetres, lineEnds, type MaintenanceSheet, type SheetItem, type SheetReading } from '../api/sheetDocument';

export interface TemplateFiller {
  file: string | ((sheet: MaintenanceSheet) => string);
  pages: (sheet: MaintenanceSheet, model: SheetModel) => PageDescriptor[];
  logoSrc?: string;
}

const MODEL_NAMES = new Set([
  'alimentations', 'alizet-mca', 'annonce', 'bsp', 'cdv-um71', 'cdv-um71-cb', 'cmpt', 'dbc', 'dvl-pm', 'isolement',
  'lampes', 'lampes-datzd', 'terre', 'terre-identification', 'vcm', 'cdv-um71-cb.cells',
]);

const loaded = new Map<string, Promise<SheetModel | DcvForm>>();

/** The sheet model of that name, loaded once; every caller gets the same promise. */
export function loadTemplate(name: 'dcv-mt07999'): Promise<DcvForm>;
export function loadTemplate(name: string): Promise<SheetModel>;
export function loadTemplate(name: string): Promise<SheetModel | DcvForm> {
  let model = loaded.get(name);
  if (!model) {
    model = name === 'dcv-mt07999'
      ? import('./dcvForm').then((form) => form.DCV_FORM)
      : MODEL_NAMES.has(name)
      ? fetch(`./templates/${name}.json`).then((response) => {
          if (!response.ok) throw new Error(`Modèle « ${name} » introuvable.`);
          return response.json() as Promise<SheetModel>;
        })
      : Promise.reject(new Error(`Modèle « ${name} » inconnu.`));
    loaded.set(name, model);
  }
  return model;
}

// ------------------------------------------------------------- conventions

export function byDate(readings: SheetReading[] | undefined): SheetReading[] {
  return [...(readings ?? [])].sort((a, b) => (a.date < b.date ? -1 : a.date > b.date ? 1 : 0));
}

/** A first chunk of n elements, then chunks of m; always at least one chunk. */
export function chunks<T>(list: T[], n: number, m = n): T[][] {
  const out: T[][] = [list.slice(0, n)];
  for (let i = n; i < list.length; i += m) out.push(list.slice(i, i + m));
  return out;
}

const ticked = (value: string | undefined) => (value === '1' ? 'X' : '');

function ident(sheet: MaintenanceSheet, key: string): string {
  return sheet.identification?.[key] ?? '';
}

/** The date of a commanded message's line: its own for message n > 1, else the reading's. */
export const messageDate = (reading: SheetReading, n: number) => (n > 1 && value(reading, `date@${n}`)) || (reading.date ?? '');

function value(reading: SheetReading, key: string): string {
  return reading.values?.[key] ?? '';
}

const col = columnLetters;
const colNo = columnNumber;

function joinDistinct(values: string[]): string {
  return [...new Set(values.map((v) => v.trim()).filter(Boolean))].join(' / ');
}

// ------------------------------------------------------------------ fillers

const dbc: TemplateFiller = {
  file: 'dbc',
  pages(sheet) {
    const [from, to] = lineEnds(sheet.ligne);
    const blue = (text: string, blank: string): Run => ({ t: text || blank, n: 'Calibri', sz: 14, b: true, c: '4F81BD' });
    const plain = (text: string): Run => ({ t: text, n: 'Calibri', sz: 14, b: true });
    const title: Run[] = [
      { t: 'DBC LFRP LGV  FICHE DE MAINTENANCE\n', n: 'Times New Roman', sz: 18, b: true },
      { t: '\n', n: 'Times New Roman', sz: 12, b: true },
      plain('Ligne de '), blue(from, '…….'), plain(' à '), blue(to, '…….'), plain('    DBC n° '), blue(ident(sheet, 'dbcV1'), '.......'),
      plain('  V1 et n° '), blue(ident(sheet, 'dbcV2'), '........'), plain('  V2               km '), blue(displayKilometrePoint(sheet.pk), '..............'),
    ];
    const codes: Record<string, string> = { 'Maintenance préventive': 'MP', 'Contrôle NG EF 5 A n° 7': 'K', 'Visite de sécurité': 'VS' };
    return chunks(byDate(sheet.releves), 15).map((group) => {
      const values: Record<string, CellValue> = { A1: title };
      group.forEach((r, i) => {
        const row = 3 + i;
        Object.assign(values, {
          [`A${row}`]: displayDate(r.date), [`B${row}`]: ticked(value(r, 'visuel')), [`C${row}`]: ticked(value(r, 'optiques')),
          [`D${row}`]: ticked(value(r, 'alignement')), [`E${row}`]: ticked(value(r, 'calibrage')), [`F${row}`]: value(r, 'salV1c1'),
          [`G${row}`]: value(r, 'salV1c2'), [`H${row}`]: value(r, 'salV2c1'), [`I${row}`]: value(r, 'salV2c2'),
          [`J${row}`]: ticked(value(r, 'chauffage')), [`K${row}`]: ticked(value(r, 'pedale')), [`L${row}`]: ticked(value(r, 'baie')),
          [`M${row}`]: ticked(value(r, 'alarmes')),
          [`N${row}`]: [codes[r.nature] ?? r.nature, r.observations].filter((t) => t && t.trim()).join(' – '),
          [`O${row}`]: r.agent,
        });
      });
      return { sheet: 'Table 1', clear: ['A3:P17'], values };
    });
  },
};

const alimentations: TemplateFiller = {
  file: 'alimentations',
  pages(sheet) {
    const natures = ['Maintenance préventive', 'Maintenance corrective', 'Contrôle', 'Autres'];
    const like: Record<string, string> = {};
    for (let row = 8; row <= 24; row += 1) for (const c of 'IJKL') like[`${c}${row}`] = `F${row}`;
    return chunks(byDate(sheet.releves), 17).map((group) => {
      const values: Record<string, CellValue> = {
        D2: [sheet.poste ?? '', sheet.ligne ?? ''].map((t) => t.trim()).filter(Boolean).join('   '),
        N2: ident(sheet, 'systeme'), N3: ident(sheet, 'armoire'), D3: ident(sheet, 'alimentation'), H3: ident(sheet, 'module'),
      };
      group.forEach((r, i) => {
        const row = 8 + i;
        Object.assign(values, {
          [`B${row}`]: displayDate(r.date), [`C${row}`]: value(r, 'p5'), [`D${row}`]: value(r, 'p12'), [`E${row}`]: value(r, 'm12'),
          [`F${row}`]: value(r, 'v24p'), [`G${row}`]: value(r, 'v24l'), [`H${row}`]: value(r, 'v48'), [`M${row}`]: r.observations, [`P${row}`]: r.agent,
        });
        if (r.nature?.trim()) {
          const k = natures.indexOf(r.nature);
          values[`${'IJKL'[k < 0 ? 3 : k]}${row}`] = 'X';
        }
      });
      return { sheet: 'Alimentation_LGV+', clear: ['D2', 'N2', 'N3', 'D3', 'H3', 'B8:P24'], like, values };
    });
  },
};

const alizetMca: TemplateFiller = {
  file: 'alizet-mca',
  pages(sheet) {
    const blue = (text: string): Run => ({ t: text, n: 'Arial Narrow', sz: 10, b: true, c: '4472C4' });
    const mes = ident(sheet, 'dateMes');
    return chunks(byDate(sheet.releves), 9).map((group) => {
      const values: Record<string, CellValue> = {
        E2: (sheet.ligne ?? '').toUpperCase(), L2: sheet.poste ?? '', E3: sheet.pk ? `PK ${displayKilometrePoint(sheet.pk)}` : '',
        G3: [{ t: 'DATE DE MISE EN SERVICE           ' }, blue(mes ? displayDate(mes) : '**/**/****')],
        L3: ident(sheet, 'capacite'), M3: [{ t: 'Version du MCA :     ' }, blue(`   ${ident(sheet, 'versionMca')}`)],
        F4: displayDate(ident(sheet, 'fiabilisation')), L4: ident(sheet, 'shuntBatterie'), O4: ident(sheet, 'shuntUtilisation'),
      };
      group.forEach((r, i) => {
        const row = 9 + i;
        Object.assign(values, {
          [`B${row}`]: displayDate(r.date), [`D${row}`]: ticked(value(r, 'visuel')), [`E${row}`]: ticked(value(r, 'mca')),
          [`F${row}`]: ticked(value(r, 'redresseur')), [`G${row}`]: value(r, 'floating'), [`H${row}`]: ticked(value(r, 'alarmes')),
          [`I${row}`]: ticked(value(r, 'convertisseurs')), [`J${row}`]: ticked(value(r, 'onduleur')), [`L${row}`]: r.observations, [`O${row}`]: r.agent,
        });
      });
      return { sheet: 'ALIZET_MCA_LGV+', clear: ['E2', 'L2', 'E3', 'L3', 'F4', 'L4', 'O4', 'B9:O17'], values };
    });
  },
};

/** Readings grouped by year (first four characters of the date); the last reading of a year counts. */
function byYear(readings: SheetReading[]): Map<string, SheetReading> {
  const years = new Map<string, SheetReading>();
  for (const r of readings) years.set(r.date.slice(0, 4), r);
  return years;
}

const vcm: TemplateFiller = {
  file: 'vcm',
  pages(sheet) {
    const years = [...byYear(byDate(sheet.releves)).entries()];
    const pages: PageDescriptor[] = [];
    for (const items of chunks(sheet.items ?? [], 7)) {
      for (const yearGroup of chunks(years, 4)) {
        const values: Record<string, CellValue> = { B4: sheet.poste ?? '' };
        for (let n = 1; n <= 6; n += 1) {
          const row = 7 + ((n - 1) % 3);
          const [dateCol, objCol] = n <= 3 ? ['E', 'F'] : ['I', 'K'];
          values[`${dateCol}${row}`] = displayDate(ident(sheet, `interv${n}Date`));
          values[`${objCol}${row}`] = ident(sheet, `interv${n}Objet`);
        }
        const yearCols = ['F', 'H', 'J', 'L'];
        yearGroup.forEach(([year], k) => (values[`${yearCols[k]}11`] = year));
        items.forEach((item, i) => {
          const row = 14 + 4 * i;
          Object.assign(values, { [`A${row}`]: item.fields?.localisation ?? '', [`B${row}`]: item.fields?.type ?? '', [`C${row}`]: item.fields?.appellation ?? '', [`D${row}`]: item.label });
          yearGroup.forEach(([, reading], k) => {
            const x = colNo(yearCols[k]);
            const itemValues = reading.items?.[item.id] ?? {};
            [['eN', 'eR'], ['sN', 'sR'], ['stiN', 'stiR'], ['stsN', 'stsR']].forEach(([n, r], offset) => {
              values[`${col(x)}${row + offset}`] = itemValues[n] ?? '';
              values[`${col(x + 1)}${row + offset}`] = itemValues[r] ?? '';
            });
          });
        });
        pages.push({ sheet: 'VCM', clear: ['B4', 'E7:M9', 'F11', 'H11', 'J11', 'L11', 'A14:D41', 'F14:M41'], values });
      }
    }
    return pages;
  },
};

/** Whether a text names the item: its label as a whole word, any case and spacing. */
function namesItem(text: string, label: string): boolean {
  const words = label.trim().split(/\s+/).filter(Boolean).map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'));
  return words.length > 0 && new RegExp(`(^|[^\\p{L}\\p{N}])${words.join('\\s*')}(?![\\p{L}\\p{N}])`, 'iu').test(text);
}

const CMPT = { number: 'EIMQU', caseCol: 'FJNRV', relay: 'CGKOS', plus: 'DHLPT', minus: 'EIMQU', obs: 'FJNRV' };

const cmpt: TemplateFiller = {
  file: 'cmpt',
  pages(sheet) {
    const readingGroups = chunks(byDate(sheet.releves), 14);
    const pages: PageDescriptor[] = [];
    const fill = (values: Record<string, CellValue>, items: SheetItem[], readings: SheetReading[], heads: [number, number, number], first: number) => {
      items.forEach((item, k) => {
        values[`${CMPT.number[k]}${heads[0]}`] = item.label.replace(/^CPT\s*/i, '');
        values[`${CMPT.number[k]}${heads[1]}`] = item.fields?.relais ?? '';
        values[`${CMPT.caseCol[k]}${heads[2]}`] = item.fields?.case ?? '';
      });
      readings.forEach((r, i) => {
        const row = first + i;
        values[`A${row}`] = displayDate(r.date);
        values[`B${row}`] = value(r, 'ubat');
        // the reading's observations go under the circuit they name, else under the first one
        const named = items.findIndex((item) => namesItem(r.observations ?? '', item.label));
        const noted = named >= 0 ? named : 0;
        items.forEach((item, k) => {
          const v = r.items?.[item.id] ?? {};
          values[`${CMPT.relay[k]}${row}`] = v.urelais ?? '';
          values[`${CMPT.plus[k]}${row}`] = v.uplus ?? '';
          values[`${CMPT.minus[k]}${row}`] = v.umoins ?? '';
          const own = v.obs?.trim() ?? '';
          const general = k === noted ? r.observations?.trim() ?? '' : '';
          values[`${CMPT.obs[k]}${row}`] = own && general && named >= 0 ? `${own} – ${general}` : own || general;
        });
      });
    };
    const headCells = (rows: [number, number, number]) => [
      ...[...CMPT.number].flatMap((c) => [`${c}${rows[0]}`, `${c}${rows[1]}`]),
      ...[...CMPT.caseCol].map((c) => `${c}${rows[2]}`),
    ];
    chunks(sheet.items ?? [], 5).forEach((items, g) => {
      const top = g === 0;
      const heads: [number, number, number] = top ? [5, 6, 7] : [30, 31, 32];
      const values: Record<string, CellValue> = {};
      const clear = [...headCells(heads), top ? 'A10:V23' : 'A35:V48'];
      if (top) {
        const [from, to] = lineEnds(sheet.ligne);
        Object.assign(values, { E3: from, L3: to, U3: sheet.voie ?? '', E4: sheet.poste ?? '' });
        clear.push('E3:J3', 'L3:R3', 'U3:W3', 'E4:J4');
      }
      fill(values, items, readingGroups[0], heads, top ? 10 : 35);
      pages.push({ sheet: 'Recto', rows: top ? [1, 27] : [28, 54], clear, values });
      for (const readings of readingGroups.slice(1)) {
        const verso: Record<string, CellValue> = {};
        fill(verso, items, readings, [2, 3, 4], 7);
        pages.push({ sheet: 'Verso', rows: [1, 25], clear: [...headCells([2, 3, 4]), 'A7:V20'], values: verso });
      }
    });
    return pages;
  },
};

const isolement: TemplateFiller = {
  file: 'isolement',
  pages(sheet) {
    const upToDash = (text: string) => text.split(/ [–-] /)[0];
    const pages: PageDescriptor[] = [];
    const readingCols = Array.from({ length: 12 }, (_, k) => col(10 + k));
    for (const items of chunks(sheet.items ?? [], 10)) {
      for (const readings of chunks(byDate(sheet.releves), 12)) {
        const values: Record<string, CellValue> = { H4: sheet.ligne ?? '', O4: ident(sheet, 'lieu') || sheet.poste || '' };
        const like: Record<string, string> = {};
        const itemRows = Array.from({ length: 10 }, (_, k) => 11 + 3 * k);
        items.forEach((item, k) => {
          const row = itemRows[k];
          const minimum = (item.fields?.minimum ?? '').replace(',', '.');
          const thresholds = ['0,05', '0,1', '0,5'];
          const match = thresholds.find((t) => Number(t.replace(',', '.')) === Number(minimum) && minimum !== '');
          values[`A${row}`] = item.label;
          values[`E${row}`] = item.fields?.periodicite ?? '';
          values[`H${row}`] = item.fields?.bornes ?? '';
          values[`F${row}`] = thresholds.flatMap((t, i): Run[] => {
            const run: Run = { t, n: 'Calibri', sz: 8, ...(match && t !== match ? { s: true } : {}) };
            return i === 0 ? [run] : [{ t: i === 1 ? '    ' : '       ', n: 'Calibri', sz: 8 }, run];
          });
        });
        let observed = 0;
        const notes: string[] = [];
        readings.forEach((r, k) => {
          const c = readingCols[k];
          const year = r.date.slice(2, 4);
          const day = displayDate(r.date.slice(0, 10)).replace(/\/\d{4}$/, `/${year}`);
          const heure = value(r, 'heure');
          values[`${c}6`] = heure ? `${day}\n${heure}` : day;
          values[`${c}8`] = upToDash(value(r, 'meteo'));
          values[`${c}9`] = value(r, 'appareil');
          items.forEach((item, i) => (values[`${c}${itemRows[i]}`] = r.items?.[item.id]?.isolement ?? ''));
          values[`${c}41`] = value(r, 'protections').toUpperCase();
          values[`${c}42`] = value(r, 'raticide').toUpperCase();
          values[`${c}43`] = value(r, 'rongeurs').toUpperCase();
          let nature = upToDash(r.nature ?? '');
          if (r.observations?.trim()) {
            observed += 1;
            notes.push(r.observations.trim());
            nature += `(${observed})`;
          }
          values[`${c}44`] = nature;
          values[`${c}45`] = r.agent;
          for (const row of [6, 8, 9, ...itemRows, 41, 42, 43, 44, 45]) like[`${c}${row}`] = 'F26';
        });
        notes.slice(0, 12).forEach((text, n) => {
          const row = 48 + (n % 6);
          const [mark, body] = n < 6 ? ['A', 'C'] : ['L', 'N'];
          values[`${mark}${row}`] = `(${n + 1})`;
          values[`${body}${row}`] = text;
        });
        pages.push({ sheet: 'Feuil1', rows: [1, 62], clear: ['H4', 'O4', 'A11:I40', 'J6:U9', 'J11:U45', 'A48:U53'], like, values });
      }
    }
    pages.push({ sheet: 'Feuil1', rows: [63, 165] });
    return pages;
  },
};

const annonce: TemplateFiller = {
  file: 'annonce',
  pages(sheet) {
    const readings = byDate(sheet.releves);
    const years = byYear(readings);
    const created = Number((sheet.createdAt ?? '').slice(0, 4)) || new Date().getFullYear();
    const firstReading = readings.length ? Number(readings[0].date.slice(0, 4)) : created;
    const start = Math.min(firstReading || created, created);
    const lastReading = readings.length ? Number(readings[readings.length - 1].date.slice(0, 4)) : start;
    const span: number[] = [];
    for (let y = start; y <= Math.max(start + 15, lastReading); y += 1) span.push(y);
    const layouts = [
      { rows: [1, 38] as [number, number], blocks: [9, 24], mark: null },
      { rows: [39, 72] as [number, number], blocks: [43, 58], mark: 'B41' },
      { rows: [73, 106] as [number, number], blocks: [77, 92], mark: 'B75' },
      { rows: [107, 139] as [number, number], blocks: [111, 126], mark: 'B109' },
    ];
    const mark = (sheet.repere ?? '').replace(/^AN\s*/i, '');
    const pages: PageDescriptor[] = [];
    for (const items of chunks(sheet.items ?? [], 8)) {
      chunks(span, 4).forEach((yearGroup, p) => {
        const layout = p === 0 ? layouts[0] : layouts[1 + ((p - 1) % 3)];
        const values: Record<string, CellValue> = {};
        const like: Record<string, string> = {};
        const clear: string[] = [];
        if (p === 0) {
          const [from, to] = lineEnds(sheet.ligne);
          Object.assign(values, { B2: from, E2: to, B4: sheet.poste ?? '', F4: mark, I4: sheet.voie ?? '', M4: ident(sheet, 'centre'), C6: ident(sheet, 'relais'), E6: ident(sheet, 'relaisEmpl'), K6: ident(sheet, 'fusible') });
          clear.push('B2', 'E2', 'B4', 'F4', 'I4', 'M4', 'C6', 'E6', 'K6');
        } else if (layout.mark) {
          values[layout.mark] = mark;
          clear.push(layout.mark);
        }
        layout.blocks.forEach((b, k) => {
          clear.push(`A${b + 3}:Q${b + 10}`, ...['C', 'G', 'L', 'P'].map((c) => `${c}${b + 11}`));
          for (let row = b + 3; row <= b + 10; row += 1) {
            // the right year's observations (M:N) keep their own text box, as the left year's do
            for (const c of ['G', 'H', 'I', 'J', 'K', 'O', 'P', 'Q']) like[`${c}${row}`] = `B${b + 3}`;
            like[`L${row}`] = `D${b + 3}`;
            if (row > b + 3) for (const c of ['B', 'C', 'D']) like[`${c}${row}`] = `${c}${b + 3}`;
          }
          items.forEach((item, i) => (values[`A${b + 3 + i}`] = item.label.replace(/^PC(\s*km)?\s*/i, '')));
          const pair = yearGroup.slice(2 * k, 2 * k + 2);
          pair.forEach((year, side) => {
            const [u24, u220, iso, obs, essai, kle, m, dateCol, agentCol, yearCell] = side === 0
              ? ['B', 'C', 'D', 'E', 'G', 'H', 'I', 'C', 'G', 'E']
              : ['J', 'K', 'L', 'M', 'O', 'P', 'Q', 'L', 'P', 'M'];
            values[`${yearCell}${b}`] = String(year);
            const reading = years.get(String(year));
            if (!reading) return;
            items.forEach((item, i) => {
              const row = b + 3 + i;
              const v = reading.items?.[item.id] ?? {};
              Object.assign(values, { [`${u24}${row}`]: v.u24 ?? '', [`${u220}${row}`]: v.u220 ?? '', [`${iso}${row}`]: v.isolement ?? '', [`${essai}${row}`]: ticked(v.essai), [`${kle}${row}`]: ticked(v.kle), [`${m}${row}`]: ticked(v.m) });
            });
            values[`${obs}${b + 3}`] = reading.observations ?? '';
            values[`${dateCol}${b + 11}`] = displayDate(reading.date);
            values[`${agentCol}${b + 11}`] = reading.agent ?? '';
          });
        });
        pages.push({ sheet: 'Recto', rows: layout.rows, clear, like, values });
      });
    }
    return pages;
  },
};

/** The twelve UM71 C equipment kinds, from emitter to receiver, with their labels. */
export const um71Equipment: readonly { key: string; label: string }[] = [
  { key: 'emetteur', label: 'Émetteur' }, { key: 'lf1', label: 'LF1' }, { key: 'tad1', label: 'TAd1' },
  { key: 'accord1', label: 'Bloc accord 1' }, { key: 'db1', label: 'DB1' }, { key: 'term1', label: 'Terminaison 1' },
  { key: 'term2', label: 'Terminaison 2' }, { key: 'db2', label: 'DB2' }, { key: 'accord2', label: 'Bloc accord 2' },
  { key: 'tad2', label: 'TAd2' }, { key: 'lf2', label: 'LF2' }, { key: 'recepteur', label: 'Récepteur' },
];
const UM71_COLS = ['I', 'O', 'V', 'AA', 'AG', 'AN', 'AS', 'AY', 'BE', 'BK', 'BP', 'BU'];
const UM71_NATURES: Record<string, string> = {
  'MP – Maintenance préventive': 'MP', 'MC – Maintenance corrective': 'MC', 'KT – Contrôle': 'KT', 'VS – Visite de sécurité': 'VS', Étalonnage: 'ETAL',
};
const UM71_MEASURES = ['UEM', 'IEM', 'UELF', 'UETAd', 'UVE', 'UVR', 'URTAd', 'URLF', 'UR1R2', 'ICC'];

const cdvUm71: TemplateFiller = {
  file: 'cdv-um71',
  pages(sheet) {
    const id = (key: string) => ident(sheet, key);
    const line = sheet.ligne ?? '';
    const settings: Record<string, CellValue> = {
      BJ1: sheet.repere ?? '', BU3: id('longueur'), E6: id('ligneNom'), M6: id('ligneNum'), S6: !line || /^ligne\b/i.test(line) ? line : `Ligne de ${line}`,
      AR8: id('centre'), H8: sheet.voie ?? '', Y8: id('electrification'), BU8: id('frequence'), F15: id('ext1Km'), V15: id('ext2Km'),
      D21: id('cable1'), K21: id('lf1'), T21: id('cable2'), AA21: id('lf2'), AA24: id('shunt'), H26: id('particularites'),
      AT29: id('nc'), AY29: id('pas'), BJ29: id('demiPas1'), BT29: id('demiPas2'), A49: id('cecFreq'), F49: id('cecAdr'), K49: id('cecKem'),
      S51: id('lfL'), Y47: id('lfLf'), BJ47: id('lfrLf'), BT51: id('lfrL'), BY49: id('krv'), AF63: id('outilRef'), BF63: id('outilVersion'),
      BR63: displayDate(id('outilDate')), I69: id('demiPas1'), O69: id('pas'), BS69: id('demiPas2'), R91: id('lfL'), R92: id('lf1'),
      BD91: id('lfrL'), BD92: id('lf2'), U100: id('krv'), BK104: id('cecAdr'), BJ105: id('cecFreq'), BK106: id('cecKem'),
    };
    [14, 16, 18].forEach((row, n) => {
      ['Km', 'Type', 'Serie', 'Accord'].forEach((suffix, k) => (settings[`${['AI', 'AS', 'BE', 'BS'][k]}${row}`] = id(`liaison${n + 1}${suffix}`)));
    });
    um71Equipment.forEach(({ key: kind }, k) => {
      settings[`${UM71_COLS[k]}36`] = id(`${kind}Serie`);
      settings[`${UM71_COLS[k]}38`] = id(`${kind}Fab`);
      settings[`${UM71_COLS[k]}40`] = id(`${kind}Mes`);
    });
    const pairs: [string, string, string][] = [];
    for (let s = 1; s <= 4; s += 1) {
      pairs.push([`cecS${s}1`, 'A', 'D'], [`cecS${s}2`, 'F', 'I'], [`cecS${s}3`, 'K', 'N'], [`lfS${s}1`, 'W', 'Z'], [`lfS${s}2`, 'AB', 'AE'],
        [`lfrS${s}1`, 'BH', 'BK'], [`lfrS${s}2`, 'BM', 'BP'], [`crrS${s}`, 'BY', 'CB']);
    }
    pairs.forEach(([key, a, b], index) => {
      const row = 51 + 2 * Math.floor(index / 8);
      const [start, end] = lineEnds(id(key), false);
      settings[`${a}${row}`] = start;
      settings[`${b}${row}`] = end;
    });
    const settingsPage: PageDescriptor = {
      sheet: 'Fiche de réglages',
      clear: ['BJ1:BR2', 'BU3:CC4', 'E6:I7', 'M6:Q7', 'S6:AP7', 'AR8:BI9', 'H8:K9', 'Y8:AK9', 'BU8:CC9', 'F15:M16', 'V15:AC16', 'D21:H22', 'K21:O22', 'T21:X22', 'AA21:AE22', 'AA24:AE25', 'AI14:CC19', 'AT29:CC30', 'I36:CC41', 'A49:O50', 'S51:V58', 'Y47:AF49', 'BJ47:BQ49', 'BT51:BW58', 'BY49:CC50', 'A51:B58', 'D51:G58', 'I51:L58', 'N51:O58', 'W51:X58', 'Z51:AC58', 'AE51:AF58', 'BH51:BI58', 'BK51:BN58', 'BP51:BQ58', 'BY51:BZ58', 'CB51:CC58', 'AF63:AX64', 'BF63:BJ64', 'BR63:BX64', 'I69:L70', 'O69:S70', 'BS69:BW70', 'R91:U92', 'BD91:BG92', 'U100:V101', 'BK104:BM104', 'BJ105:BM105', 'BK106:BL106'],
      values: settings,
    };
    const heading: Record<string, CellValue> = {
      A4: sheet.repere ?? '', D8: id('frequence'), T4: id('repEmetteur'), T6: id('repFusEm'), T8: id('repRecepteur'), T10: id('repFusRec'),
      AI4: id('repRelais'), AI6: id('repFusRel'), AI8: id('repUbem'), AI10: id('repIbem'), AX4: id('repUem'), AX6: id('repIem'), AX8: id('repUelf'),
      AX10: id('repUrlf'), BM4: id('repUv1v2'), BM6: id('repUr1r2'), BM8: id('repIbr'), BW7: id('repType'), BO17: id('ref12U0'), BT17: id('ref12Adj'),
      BO19: id('ref21U0'), BT19: id('ref21Adj'),
    };
    const d12 = ['Q', 'T', 'V', 'Y', 'AB', 'AD', 'AF', 'AI', 'AL', 'AO'];
    const d21 = ['AR', 'AU', 'AW', 'AZ', 'BC', 'BE', 'BG', 'BJ', 'BM', 'BP'];
    const measurePages = chunks(byDate(sheet.releves), 24).map((group): PageDescriptor => {
      const values: Record<string, CellValue> = { ...heading };
      group.forEach((r, i) => {
        const row = 43 + 2 * i;
        Object.assign(values, {
          [`A${row}`]: displayDate(r.date), [`E${row}`]: value(r, 'meteo'), [`H${row}`]: value(r, 'ual'), [`K${row}`]: value(r, 'ibem'), [`N${row}`]: value(r, 'ibr'),
          [`BS${row}`]: ticked(value(r, 'shunt')), [`BU${row}`]: value(r, 'connexion'), [`BW${row}`]: UM71_NATURES[r.nature] ?? r.nature ?? '',
          [`BY${row}`]: [r.observations, r.agent].filter((t) => t && t.trim()).join(' – '),
        });
        UM71_MEASURES.forEach((m, k) => {
          values[`${d12[k]}${row}`] = value(r, `s12${m}`);
          values[`${d21[k]}${row}`] = value(r, `s21${m}`);
        });
      });
      return { sheet: 'Fiche de mesures', clear: ['A4:N7', 'D8:N11', 'T4:AC11', 'AI4:AR11', 'AX4:BG11', 'BM4:BV11', 'BW7:CD11', 'BO17:CD20', 'A43:CD90'], values };
    });
    return [settingsPage, ...measurePages];
  },
};

// The DVL measuring-post checklist (replaceable data): three pages, their rows per visit and sections.
export interface DvlSection {
  titre: string;
  sorte: 'etat' | 'conf' | 'check' | 'valeur';
  points: { key: string; label: string; unit?: string }[];
}

export interface DvlPage {
  sheet: string;
  titre: string;
  perVisit: number;
  sections: DvlSection[];
}

export const DVL_LAYOUT = DVL_CHECKLIST as DvlPage[];

const DVL_OPTIONS: Record<string, string[]> = { etat: ['Bon', 'Moyen', 'Mauvais'], conf: ['Conforme', 'Non conforme'] };

export interface DvlColumn {
  width: number;
  kind: 'date' | 'options' | 'point' | 'name';
  sorte?: DvlSection['sorte'];
  key?: string;
}

/** The columns of a DVL page, left to right: the date, per section its options and points, the name. */
export function dvlColumns(page: DvlPage, index: number): DvlColumn[] {
  const columns: DvlColumn[] = [{ width: 12.5, kind: 'date' }];
  for (const section of page.sections) {
    const options = DVL_OPTIONS[section.sorte];
    if (options) columns.push({ width: options.length === 2 ? 12.5 : 8, kind: 'options', sorte: section.sorte });
    for (const point of section.points) {
      let width = index === 0 ? 3.9 : index === 2 ? 7.6 : section.sorte === 'valeur' ? 7 : 6;
      if (point.key === 'paraDate') width = 13;
      columns.push({ width, kind: 'point', sorte: section.sorte, key: point.key });
    }
  }
  columns.push({ width: 12, kind: 'name' });
  return columns;
}

/** The column (1-based) that follows the first columns whose widths add up to at least 30. */
export function dvlMarkColumn(columns: DvlColumn[]): number {
  let total = 0;
  let k = 0;
  while (total < 30 && k < columns.length) total += columns[k++].width;
  return k + 1;
}

const dvlPm: TemplateFiller = {
  file: 'dvl-pm',
  pages(sheet) {
    const pages: PageDescriptor[] = [];
    for (const group of chunks(byDate(sheet.releves), 5)) {
      DVL_LAYOUT.forEach((page, index) => {
        const columns = dvlColumns(page, index);
        const markCol = dvlMarkColumn(columns);
        const nameCol = columns.length;
        const last = 6 + 5 * page.perVisit - 1;
        const values: Record<string, CellValue> = { [`${col(markCol)}2`]: sheet.repere ?? '' };
        group.forEach((r, n) => {
          const row = 6 + n * page.perVisit;
          values[`A${row}`] = displayDate(r.date);
          values[`${col(nameCol)}${row}`] = r.agent;
          columns.forEach((column, k) => {
            if (column.kind !== 'point') return;
            const v = value(r, column.key!);
            const options = DVL_OPTIONS[column.sorte!];
            if (options) {
              const at = options.indexOf(v);
              if (at >= 0) values[`${col(k + 1)}${row + at}`] = 'X';
            } else if (column.sorte === 'check') values[`${col(k + 1)}${row}`] = ticked(v);
            else values[`${col(k + 1)}${row}`] = displayDate(v);
          });
        });
        const clear = [`${col(markCol)}2`];
        columns.forEach((column, k) => {
          if (column.kind !== 'options') clear.push(`${col(k + 1)}6:${col(k + 1)}${last}`);
        });
        pages.push({ sheet: page.sheet, clear, values });
      });
    }
    return pages;
  },
};

const upToSpacedDash = (text: string) => (text ?? '').split(/ [–-] /)[0];
const withoutOhms = (text: string) => (text ?? '').replace(/ohms?|Ω/gi, '').trim();

function terreBox(model: SheetModel, ref: [number, number]): Run[] {
  const sheet = model.sheets.find((s) => s.name === 'CAI 26');
  const cell = sheet?.cells.find(([r, c]) => r === ref[0] && c === ref[1]);
  const value = cell?.[3];
  return Array.isArray(value) ? value.map((run) => ({ ...run })) : [{ t: typeof value === 'string' ? value : '' }];
}

const terre: TemplateFiller = {
  file: 'terre',
  pages(sheet, model) {
    const id = (key: string) => ident(sheet, key);
    const readings = byDate(sheet.releves);
    const [from, to] = lineEnds(sheet.ligne);
    const ohms = (text: string) => (withoutOhms(text) ? `${withoutOhms(text)} Ohms Ω` : '');
    const heading: Record<string, CellValue> = {
      G13: from.toUpperCase(), O13: to.toUpperCase(), J15: sheet.poste ?? '', U15: sheet.voie ?? '', X15: displayKilometrePoint(sheet.pk),
      N17: id('reperage'), K20: id('designation'), O22: ohms(id('maxi')), H24: id('periodicite'), G26: displayDate(id('dateMes')),
      D28: id('constitution'), Q29: ohms(id('rEtablie')), N31: id('rGlobale'), H33: id('modifications'), P35: id('rApresModif'),
      J64: id('croquis') ? `Voir ${id('croquis').replace(/^voir\s*/i, '')}` : '',
    };
    const headingCells = Object.keys(heading);
    const identification = chunks(readings, 20).map((group): PageDescriptor => {
      const values: Record<string, CellValue> = { ...heading };
      group.forEach((r, i) => {
        const row = 41 + (i % 10);
        const [a, d, g, j] = i < 10 ? ['A', 'D', 'G', 'J'] : ['O', 'R', 'U', 'X'];
        const withUnit = (v: string) => (v ? `${v} Ω` : '');
        Object.assign(values, { [`${a}${row}`]: displayDate(r.date), [`${d}${row}`]: withUnit(value(r, 'rEtablie')), [`${g}${row}`]: withUnit(value(r, 'rGlobale')), [`${j}${row}`]: r.agent });
      });
      return { sheet: 'Feuil1', template: 'terre-identification', clear: [...headingCells, 'A41:AB50'], like: { G26: 'H24' }, values };
    });
    // B4: the model's own runs, with the line's ends and from "Particularités" on the installation's choices
    const runs = terreBox(model, [3, 1]);
    if (runs[0]) runs[0].t = runs[0].t.replace(/^(Ligne de :\s+)\S*(\s+à :\s+)\S*/, (_, a, b) => `${a}${from}${b}${to}`);
    const at = runs.findIndex((r) => r.t.includes('Particularités'));
    const base = at >= 0 ? runs[at] : { t: '' };
    const font = (extra: Partial<Run> = {}): Omit<Run, 't'> => ({ ...(base.n ? { n: base.n } : {}), ...(base.sz ? { sz: base.sz } : {}), ...(base.b ? { b: true } : {}), ...extra });
    const maxi = Number(withoutOhms(id('maxi')).replace(',', '.'));
    const hasMax = withoutOhms(id('maxi')) !== '' && Number.isFinite(maxi);
    const choices = [1, 5, 10, 20];
    const matched = hasMax && choices.includes(maxi);
    const other = hasMax && !matched;
    const small = (t: string, struck: boolean): Run => ({ t, n: 'Calibri', sz: 6, ...(struck ? { s: true } : {}) });
    const tail: Run[] = [
      { t: ` : ${sheet.poste ?? ''}\nParticularités de l’installation : ${id('particularites')}\nValeur max admise de la résistance de la prise de terre globale : `, ...font() },
    ];
    choices.forEach((n) => {
      const on = hasMax && maxi === n;
      tail.push(small(`${on ? 'X' : '□'}${n} Ω`, (matched || other) && !on), small('  ', false));
    });
    tail.push(small(`${other ? 'X' : '□'}Autre`, matched), small(` : ${other ? withoutOhms(id('maxi')) : ' '.repeat(14)} Ω`, false));
    const b4 = [...runs.slice(0, at >= 0 ? at : runs.length), ...tail];
    const constitution = id('constitution');
    const has = (word: string) => constitution.toLowerCase().includes(word);
    const box = (word: string) => (has(word) ? 'X ' : '□');
    const words = ['verticale', 'cdte', 'horizontale', 'boucle', 'ceinturage', 'auxiliaire'];
    const others = constitution.split(/[+,]/).map((p) => p.trim()).filter((p) => p && !words.some((w) => p.toLowerCase().includes(w))).join(', ');
    const g4: Run[] = [
      { t: 'Constitution : ', n: 'Calibri', sz: 9, b: true },
      {
        t: `${box('verticale')}Electrode(s) verticale(s) (2) – Qté :     ${box('cdte')}CdTE(3)  ${box('horizontale')}Electrode(s) horizontale(s)(2) – Qté :\n` +
          `${box('boucle')}Boucle à fond de fouille(2)(3)  ${box('ceinturage')}Ceinturage d’équipotentialité(3)  ${box('auxiliaire')}Terre auxiliaire(2)\n` +
          `${others ? 'X ' : '□'}Autre(s) : ${others}`,
        n: 'Calibri',
        sz: 8,
      },
    ];
    const maintenance: PageDescriptor[] = [];
    for (const group of chunks(readings, 11)) {
      const values: Record<string, CellValue> = { B4: b4, G4: g4 };
      const like: PageDescriptor['like'] = {};
      for (const row of [6, 7, 8, 9, 11, 19, 20, 21, 22, 23]) for (let c = 5; c <= 14; c += 1) like[`${col(c)}${row}`] = { from: `D${row}`, keepFill: true };
      group.forEach((r, i) => {
        const c = col(4 + i);
        const ok = (key: string) => (value(r, key) === '1' ? 'OK' : '');
        const withUnit = (v: string) => (v ? `${v} Ω` : '');
        Object.assign(values, {
          [`${c}6`]: displayDate(r.date), [`${c}7`]: ok('cdte'), [`${c}8`]: ok('ceinturage'), [`${c}9`]: ok('liaisons'),
          [`${c}11`]: withUnit(value(r, 'rEtablie')), [`${c}19`]: withUnit(value(r, 'rGlobale')), [`${c}20`]: upToSpacedDash(value(r, 'tendance')),
          [`${c}21`]: [upToSpacedDash(r.nature ?? ''), r.observations].filter((t) => t && t.trim()).join(' – '), [`${c}22`]: value(r, 'methode'), [`${c}23`]: r.agent,
        });
      });
      maintenance.push({ sheet: 'CAI 26', rows: [1, 26], clear: ['D6:N23'], like, values }, { sheet: 'CAI 26', rows: [27, 54] });
    }
    return [...identification, ...maintenance];
  },
};

/** SEI / CAI, the one that does not apply struck; neither struck when unknown. */
export function lampSeiCai(sheet: MaintenanceSheet): Run[] {
  const choice = seiCaiChoice(sheet.identification ?? {});
  const run = (t: string, struck = false): Run => ({ t, n: 'Arial', sz: 12, b: true, ...(struck ? { s: true } : {}) });
  return [run('SEI', choice === 'CAI'), run(' / '), run('CAI', choice === 'SEI'), run(' :')];
}

const lampes: TemplateFiller = {
  file: (sheet) => (ident(sheet, 'typeFeu').toLowerCase().includes('datzd') ? 'lampes-datzd' : 'lampes'),
  pages(sheet) {
    const datzd = ident(sheet, 'typeFeu').toLowerCase().includes('datzd');
    const readings = byDate(sheet.releves);
    const lamp = (r: SheetReading) => !!(value(r, 'operation') || value(r, 'uLampe'));
    const lampReadings = readings.filter(lamp);
    const years = [...new Set(lampReadings.map((r) => r.date.slice(0, 4)))];
    const typeShown = (ident(sheet, 'typeFeu') || (datzd ? 'DATZD' : 'Feu M')).replace(/^Feu\s*/, 'Feu ');
    const [from, to] = lineEnds(sheet.ligne);
    const summary = (list: SheetReading[]) => ({
      P: joinDistinct(list.filter((r) => value(r, 'operation').startsWith('P')).map((r) => `${r.date.slice(5, 7)}/${r.date.slice(2, 4)}`)),
      E: joinDistinct(list.filter((r) => value(r, 'operation').startsWith('E')).map((r) => `${r.date.slice(8, 10)}/${r.date.slice(5, 7)}`)),
      U: joinDistinct(list.map((r) => value(r, 'uLampe'))),
      obs: joinDistinct(list.map((r) => r.observations ?? '')),
      feux: joinDistinct(list.map((r) => value(r, 'feux'))),
    });
    const yearCols = datzd ? ['C', 'F', 'I', 'L'] : ['C', 'E', 'G', 'I', 'K', 'M'];
    const frame = frameBEntries(sheet.identification ?? {});
    const top = chunks(years, yearCols.length).map((group): PageDescriptor => {
      const values: Record<string, CellValue> = {
        B2: `FICHES DE REMPLACEMENT DE LAMPES (Type ${typeShown})`, C6: from, G6: to, J6: lampSeiCai(sheet), K6: ident(sheet, 'sei') || sheet.poste || '',
        C9: sheet.poste ?? '', E9: sheet.repere ?? '', A17: ident(sheet, 'feu') || (datzd ? 'DATZD' : 'M'), B17: ident(sheet, 'uMin'),
        C17: ident(sheet, 'uNominal'), D17: ident(sheet, 'uMax'), E17: ident(sheet, 'lampe'), G17: ident(sheet, 'periodicite'),
      };
      const clear = ['C6', 'G6', 'J6', 'K6', 'C9', 'E9', 'A17:N18'];
      const like: Record<string, string> = {};
      if (datzd) {
        Object.assign(values, { H9: displayKilometrePoint(sheet.pk), N9: ident(sheet, 'centre') });
        clear.push('H9', 'N9', 'C25:N30', 'A25:B28');
        frame.forEach((track, t) => {
          values[`A${25 + 2 * t}`] = track.voie;
          if (!track.voie) like[`A${25 + 2 * t}`] = 'A24';
          [0, 1].forEach((l) => {
            values[`B${25 + 2 * t + l}`] = track.feux[l] ?? '';
            if (!track.feux[l]) like[`B${25 + 2 * t + l}`] = 'B24';
          });
        });
      } else {
        Object.assign(values, { G9: displayKilometrePoint(sheet.pk), I9: sheet.voie ?? '', M9: ident(sheet, 'centre'), J17: ident(sheet, 'itineraire') });
        clear.push('G9', 'I9', 'M9', 'C24:N29');
      }
      group.forEach((year, k) => {
        const c = yearCols[k];
        values[`${c}23`] = year;
        const ofYear = lampReadings.filter((r) => r.date.startsWith(year));
        if (datzd) {
          for (let position = 0; position < 4; position += 1) {
            const s = summary(ofYear.filter((r) => frameBPosition(frame, value(r, 'feux')) === position));
            const x = colNo(c);
            Object.assign(values, { [`${col(x)}${25 + position}`]: s.P, [`${col(x + 1)}${25 + position}`]: s.E, [`${col(x + 2)}${25 + position}`]: s.U });
          }
          values[`${c}29`] = joinDistinct(ofYear.filter((r) => value(r, 'obsBaf')).map((r) => r.observations ?? ''));
        } else {
          const s = summary(ofYear);
          Object.assign(values, { [`${c}24`]: s.feux, [`${c}25`]: s.P, [`${c}26`]: s.E, [`${c}27`]: s.U, [`${c}28`]: s.obs });
        }
      });
      return { sheet: 'Recto', rows: datzd ? [1, 38] : [1, 37], clear, like, values };
    });
    const boxes = readings.filter((r) => value(r, 'uBaf') || value(r, 'appareil') || value(r, 'obsBaf') || (datzd && r.observations?.trim()));
    const first = datzd ? 49 : 48;
    const baf = datzd ? 43 : 42;
    const bottom = chunks(boxes, 16).map((group): PageDescriptor => {
      const values: Record<string, CellValue> = { [`L${baf}`]: ident(sheet, 'bafChassis'), [`N${baf}`]: ident(sheet, 'bafCase') };
      group.forEach((r, i) => {
        const row = first + i;
        const obs = value(r, 'obsBaf') || (datzd || !lamp(r) ? r.observations ?? '' : '');
        Object.assign(values, { [`A${row}`]: displayDate(r.date), [`C${row}`]: value(r, 'uBaf'), [`E${row}`]: value(r, 'appareil'), [`H${row}`]: obs, [`K${row}`]: r.agent });
      });
      return { sheet: 'Recto', rows: datzd ? [39, 66] : [38, 66], clear: [`L${baf}:L${baf + 1}`, `N${baf}:N${baf + 1}`, `A${first}:M${first + 15}`], values };
    });
    return [...top, ...bottom];
  },
};

// ---------------------------------------------------------------------- BSP

export interface BspCalculation {
  distance: number | null;
  uaMin: number | null;
  uaMax: number | null;
  puissance: [string, string, string];
  phase: [string, string, string];
  codes: string[];
}

const NO_ROW = '/   à   /';

/**
 * The message code table extended by the sheet's own added messages
 * (identification msgAjouts, a JSON list of [name, number] pairs): each name
 * not yet in the table goes before its last row ("pas de message").
 */
export function bspMessageTable(sheet: MaintenanceSheet): [string, string][] {
  const table: [string, string][] = BSP_MESSAGE_CODES.map(([name, code]) => [name, code]);
  let added: unknown = [];
  try {
    added = JSON.parse(ident(sheet, 'msgAjouts') || '[]');
  } catch {
    added = [];
  }
  if (!Array.isArray(added)) return table;
  for (const pair of added) {
    if (!Array.isArray(pair) || pair.length !== 2 || typeof pair[0] !== 'string' || typeof pair[1] !== 'string') continue;
    const name = pair[0].trim();
    if (!name || table.some(([known]) => known.toLowerCase() === name.toLowerCase())) continue;
    table.splice(table.length - 1, 0, [name, pair[1].trim() || '?']);
  }
  return table;
}

export function bspCalculation(sheet: MaintenanceSheet): BspCalculation {
  const a = kilometrePointMetres(sheet.pk);
  const b = kilometrePointMetres(ident(sheet, 'pkPrci'));
  const d = a !== null && b !== null ? Math.abs(a - b) : null;
  const within = (lo: number, hi: number) => d !== null && d >= lo && d <= hi;
  const bands: [number, number, number, number][] = [[0, 1999, 88, 117], [2000, 3999, 133, 177], [4000, 5999, 198, 262], [6000, 7000, 238, 315]];
  const band = bands.find(([lo, hi]) => within(lo, hi));
  const table = bspMessageTable(sheet);
  const codes = [1, 2, 3, 4, 5, 6].map((n) => {
    const name = ident(sheet, `msg${n}`).trim().toLowerCase();
    if (!name) return 'X';
    return table.find(([known]) => known.toLowerCase() === name)?.[1] ?? '?';
  });
  return {
    distance: d,
    uaMin: band ? band[2] : null,
    uaMax: band ? band[3] : null,
    puissance: [within(2000, 7000) ? 'A24 à C24' : NO_ROW, within(4000, 7000) ? 'A22 à C22' : NO_ROW, within(6000, 7000) ? 'A20 à C20' : NO_ROW],
    // The third phase row is kept as given for 8000–9000 m, outside the 0–7000 m bands.
    phase: [within(0, 3999) ? 'A16 à C16' : NO_ROW, within(0, 1999) || within(4000, 5999) ? 'A14 à C14' : NO_ROW, within(8000, 9000) ? 'A14 à C14' : NO_ROW],
    codes,
  };
}

export function bspInstallationKind(sheet: MaintenanceSheet): 'SEI' | 'PRCI' {
  const system = ident(sheet, 'systeme').toLowerCase();
  if (/pep|sei/.test(system)) return 'SEI';
  if (/peu|prci|tvm/.test(system)) return 'PRCI';
  return /^sei\b/i.test((sheet.poste ?? '').trim()) ? 'SEI' : 'PRCI';
}

export const BSP_KIND_KEYS = { PRCI: ['tvm', 'bes', 'peu', 'pc'], SEI: ['sei', 'biv', 'pep', 'pip'] } as const;

/** The messages in use: msg1 to msg6 not empty nor "pas de message"; message 1 with no name when none. */
export function bspMessages(sheet: MaintenanceSheet): { n: number; name: string }[] {
  const used = [1, 2, 3, 4, 5, 6]
    .map((n) => ({ n, name: ident(sheet, `msg${n}`).trim() }))
    .filter((m) => m.name && m.name.toLowerCase() !== 'pas de message');
  return used.length ? used : [{ n: 1, name: '' }];
}

export interface BspPose {
  bdMinus: string;
  tbd: string;
  bdPlus: string;
  bgMinus: string;
  tbg: string;
  bgPlus: string;
  left: string;
  right: string;
  up: string;
  down: string;
}

/** The four loop layouts: the upper row of terminals, the lower row, the loop names and the directions. */
export function bspPoses(): Record<string, BspPose> {
  const pose = (upper: string, lower: string, left: string, right: string, up: string, down: string): BspPose => {
    const terminals = (side: string) => [`${side}-`, `T${side}`, `${side}+`];
    const [bdMinus, tbd, bdPlus] = terminals(upper);
    const [bgMinus, tbg, bgPlus] = terminals(lower);
    return { bdMinus, tbd, bdPlus, bgMinus, tbg, bgPlus, left, right, up, down };
  };
  return {
    'Pose 1': pose('BG', 'BD', 'Boucle Droite', 'Boucle Gauche', 'SENS PAIR', 'SENS IMPAIR'),
    'Pose 2': pose('BD', 'BG', 'Boucle Gauche', 'Boucle Droite', 'SENS IMPAIR', 'SENS PAIR'),
    'Pose 3': pose('BD', 'BG', 'Boucle Gauche', 'Boucle Droite', 'SENS PAIR', 'SENS IMPAIR'),
    'Pose 4': pose('BG', 'BD', 'Boucle Droite', 'Boucle Gauche', 'SENS IMPAIR', 'SENS PAIR'),
  };
}

export function cepSeriesRange(series: string): { min: number; max: number } {
  return { min: /^(ab|ea)/i.test(series.trim()) ? 15 : 11, max: 40 };
}

export function cepTerminals(code: string): { n: number; terminals: [number, number, number, number] } | null {
  const c = code.trim().toUpperCase();
  if (c.length !== 1) return null;
  let n = 0;
  if (/[1-5]/.test(c)) n = Number(c);
  else if ('CGLQU'.includes(c)) n = 'CGLQU'.indexOf(c) + 1;
  else if ('AEJNS'.includes(c)) n = 'AEJNS'.indexOf(c) + 1;
  if (!n) return null;
  return { n, terminals: [4 * n, 4 * n - 1, 4 * n - 2, 4 * n - 3] };
}

const BSP_COLUMNS: [string, string][] = [
  ['Q', 'sgUAc'], ['T', 'sgUAa'], ['W', 'sgUA62'], ['Z', 'sgUA125'], ['AC', 'sdUAc'], ['AF', 'sdUAa'], ['AI', 'sdUA62'], ['AL', 'sdUA125'],
  ['AO', 'sgUBc'], ['AR', 'sgUBa'], ['AU', 'sdUBc'], ['AX', 'sdUBa'], ['BA', 'utbg'], ['BD', 'utbd'],
];
const BSP_NATURES: [string, string][] = [['Maintenance', 'CH'], ['Visite sécurité', 'CJ'], ['Contrôle IN 0498', 'CL'], ['Étalonnage', 'CN']];
const BSP_LINE_CELLS = ['A', 'I', 'K', 'M', 'O', ...BSP_COLUMNS.map(([c]) => c), 'BG', 'CH', 'CJ', 'CL', 'CN', 'CP'];

interface BspLine {
  reference: boolean;
  cells: Record<string, string>;
}

const bsp: TemplateFiller = {
  file: 'bsp',
  pages(sheet) {
    const calc = bspCalculation(sheet);
    const kind = bspInstallationKind(sheet);
    const absent = new Set<string>(BSP_KIND_KEYS[kind === 'SEI' ? 'PRCI' : 'SEI']);
    const messages = bspMessages(sheet);
    const readings = byDate(sheet.releves);
    const lines: BspLine[] = [];
    readings.forEach((r, index) => {
      for (const m of messages) {
        const suffix = m.n > 1 ? `@${m.n}` : '';
        const has = messages[0] === m || index === 0 || BSP_COLUMNS.some(([, key]) => value(r, key + suffix));
        if (!has) continue;
        const cells: Record<string, string> = {};
        cells.A = displayDate(messageDate(r, m.n));
        if (m.n <= 4) cells[['I', 'K', 'M', 'O'][m.n - 1]] = 'X';
        for (const [c, key] of BSP_COLUMNS) cells[c] = value(r, key + suffix);
        cells.BG = r.observations ?? '';
        for (const [nature, c] of BSP_NATURES) if (r.nature === nature) cells[c] = 'X';
        cells.CP = r.agent ?? '';
        lines.push({ reference: index === 0, cells });
      }
    });
    const reference = lines.filter((l) => l.reference);
    const rest = lines.slice(Math.min(15, lines.length));
    const write = (values: Record<string, CellValue>, colors: Record<string, string>, line: BspLine, row: number) => {
      for (const c of BSP_LINE_CELLS) {
        values[`${c}${row}`] = line.cells[c] ?? '';
        colors[`${c}${row}`] = line.reference ? 'FF0000' : '000000';
      }
    };
    const series = ident(sheet, 'cepSerie');
    const range = series ? cepSeriesRange(series) : null;
    const heading = (h: number, o: number): Record<string, CellValue> => {
      const values: Record<string, CellValue> = {
        [`H${h}`]: sheet.repere ?? '', [`AB${h}`]: displayKilometrePoint(sheet.pk), [`AU${h}`]: sheet.voie ?? '', [`BN${h}`]: sheet.poste ?? '',
        [`AB${42 + o}`]: calc.uaMin !== null ? `${calc.uaMin}V` : '', [`AB${43 + o}`]: calc.uaMax !== null ? `${calc.uaMax}V` : '',
        [`AB${44 + o}`]: range ? `${range.min}V` : '', [`AB${45 + o}`]: range ? `${range.max}V` : '',
        [`AU${43 + o}`]: ident(sheet, 'filtre1'), [`AU${44 + o}`]: ident(sheet, 'filtre2'), [`AU${45 + o}`]: ident(sheet, 'filtre3'),
      };
      const nameCells = [['BV', 43, 'CI'], ['CL', 43, 'CY'], ['BV', 44, 'CI'], ['CL', 44, 'CY'], ['BV', 45, 'CI'], ['CL', 45, 'CY']] as const;
      nameCells.forEach(([c, row, codeCol], k) => {
        values[`${c}${row + o}`] = ident(sheet, `msg${k + 1}`).trim() || 'pas de message';
        values[`${codeCol}${row + o}`] = calc.codes[k];
      });
      ['I', 'K', 'M', 'O'].forEach((c, k) => (values[`${c}${48 + o}`] = calc.codes[k]));
      return values;
    };
    const common = (merges: string[]): Partial<PageDescriptor> => ({ plainMerges: merges, anchorBorderColor: 'A6A6A6' });
    // first page
    const values = heading(2, 0);
    const colors: Record<string, string> = {};
    const like: Record<string, { from: string; keepFill: boolean }> = {};
    const [from] = [sheet.ligne ?? ''];
    values.J4 = from;
    const arial = (t: string, struck: boolean, sz = 12): Run => ({ t, n: 'Arial', sz, ...(struck ? { s: true } : {}) });
    values.C7 = [arial('J7 du PEU', kind === 'SEI', 14), arial('\n      ', false, 14), arial('J6 du PEP', kind === 'PRCI', 14)];
    const labels: [string, string, string, string][] = [
      ['X6', 'TVM :', 'tvm', 'AB6'], ['AE6', 'SEI : ', 'sei', 'AI6'], ['X8', 'BES :', 'bes', 'AB8'], ['AE8', 'BIV :', 'biv', 'AI8'],
      ['X10', 'PEU :', 'peu', 'AB10'], ['AE10', 'PEP :', 'pep', 'AI10'], ['X12', 'PC :', 'pc', 'AB12'], ['AE12', 'PIP :', 'pip', 'AI12'],
    ];
    for (const [label, text, key, cell] of labels) {
      values[label] = [arial(text, absent.has(key))];
      values[cell] = absent.has(key) ? '' : ident(sheet, key);
    }
    const cep = cepTerminals(ident(sheet, 'cep'));
    const pose = ident(sheet, 'pose').trim() || 'Pose 3';
    Object.assign(values, {
      AB14: ident(sheet, 'cep'), AZ8: series, BJ8: ident(sheet, 'tadSerie'), AZ12: ident(sheet, 'cepMes'), BJ12: ident(sheet, 'tadMes'),
      BX8: ident(sheet, 'adresse1'), BX10: ident(sheet, 'adresse2'), BX12: ident(sheet, 'adresse3'),
      CH8: calc.puissance[0], CH10: calc.puissance[1], CH12: calc.puissance[2], CR8: calc.phase[0], CR10: calc.phase[1], CR12: calc.phase[2],
      CK39: pose,
    });
    const layout = bspPoses()[pose];
    if (layout) {
      (['bdMinus', 'tbd', 'bdPlus', 'bgMinus', 'tbg', 'bgPlus'] as const).forEach((key, k) => (values[`BU${20 + 2 * k}`] = layout[key]));
      Object.assign(values, { CN29: layout.left, CW29: layout.right, CQ20: layout.up, CQ34: layout.down });
    }
    (['sgPlus', 'sgMoins', 'sdPlus', 'sdMoins'] as const).forEach((key, k) => {
      const row = 9 + 2 * k;
      values[`G${row}`] = ident(sheet, `${key}Borne`) || (cep ? String(cep.terminals[k]) : '');
      values[`J${row}`] = ident(sheet, `${key}Rep`);
    });
    lines.slice(0, 15).forEach((line, i) => write(values, colors, line, 49 + i));
    for (let row = 49; row <= 63; row += 1) like[`CP${row}`] = { from: 'CP49', keepFill: true };
    const pages: PageDescriptor[] = [{
      sheet: 'MODELE', rows: [1, 66], ...common(['U2', 'AN2']), like, colors, values,
      clear: ['H2:T2', 'AB2:AM2', 'AU2:AW2', 'BN2:CZ2', 'J4:AY4', 'AB6:AD14', 'AI6:AL14', 'AZ8:BT8', 'AZ12:BT12', 'BX8:DA12', 'G9:T16', 'BU20:BZ30', 'CN29:CV29', 'CW29:DA29', 'CQ20:CZ20', 'CQ34:CZ34', 'CK39:DA40', 'AB42:AE45', 'AU43:BF45', 'BV43:DA45', 'I48:P48', 'A49:DA63'],
    }];
    // further pages: the reference lines first, then the next lines; at least one
    const room = Math.max(37 - reference.length, 1);
    const further = chunks(rest, room);
    for (const group of further) {
      const v = heading(68, 28);
      const c: Record<string, string> = {};
      const l: Record<string, { from: string; keepFill: boolean }> = {};
      [...reference, ...group].slice(0, 37).forEach((line, i) => write(v, c, line, 77 + i));
      for (let row = 77; row <= 113; row += 1) l[`CP${row}`] = { from: 'CP77', keepFill: true };
      pages.push({
        sheet: 'MODELE', rows: [67, 117], ...common(['U68', 'AN68']), like: l, colors: c, values: v,
        clear: ['H68:T68', 'AB68:AM68', 'AU68:AW68', 'BN68:CZ68', 'AB70:AE73', 'AU71:BF73', 'BV71:DA73', 'I76:P76', 'A77:DA113'],
      });
    }
    return pages;
  },
};

export const TEMPLATES: Record<string, TemplateFiller> = {
  bsp,
  'cdv-um71-cb': { file: 'cdv-um71-cb', logoSrc: 'xl/media/image1.png', pages: um71cbPages },
  dbc,
  alimentations,
  'alizet-mca': alizetMca,
  vcm,
  cmpt,
  isolement,
  annonce,
  'cdv-um71': cdvUm71,
  'dvl-pm': dvlPm,
  terre,
  lampes,
};
