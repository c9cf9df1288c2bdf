// The shared vocabulary and models of a notebook: its two kinds with their
// wording, its two templates with their pieces, the labels of states,
// pointing codes and material kinds, short identifiers and dates, the
// printed number, the skeleton of a new notebook and the base texts of an
// aide-mémoire. Plain constants and pure functions.

import { createContext, useContext } from 'react';

export type NotebookKind = 'vt' | 'controles';
export type NotebookModel = 'ig' | 'marche';
export type NotebookState = 'preparation' | 'execution' | 'closed' | 'archived';

export const notebookKinds: readonly NotebookKind[] = ['vt', 'controles'];

export type KindWording = {
  kind: NotebookKind;
  badge: string;
  cahier: string;
  cahierOf: string;
  CAHIER_OF: string;
  work: string;
  ofWork: string;
  fiches: string;
  fiche: string;
  responsible: string;
  responsibleOf: string;
  agent: string;
  technician: string;
  ig: string;
  footer: string;
  faOrigin: string;
};

export const kindWording: Readonly<Record<NotebookKind, KindWording>> = {
  vt: {
    kind: 'vt',
    badge: 'VT',
    cahier: 'Cahier VT',
    cahierOf: 'Cahier de VT',
    CAHIER_OF: 'CAHIER DE VT',
    work: 'VT',
    ofWork: 'des VT',
    fiches: 'fiches de VT',
    fiche: 'Fiche de VT',
    responsible: 'Responsable VT',
    responsibleOf: 'responsable des VT',
    agent: 'Agent VT',
    technician: 'Technicien VT',
    ig: 'IG93223',
    footer: 'Conformément à l’IG93223 du 22/02/2022 version N°01',
    faOrigin: 'VT',
  },
  controles: {
    kind: 'controles',
    badge: 'Contrôles',
    cahier: 'Cahier de contrôles',
    cahierOf: 'Cahier de contrôles',
    CAHIER_OF: 'CAHIER DE CONTRÔLES',
    work: 'contrôles',
    ofWork: 'des contrôles',
    fiches: 'fiches de contrôles',
    fiche: 'Fiche de contrôles',
    responsible: 'Responsable des contrôles',
    responsibleOf: 'responsable des contrôles',
    agent: 'Agent contrôles',
    technician: 'Technicien contrôles',
    ig: 'IG97121',
    footer: 'Conformément à l’IG97121 du 22/02/2022 version N°01',
    faOrigin: 'Contrôles',
  },
};

/** Only the exact text "controles" selects the control wording. */
export function kindOf(record: { kind?: unknown } | null | undefined): NotebookKind {
  return record?.kind === 'controles' ? 'controles' : 'vt';
}

export const wordingFor = (kind: NotebookKind): KindWording => kindWording[kind];
export const notebookWording = (record: { kind?: unknown }): KindWording => kindWording[kindOf(record)];
/** The same words under the name the notebook screens use. */
export const cahierWords = notebookWording;

/** The kind of the open notebook, published by the editor page to what it contains. */
export const NotebookKindContext = createContext<NotebookKind>('vt');
export const useKindWording = (): KindWording => kindWording[useContext(NotebookKindContext)];

/** A text with its first letter in lower case: "cahier VT", "cahier de contrôles". */
export const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);
export const upperFirst = (text: string) => text.charAt(0).toUpperCase() + text.slice(1);

export const notebookModels: Readonly<Record<NotebookModel, { label: string; short: string; pieces: string }>> = {
  ig: { label: 'IG — 5 pièces', short: 'IG', pieces: 'Références, aide-mémoire, fiches génériques, répertoire, réserves' },
  marche: { label: 'Marché Maroc — 3 pièces', short: 'Marché Maroc', pieces: 'Références, répertoire par centre, réserves' },
};

export function modelOf(record: { template?: unknown }): NotebookModel {
  return record.template === 'marche' ? 'marche' : 'ig';
}
export const notebookTemplate = modelOf;

export function modelForCountry(country: string | null | undefined): NotebookModel {
  return (country ?? '').trim().toUpperCase() === 'MA' ? 'marche' : 'ig';
}

/** The printed number of the directory of fiches or of the reserves. */
export function pieceNumber(record: { template?: unknown }, piece: 'repertoire' | 'reserves'): string {
  const market = modelOf(record) === 'marche';
  if (piece === 'repertoire') return market ? '2' : '4';
  return market ? '3' : '5';
}

export const stateLabels: Readonly<Record<NotebookState, string>> = {
  preparation: 'En préparation',
  execution: 'En exécution',
  closed: 'Clôturé',
  archived: 'Archivé',
};

export const materialKindLabels: readonly { kind: 'new' | 'function' | 'removed'; label: string }[] = [
  { kind: 'new', label: 'Matériels nouveaux' },
  { kind: 'function', label: 'Changement de fonction' },
  { kind: 'removed', label: 'Matériels déposés' },
];

export const pointingCodes = ['C', 'NA', 'R', 'NC'] as const;
export const pointingLabels: Readonly<Record<(typeof pointingCodes)[number], string>> = {
  C: 'Conforme',
  NA: 'Non applicable',
  R: 'Réserve',
  NC: 'Non conforme',
};

// The control checklists printed under a number of their own, whatever the
// notebook's kind; every other number prints as itself.
const SHOWN_NUMBERS: ReadonlyMap<number, string> = new Map([
  [901, '8.1'],
  [902, '8.2'],
  [903, '8.3'],
  [931, '13.1'],
]);

export function shownTemplateNumber(template: number): string {
  return SHOWN_NUMBERS.get(template) ?? String(template);
}

/** A row identifier: the first 20 hexadecimal digits of a random UUID. */
export function newShortId(): string {
  return crypto.randomUUID().replaceAll('-', '').slice(0, 20);
}

export function todayIso(moment = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${moment.getFullYear()}-${pad(moment.getMonth() + 1)}-${pad(moment.getDate())}`;
}

export function displayDate(text: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return match ? `${match[3]}/${match[2]}/${match[1]}` : text;
}

export function fullNumber(header: { number: string; indice: string }): string {
  const number = header.number.trim();
  const indice = header.indice.trim();
  return indice ? `${number}-${indice}` : number;
}

function asciiLetters(name: string): string {
  return name
    .normalize('NFD')
    .replace(/[^A-Za-z]/g, '')
    .toUpperCase();
}

export function trigram(firstName: string, lastName: string): string {
  return asciiLetters(firstName).slice(0, 1) + asciiLetters(lastName).slice(0, 2);
}

export type Signatory = { name: string; function: string; date: string; visa: string };
export type Party = { companyId?: string | null; name: string; logoHash?: string | null };

export const emptySignatory = (): Signatory => ({ name: '', function: '', date: '', visa: '' });

export type CoverPage = {
  title: string;
  number: string;
  indice: string;
  editionDate: string;
  establishmentId: string | null;
  establishment: string;
  logoHash: string | null;
  uo: string;
  chantier: string;
  line: string;
  location: string;
  centre: string;
  perimeter: string;
  externalControl: boolean;
  preparation: Signatory;
  responsible: Signatory;
  moe: Signatory | null;
  client?: Party;
  holders?: Party[];
  market?: string;
  zone?: string;
  phase?: string;
};

export type AideMemoireText = { identifier: string; version: string; versionDate: string; title: string };

/** The skeleton of a new notebook; every key of `cover` replaces the default of the same key. */
export function newNotebook(cover: Partial<CoverPage> = {}, moment = new Date()) {
  const now = moment.toISOString();
  const header: CoverPage = {
    title: '',
    number: '',
    indice: '0',
    editionDate: todayIso(moment),
    establishmentId: null,
    establishment: '',
    logoHash: null,
    uo: '',
    chantier: '',
    line: '',
    location: '',
    centre: '',
    perimeter: '',
    externalControl: false,
    preparation: emptySignatory(),
    responsible: emptySignatory(),
    moe: null,
    ...cover,
  };
  return {
    state: 'preparation' as NotebookState,
    trashedAt: null,
    creator: '',
    creatorName: '',
    responsible: null as string | null,
    createdAt: now,
    updatedAt: now,
    previousEdition: null,
    header,
    references: [] as unknown[],
    aideMemoire: [] as (AideMemoireText & { id: string })[],
    generics: [] as unknown[],
    fiches: [] as unknown[],
    reserves: [] as unknown[],
  };
}
export const newNotebookRecord = newNotebook;

export const aideMemoireBase: readonly AideMemoireText[] = [
  ['IN 00465', 'n°1', '2012-04-23', 'DTS n°1 Déroulage et pose des câbles de signalisation et d\'énergie'],
  ['IN 00457', 'n°1', '2010-03-18', 'DTS n°3 Jonction des câbles de signalisation selon le procédé thermorétractable'],
  ['IN 00440', 'n°1', '2009-11-04', 'DTS n°4 Raccordement des extrémités de câbles de signalisation'],
  ['IN 01109', 'n°1', '2009-06-26', 'DTS n°5 Raccordement des câbles de signalisation et de retour courant de traction par perçage-chevillage-insert'],
  ['IN 00803', 'n°2', '2011-06-23', 'DTS n°6 Câblage de connecteurs'],
  ['IG 91590', '3', '2024-05-15', 'DTS n°7 Conformité de câblage des installations'],
  ['IN 00441', 'n°1', '2011-07-07', 'DTS n°8 Sertissage'],
  ['IN 00449', 'n°1', '2007-06-01', 'DTS n°9 Jonctions - raccordements de câbles d\'énergie et de câbles de terre enterrés'],
  ['IN 00412', 'n°1', '2011-04-11', 'DTS n°10 Câblage des éléments de protection contre les surtensions et les perturbations électromagnétiques'],
  ['IG 90413', 'n°1', '2025-04-18', 'DTS n°11 Desserte, raccordement et câblage des masses métalliques'],
  ['IG 91597', 'n°1', '2018-10-15', 'DTS n°13 Contrôle de vitesse par balise (analogique)'],
  ['IG 91598', 'n°1', '2021-06-28', 'DTS n°14 Contrôle de vitesse par balise (numérique)'],
  ['IN 00501', 'n°1', '2005-06-30', 'DTS n°15 Positionnement - Desserte et câblage des appareils à la voie'],
  ['IN 02928', 'n°1', '2009-04-22', 'DTS n°16a Repérage des installations de signalisation : conducteurs électriques'],
  ['IN 07280', 'n°1', '2012-12-10', 'DTS n°16b Repérage des installations de signalisation : matériel, appareil, équipement'],
  ['IG 97157', 'n°3', '2019-10-01', 'DTS-T Génie civil'],
  ['IN 03220', 'n°2', '2017-06-26', 'Installations de sécurité - Travaux de signalisation : Généralités'],
  ['IN 03221', 'n°2', '2017-06-28', 'Installations de sécurité - Travaux de signalisation : Organisation des travaux'],
  ['IG 93222', 'n°1', '2019-11-19', 'Installations de sécurité - Travaux de signalisation : Exécution des travaux'],
  ['IG 93223', 'n°1', '2022-02-22', 'Installations de sécurité - Travaux de signalisation : Vérifications techniques des installations'],
  ['IG 93224', 'n°1', '2021-12-29', 'Installations de sécurité - Travaux de signalisation : Essais'],
  ['IN 03225', 'n°2', '2017-06-12', 'Installations de sécurité - Travaux de signalisation : Mise en service'],
  ['IG 97121', 'n°1', '2022-02-22', 'Installations de sécurité - Travaux de signalisation : Contrôle des installations'],
].map(([identifier, version, versionDate, title]) => ({ identifier, version, versionDate, title }));
export const baseAideMemoire = aideMemoireBase;

const words = (text: string) => text.split(/\s+/).filter(Boolean);

/** The function printed for a person named on the cover page, or the empty text. */
export function signatoryFunction(cover: Pick<CoverPage, 'responsible' | 'preparation' | 'moe'>, name: string): string {
  const wanted = name.trim().toUpperCase();
  if (!wanted) return '';
  const candidates = [cover.responsible, cover.preparation, cover.moe].filter(
    (block): block is Signatory => Boolean(block) && block!.function.trim() !== '',
  );
  const named = (block: Signatory) => block.name.trim().toUpperCase();
  const exact = candidates.find((block) => named(block) === wanted);
  const loose =
    exact ??
    candidates.find((block) => {
      const own = named(block);
      if (!own) return false;
      return (
        words(own).includes(wanted) || words(wanted).includes(own) || own.endsWith(` ${wanted}`) || wanted.endsWith(` ${own}`)
      );
    });
  return loose ? loose.function.trim() : '';
}
export const partyFunction = signatoryFunction;
