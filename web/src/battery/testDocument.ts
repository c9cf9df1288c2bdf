// The battery test document the editor builds and the native side stores:
// its defaults, derived texts, the element check, the expected floating
// voltage and the automatic checks.

import { frNumber, longDuration, numberIn } from './displays';
import { mcaEvents, mcaSettings } from './mca';
import { retained, type Recording } from './recording';

export type CheckState = 'conforme' | 'non-conforme' | 'so' | '';
export type CheckItem = { id: string; label: string; valeur: string; etat: CheckState };
export type Branch = { id: string; label: string; elements: number };
export type Step = { id: string; titre: string; ubat: Record<string, string>; valeurs: Record<string, string[]> };

export type BatteryTest = {
  date: string;
  logoHash: string | null;
  titre: string;
  poste: string;
  centre: string;
  installation: string;
  reference: string;
  indice: string;
  objet: string;
  dateVersion: string;
  etabliPar: string;
  verifiePar: string;
  validePar: string;
  moa: string;
  moe: string;
  marche: string;
  capacite: string;
  iMca: string;
  iBanc: string;
  iTotal: string;
  floating: string;
  temperature: string;
  regime: string;
  etatInitial?: string;
  modeEssai?: 'coupure' | 'modules';
  cnMca?: string;
  cpPct?: string;
  seuilB?: '3cn' | '6cp';
  uFloatElt?: string;
  coefT?: string;
  iBattMca?: string;
  iUtilMca?: string;
  batteries: Branch[];
  paliers: Step[];
  alarmes: CheckItem[];
  alarmeC: CheckItem[];
  recharge: CheckItem[];
  modeCharge: string;
  remarques: string;
  enregistrements: Recording[];
  principal: string | null;
  tableau: boolean;
  intervalle: number;
  createdBy?: string;
  createdAt?: string;
  updatedBy?: string;
  updatedAt?: string;
};

export const DEFAULT_TITLE = 'Test autonomie batterie';
export const STEP_TITLES = ['À tension de floating', 'Après 1 heure de décharge', 'Après 2 heures de décharge', 'À 69,9 % de la capacité batterie'];

const two = (value: number) => String(value).padStart(2, '0');
export const today = (now = new Date()) => `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;

const item = (label: string, newId: () => string): CheckItem => ({ id: newId(), label, valeur: '', etat: '' });

export function newStep(titre: string, branches: readonly Branch[], newId: () => string): Step {
  return {
    id: newId(),
    titre,
    ubat: Object.fromEntries(branches.map((branch) => [branch.id, ''])),
    valeurs: Object.fromEntries(branches.map((branch) => [branch.id, Array.from({ length: branch.elements }, () => '')])),
  };
}

export type NewTestContext = { station: string; userName: string; date?: string; recordings?: Recording[] };

const DEFAULT_ELEMENTS = 12;
const ELEMENT_VOLTS = 2;
export const MAX_ELEMENTS = 240;

/** Elements a branch: the bench's nominal voltage over 2 V elements (48 V: 24), else 12 (a 24 V battery). */
export function defaultElements(recordings: readonly Pick<Recording, 'gammeV'>[]): number {
  const nominal = recordings.find((recording) => recording.gammeV)?.gammeV;
  const count = nominal ? nominal / ELEMENT_VOLTS : Number.NaN;
  return Number.isInteger(count) && count >= 1 && count <= MAX_ELEMENTS ? count : DEFAULT_ELEMENTS;
}

export function newTest({ station, userName, date, recordings = [] }: NewTestContext, newId: () => string = () => crypto.randomUUID()): BatteryTest {
  const elements = defaultElements(recordings);
  const batteries = [1, 2].map((n) => ({ id: newId(), label: `Branche ${n}`, elements }));
  return {
    date: date ?? today(),
    logoHash: null,
    titre: station ? `${station} – ${DEFAULT_TITLE}` : DEFAULT_TITLE,
    poste: station,
    centre: '',
    installation: '',
    reference: '',
    indice: '01a',
    objet: 'Création du document',
    dateVersion: today(),
    etabliPar: userName.trim(),
    verifiePar: '',
    validePar: '',
    moa: '',
    moe: '',
    marche: '',
    capacite: '',
    iMca: '',
    iBanc: '',
    iTotal: '',
    floating: '',
    temperature: '',
    regime: 'C/10',
    batteries,
    paliers: STEP_TITLES.map((titre) => newStep(titre, batteries, newId)),
    alarmes: ['Heure de coupure secteur', 'Passage en décharge au MCA après 3 mn de débit', 'Apparition alarme type A : « Absence secteur »'].map((label) => item(label, newId)),
    alarmeC: [
      'Heure d’apparition de l’alarme',
      'Intitulé de l’alarme au MCA : « Déch. > CP »',
      'Temps compté pour l’apparition de l’alarme',
      'Vérification coupure de boucle d’alarme au bornier S21/22/23',
    ].map((label) => item(label, newId)),
    recharge: [item('Courant de recharge mesuré au MCA', newId)],
    modeCharge: '',
    remarques: '',
    enregistrements: recordings.slice(0, 10),
    principal: recordings[0]?.id ?? null,
    tableau: false,
    intervalle: 10,
  };
}

/** A step title as shown: "À 70 % de la capacité…" becomes "À 69,9 % de la capacité…". */
export const stepTitle = (titre: string) => titre.replace(/^À 70 % de la capacité/, 'À 69,9 % de la capacité');

export const stationLine = (test: Pick<BatteryTest, 'poste' | 'centre' | 'installation'>) =>
  [test.poste, test.centre, test.installation].map((part) => (part ?? '').trim()).filter(Boolean).join(' · ');

export const testTitle = (test: Pick<BatteryTest, 'titre'>) => (test.titre ?? '').trim() || DEFAULT_TITLE;

const dayMonthYear = (date: string, separator: string) => {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(date);
  return match ? [match[3], match[2], match[1]].join(separator) : date;
};
export const dateDisplay = (date: string) => dayMonthYear(date, '/');

export function documentName(test: BatteryTest, projectName: string): string {
  if (test.reference.trim()) return test.indice.trim() ? `${test.reference.trim()}-${test.indice.trim()}` : test.reference.trim();
  return `${projectName} - ${testTitle(test)} ${dayMonthYear(test.date, '-')}`;
}

export function totalCurrent(test: Pick<BatteryTest, 'iTotal' | 'iMca' | 'iBanc'>): number | null {
  const total = numberIn(test.iTotal);
  if (total !== null) return total;
  const mca = numberIn(test.iMca);
  const bench = numberIn(test.iBanc);
  return mca !== null && bench !== null ? mca + bench : null;
}

/** The values "to check" of one branch at one step: more than 5 % away from the median of at least 3 readable values. */
export function elementCheck(values: readonly string[]): { median: number | null; toCheck: boolean[] } {
  const numbers = values.map((value) => (value.trim() ? numberIn(value) : null));
  const readable = numbers.filter((value): value is number => value !== null).sort((a, b) => a - b);
  if (readable.length < 3) return { median: readable.length ? readable[Math.floor(readable.length / 2)] : null, toCheck: values.map(() => false) };
  const median = readable[Math.floor(readable.length / 2)];
  return { median, toCheck: numbers.map((value) => value !== null && Math.abs(value - median) > 0.05 * Math.abs(median)) };
}

export function valuesToCheck(test: Pick<BatteryTest, 'paliers' | 'batteries'>, step?: Step): number {
  const steps = step ? [step] : test.paliers;
  let count = 0;
  for (const palier of steps) for (const branch of test.batteries) count += elementCheck(palier.valeurs[branch.id] ?? []).toCheck.filter(Boolean).length;
  return count;
}

/** N × (U float + coefficient / 1000 × (T − 20)); none without N or T. */
export function expectedFloating(test: Pick<BatteryTest, 'batteries' | 'temperature' | 'uFloatElt' | 'coefT'>): number | null {
  const n = test.batteries[0]?.elements;
  const t = numberIn(test.temperature);
  if (!n || t === null) return null;
  return n * ((numberIn(test.uFloatElt) ?? 2.23) + ((numberIn(test.coefT) ?? -3) / 1000) * (t - 20));
}

/** A duration typed by hand, in seconds: "1h05", "1 h 5 mn 7 s", "1:05:07", "65 min"; none otherwise. */
export function typedDuration(text: string): number | null {
  const value = text.trim().toLowerCase();
  let match = /^(\d+)\s*h\s*(?:(\d+)\s*(?:mn|min|m|')?)?\s*(?:(\d+)\s*(?:s|")?)?$/.exec(value);
  if (match) return Number(match[1]) * 3600 + Number(match[2] ?? 0) * 60 + Number(match[3] ?? 0);
  match = /^(\d+):(\d{1,2})(?::(\d{1,2}))?$/.exec(value);
  if (match) return Number(match[1]) * 3600 + Number(match[2]) * 60 + Number(match[3] ?? 0);
  match = /^(\d+(?:[.,]\d*)?)\s*(?:mn|min|')$/.exec(value);
  if (match) return Math.round(Number(match[1].replace(',', '.')) * 60);
  return null;
}

export type CheckStatus = 'ok' | 'ecart' | 'manque';
export type AutomaticCheck = { label: string; expected: string; measured: string; status: CheckStatus };

const signed = (difference: number, decimals: number, unit: string) => `${difference >= 0 ? '+' : '−'}${frNumber(Math.abs(difference), decimals)}${unit}`;

/** The first alarm C item whose label holds "temps", and its duration when readable. */
export function alarmCTimeItem(test: Pick<BatteryTest, 'alarmeC'>): CheckItem | undefined {
  return test.alarmeC.find((entry) => /temps/i.test(entry.label));
}

/** Whether an alarm C item about the hour or the time holds a value. */
export const alarmCNoted = (test: Pick<BatteryTest, 'alarmeC'>) => test.alarmeC.some((entry) => /heure|temps/i.test(entry.label) && entry.valeur.trim() !== '');

export function automaticChecks(test: BatteryTest): AutomaticCheck[] {
  const checks: AutomaticCheck[] = [];
  const initial = numberIn(test.etatInitial);
  checks.push({
    label: 'État de charge au MCA avant l’essai',
    expected: '100 % de Cn',
    measured: initial === null ? '' : `${frNumber(initial, 0)} % de Cn`,
    status: initial === null ? 'manque' : initial >= 99.5 ? 'ok' : 'ecart',
  });

  const expected = expectedFloating(test);
  const floating = numberIn(test.floating);
  const temperature = numberIn(test.temperature);
  checks.push({
    label: 'Tension de floating selon la température',
    expected: expected === null ? 'T° batterie à saisir' : `${frNumber(expected, 2)} V ± 0,2 V (${frNumber(temperature, 0)} °C)`,
    measured: floating === null ? '' : `${frNumber(floating, 2)} V${expected === null ? '' : ` (${signed(floating - expected, 2, ' V')})`}`,
    status: floating === null || expected === null ? 'manque' : Math.abs(floating - expected) <= 0.2 + 1e-9 ? 'ok' : 'ecart',
  });

  const settings = mcaSettings(test);
  const recording = retained(test.enregistrements, test.principal);
  if (settings) {
    const events = mcaEvents(recording?.points ?? [], settings);
    for (const id of ['B', 'C'] as const) {
      const event = events.find((entry) => entry.id === id);
      if (!event) continue;
      const name = id;
      const noted = id === 'C' ? typedDuration(alarmCTimeItem(test)?.valeur ?? '') : null;
      const time = noted ?? event.t;
      const source = noted !== null ? '(relevé au MCA)' : '(d’après la courbe)';
      const theory = event.theorique;
      let measured = time === null ? '' : `${longDuration(time)} ${source}`;
      if (time !== null && theory !== null) measured += ` · ${signed(((time - theory) / theory) * 100, 1, ' %')}`;
      checks.push({
        label: `Temps d’apparition de l’alarme ${name}`,
        expected: theory === null ? 'Intensité totale à saisir' : `${longDuration(theory)} ± 5 %`,
        measured,
        status: time === null || theory === null ? 'manque' : Math.abs(time - theory) <= 0.05 * theory ? 'ok' : 'ecart',
      });
    }
  }

  if (test.modeEssai === 'modules') {
    const battery = numberIn(test.iBattMca);
    const utilisation = numberIn(test.iUtilMca);
    const a = battery === null ? null : Math.abs(battery);
    const b = utilisation === null ? null : Math.abs(utilisation);
    let measured = a === null || b === null ? '' : `${frNumber(a, 1)} A / ${frNumber(b, 1)} A`;
    if (a !== null && b !== null && b !== 0) measured += ` · ${signed(((a - b) / b) * 100, 1, ' %')}`;
    checks.push({
      label: 'I batterie = I utilisation au MCA (modules arrêtés)',
      expected: 'Écart ≤ 2 %',
      measured,
      status: a === null || b === null || b === 0 ? 'manque' : Math.abs(a - b) <= 0.02 * b + 1e-9 ? 'ok' : 'ecart',
    });
  }

  const capacity = numberIn(test.capacite);
  const recharge = numberIn(test.recharge[0]?.valeur);
  checks.push({
    label: 'Courant de recharge limité à Cn/10',
    expected: capacity === null ? 'Capacité batterie à saisir' : `≤ ${frNumber(capacity / 10, 0)} A (tolérance 5 %)`,
    measured: recharge === null ? '' : `${frNumber(recharge, 0)} A`,
    status: capacity === null || recharge === null ? 'manque' : recharge <= (capacity / 10) * 1.05 + 1e-9 ? 'ok' : 'ecart',
  });
  return checks;
}
