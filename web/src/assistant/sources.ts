// The assistant's source passages: the search of passages without a
// synthesis (the central corpus, else the local indexes) and the check that
// opens a passage's page only on the edition it was read from.

import { InvokeError } from '../api/transport';
import { isRecord, textOf } from './answer';
import type { Discussion, ListedReference } from './conversation';
import { memoAnswer } from './localAnswers';

export type SourcePassage = {
  fileId: string;
  number: string;
  version: string;
  sourceHash: string;
  page: number;
  box?: number[];
  text: string;
  method: string;
  remote: boolean;
};

export type SourceResult = { message: string; passages: SourcePassage[] };

export type SourceCalls = {
  zorvinSearch: (query: string, discussion: Discussion) => Promise<unknown>;
  localSearch: (query: string, discussion: Discussion) => Promise<unknown>;
  reference: (id: string, remote: boolean) => Promise<ListedReference>;
};

const LOCAL_RESULTS = 8;
const LOCAL_TEXT = 4000;
const FALLBACK = 'Recherche centrale indisponible. Repli sur les seuls index locaux autorisés.';

export class Aborted extends Error {
  constructor() {
    super('Recherche interrompue.');
  }
}

const stopIfAborted = (signal: AbortSignal) => {
  if (signal.aborted) throw new Aborted();
};

const box = (value: unknown) => (Array.isArray(value) && value.every((item) => typeof item === 'number') ? (value as number[]) : undefined);
const count = (value: unknown) => (typeof value === 'number' ? value : 0);

function centralPassages(answer: unknown): { heading: string; passages: SourcePassage[] } {
  const object = isRecord(answer) ? answer : {};
  const passages = (Array.isArray(object.passages) ? object.passages : []).filter(isRecord).map((item) => {
    const proof = isRecord(item.proof) ? item.proof : {};
    return {
      fileId: textOf(proof.fileId),
      number: textOf(item.number),
      version: typeof item.version === 'number' ? String(item.version) : textOf(item.version),
      sourceHash: textOf(proof.sourceSha),
      page: count(proof.page),
      box: box(proof.bounds),
      text: textOf(proof.text),
      method: textOf(proof.method),
      remote: true,
    };
  });
  let heading = `Corpus central ${textOf(object.version)} · ${object.mode === 'hybrid' ? 'recherche hybride' : 'recherche lexicale (encodage indisponible)'} · 20 passages au maximum.`;
  if (isRecord(object.coverage)) {
    const coverage = object.coverage;
    heading += ` ${count(coverage.pagesIndexed)} / ${count(coverage.pagesTotal)} pages indexées ; ${count(coverage.embeddedPassages)} / ${count(coverage.passages)} passages encodés.`;
    if (coverage.partial === true) heading += ' Couverture partielle.';
  }
  return { heading, passages };
}

async function localPassages(query: string, discussion: Discussion, signal: AbortSignal, calls: SourceCalls): Promise<SourcePassage[]> {
  const answer = await calls.localSearch(query, discussion);
  stopIfAborted(signal);
  const results = (isRecord(answer) && Array.isArray(answer.results) ? answer.results : []).filter(isRecord).slice(0, LOCAL_RESULTS);
  const references = new Map<string, ListedReference | null>();
  const passages: SourcePassage[] = [];
  for (const result of results) {
    const fileId = textOf(result.fileId);
    if (!references.has(fileId)) {
      references.set(fileId, await calls.reference(fileId, false).catch(() => null));
      stopIfAborted(signal);
    }
    const reference = references.get(fileId);
    const coverage = isRecord(result.coverage) ? result.coverage : {};
    const block = isRecord(result.block) ? result.block : undefined;
    const page = count(result.page);
    const covered = Array.isArray(coverage.pages) && coverage.pages.includes(page);
    const text = textOf(result.text);
    if (!reference || !reference.published || textOf(coverage.sourceSha) !== reference.sha256 || !covered || !text || !block) continue;
    passages.push({
      fileId: reference.id,
      number: reference.number,
      version: reference.version,
      sourceHash: reference.sha256,
      page,
      box: box(block.bounds),
      text: [...text].slice(0, LOCAL_TEXT).join(''),
      method: textOf(block.method),
      remote: false,
    });
  }
  return passages;
}

/** Passages for a question, from the central corpus or, when it fails, from the installed indexes. */
export async function searchSources(question: string, signal: AbortSignal, discussion: Discussion, calls: SourceCalls): Promise<SourceResult> {
  stopIfAborted(signal);
  if (discussion.documents.length === 0 && discussion.turns.length === 0) {
    const memo = memoAnswer(question);
    if (memo) return { message: memo.answer.text, passages: [] };
  }
  const query = question.trim();
  let found: { heading: string; passages: SourcePassage[] };
  try {
    const answer = await calls.zorvinSearch(query, discussion);
    stopIfAborted(signal);
    found = centralPassages(answer);
  } catch (failure) {
    if (failure instanceof Aborted) throw failure;
    stopIfAborted(signal);
    found = { heading: FALLBACK, passages: await localPassages(query, discussion, signal, calls) };
  }
  const tail = found.passages.length > 0 ? ' Passages à vérifier dans leur contexte.' : ' Aucun passage trouvé. Précisez votre recherche ou actualisez les référentiels.';
  return { message: found.heading + tail, passages: found.passages };
}

// Opening a passage.

export type OpeningPassage = { fileId?: string; version?: string; sourceHash?: string; page?: number; bounds?: number[]; box?: number[]; text?: string; method?: string };

export type Opening = { reference: ListedReference; page: number; bounds: number[]; text: string; method: string; located: boolean };

export type OpeningCalls = {
  reference: (id: string, remote: boolean) => Promise<ListedReference>;
  /** The library synchronisation, one run at a time. */
  sync: () => Promise<unknown>;
  /** Feedback while the opening runs; "" clears it. */
  say: (message: string) => void;
  /** False once the page's generation moved: the opening then stops. */
  current: () => boolean;
};

export const NOT_LOCATED = 'Localisation précise indisponible ; ouverture de la page source.';

const matches = (reference: ListedReference, passage: OpeningPassage) =>
  reference.sha256 === passage.sourceHash && reference.published && (!passage.version || passage.version === reference.version);

const missingWhenRemote = (failure: unknown) =>
  failure instanceof InvokeError && failure.code !== null && (failure.message.startsWith('Source non synchronisée.') || failure.message === 'Référence historique introuvable.');

class Superseded extends Error {}

const refusal = (message: string) => new InvokeError(message, 'Validation');

/** What the viewer opens for a passage, or null when the page moved on meanwhile; throws the refusal to show. */
export async function openingOf(passage: OpeningPassage, remote: boolean, calls: OpeningCalls): Promise<Opening | null> {
  const read = async () => {
    try {
      return await calls.reference(passage.fileId ?? '', remote);
    } catch (failure) {
      if (remote && missingWhenRemote(failure)) return null;
      throw failure;
    } finally {
      if (!calls.current()) throw new Superseded();
    }
  };
  try {
    calls.say('');
    let reference = await read();
    if (remote && (!reference || !matches(reference, passage))) {
      calls.say('Actualisation du catalogue pour ouvrir la source…');
      await calls.sync();
      if (!calls.current()) return null;
      reference = await read();
    }
    if (!reference) throw refusal('Référence introuvable.');
    if (!matches(reference, passage)) throw refusal('Cette édition a changé ou a été retirée. Actualisez les sources avant de l’ouvrir.');
    const page = passage.page ?? 0;
    if (!Number.isInteger(page) || page < 1 || page > reference.pages) throw refusal('Page source invalide.');
    const bounds = passage.bounds ?? passage.box ?? [];
    const located = bounds.some((value) => value > 0);
    calls.say(located ? '' : NOT_LOCATED);
    return { reference, page, bounds, text: passage.text ?? '', method: passage.method ?? '', located };
  } catch (failure) {
    if (failure instanceof Superseded) return null;
    throw failure;
  }
}

/** One synchronisation at a time: a caller that finds one running waits for it. */
export function singleRun(run: () => Promise<unknown>): () => Promise<unknown> {
  let running: Promise<unknown> | null = null;
  return () => {
    running ??= run().finally(() => {
      running = null;
    });
    return running;
  };
}
