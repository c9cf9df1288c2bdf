// The three kinds of safety document as the editors keep them: their
// defaults, lists, titles, list lines and file names.

import type { User } from '../api/authClient';
import type { Company, Project } from '../api/projects';
import { dateToValue } from '../components/dates';

export type Lang = 'fr' | 'en' | 'ar';
export const LANGS: readonly Lang[] = ['fr', 'en', 'ar'];

export type Kind = 'briefing' | 'ies' | 'isolement';

export const KINDS: ReadonlyArray<{ kind: Kind; label: string; short: string; tone: string }> = [
  { kind: 'briefing', label: 'Briefing sécurité', short: 'Briefing', tone: '#e0701b' },
  { kind: 'ies', label: 'Installation en service', short: 'Affiche IES', tone: '#d6a400' },
  { kind: 'isolement', label: 'Suivi de l’isolement', short: 'Isolement', tone: '#0f8a8a' },
];
export const kindOf = (kind: Kind) => KINDS.find((entry) => entry.kind === kind)!;

export const POINT_SECTIONS = [
  { title: 'sLocal', keys: ['ligne', 'regime', 'vitesse', 'planVoies', 'zoneDangereuse', 'tension', 'tensionAutre', 'dco', 'prs', 'telAlarme', 'autres'] },
  { title: 'sChantier', keys: ['nature', 'voiesPk'] },
  { title: 'sAsp', keys: ['delai', 'typeChantier', 'outillage', 'annonce', 'garage', 'ruleAnnonce', 'ruleOrdre'] },
  { title: 'sRappels', keys: ['epi', 'sst', 'protections', 'regles', 'emargement', 'reformulation'] },
] as const;
export type PointKey = (typeof POINT_SECTIONS)[number]['keys'][number];
export const POINT_KEYS: readonly PointKey[] = POINT_SECTIONS.flatMap((section) => section.keys);
export const LOOKOUT_POINTS: readonly PointKey[] = POINT_SECTIONS[2].keys;
/** Points printed and ticked without a value. */
export const VALUELESS_POINTS: readonly PointKey[] = ['ruleAnnonce', 'ruleOrdre', 'regles', 'emargement'];

export type Point = { on: boolean; value: string };
export type Participant = { id: string; nom: string; entite: string };
export type Contact = { id: string; nom: string; fonction: string; telephone: string };
export type Battery = { id: string; label: string; emplacement: string; moyenne: string };
export type WorksiteType = 'fixe' | 'mobile' | 'itinerant' | '';

type Stamps = { logoHash: string | null; createdBy?: string; createdAt?: string; updatedBy?: string; updatedAt?: string };

export type Briefing = Stamps & {
  kind: 'briefing';
  date: string;
  heure: string;
  realisePar: string;
  role: string;
  chantier: string;
  numeroProjet: string;
  items: Record<PointKey, Point>;
  asp: boolean;
  typeChantier: WorksiteType;
  regles: number[];
  joindreRegles: boolean;
  participants: Participant[];
  lang?: Lang;
};

export type Notice = Stamps & { kind: 'ies'; date: string; installation: string; mention: string; contacts: Contact[] };

export type Isolation = Stamps & {
  kind: 'isolement';
  date: string;
  poste: string;
  format: 'A4' | 'A3';
  batteries: Battery[];
  indices: string[];
  contacts: Contact[];
};

export type SafetyDocument = Briefing | Notice | Isolation;

export const MAX_NOTICE_CONTACTS = 4;
export const MAX_ISOLATION_CONTACTS = 3;
export const MAX_BATTERIES = 6;

export const ROLES = ['RIE', 'ASP', 'Responsable VT', 'Agent VT', 'Chef de chantier', 'Conducteur de travaux', 'RPTx', 'Chargé de consignation'];
export const REGIMES = ['Double voie banalisée', 'Double voie non banalisée', 'Voie unique', 'IPCS', 'Voie de service'];
export const VOLTAGES = ['Sans caténaire', '1 500 V continu', '25 kV 50 Hz', '2 × 25 kV 50 Hz', '3 000 V continu'];
export const TOOL_CATEGORIES = ['1ère catégorie', '2ème catégorie', '3ème catégorie'];
export const DANGER_ZONES = ['1,25 m', '1,50 m', '2,00 m', '2,30 m'];
export const WORKSITE_TYPES: ReadonlyArray<Exclude<WorksiteType, ''>> = ['fixe', 'mobile', 'itinerant'];

export const newId = () => crypto.randomUUID();
const pad = (n: number) => String(n).padStart(2, '0');

export type TeamMember = { name: string; state?: string };
type Context = { user: User; project: Project; companies: readonly Company[]; team: readonly TeamMember[] | null; now?: Date };

const companyName = (project: Project, companies: readonly Company[]) => companies.find((company) => company.id === project.companyId)?.name ?? '';
export const userName = (user: User) => `${user.firstName} ${user.lastName}`.trim();

export function newBriefing({ user, project, companies, team, now = new Date() }: Context): Briefing {
  const items = Object.fromEntries(POINT_KEYS.map((key) => [key, { on: false, value: '' }])) as Record<PointKey, Point>;
  const line = project.details.line?.trim();
  if (line) items.ligne = { on: true, value: line };
  items.epi = { on: true, value: 'THV complète + Chaussures de sécurité + Casque' };
  items.regles = { on: true, value: '' };
  items.emargement = { on: true, value: '' };
  const entite = companyName(project, companies);
  const members = (team ?? []).filter((member) => member.state !== 'removed' && member.name.trim());
  const names = members.length ? members.map((member) => member.name.trim()) : [userName(user)];
  return {
    kind: 'briefing',
    date: dateToValue(now),
    heure: `${pad(now.getHours())}:${pad(now.getMinutes())}`,
    realisePar: userName(user),
    role: '',
    chantier: project.name,
    numeroProjet: project.number,
    items,
    asp: false,
    typeChantier: '',
    regles: [],
    joindreRegles: true,
    logoHash: null,
    participants: names.map((nom) => ({ id: newId(), nom, entite })),
  };
}

const emptyContact = (fonction = ''): Contact => ({ id: newId(), nom: '', fonction, telephone: '' });

export function newNotice({ project, now = new Date() }: Pick<Context, 'project' | 'now'>): Notice {
  return { kind: 'ies', date: dateToValue(now), installation: project.details.post?.trim() ?? '', mention: '', logoHash: null, contacts: [emptyContact(), emptyContact()] };
}

export function newIsolation({ project, now = new Date() }: Pick<Context, 'project' | 'now'>): Isolation {
  const battery = (label: string): Battery => ({ id: newId(), label, emplacement: '', moyenne: '' });
  return {
    kind: 'isolement',
    date: dateToValue(now),
    poste: project.details.post?.trim() ?? '',
    format: 'A4',
    logoHash: null,
    batteries: [battery('24V P'), battery('24V L'), battery('230 V'), battery('')],
    indices: ['Sans indice', ...Array(5).fill('Indice n° ….'), 'Phase provisoire', 'Phase provisoire'],
    contacts: [emptyContact('Responsable VT'), emptyContact('Technicien VT')],
  };
}

/** "18/12/2026" for "2026-12-18"; other texts as they are. */
export function showDate(date: string): string {
  const [year, month, day] = date.split('-');
  return day && month && year ? `${day}/${month}/${year}` : date;
}

export function documentTitle(doc: SafetyDocument): string {
  if (doc.kind === 'briefing') return `Briefing sécurité du ${showDate(doc.date)}`;
  if (doc.kind === 'isolement') return `Suivi de l’isolement${doc.poste.trim() ? ` · ${doc.poste.trim()}` : ''}`;
  return `Installation en service${doc.installation.trim() ? ` · ${doc.installation.trim()}` : ''}`;
}

/** The first line of a listed document. */
export function listTitle(doc: SafetyDocument): string {
  if (doc.kind === 'briefing') return doc.items?.nature?.value?.trim() || 'Briefing sécurité';
  if (doc.kind === 'isolement') return `Centre ou poste ${doc.poste.trim()}`.trim();
  return doc.installation.trim() || 'Installation en service';
}

/** The second line of a listed document. */
export function listDetail(doc: SafetyDocument): string {
  if (doc.kind === 'briefing') {
    const named = doc.participants.filter((participant) => participant.nom.trim()).length;
    const who = [doc.realisePar.trim(), doc.role.trim() ? `(${doc.role.trim()})` : ''].filter(Boolean).join(' ');
    return `${[who, `${named} participant${named > 1 ? 's' : ''}`].filter(Boolean).join(' · ')}${doc.asp ? ' · ASP' : ''}`;
  }
  if (doc.kind === 'isolement') {
    const labels = doc.batteries.map((battery) => battery.label.trim()).filter(Boolean);
    return `${doc.format} paysage · ${labels.length ? labels.join(', ') : 'batteries à compléter'}`;
  }
  const names = doc.contacts.map((contact) => contact.nom.trim()).filter(Boolean);
  return names.length ? names.join(', ') : 'Personnes à joindre à compléter';
}

const langSuffix = (lang: Lang | undefined) => (lang && lang !== 'fr' ? ` (${lang.toUpperCase()})` : '');

/** The PDF's proposed file name, without ".pdf" (the native side adds it). */
export function pdfFileName(doc: SafetyDocument, projectName: string): string {
  if (doc.kind === 'briefing') return `${projectName} - Briefing sécurité ${doc.date.split('-').reverse().join('-')}${langSuffix(doc.lang)}`;
  if (doc.kind === 'isolement') return `${projectName} - Suivi isolement${doc.poste.trim() ? ` ${doc.poste.trim()}` : ''} (${doc.format})`;
  return `${projectName} - Installation en service${doc.installation.trim() ? ` ${doc.installation.trim()}` : ''}`;
}

export const rulesFileName = (projectName: string, lang: Lang) => `${projectName} - Les 10 règles qui sauvent${langSuffix(lang)}`;

/** "Points abordés": ticked over counted points; the lookout points count only with `asp`. */
export function pointsDiscussed(briefing: Briefing): { ticked: number; counted: number } {
  const counted = POINT_KEYS.filter((key) => briefing.asp || !LOOKOUT_POINTS.includes(key));
  const ticked = counted.filter((key) => (key === 'typeChantier' ? Boolean(briefing.typeChantier) || briefing.items[key]?.on : briefing.items[key]?.on));
  return { ticked: ticked.length, counted: counted.length };
}

/** The briefing after typing `value` into a point: a non-empty value ticks it. */
export function typePoint(briefing: Briefing, key: PointKey, value: string): Briefing {
  const point = briefing.items[key];
  return { ...briefing, items: { ...briefing.items, [key]: { on: value.trim() ? true : point.on, value } } };
}

/** The briefing after a click on a rule: ticking one also ticks the point `regles`. */
export function toggleRule(briefing: Briefing, index: number): Briefing {
  const chosen = briefing.regles.includes(index);
  const regles = chosen ? briefing.regles.filter((rule) => rule !== index) : [...briefing.regles, index];
  const items = chosen ? briefing.items : { ...briefing.items, regles: { ...briefing.items.regles, on: true } };
  return { ...briefing, regles, items };
}

export const hasArabic = (text: string) => /[\u0600-\u06ff\u0750-\u077f\u08a0-\u08ff\ufb50-\ufdff\ufe70-\ufeff]/.test(text);
