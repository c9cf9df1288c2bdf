// The answer object of the assistant, as the documentary service and the
// local answers give it, and the readers of its loosely typed members.

import type { AnswerQuality } from '../lib/assistant';

export type Passage = {
  citation?: number;
  kind?: string;
  entryId?: string;
  fileId?: string;
  number?: string;
  version?: string;
  page?: number;
  text?: string;
  sourceHash?: string;
  bounds?: number[];
  box?: number[];
  method?: string;
};

export type ProcedureSource = {
  blockId?: string;
  revisionId?: string;
  reference?: string;
  version?: string;
  text?: string;
  graphConditions?: unknown;
};

export type Ns1Source = { id: string; designation: string; version: string };
export type MemoSource = { id: string; title: string };

export type Coverage = { pagesIndexed?: number; pagesTotal?: number; embeddedPassages?: number; passages?: number; partial?: boolean };

export type Answer = {
  answer: { text: string; citations: number[]; status?: string };
  model?: string;
  passages: Passage[];
  procedureSources?: ProcedureSource[];
  ns1Sources?: Ns1Source[];
  memoSource?: MemoSource;
  quality?: { level?: AnswerQuality | string; reason?: string };
  verification?: string;
  contextTruncated?: boolean;
  coverage?: Coverage;
};

export const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');

/** A local answer: a text without citations or passages. */
export function localAnswer(text: string, model: string, extra: Partial<Answer> = {}, status?: string): Answer {
  return { answer: { text, citations: [], ...(status ? { status } : {}) }, model, passages: [], ...extra };
}

/** The service's answer read member by member; unknown members are dropped, wrong types emptied. */
export function readAnswer(value: unknown): Answer {
  const object = isRecord(value) ? value : {};
  const inner = isRecord(object.answer) ? object.answer : {};
  const passages = Array.isArray(object.passages) ? object.passages.filter(isRecord).map(readPassage) : [];
  const citations = Array.isArray(inner.citations) ? inner.citations.filter((item): item is number => typeof item === 'number') : [];
  const answer: Answer = {
    answer: { text: textOf(inner.text), citations, ...(typeof inner.status === 'string' ? { status: inner.status } : {}) },
    passages,
  };
  if (typeof object.model === 'string') answer.model = object.model;
  if (isRecord(object.quality)) answer.quality = { level: textOf(object.quality.level), reason: textOf(object.quality.reason) };
  if (typeof object.verification === 'string') answer.verification = object.verification;
  if (object.contextTruncated === true) answer.contextTruncated = true;
  if (isRecord(object.coverage)) answer.coverage = object.coverage as Coverage;
  return answer;
}

const numbers = (value: unknown) => (Array.isArray(value) && value.every((item) => typeof item === 'number') ? (value as number[]) : undefined);

export function readPassage(item: Record<string, unknown>): Passage {
  const passage: Passage = {};
  for (const key of ['kind', 'entryId', 'fileId', 'number', 'version', 'text', 'sourceHash', 'method'] as const) {
    if (typeof item[key] === 'string') passage[key] = item[key] as string;
  }
  if (typeof item.version === 'number') passage.version = String(item.version);
  if (typeof item.citation === 'number') passage.citation = item.citation;
  if (typeof item.page === 'number') passage.page = item.page;
  const bounds = numbers(item.bounds);
  if (bounds) passage.bounds = bounds;
  const box = numbers(item.box);
  if (box) passage.box = box;
  return passage;
}
