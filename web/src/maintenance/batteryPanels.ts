// What the battery and discharge panels of the sheet editor show, as texts
// worked out from the sheet: the battery's computed figures, the verdict on
// its latest reading with the advice of MT00476, and a discharge test's
// figures and curves.

import { displayDate } from '../api/sheetDocument';
import { monthsText } from '../sheets/TrackCircuitPanels';
import { latestReading, maintenanceType } from './catalogue';
import {
  ageMois,
  batterie,
  cleanSheet,
  dechargeSeries,
  fr,
  hLabel,
  ident,
  itemsOf,
  itemValue,
  num,
  readingLimits,
  readingsOf,
  sansDensite,
  TOLERANCE,
  todayUtc,
  type DischargeSeries,
} from './mt476';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

export interface PanelFigure {
  label: string;
  value: string;
  detail: string;
  state?: 'alert' | 'good';
}

export interface ReadingVerdict {
  title: string;
  verdict: string;
  window: string;
  ubat: string;
  chips: string[];
  advice: string;
}

export interface BatteryPanel {
  subtitle: string;
  figures: PanelFigure[];
  latest?: ReadingVerdict;
}

const plural = (n: number, word: string) => `${n} ${word}${n > 1 ? 's' : ''}`;
const noDecimals = (n: number) => fr(n, 0);

const THIRDS = ['1er tiers de vie : l’élément ou le monobloc', '2e tiers de vie : la branche', '3e tiers de vie : toute la batterie'];

export function batteryPanel(doc: MaintenanceSheet, today = todayUtc()): BatteryPanel {
  const sheet = cleanSheet(doc);
  const b = batterie(sheet);
  const subtitle = b.techno
    ? `${b.techno}${b.volts !== undefined ? ` · éléments de ${b.volts} V` : ''}${b.nominal !== undefined ? ` · batterie ${noDecimals(b.nominal)} V` : ''}`
    : 'Saisissez le type (ex. 2 SCP 150, 12 SCPE PP 100, 2 SCPEG 600) et le nombre d’éléments';
  const tolerance = b.volts !== undefined ? TOLERANCE[b.volts] : undefined;
  const age = b.mes ? ageMois(b.mes, today) : undefined;
  const figures: PanelFigure[] = [
    {
      label: 'Floating attendu à 20 °C',
      value: b.floating !== undefined ? `${fr(b.floating)} V` : '—',
      detail: b.floating !== undefined && b.cells ? `${fr(b.floating / b.cells)} V × ${b.cells} éléments de 2 V · charge ${fr(b.charge ?? 0)} V` : '§ 9.4 : selon la technologie',
    },
    {
      label: 'Dispersion admise',
      value: tolerance !== undefined ? `± ${fr(tolerance)} V` : '—',
      detail: tolerance !== undefined ? `Autour de Ubat / nombre d’éléments (${b.volts} V)` : 'Selon la tension des éléments (2, 6, 8 ou 12 V)',
    },
    sansDensite(b.techno)
      ? { label: 'Densité', value: 'sans objet', detail: 'Batterie étanche : pas de mesure de densité' }
      : {
          label: 'Densité',
          value: b.densite ? `${fr(b.densite.min, 3)} à ${fr(b.densite.max, 3)}` : '—',
          detail: 'Nominale ± 0,02 ; relevés : Dmoy ± 0,02 corrigée à 20 °C (annexe H)',
        },
    {
      label: 'Mise au rebut',
      value: b.rebut ? displayDate(b.rebut) : '—',
      detail:
        (b.vie !== undefined ? `Durée de vie ${b.vie} ans (§ 13)` : 'Durée de vie selon la technologie') +
        (age !== undefined && age >= 0 ? ` · âge ${monthsText(age)}` : '') +
        (b.rebut && !ident(sheet, 'rebut').trim() ? ' · calculée' : ''),
      ...(b.rebut && /^\d{4}-\d{2}-\d{2}/.test(b.rebut) && b.rebut.slice(0, 10) <= today ? { state: 'alert' as const } : {}),
    },
  ];
  const reading = latestReading(sheet);
  return { subtitle, figures, ...(reading ? { latest: verdict(sheet, reading, b, age) } : {}) };
}

function verdict(sheet: MaintenanceSheet, reading: SheetReading, b: ReturnType<typeof batterie>, age: number | undefined): ReadingVerdict {
  const fields = maintenanceType(sheet.typeId)?.releve.item ?? [];
  const items = itemsOf(sheet);
  const outside: string[] = [];
  let measured = 0;
  for (const field of fields) {
    for (const item of items) {
      const n = num(itemValue(reading, item.id, field.key));
      if (n === undefined) continue;
      measured += 1;
      const limits = readingLimits(sheet, reading, field.key);
      if (limits && ((limits.min !== undefined && n < limits.min) || (limits.max !== undefined && n > limits.max))) outside.push(`${field.label} n° ${item.label}`);
    }
  }
  const first = fields[0];
  const window = first ? readingLimits(sheet, reading, first.key) : undefined;
  const ubat = num(reading.values.ubat) ?? num(reading.values.ubatt);
  const count = sheet.typeId === 'batterie-scpeg-24v' ? items.length || 12 : num(ident(sheet, 'nbElements')) ?? items.length;
  const windowText =
    first && window?.min !== undefined && window.max !== undefined
      ? `${first.label} : ${fr(window.min, 3)} à ${fr(window.max, 3)} V${ubat !== undefined ? ` (Ubat ${fr(ubat)} V / ${count})` : ''}`
      : '';
  let ubatText = '';
  if (ubat !== undefined && b.floating) {
    const gap = ((ubat - b.floating) / b.floating) * 100;
    if (Math.abs(gap) > 1) ubatText = `Ubat ${gap > 0 ? '+' : ''}${fr(gap, 1)} % du floating attendu (${fr(b.floating)} V) : contrôler le redresseur.`;
  }
  let advice = '';
  if (outside.length) {
    if (age !== undefined && age < 6) advice = 'Batterie de moins de 6 mois : ne rien faire.';
    else {
      const capacity = num(ident(sheet, 'capacite'));
      const long = (b.techno === undefined || b.techno === 'SCP') && capacity !== undefined && capacity > 500;
      const third = age !== undefined && b.vie ? ` (${THIRDS[Math.min(3, Math.floor((age / 12 / b.vie) * 3) + 1) - 1]})` : '';
      advice =
        `Faire une décharge partielle (${long ? '1 heure, capacité > 500 Ah' : '30 minutes'} sur l’utilisation) suivie d’une charge ${sansDensite(b.techno) ? 'rapide' : 'd’égalisation'}` +
        `, puis refaire les mesures. Si le défaut persiste : remplacement selon le § 10${third}.`;
    }
  }
  return {
    title: `Relevé du ${displayDate(reading.date)}`,
    verdict: outside.length ? `${plural(outside.length, 'mesure')} hors tolérance` : measured ? `${measured} mesures dans la tolérance` : 'Aucune mesure d’élément',
    window: windowText,
    ubat: ubatText,
    chips: outside.length > 12 ? [...outside.slice(0, 12), `et ${outside.length - 12} autres`] : outside,
    advice,
  };
}

// ------------------------------------------------------------ discharge

export interface ChartPoint {
  x: number;
  y: number;
  title: string;
}

export interface Chart {
  title: string;
  unit: string;
  points: ChartPoint[];
  verticals: { x: number; label: string }[];
  horizontals: { y: number; label: string }[];
}

export interface DischargePanel {
  subtitle: string;
  tests: { id: string; label: string }[];
  shown?: string;
  figures: PanelFigure[];
  charts: Chart[];
}

/** The drawing area of a chart and its plot. */
export const CHART = { width: 520, height: 220, left: 46, right: 506, top: 14, bottom: 194 };

function chart(title: string, unit: string, series: [number, number][], low: number, high: number, decimals: number, duration: number, capacityMarks = false): Chart {
  const span = Math.max(8, Math.ceil(duration));
  const x = (t: number) => CHART.left + (t / span) * (CHART.right - CHART.left);
  const y = (v: number) => CHART.bottom - ((v - low) / (high - low || 1)) * (CHART.bottom - CHART.top);
  const verticals = Array.from({ length: span * 4 + 1 }, (_, k) => ({ x: x(k / 4), label: k % 4 === 0 && k > 0 ? `${k / 4}h` : '' }));
  // eight lines, labelled with their values, or at C/2, C/4, C/8 and C/16 once the capacity is known (high is then C/2)
  const lines = Array.from({ length: 8 }, (_, k) => {
    const v = low + ((high - low) * k) / 7;
    return { y: y(v), label: capacityMarks ? '' : fr(v, decimals === 0 ? 0 : 1) };
  });
  const horizontals = capacityMarks ? [...lines, ...[1, 2, 4, 8].map((d) => ({ y: y(high / d), label: `C/${d * 2}` }))] : lines;
  return { title, unit, points: series.map(([t, v]) => ({ x: x(t), y: y(v), title: `${hLabel(t)} : ${fr(v, decimals)} ${unit}` })), verticals, horizontals };
}

export function dischargePanel(doc: MaintenanceSheet, readingId?: string): DischargePanel {
  const sheet = cleanSheet(doc);
  const readings = [...readingsOf(sheet)].sort((a, b) => (a.date < b.date ? 1 : a.date > b.date ? -1 : 0));
  const reading = readings.find((r) => r.id === readingId) ?? readings[0];
  const tests = readings.length > 1 ? readings.map((r) => ({ id: r.id, label: `Essai du ${displayDate(r.date)}` })) : [];
  const empty: SheetReading = { id: '', date: '', nature: '', agent: '', observations: '', values: {}, items: {} };
  const series: DischargeSeries = dechargeSeries(sheet, reading ?? empty);
  const c = series.capacite;
  const amps = (n: number) => (Number.isInteger(n) ? String(n) : fr(n, 1));
  const recorded = series.points.some((p) => p.umin !== undefined);
  const figures: PanelFigure[] = [
    {
      label: 'Ah débités',
      value: series.ahTotal !== undefined ? noDecimals(series.ahTotal) : '—',
      detail: c === undefined || series.part === undefined ? 'Capacité « C » à saisir' : `${fr(series.part * 100, 1)} % de C = ${c} Ah${series.seuil30 ? ` · 30 % atteint à ${hLabel(series.seuil30.t)}` : ''}`,
      ...(series.part !== undefined && series.part >= 0.3 ? { state: 'good' as const } : {}),
    },
    { label: 'Durée de l’essai', value: hLabel(series.duree), detail: `${series.points.length} relevé${series.points.length > 1 ? 's' : ''} · toutes les 15 minutes` },
    {
      label: 'Intensité pendant la décharge',
      value: series.iMin !== undefined && series.iMax !== undefined ? `${amps(series.iMin)} à ${amps(series.iMax)} A` : '—',
      detail: 'Imprimée en pied de fiche',
    },
    {
      label: 'Arrêt à 1,875 V',
      value: series.stop ? hLabel(series.stop.t) : recorded ? 'Non' : '—',
      detail: series.stop ? `Un élément à ${fr(series.stop.umin!, 3)} V : arrêter l’essai` : 'Tension de l’élément le plus bas, relevée toutes les heures',
      ...(series.stop ? { state: 'alert' as const } : {}),
    },
  ];
  const volts = series.points.flatMap((p): [number, number][] => (p.u !== undefined ? [[p.t, p.u]] : []));
  const values = volts.map(([, v]) => v);
  const ah = series.points.flatMap((p): [number, number][] => (p.ah !== undefined ? [[p.t, p.ah]] : []));
  if (ah.length && ah[0][0] > 0) ah.unshift([0, 0]);
  const highestAh = Math.max(0, ...ah.map(([, v]) => v));
  return {
    subtitle: reading ? `Essai du ${displayDate(reading.date)}` : 'Ajoutez un relevé : tension et courant toutes les 15 minutes',
    tests,
    shown: reading?.id,
    figures,
    charts: [
      chart('Tension batterie en décharge', 'V', volts, Math.min(21, ...values), Math.max(28, ...values), 2, series.duree),
      chart('Ampères-heures cumulés', 'Ah', ah, 0, c ? c / 2 : 1.1 * highestAh || 1, 0, series.duree, c !== undefined && c > 0),
    ],
  };
}
