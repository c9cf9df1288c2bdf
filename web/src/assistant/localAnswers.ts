// The answers the assistant gives by itself before it asks the documentary
// service: greetings and questions about the assistant, the cable colours of
// the memo, the NS1 catalogue and the published procedures. Each answers a
// question with an answer object, or null when the question is not its own.

import { CABLE_COLOURS, CABLE_FAMILIES, CABLE_MEMO, conductors, familyVariants, findVariant, type CableFamily } from '../memos/cableData';
import type { Ns1Overview } from '../api/ns1';
import { manualSymbolFor, type SymbolsDocument } from '../ns1/symbols';
import type { SymbolIndex } from '../ns1/symbolIndex';
import { ns1CodeKey, ns1DesignationKey, parseNs1Question } from '../ns1/text';
import { isRecord, localAnswer, textOf, type Answer, type ProcedureSource } from './answer';

export const GREETING_MODEL = 'accueil';

const withoutMarks = (text: string) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '');

const GREETING_WORDS = new Set(['bonjour', 'bonsoir', 'salut', 'hello', 'coucou']);
const IDENTITY_QUESTIONS = new Set([
  'que veut dire zorvin',
  'qu est ce que signifie ton nom',
  'veut dire quoi zorvin',
  'zorvin signifie quoi',
  'c est quoi ton nom',
  'qui es tu',
  'qui etes vous',
  'presente toi',
]);
const IDENTITY_PREFIXED = /^(?:(?:ca|sa|il) )?veut dire quoi(?: zorvin)?$/;

const NAME_MEANING = 'Z.O.R.V.I.N est le nom de l’assistant documentaire de Corvantile Studio : un nom propre, qui se prononce « Zorvine ».';
const ROLE =
  'Je suis votre assistant documentaire ferroviaire : je vous aide à trouver et à comprendre les référentiels, les mémos, le catalogue NS1 et les modes opératoires, avec des liens vers les pages sources à vérifier.';

/** Greetings and questions about the assistant's name. */
export function greetingAnswer(question: string): Answer | null {
  let text = withoutMarks(question)
    .toLowerCase()
    .replace(/z\.o\.r\.v\.i\.n\.?/g, 'zorvin')
    .replace(/[’'-]/g, ' ')
    .replace(/[?!.,]/g, '')
    .replace(/\s+/g, ' ')
    .trim();
  let french = false;
  const leading = /^(?:et )?en francais(?: |$)/.exec(text);
  if (leading) {
    french = true;
    text = text.slice(leading[0].length).trim();
  } else if (text.endsWith(' en francais')) {
    french = true;
    text = text.slice(0, -' en francais'.length).trim();
  }
  if (french && (text === 'ca' || text === 'sa')) return localAnswer('Souhaitez-vous la traduction du nom Z.O.R.V.I.N ou celle d’un terme ferroviaire ?', GREETING_MODEL);
  if (GREETING_WORDS.has(text))
    return localAnswer(
      'Bonjour ! Je suis Z.O.R.V.I.N, votre assistant documentaire ferroviaire. Posez-moi une question sur un équipement, un sigle ou un référentiel.',
      GREETING_MODEL,
    );
  if (IDENTITY_QUESTIONS.has(text) || IDENTITY_PREFIXED.test(text)) return localAnswer(french ? NAME_MEANING : `${NAME_MEANING} ${ROLE}`, GREETING_MODEL);
  return null;
}

// The cable-colour memo.

export const MEMO_MODEL = `memo-local-v${CABLE_MEMO.dataVersion}`;
const MEMO_SOURCE = { id: CABLE_MEMO.id, title: CABLE_MEMO.title };
const CLARIFY = 'clarification_required';

const FAMILY_MENTION = /(?<![\p{L}\p{N}])z[\s-]*(?:u([gt])[\s-]*s|(p[gfa]u))(?![\p{L}\p{N}])/gu;
const PAIR_COUNT = /(?<![\p{L}\p{N}])(\d+)\s*(?:p|paires?)(?![\p{L}\p{N}])/gu;
const DESIGNATION = /(?<![\p{L}\p{N}])(conducteurs?|paires?)\s*(?:(?:n°|no|n)\s*)?(\d+)(?![\p{L}\p{N}])/gu;
const colourWord = (colour: string) => new RegExp(`(?<![\\p{L}\\p{N}])${withoutMarks(colour).toLowerCase()}(?![\\p{L}\\p{N}])`, 'u');

function mentionedFamilies(text: string): CableFamily[] {
  const found = new Set<string>();
  for (const match of text.matchAll(FAMILY_MENTION)) found.add(match[1] ? `ZU${match[1].toUpperCase()}-S` : `Z${match[2].toUpperCase()}`);
  return CABLE_FAMILIES.filter((family) => found.has(family));
}

const pairList = (counts: readonly number[]) => counts.map((count) => `${count}p`).join(', ');

/** The colours of the memo "Épanouissement câbles", or a request to say which cable. */
export function memoAnswer(question: string): Answer | null {
  const text = withoutMarks(question).toLowerCase().trim().replace(/[–—‑]/g, '-');
  const families = mentionedFamilies(text);
  const aboutCables = text.includes('epanouissement') || /code couleur.*\bcables?\b/.test(text) || /\bcables?\b.*\bcouleurs?\b/.test(text);
  if (families.length === 0 && !aboutCables) return null;
  const reply = (line: string, status = CLARIFY) => localAnswer(line, MEMO_MODEL, { memoSource: MEMO_SOURCE }, status);
  if (families.length !== 1) return reply(`Précisez un seul type de câble : ${(families.length === 0 ? CABLE_FAMILIES : families).join(', ')}.`);
  const family = families[0];
  const available = familyVariants(family).map((variant) => variant.pairs);
  const counts = [...new Set([...text.matchAll(PAIR_COUNT)].map((match) => Number(match[1])))];
  if (counts.length === 0) return reply(`${family} : variantes disponibles ${pairList(available)}. Précisez le nombre de paires pour consulter les couleurs.`);
  if (counts.length > 1) return reply(`Précisez une seule variante ${family} : ${pairList(available)}.`);
  const count = counts[0];
  const variant = findVariant(family, count);
  if (!variant) return reply(`${family} ${count}p n’est pas présent dans le mémo. Variantes disponibles : ${pairList(available)}.`);
  const designations = [...text.matchAll(DESIGNATION)];
  if (designations.length > 1) return reply('Précisez un seul conducteur ou une seule paire par question.');
  let records = conductors(variant);
  if (designations.length === 1) {
    const number = Number(designations[0][2]);
    const byPair = designations[0][1].startsWith('paire');
    records = records.filter((record) => (byPair ? Math.ceil(record.number / 2) === number : record.number === number));
  } else {
    const named = CABLE_COLOURS.filter((colour) => colourWord(colour).test(text));
    if (named.length > 0) records = records.filter((record) => named.includes(record.colour));
    else if (!/complet|epanouissement|tous|toutes/.test(text))
      return reply(`Précisez un conducteur, une paire, une couleur ou demandez l’épanouissement complet du ${family} ${count}p.`);
  }
  if (records.length === 0) return reply(`Aucune correspondance dans le mémo pour ${family} ${count}p (${2 * count} conducteurs).`);
  const lines = records.map((record) => `Paire ${Math.ceil(record.number / 2)} · Conducteur ${record.number} : ${record.colour}`);
  return reply([`${family} ${count}p — ${CABLE_MEMO.title}`, ...lines].join('\n'), 'answered');
}

// The NS1 catalogue.

export const NS1_MODEL = 'catalogue-ns1';
const MAX_NS1_ROWS = 10_000;

type CatalogueHit = { id: string; version: string; cells: string[]; states: string[] };

export type Ns1Reader = {
  overview: () => Promise<Ns1Overview>;
  rows: () => Promise<unknown>;
  catalogueSymbols: () => Promise<SymbolIndex>;
  manualSymbols: () => Promise<SymbolsDocument | null>;
};

function readRows(answer: unknown): CatalogueHit[] | null {
  if (!Array.isArray(answer) || answer.length > MAX_NS1_ROWS) return null;
  return answer.filter(isRecord).map((item) => {
    const row = isRecord(item.row) ? item.row : {};
    const cells = Array.isArray(row.cells) ? row.cells.map(textOf) : [];
    const states = Array.isArray(row.states) ? row.states.map(textOf) : [];
    return { id: textOf(item.id), version: textOf(item.version), cells, states };
  });
}

function activeVersion(overview: Ns1Overview) {
  const version = overview.versions.find((entry) => entry.id === overview.active);
  return version && version.status === 'published' ? version : undefined;
}

const distinct = (values: readonly string[]) => [...new Set(values)];

async function symbolText(term: string, kept: CatalogueHit[], reader: Ns1Reader): Promise<string | null> {
  const termKey = ns1CodeKey(term);
  const index = await reader.catalogueSymbols().catch(() => new Map() as SymbolIndex);
  const records = [...index.values()].filter((record) => record.sources.some((source) => ns1CodeKey(source.designation) === termKey));
  if (records.length > 0) {
    const symbols = distinct(records.map((record) => record.symbol ?? ''));
    if (symbols.length === 1 && symbols[0] !== '' && !records.some((record) => record.conflict))
      return `Le symbole de ${kept[0].cells[1]} est ${symbols[0]} (source : MT02438, édition ${records[0].sources[0].edition}).`;
    return `Plusieurs symboles correspondent à ${term}. Consultez les fiches et leurs sources pour les distinguer.`;
  }
  const document = await reader.manualSymbols().catch(() => null);
  const entered = kept.map((row) => manualSymbolFor(document, row)?.symbol);
  if (entered.some((symbol) => symbol === undefined)) return null;
  const symbols = distinct(entered as string[]);
  if (symbols.length === 1) return `Le symbole renseigné pour ${kept[0].cells[1]} est ${symbols[0]} (complément administrateur du catalogue NS1).`;
  return `Plusieurs symboles ont été renseignés pour ${term}. Consultez les fiches pour choisir la variante.`;
}

function designationText(kind: 'designation' | 'reverse', term: string, kept: CatalogueHit[]): string {
  const cell = kind === 'designation' ? 0 : 1;
  const filled = kept.every((row) => row.states[cell] === 'value' && (row.cells[cell] ?? '').trim() !== '');
  if (!filled) return `La désignation de ${term} n’est pas entièrement renseignée dans le catalogue NS1. Consultez les fiches.`;
  const values = distinct(kept.map((row) => row.cells[cell]));
  if (values.length === 1) {
    const named = kept[0].cells[kind === 'designation' ? 1 : 0];
    return `Dans le catalogue NS1, la désignation${kind === 'reverse' ? ' NS1' : ''} de ${named} est « ${values[0]} ».`;
  }
  return [
    `Le catalogue NS1 contient plusieurs désignations pour ${term} :`,
    ...kept.map((row) => `• Repère ${row.cells[2] ?? ''} : ${row.cells[cell]}`),
    'Précisez le repère souhaité ou consultez les fiches.',
  ].join('\n');
}

/** A question on the designation or symbol of an NS1 material, answered from the active catalogue. */
export async function ns1Answer(question: string, reader: Ns1Reader): Promise<Answer | null> {
  const parsed = parseNs1Question(question);
  if (!parsed) return null;
  const before = activeVersion(await reader.overview());
  if (!before) return null;
  const rows = readRows(await reader.rows());
  if (!rows) return null;
  const termKey = parsed.kind === 'reverse' ? ns1DesignationKey(parsed.term) : ns1CodeKey(parsed.term);
  const kept = rows.filter(
    (row) => row.version === before.id && (parsed.kind === 'reverse' ? ns1DesignationKey(row.cells[0] ?? '') : ns1CodeKey(row.cells[1] ?? '')) === termKey,
  );
  if (kept.length === 0) return null;
  const text = parsed.kind === 'symbol' ? await symbolText(parsed.term, kept, reader) : designationText(parsed.kind, parsed.term, kept);
  if (text === null) return null;
  const after = activeVersion(await reader.overview());
  if (!after || after.id !== before.id || after.revision !== before.revision) return null;
  return localAnswer(text, NS1_MODEL, { ns1Sources: kept.map((row) => ({ id: row.id, designation: row.cells[1] ?? '', version: row.version })) });
}

// The procedures.

export type ProcedureSearch = (command: 'procedure_remote_search' | 'procedure_search', query: string) => Promise<unknown>;

const PROCEDURE_NOTICE = 'Assistance documentaire : vérifier les sources et leur contexte. Cette synthèse ne valide aucune mesure ni intervention.';

type ProcedureResult = { checkedAt: unknown; items: ProcedureSource[]; synthesis: unknown };

async function procedureResult(search: ProcedureSearch, command: 'procedure_remote_search' | 'procedure_search', query: string): Promise<ProcedureResult | null> {
  try {
    const answer = await search(command, query);
    const object = isRecord(answer) ? answer : {};
    const items = Array.isArray(object.items) ? (object.items.filter(isRecord) as ProcedureSource[]) : [];
    return { checkedAt: object.checkedAt, items, synthesis: object.synthesis };
  } catch {
    return null;
  }
}

function checkTime(checkedAt: unknown): string {
  const time = typeof checkedAt === 'string' ? Date.parse(checkedAt) : Number.NaN;
  return Number.isNaN(time) ? 'inconnue' : new Date(time).toLocaleString('fr-FR');
}

const conditions = (value: unknown) => (Array.isArray(value) ? value.map(textOf).filter(Boolean).join(' · ') : '');

/** Extracts of the published procedures, or the signed search's synthesis of them. */
export async function procedureAnswer(question: string, search: ProcedureSearch): Promise<Answer | null> {
  let result = (await procedureResult(search, 'procedure_remote_search', question)) ?? (await procedureResult(search, 'procedure_search', question));
  if (!result || result.items.length === 0) result = await procedureResult(search, 'procedure_search', question);
  if (!result || result.items.length === 0) return null;
  const synthesis = isRecord(result.synthesis) ? result.synthesis : {};
  const answer = isRecord(synthesis.answer) ? synthesis.answer : {};
  const citations = Array.isArray(answer.citations) ? answer.citations.filter((item): item is number => typeof item === 'number') : [];
  if (textOf(answer.text) && citations.length > 0)
    return {
      answer: { text: `${textOf(answer.text)}\n\n${PROCEDURE_NOTICE}`, citations, ...(typeof answer.status === 'string' ? { status: answer.status } : {}) },
      model: textOf(synthesis.model),
      passages: [],
      procedureSources: result.items,
    };
  const extracts = result.items.map((item, index) =>
    [`[${index + 1}] ${textOf(item.reference)} · version ${textOf(item.version)}`, conditions(item.graphConditions), textOf(item.text)].filter(Boolean).join('\n'),
  );
  const heading = `Extraits de modes opératoires publiés, issus de la recherche signée ou du catalogue local (dernière vérification : ${checkTime(result.checkedAt)}). La validité actuelle reste à vérifier. Ces extraits ne constituent ni une validation de mesure ni une autorisation d’intervention.`;
  return localAnswer([heading, ...extracts].join('\n\n'), 'modes-operatoires-sources', { procedureSources: result.items });
}
