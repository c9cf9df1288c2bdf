// The charger (MCA) model: its ampere-hour counter over a bench recording,
// the alarms it raises (from the curve and in theory), the instruction to
// cut the mains in the modules test, and its four-line display.

import { clock, frCompact, numberIn } from './displays';
import { nearestPoint, type Point, type Recording } from './recording';

export type McaMode = 'coupure' | 'modules';

export type McaSettings = {
  mode: McaMode;
  cn: number;
  cp: number;
  seuilB: '3cn' | '6cp';
  utilisation: number;
  total: number | null;
};

/** The test document's members the model reads. */
export type McaInputs = {
  modeEssai?: string;
  cnMca?: string;
  capacite?: string;
  cpPct?: string;
  seuilB?: string;
  iMca?: string;
  iBanc?: string;
  iTotal?: string;
};

export const CONFIRMATION_S = 180;
const ALARM_DELAY_S = 20;

export function mcaSettings(test: McaInputs): McaSettings | null {
  const cn = numberIn(test.cnMca) ?? numberIn(test.capacite);
  if (cn === null || cn === 0) return null;
  const utilisation = numberIn(test.iMca);
  const bench = numberIn(test.iBanc);
  const total = numberIn(test.iTotal) ?? (utilisation !== null && bench !== null ? utilisation + bench : null);
  return {
    mode: test.modeEssai === 'modules' ? 'modules' : 'coupure',
    cn,
    cp: numberIn(test.cpPct) ?? 30,
    seuilB: test.seuilB === '6cp' ? '6cp' : '3cn',
    utilisation: utilisation ?? 0,
    total,
  };
}

export const cpAh = (settings: McaSettings) => (settings.cn * settings.cp) / 100;
export const thresholdB = (settings: McaSettings) => (settings.seuilB === '3cn' ? settings.cn * 0.03 : cpAh(settings) * 0.06);
const cutPercent = (settings: McaSettings) => Math.round(100 - (thresholdB(settings) / settings.cn) * 100);

/** The charger's count at time t: the bench's capacity plus the utilisation drawn meanwhile. */
function count(points: readonly Point[], utilisation: number, t: number): number {
  if (points.length === 0 || t <= 0) return 0;
  const at = (point: Point) => point[3] + (utilisation * point[0]) / 3600;
  const last = points[points.length - 1];
  if (t >= last[0]) return at(last);
  let low = 0;
  let high = points.length - 1;
  while (high - low > 1) {
    const middle = (low + high) >> 1;
    if (points[middle][0] <= t) low = middle;
    else high = middle;
  }
  const a = points[low];
  const b = points[high];
  if (t <= a[0]) return at(a);
  const fraction = (t - a[0]) / Math.max(1, b[0] - a[0]);
  return at(a) + (at(b) - at(a)) * fraction;
}

/** The Ah counted by the charger at t: nothing before the confirmation of the discharge mode. */
export function counted(points: readonly Point[], utilisation: number, t: number): number {
  if (t <= CONFIRMATION_S) return 0;
  return Math.max(0, count(points, utilisation, t) - count(points, utilisation, CONFIRMATION_S));
}

/** When the counter reaches `target` Ah; none when it never does. */
export function timeToReach(points: readonly Point[], utilisation: number, target: number): number | null {
  let previousT = CONFIRMATION_S;
  let previousAh = 0;
  for (const point of points) {
    if (point[0] <= CONFIRMATION_S) continue;
    const value = counted(points, utilisation, point[0]);
    if (value >= target) return previousT + ((target - previousAh) / Math.max(1e-9, value - previousAh)) * (point[0] - previousT);
    previousT = point[0];
    previousAh = value;
  }
  return null;
}

/** The expected time from the total current. */
export const theoretical = (settings: McaSettings, target: number) =>
  settings.total ? (target / settings.total) * 3600 + CONFIRMATION_S : null;

export type McaEvent = {
  id: 'A' | 'decharge' | 'B' | 'C';
  label: string;
  message: string;
  lettre: string;
  boucle: string;
  t: number | null;
  theorique: number | null;
  fin?: number | null;
};

const LOOP_A = '51-52-53 · 1-2-3';

export function mcaEvents(points: readonly Point[], settings: McaSettings): McaEvent[] {
  const events: McaEvent[] = [];
  const alarmA = (label: string, t: number | null, theorique: number | null): McaEvent => ({ id: 'A', label, message: 'Absence secteur', lettre: 'A', boucle: LOOP_A, t, theorique });
  if (settings.mode === 'coupure') events.push(alarmA('Alarme A – absence secteur', ALARM_DELAY_S, ALARM_DELAY_S));
  events.push({ id: 'decharge', label: 'Mode décharge confirmé', message: 'Decharge batterie', lettre: '', boucle: '', t: CONFIRMATION_S, theorique: CONFIRMATION_S });
  if (settings.mode === 'modules') {
    const t = timeToReach(points, settings.utilisation, thresholdB(settings));
    const theorique = theoretical(settings, thresholdB(settings));
    events.push({
      id: 'B',
      label: settings.seuilB === '3cn' ? 'Alarme B – 3 % de Cn' : 'Alarme B – 6 % de CP',
      message: 'Dech Batt sect pres',
      lettre: 'B+C',
      boucle: '11-12-13',
      t,
      theorique,
      fin: t === null ? null : t + ALARM_DELAY_S,
    });
    events.push(alarmA(`Coupure INTS à ${cutPercent(settings)} % de Cn – alarme A`, t === null ? null : t + ALARM_DELAY_S, theorique === null ? null : theorique + ALARM_DELAY_S));
  }
  events.push({
    id: 'C',
    label: `Alarme C – Déch > CP (${settings.cp} %)`,
    message: 'Dech>CP',
    lettre: 'B+C',
    boucle: '21-22-23',
    t: timeToReach(points, settings.utilisation, cpAh(settings)),
    theorique: theoretical(settings, cpAh(settings)),
  });
  return events;
}

export type McaState = { active: McaEvent[]; confirmed: boolean; counted: number; stateOfCharge: number; alarms: number };

export function mcaState(points: readonly Point[], settings: McaSettings, events: readonly McaEvent[], s: number): McaState {
  const active = events.filter((event) => event.id !== 'decharge' && event.t !== null && s >= event.t && (event.fin === undefined || event.fin === null || s < event.fin));
  const value = counted(points, settings.utilisation, s);
  return {
    active,
    confirmed: s >= CONFIRMATION_S,
    counted: value,
    stateOfCharge: Math.max(0, 100 - (value / settings.cn) * 100),
    alarms: active.reduce((sum, event) => sum + (event.id === 'A' ? 2 : 1), 0),
  };
}

/** The instruction to cut the mains (modules test only); none once B is long past. */
export function consigne(recording: Recording | null | undefined, settings: McaSettings | null): string | null {
  if (!recording || recording.points.length === 0 || !settings || settings.mode !== 'modules') return null;
  const points = recording.points;
  const n = points[points.length - 1][0];
  const p = cutPercent(settings);
  const reached = timeToReach(points, settings.utilisation, thresholdB(settings));
  if (reached === null) {
    let text = `À ${p} % de Cn (alarme B), coupez le secteur : ouvrez l’INTS`;
    if (settings.total) {
      const r = Math.max(0, ((thresholdB(settings) - counted(points, settings.utilisation, n)) / settings.total) * 3600 + Math.max(0, CONFIRMATION_S - n));
      text += ` · dans ${Math.round(r / 60)} min environ`;
    }
    return `${text}.`;
  }
  if (n - reached < 600) return `Alarme B atteinte (${p} % de Cn) : coupez le secteur maintenant, ouvrez l’INTS.`;
  return null;
}

// The display: four lines of 20 characters.

const WIDTH = 20;

export function prepared(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .replace(/[’']/g, "'")
    .replace(/[^\x20-\x7e°]/g, '?');
}

export const fullLine = (text: string) => prepared(text).slice(0, WIDTH).padEnd(WIDTH, ' ');
export const twoPart = (left: string, right: string) => {
  const r = prepared(right);
  return fullLine(prepared(left).slice(0, Math.max(0, WIDTH - r.length - 1)).padEnd(WIDTH - r.length, ' ') + r);
};
export const labelled = (label: string, value: string) => fullLine(`${label.padEnd(8, ' ')}: ${value}`);

export type McaScreen = 'accueil' | 'mesures' | 'etat' | 'param' | 'alarmes' | 'compteur' | 'fichier';

export const SCREEN_CYCLE: McaScreen[] = ['accueil', 'mesures', 'etat', 'param', 'alarmes', 'compteur'];

export const SCREEN_TITLES: Record<McaScreen, string> = {
  accueil: 'Écran d’accueil',
  mesures: 'Mesures',
  etat: 'Mesures · état batterie',
  param: 'Paramètres batterie',
  alarmes: 'Écran des alarmes',
  compteur: 'Compteur d’Ah',
  fichier: 'Fichier des événements',
};

export type DisplayContext = {
  recording: Recording;
  settings: McaSettings;
  events: McaEvent[];
  centre: string;
  elements: number;
  uFloat: number;
  coefT: number;
};

const startClock = (debut: string, s: number) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})$/.exec(debut);
  if (!match) return null;
  const [, y, mo, d, h, mi, se] = match.map(Number);
  const when = new Date(y, mo - 1, d, h, mi, se + Math.floor(s));
  const two = (value: number) => String(value).padStart(2, '0');
  return `${two(when.getHours())}:${two(when.getMinutes())}     ${two(when.getDate())}/${two(when.getMonth() + 1)}/${two(when.getFullYear() % 100)}`;
};

function fill(lines: string[], empty: string): string[] {
  const out = [...lines];
  if (out.length < 4) out.push(fullLine(empty));
  while (out.length < 4) out.push(fullLine(''));
  return out;
}

export function displayLines(screen: McaScreen, context: DisplayContext, s: number): string[] {
  const { recording, settings, events } = context;
  const state = mcaState(recording.points, settings, events, s);
  const index = nearestPoint(recording.points, s);
  const point = index >= 0 ? recording.points[index] : null;
  switch (screen) {
    case 'accueil':
      return [
        labelled('Centre', context.centre || '-'),
        labelled('Mode', state.confirmed ? 'DECHARGE' : 'FLOATING'),
        labelled('Alarme', String(state.alarms)),
        fullLine(`  ${startClock(recording.debut, s) ?? clock(s)}`),
      ];
    case 'mesures':
      return [
        state.confirmed ? twoPart('Mode   : DECHARGE', '') : twoPart('Mode   : FLOATING', '18'),
        twoPart('U Batt:', `${(point?.[1] ?? 0).toFixed(1)} V`),
        twoPart('I Batt:', `${s > 0 ? `-${((point?.[2] ?? 0) + settings.utilisation).toFixed(1)}` : '+0.0'} A`),
        twoPart('I Util:', `+${settings.utilisation.toFixed(1)} A`),
      ];
    case 'etat':
      return [
        twoPart('Etat batt   :', `${state.stateOfCharge.toFixed(0)}%Cn`),
        twoPart('Seuil alm Cp:', `${settings.cp}%`),
        twoPart('Limit I batt:', `${frCompact(settings.cn / 10)}A`),
        twoPart('Ah comptes  :', `${state.counted.toFixed(0)}Ah`),
      ];
    case 'param':
      return [
        twoPart('Capa nom :', `${frCompact(settings.cn)}AH`),
        twoPart('Nb elts  :', String(context.elements)),
        fullLine(`U float:${context.uFloat.toFixed(2)}/elts`),
        twoPart('Coef T   :', `${context.coefT}mV/°C/e`),
      ];
    case 'alarmes': {
      const letters = [...new Set(state.active.flatMap((event) => event.lettre.split('+')))].filter(Boolean);
      const lines = [fullLine(`Ala     : ${letters.join(' ') || '-'}`)];
      for (const event of state.active.slice(-3)) lines.push(twoPart(event.message, event.id === 'A' ? 'A' : event.lettre));
      return fill(lines, state.active.length ? '' : "Pas d'alarme");
    }
    case 'compteur':
      return [
        fullLine("COMPTEUR D'AH"),
        twoPart(`Cn ${settings.cn}Ah`, `CP ${settings.cp}%`),
        twoPart('Debite', `${state.counted.toFixed(1)}Ah`),
        twoPart('Etat batt', `${state.stateOfCharge.toFixed(0)}% Cn`),
      ];
    case 'fichier': {
      const reached = events.filter((event) => event.t !== null && s >= event.t).slice(-3);
      const lines = [fullLine('FICHIER EVENEMENTS')];
      for (const event of reached)
        lines.push(twoPart(clock(event.t ?? 0).slice(0, 8), event.id === 'decharge' ? 'Decharge' : `${event.message.slice(0, 10)} ${event.id}`));
      return fill(lines, reached.length ? '' : 'Aucun evenement');
    }
  }
}

/** The screen a key leads to from `current`. */
export function keyScreen(key: string, current: McaScreen): McaScreen {
  const cycle = (delta: number) => {
    const at = SCREEN_CYCLE.indexOf(current);
    const from = at < 0 ? 0 : at;
    if (at < 0) return SCREEN_CYCLE[0];
    return SCREEN_CYCLE[(from + delta + SCREEN_CYCLE.length) % SCREEN_CYCLE.length];
  };
  switch (key) {
    case 'f1':
      return current === 'mesures' ? 'etat' : 'mesures';
    case 'f2':
      return 'alarmes';
    case 'f3':
    case 'menu':
      return 'fichier';
    case 'f4':
      return 'param';
    case 'entree':
      return 'accueil';
    case 'haut':
      return cycle(-1);
    case 'bas':
      return cycle(1);
    default:
      return current;
  }
}
