// The page "Z.O.R.V.I.N": the conversation with the document assistant, the
// scope of references it may use, the local answers tried first, the sourced
// answers of the documentary service, the source search and the opening of
// cited pages. The shell keeps it mounted while hidden, for one user.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ProgressiveText } from '../components/ProgressiveText';
import { TabBar, type TabEntry } from '../components/TabBar';
import { errorText } from '../api/errorText';
import { useScreenHeading } from '../components/screenFocus';
import { answerQualityLabels, type AnswerQuality } from '../lib/assistant';
import { truncateUtf8 } from '../lib/text';
import { openMemo } from '../memos/memoLinks';
import { clearCurrentReference, currentReference } from '../references/currentReference';
import { ReferenceViewer } from '../references/ReferenceViewer';
import { readAnswer, type Answer, type Passage, type ProcedureSource } from './answer';
import { assistantCalls, ns1Reader, procedureSearch, sourceCalls, untilAborted } from './client';
import {
  answerMood,
  buildDiscussion,
  ContextError,
  MOODS,
  questionCounter,
  questionTooLong,
  SCOPE_OPTIONS,
  scopeLabel,
  selectable,
  withTurn,
  type Discussion,
  type ListedReference,
  type Mood,
  type Scope,
  type ScopeKind,
  type Turn,
} from './conversation';
import { greetingAnswer, memoAnswer, ns1Answer, procedureAnswer } from './localAnswers';
import { glossaryAnswer, openGlossaryEntry } from '../glossary/glossaryStore';
import { ProjectDocumentsPanel } from './ProjectDocumentsPanel';
import { ReferencePicker } from './ReferencePicker';
import { Aborted, openingOf, searchSources, type Opening, type OpeningPassage, type SourcePassage, type SourceResult } from './sources';
import './assistant.css';

const SUGGESTIONS = ['Que signifie CDV ?', 'ZUG-S 12p : couleur du conducteur 10 ?', 'Quels nombres de paires existent pour un ZPGU ?'];
const ALL_PASSAGES = new Set(['synthesis_unavailable', 'documentary_results', 'verification_timeout', 'verification_unavailable']);
const RETRYABLE = new Set(['verification_timeout', 'verification_unavailable']);
const INTERRUPTED = 'Réponse interrompue.';

type Props = {
  active: boolean;
  onOpenProcedure: (source: ProcedureSource) => void;
  onOpenNs1: (id: string) => void;
};

type Running = { controller: AbortController; attempt?: string; turnId?: number };

type Tab = 'discussion' | 'documents';
const TABS: TabEntry<Tab>[] = [
  { id: 'discussion', label: 'Discussion' },
  { id: 'documents', label: 'Documents du chantier' },
];

function shownText(answer: Answer): string {
  const status = answer.answer.status;
  if (status === 'synthesis_unavailable') return 'La réponse n’a pas pu être générée à temps. Vous pouvez réessayer ou consulter les sources trouvées.';
  if (status === 'documentary_results')
    return answer.passages.length > 0
      ? 'Voici les sources trouvées pour votre recherche.'
      : 'Aucun passage trouvé dans les référentiels actuellement indexés. Précisez la recherche ou consultez le catalogue.';
  return answer.answer.text;
}

/** The passages a turn offers: the cited ones (all for some statuses), once per file, edition and page. */
function citedPassages(answer: Answer): Passage[] {
  const all = ALL_PASSAGES.has(answer.answer.status ?? '');
  const seen = new Set<string>();
  return answer.passages.filter((passage) => {
    if (!all && (passage.citation === undefined || !answer.answer.citations.includes(passage.citation))) return false;
    const key = JSON.stringify([passage.fileId ?? '', passage.sourceHash ?? '', passage.page ?? 0]);
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

function verificationText(verification: string): string {
  if (verification === 'citations-qualifiers-and-fallible-model-claim-check')
    return 'Les contrôles de citation et de justification restent faillibles. La vérification phrase par phrase utilise elle aussi le modèle ; elle ne certifie pas la réponse. Confrontez la synthèse aux passages sources.';
  if (verification === 'published-source-identity')
    return 'Ces extraits proviennent des documents publiés accessibles à votre compte. Ils sont affichés sans synthèse générée ; ouvrez les pages pour vérifier le contexte.';
  return 'Les identifiants de citation ont été contrôlés. Cela ne justifie pas à lui seul chaque phrase : confrontez la synthèse aux sources.';
}

function qualityLine(quality: NonNullable<Answer['quality']>): string {
  const level = quality.level ?? '';
  const label = answerQualityLabels[level as AnswerQuality] ?? level;
  return `${level === 'assistance' ? 'Mode : ' : 'Preuves documentaires : '}${label}.${quality.reason ? ` ${quality.reason}` : ''} Ceci ne constitue pas une validation ferroviaire.`;
}

export function AssistantPage({ active, onOpenProcedure, onOpenNs1 }: Props) {
  const heading = useScreenHeading(active);
  const [turns, setTurns] = useState<Turn[]>([]);
  const [input, setInput] = useState('');
  const [scope, setScope] = useState<Scope>({ kind: 'all', selection: [] });
  const [references, setReferences] = useState<ListedReference[]>([]);
  const [feedback, setFeedback] = useState('');
  const [sources, setSources] = useState<SourceResult | null>(null);
  const [viewer, setViewer] = useState<Opening | null>(null);
  const [mood, setMood] = useState<Mood>('idle');
  const [running, setRunning] = useState<Running | null>(null);
  // The turn whose answer is being typed out: the last one answered while the page is shown.
  const [typing, setTyping] = useState<number>();
  const [tab, setTab] = useState<Tab>('discussion');
  // The documents tab is built when first opened; its project and query outlive a change of tab.
  const [documentsBuilt, setDocumentsBuilt] = useState(false);
  const [documentsProject, setDocumentsProject] = useState('');
  const [documentsQuery, setDocumentsQuery] = useState('');
  const runningRef = useRef<Running | null>(null);
  const turnsRef = useRef<Turn[]>([]);
  const generation = useRef(0);
  const scopeEpoch = useRef(0);
  const turnCounter = useRef(0);
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const pageRef = useRef<HTMLElement>(null);
  const conversationRef = useRef<HTMLDivElement>(null);

  const changeTurns = useCallback((change: (turns: Turn[]) => Turn[]) => {
    turnsRef.current = change(turnsRef.current);
    setTurns(turnsRef.current);
  }, []);
  const updateTurn = useCallback((id: number, change: (turn: Turn) => Turn) => changeTurns((list) => list.map((turn) => (turn.id === id ? change(turn) : turn))), [changeTurns]);
  const ownsRun = (controller: AbortController) => runningRef.current?.controller === controller;
  const setRun = (run: Running | null) => {
    runningRef.current = run;
    setRunning(run);
  };

  // The selectable references, read each time the page is shown; a hidden page types nothing out.
  useEffect(() => {
    if (!active) {
      setTyping(undefined);
      return undefined;
    }
    let open = true;
    assistantCalls.references().then(
      (listed) => open && setReferences(selectable(Array.isArray(listed) ? listed : [])),
      () => undefined,
    );
    return () => {
      open = false;
    };
  }, [active]);

  // Discarding the page stops what runs and forgets the opened reference.
  useEffect(
    () => () => {
      generation.current += 1;
      const run = runningRef.current;
      run?.controller.abort();
      if (run?.attempt) assistantCalls.cancel(run.attempt).catch(() => undefined);
      clearCurrentReference();
    },
    [],
  );

  // The conversation's end, the input under it, in view whenever it changes.
  useLayoutEffect(() => {
    if (!active) return;
    const scroller = pageRef.current?.closest('main');
    if (scroller) scroller.scrollTop = scroller.scrollHeight;
  }, [turns, sources, active]);

  /** Stops a running request; answers the cancelled attempt's sending, if any. */
  const stop = () => {
    const run = runningRef.current;
    generation.current += 1;
    setRun(null);
    if (!run) return undefined;
    run.controller.abort();
    if (run.turnId === undefined) {
      setFeedback('Recherche interrompue.');
      setMood('no');
      return undefined;
    }
    const { turnId, attempt } = run;
    updateTurn(turnId, (turn) => (turn.status === 'pending' ? { ...turn, status: 'interrupted', error: INTERRUPTED } : turn));
    setMood('no');
    return attempt ? assistantCalls.cancel(attempt) : undefined;
  };

  const onStop = () => {
    const run = runningRef.current;
    stop()?.catch(() => {
      if (run?.turnId === undefined) return;
      updateTurn(run.turnId, (turn) =>
        turn.status === 'interrupted' && turn.attempt === run.attempt ? { ...turn, error: 'Réponse interrompue ; arrêt du moteur central non confirmé.' } : turn,
      );
    });
  };

  const discussion = (): Discussion | null => {
    try {
      return buildDiscussion(scope, currentReference(), turnsRef.current, scopeEpoch.current);
    } catch (failure) {
      if (!(failure instanceof ContextError)) throw failure;
      setFeedback(failure.message);
      return null;
    }
  };

  const findAnswer = async (question: string, attempt: string, context: Discussion, signal: AbortSignal, turnId: number): Promise<Answer> => {
    const greeting = greetingAnswer(question);
    if (greeting) return greeting;
    if (context.documents.length === 0) {
      const memo = memoAnswer(question);
      if (memo) return memo;
      const glossary = glossaryAnswer(question);
      if (glossary) return glossary;
      const ns1 = await untilAborted(ns1Answer(question, ns1Reader).catch(() => null), signal);
      if (ns1) return ns1;
      const procedure = await untilAborted(procedureAnswer(question, procedureSearch), signal);
      if (procedure) return procedure;
    }
    const first = readAnswer(await untilAborted(assistantCalls.explain(question, attempt, context, true), signal));
    updateTurn(turnId, (turn) => (turn.attempt === attempt ? { ...turn, response: first } : turn));
    if (first.passages.length === 0) return first;
    return readAnswer(await untilAborted(assistantCalls.explain(question, attempt, context, false), signal));
  };

  const ask = async (text: string, retryOf?: number) => {
    if (runningRef.current || !text.trim()) return;
    const question = text.trim();
    if (questionTooLong(question)) {
      setFeedback('Question trop longue : raccourcissez-la avant l’envoi.');
      return;
    }
    const context = discussion();
    if (!context) return;
    setFeedback('');
    const attempt = crypto.randomUUID();
    const label = scopeLabel(scope);
    let turnId = retryOf;
    if (turnId === undefined) {
      turnCounter.current += 1;
      turnId = turnCounter.current;
      const turn: Turn = { id: turnId, question, status: 'pending', attempt, scope: label, scopeEpoch: scopeEpoch.current };
      changeTurns((list) => withTurn(list, turn));
      setInput('');
    } else {
      updateTurn(turnId, (turn) => ({ ...turn, status: 'pending', attempt, scope: label, scopeEpoch: scopeEpoch.current, response: undefined, error: undefined }));
    }
    const controller = new AbortController();
    setRun({ controller, attempt, turnId });
    setMood('thinking');
    const id = turnId;
    try {
      const answer = await findAnswer(question, attempt, context, controller.signal, id);
      if (controller.signal.aborted) return;
      updateTurn(id, (turn) => (turn.attempt === attempt ? { ...turn, status: 'complete', response: answer, error: undefined } : turn));
      setTyping(id);
      setMood(answerMood(answer));
    } catch (failure) {
      if (failure instanceof Aborted || controller.signal.aborted) return;
      updateTurn(id, (turn) => (turn.attempt === attempt ? { ...turn, status: 'error', response: undefined, error: errorText(failure) } : turn));
      setMood('alert');
    } finally {
      if (ownsRun(controller)) setRun(null);
    }
  };

  const hasPassages = turns.some((turn) => turn.response?.passages.some((passage) => passage.kind !== 'glossary'));

  const searchOnly = async () => {
    if (runningRef.current) return;
    if (!input.trim()) {
      // The last list of the conversation that holds a source: a turn's own or the source search's.
      const lists = [...(conversationRef.current?.querySelectorAll('.assistant-sources, .assistant-source-list') ?? [])].filter((list) => list.querySelector('button'));
      lists.at(-1)?.scrollIntoView?.({ block: 'start' });
      return;
    }
    if (questionTooLong(input)) return;
    const context = discussion();
    if (!context) return;
    const controller = new AbortController();
    setRun({ controller });
    setMood('thinking');
    try {
      const result = await untilAborted(searchSources(input, controller.signal, context, sourceCalls), controller.signal);
      setFeedback(result.message);
      setSources(result);
      setMood(result.passages.length > 0 || /Conducteur \d+ :/.test(result.message) ? 'yes' : 'alert');
    } catch (failure) {
      if (failure instanceof Aborted || controller.signal.aborted) return;
      setFeedback(errorText(failure));
      setMood('alert');
    } finally {
      if (ownsRun(controller)) setRun(null);
    }
  };

  const openPassage = async (passage: OpeningPassage, remote: boolean) => {
    const started = generation.current;
    const current = () => generation.current === started;
    try {
      const opening = await openingOf(passage, remote, { reference: assistantCalls.reference, sync: assistantCalls.sync, say: setFeedback, current });
      if (opening && current()) setViewer(opening);
    } catch (failure) {
      if (current()) setFeedback(errorText(failure));
    }
  };

  const newConversation = () => {
    const run = runningRef.current;
    generation.current += 1;
    scopeEpoch.current += 1;
    setRun(null);
    run?.controller.abort();
    changeTurns(() => []);
    setInput('');
    setSources(null);
    setFeedback('');
    setViewer(null);
    setMood('idle');
    if (run?.attempt)
      assistantCalls.cancel(run.attempt).catch(() => {
        setFeedback('Nouvelle conversation ouverte ; arrêt du moteur précédent non confirmé.');
      });
    inputRef.current?.focus();
  };

  const changeScope = (next: Scope) => {
    const run = runningRef.current;
    stop()?.catch(() => {
      if (run?.turnId === undefined) return;
      updateTurn(run.turnId, (turn) =>
        turn.status === 'interrupted' && turn.attempt === run.attempt ? { ...turn, error: 'Réponse interrompue ; arrêt du moteur central non confirmé.' } : turn,
      );
    });
    setScope(next);
    scopeEpoch.current += 1;
    setSources(null);
    setViewer(null);
    setFeedback('Périmètre modifié ; contexte précédent effacé.');
  };

  const tooLong = questionTooLong(input);
  const counter = questionCounter(input);
  const busy = running !== null;
  const lastTurn = turns.at(-1);

  const showTab = (next: Tab) => {
    setTab(next);
    if (next === 'documents') setDocumentsBuilt(true);
  };

  const onInputKey = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void ask(input);
    }
  };

  const passageButton = (passage: Passage, index: number) =>
    passage.kind === 'glossary' ? (
      <button key={`g${index}`} type="button" className="assistant-source" onClick={() => passage.entryId && openGlossaryEntry(passage.entryId)}>
        Glossaire · voir la définition
      </button>
    ) : (
      <button key={`p${index}`} type="button" className="assistant-source" onClick={() => void openPassage(passage, true)}>
        {passage.number} · édition {passage.version} · page {passage.page}
      </button>
    );

  const turnView = (turn: Turn) => {
    const answer = turn.response;
    const status = answer?.answer.status ?? '';
    const shownAnswer = turn.status === 'complete' || turn.status === 'interrupted' ? answer : undefined;
    const cited = shownAnswer ? citedPassages(shownAnswer) : [];
    const explainable = cited.find((passage) => passage.text);
    return (
      <li key={turn.id} className="assistant-turn" data-status={turn.status}>
        <div className="assistant-question">
          <span className="assistant-speaker">Vous</span>
          <p>{turn.question}</p>
          <span className="assistant-muted">{turn.scope}</span>
        </div>
        {shownAnswer ? (
          <div className="assistant-answer">
            <span className="assistant-speaker">Zorvin</span>
            {status === 'verification_timeout' ? (
              <p className="assistant-warning">Le contrôle de la réponse a dépassé le délai. Aucune synthèse non vérifiée n’est affichée ; consultez les sources.</p>
            ) : null}
            {status === 'verification_unavailable' ? (
              <p className="assistant-warning">Le contrôle de la réponse est momentanément indisponible. Les sources restent consultables.</p>
            ) : null}
            <ProgressiveText className="assistant-text" text={shownText(shownAnswer)} animate={active && turn === lastTurn && turn.id === typing} />
            <div className="assistant-sources">
              {(shownAnswer.procedureSources ?? []).map((source, index) => (
                <button key={`m${index}`} type="button" className="assistant-source" onClick={() => onOpenProcedure(source)}>
                  Mode opératoire {source.reference} · version {source.version} · ouvrir le passage
                </button>
              ))}
              {(shownAnswer.ns1Sources ?? []).map((source) => (
                <button key={`n${source.id}`} type="button" className="assistant-source" onClick={() => onOpenNs1(source.id)}>
                  Catalogue NS1 · Ouvrir la fiche {source.designation}
                </button>
              ))}
              {shownAnswer.memoSource ? (
                <span className="assistant-memo-source">
                  Source : Mémos → {shownAnswer.memoSource.title}{' '}
                  <button type="button" className="assistant-source" onClick={() => openMemo(shownAnswer.memoSource!.id)}>
                    Ouvrir le mémo
                  </button>
                </span>
              ) : null}
              {cited.map(passageButton)}
            </div>
            {shownAnswer.quality ? <p className="assistant-quality">{qualityLine(shownAnswer.quality)}</p> : null}
            <div className="assistant-follow">
              {status === 'synthesis_unavailable' ? (
                <button type="button" className="button button-ghost is-small" disabled={busy} onClick={() => void ask(turn.question, turn.id)}>
                  Réessayer la réponse
                </button>
              ) : null}
              {status === 'clarification_required' ? (
                <button
                  type="button"
                  className="button button-ghost is-small"
                  onClick={() => {
                    setInput(turn.question);
                    inputRef.current?.focus();
                  }}
                >
                  Préciser ma question
                </button>
              ) : null}
              {explainable ? (
                <button
                  type="button"
                  className="button button-ghost is-small"
                  onClick={() => {
                    setInput(truncateUtf8(`Expliquer dans ${explainable.number ?? ''} : « ${explainable.text} »`, 200));
                    inputRef.current?.focus();
                  }}
                >
                  Expliquer un passage
                </button>
              ) : null}
            </div>
            {shownAnswer.verification ? (
              <details className="assistant-why">
                <summary>Pourquoi cette réponse ?</summary>
                <p>{verificationText(shownAnswer.verification)}</p>
                {shownAnswer.contextTruncated ? <p>Le contexte a été limité : cette réponse ne couvre pas tous les passages trouvés.</p> : null}
                {shownAnswer.coverage ? (
                  <p>
                    {shownAnswer.coverage.pagesIndexed ?? 0} / {shownAnswer.coverage.pagesTotal ?? 0} pages du corpus indexées ; {shownAnswer.coverage.embeddedPassages ?? 0} /{' '}
                    {shownAnswer.coverage.passages ?? 0} passages encodés.{shownAnswer.coverage.partial ? ' Couverture partielle.' : ''}
                  </p>
                ) : null}
              </details>
            ) : null}
          </div>
        ) : null}
        {turn.status === 'pending' ? <p className="assistant-muted">Zorvin prépare la réponse…</p> : null}
        {turn.error ? (
          <p className="assistant-error" role="alert">
            {turn.error}
          </p>
        ) : null}
        {turn.status === 'error' || turn.status === 'interrupted' || RETRYABLE.has(status) ? (
          <button type="button" className="button button-outline is-small" disabled={busy} onClick={() => void ask(turn.question, turn.id)}>
            Réessayer
          </button>
        ) : null}
      </li>
    );
  };

  const sourceView = (passage: SourcePassage, index: number) => (
    <li key={index} className="assistant-source-item">
      <strong>
        {passage.number} · version {passage.version} · page {passage.page}
      </strong>
      <p>{passage.text}</p>
      <span className="assistant-muted">
        {passage.method === 'ocr' ? 'Lecture OCR à contrôler' : 'Texte extrait'} · empreinte {passage.sourceHash.slice(0, 12)}
      </span>
      <button type="button" className="button button-outline is-small" onClick={() => void openPassage({ ...passage, bounds: passage.box }, passage.remote)}>
        Ouvrir le référentiel · page {passage.page}
      </button>
    </li>
  );

  return (
    <section ref={pageRef} className="page assistant-page" hidden={!active} aria-label="Z.O.R.V.I.N">
      <header className="assistant-header">
        <span className="assistant-robot" data-mood={mood} aria-hidden="true" />
        <div>
          <h1 {...heading}>
            Z.O.R.V.I.N
          </h1>
          <p className="assistant-muted">Votre assistant ferroviaire</p>
        </div>
        <p className="assistant-mood" role="status">
          {MOODS[mood]}
        </p>
        {tab === 'discussion' ? (
          <button type="button" className="button button-ghost" onClick={newConversation}>
            Nouvelle conversation
          </button>
        ) : null}
      </header>

      <TabBar
        tabs={TABS}
        selected={tab}
        onSelect={showTab}
        label="Vues de l’assistant"
        className="battery-tabs assistant-tabs"
        tabId={(id) => `assistant-tab-${id}`}
        panelId={(id) => `assistant-panel-${id}`}
      />

      {documentsBuilt ? (
        <div role="tabpanel" id="assistant-panel-documents" aria-labelledby="assistant-tab-documents" hidden={tab !== 'documents'}>
          <ProjectDocumentsPanel
            active={active && tab === 'documents'}
            projectId={documentsProject}
            onProject={setDocumentsProject}
            query={documentsQuery}
            onQuery={setDocumentsQuery}
          />
        </div>
      ) : null}

      <div role="tabpanel" id="assistant-panel-discussion" aria-labelledby="assistant-tab-discussion" className="assistant-discussion" hidden={tab !== 'discussion'}>
        <div className="assistant-scope">
          <label>
            Périmètre{' '}
            <select
              value={scope.kind}
              onChange={(event) => changeScope({ kind: event.target.value as ScopeKind, selection: event.target.value === 'selection' ? scope.selection : [] })}
            >
              {SCOPE_OPTIONS.map((option) => (
                <option key={option.kind} value={option.kind}>
                  {option.label}
                </option>
              ))}
            </select>
          </label>
          <span className="assistant-muted">{scopeLabel(scope)}</span>
          {scope.kind === 'selection' ? (
            <ReferencePicker references={references} selected={scope.selection} onChange={(selection) => changeScope({ kind: 'selection', selection })} />
          ) : null}
        </div>

        <div ref={conversationRef} className="assistant-conversation">
          {turns.length === 0 ? (
            <div className="assistant-welcome">
              <h2>Comment puis-je vous aider ?</h2>
              <p>Interrogez vos référentiels, le glossaire ou les mémos techniques.</p>
              <div className="assistant-suggestions">
                {SUGGESTIONS.map((suggestion) => (
                  <button key={suggestion} type="button" className="button button-outline is-small" onClick={() => setInput(suggestion)}>
                    {suggestion}
                  </button>
                ))}
              </div>
            </div>
          ) : (
            <ol className="assistant-turns" aria-label="Conversation">
              {turns.map(turnView)}
            </ol>
          )}
          {busy && running?.turnId === undefined ? <p className="assistant-muted">Zorvin prépare votre réponse…</p> : null}
          {sources ? (
            <section className="assistant-source-list" aria-label="Sources trouvées">
              <ol>{sources.passages.map(sourceView)}</ol>
            </section>
          ) : null}
        </div>

        <div className="assistant-dock">
          {feedback ? (
            <p className="assistant-feedback" role="status" aria-live="polite">
              {feedback}
            </p>
          ) : null}

          <div className="assistant-composer">
            <textarea
              aria-label="Votre question"
              ref={inputRef}
              rows={Math.min(6, Math.max(1, input.split('\n').length))}
              placeholder="Demander à Z.O.R.V.I.N"
              value={input}
              onChange={(event) => setInput(event.target.value)}
              onKeyDown={onInputKey}
            />
            {counter ? <p className={tooLong ? 'assistant-counter is-bad' : 'assistant-counter'}>{counter}</p> : null}
            <div className="assistant-actions">
              {busy ? (
                <button type="button" className="button button-danger" onClick={onStop}>
                  Arrêter
                </button>
              ) : null}
              <button type="button" className="button button-outline" disabled={tooLong || (!input.trim() && !hasPassages)} onClick={() => void searchOnly()}>
                Consulter les sources
              </button>
              <button type="button" className="button button-primary" disabled={tooLong || busy || !input.trim()} onClick={() => void ask(input)}>
                Envoyer
              </button>
            </div>
            <p className="assistant-muted">Assistance documentaire : vérifiez les sources et les pages citées. Z.O.R.V.I.N peut faire des erreurs.</p>
          </div>
        </div>
      </div>

      {viewer ? (
        <ReferenceViewer
          key={JSON.stringify([viewer.reference.id, viewer.page, viewer.bounds])}
          pdf={{ id: viewer.reference.id, number: viewer.reference.number, title: viewer.reference.title, version: viewer.reference.version, sha256: viewer.reference.sha256, status: '' }}
          initialPage={viewer.page}
          initialBounds={viewer.located ? viewer.bounds : undefined}
          initialCitationText={viewer.text}
          initialCitationMethod={viewer.method}
          waiting="Ouverture du PDF source…"
          onClose={() => setViewer(null)}
        />
      ) : null}
    </section>
  );
}

