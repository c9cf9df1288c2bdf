// The conversation of the assistant page: turns, the scope of references it
// may use, the discussion context sent with a question, and the length rule
// of a question.

import { truncateUtf8 } from '../lib/text';
import type { Answer } from './answer';
import { GREETING_MODEL } from './localAnswers';

export type TurnStatus = 'pending' | 'complete' | 'error' | 'interrupted';

export type Turn = {
  id: number;
  question: string;
  status: TurnStatus;
  attempt: string;
  scope: string;
  scopeEpoch: number;
  response?: Answer;
  error?: string;
};

/** A reference as the reference client lists it. */
export type ListedReference = { id: string; number: string; title: string; version: string; sha256: string; published: boolean; pages: number };

export type ScopeKind = 'all' | 'opened' | 'selection';
export type Scope = { kind: ScopeKind; selection: ListedReference[] };

export type ContextDocument = { fileId: string; sourceHash: string; version: string };
export type ContextTurn = { question: string; answer: string };
export type Discussion = { documents: ContextDocument[]; turns: ContextTurn[] };

export const MAX_TURNS = 20;
export const CONTEXT_TURNS = 6;
export const CONTEXT_ANSWER_BYTES = 800;
export const MAX_QUESTION = 200;
export const COUNTER_FROM = 160;
const OFFICIAL = 'official-';

export const SCOPE_OPTIONS: readonly { kind: ScopeKind; label: string }[] = [
  { kind: 'all', label: 'Tous les référentiels autorisés' },
  { kind: 'opened', label: 'Référentiel ouvert' },
  { kind: 'selection', label: 'Un ou plusieurs documents' },
];

export const referenceLabel = (reference: { number: string; version: string }) => `${reference.number} · ${reference.version}`;

export function scopeLabel(scope: Scope): string {
  if (scope.kind === 'all') return 'Tous les référentiels autorisés';
  if (scope.kind === 'opened') return 'Référentiel ouvert (dernier consulté)';
  return scope.selection.length === 0 ? 'Sélection à préciser' : scope.selection.map(referenceLabel).join(', ');
}

/** The references a scope may choose from: official and published. */
export const selectable = (references: readonly ListedReference[]) => references.filter((reference) => reference.id.startsWith(OFFICIAL) && reference.published);

export class ContextError extends Error {}

type OpenedReference = { id: string; version: string; sha256: string; published?: boolean } | null;

/** The documents and earlier exchanges sent with a question; a ContextError says why none can be. */
export function buildDiscussion(scope: Scope, opened: OpenedReference, turns: readonly Turn[], scopeEpoch: number): Discussion {
  let references: { id: string; version: string; sha256: string; published?: boolean }[] = [];
  if (scope.kind === 'opened') {
    if (!opened) throw new ContextError('Aucun référentiel ouvert pendant cette session.');
    references = [opened];
  } else if (scope.kind === 'selection') references = scope.selection;
  if (scope.kind !== 'all' && references.length === 0) throw new ContextError('Sélectionnez au moins un référentiel.');
  const documents = references.map((reference) => {
    if (!reference.id.startsWith(OFFICIAL) || reference.published === false)
      throw new ContextError('Seuls les référentiels publiés autorisés peuvent être envoyés au moteur central.');
    return { fileId: reference.id.slice(OFFICIAL.length), sourceHash: reference.sha256, version: reference.version };
  });
  const earlier = turns
    .slice(-CONTEXT_TURNS)
    .filter((turn) => turn.scopeEpoch === scopeEpoch && turn.status === 'complete' && turn.response && turn.response.model !== GREETING_MODEL)
    .map((turn) => ({ question: turn.question, answer: truncateUtf8(turn.response!.answer.text, CONTEXT_ANSWER_BYTES) }));
  return { documents, turns: earlier };
}

const utf8Bytes = (text: string) => new TextEncoder().encode(text).length;

/** Too long for the service: over 200 characters, or over 200 bytes once trimmed. */
export const questionTooLong = (text: string) => [...text].length > MAX_QUESTION || utf8Bytes(text.trim()) > MAX_QUESTION;

/** The counter under the input, shown from 160 characters. */
export function questionCounter(text: string): string {
  const length = [...text].length;
  if (length < COUNTER_FROM) return '';
  const counter = `${length}/${MAX_QUESTION} caractères`;
  return questionTooLong(text)
    ? `${counter} — Question trop longue pour le service : raccourcissez-la avant l’envoi (les caractères accentués comptent davantage).`
    : counter;
}

/** The turns with a new one, keeping the last 20. */
export const withTurn = (turns: readonly Turn[], turn: Turn) => [...turns, turn].slice(-MAX_TURNS);

/** The robot's mood after an answer. */
export const answerMood = (answer: Answer) => {
  const status = answer.answer.status ?? '';
  return status.startsWith('verification_') || status === 'insufficient_evidence' ? 'alert' : 'yes';
};

export const MOODS = {
  idle: 'À votre écoute',
  thinking: 'Je réfléchis…',
  yes: 'Réponse disponible',
  no: 'Réponse interrompue',
  alert: 'Un point à vérifier',
} as const;
export type Mood = keyof typeof MOODS;

/** Reference search text as the picker compares it. */
export const pickerFolded = (text: string) => text.normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLocaleLowerCase('fr');
