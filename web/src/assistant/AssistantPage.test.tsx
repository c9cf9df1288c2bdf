import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { calls, serve, type Handler } from '../api/nativeDouble.testing';
import { invoke, InvokeError } from '../api/transport';
import { AssistantPage } from './AssistantPage';

vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: vi.fn(),
  listen: vi.fn(async () => () => undefined),
}));

const refusal = (message: string) => new InvokeError(message, 'Validation');
const passage = { citation: 1, number: 'IN 1234', version: '3', page: 2, text: 'Le signal C123 protège l’aiguille 4.', fileId: 'f-1', sourceHash: 'a'.repeat(64) };
const sourced = { passages: [passage], answer: { text: 'Le signal C123 protège l’aiguille 4 [1].', citations: [1], status: 'answered' } };

// Local answers find nothing: no NS1 catalogue, no procedure.
const base: Record<string, Handler> = {
  list_references: () => [],
  ns1_read: () => {
    throw refusal('Accès refusé');
  },
  procedure_remote_search: () => ({ items: [] }),
  procedure_search: () => ({ items: [] }),
  zorvin_cancel: () => null,
};

/** The page, once its list of references is read. */
async function show(handlers: Record<string, Handler>) {
  serve({ ...base, ...handlers });
  await act(async () => {
    render(<AssistantPage active onOpenProcedure={() => undefined} onOpenNs1={() => undefined} />);
  });
}

const field = () => screen.getByLabelText('Votre question');
async function send(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Envoyer' })));
}

describe('assistant page', () => {
  beforeEach(() => {
    vi.mocked(invoke).mockReset();
  });

  it('answers a greeting locally and sends nothing to the service', async () => {
    await show({});
    await send('Bonjour');
    expect(await screen.findByLabelText(/^Bonjour ! Je suis Z\.O\.R\.V\.I\.N/)).toBeTruthy();
    expect(calls('zorvin_explain')).toEqual([]);
    expect(screen.getByRole('status', { name: '' }).textContent).toBe('Réponse disponible');
  });

  it('answers a glossary term before the NS1 catalogue, and its citation opens the entry', async () => {
    const opened = vi.fn();
    window.addEventListener('corvantile:glossary', (event) => opened((event as CustomEvent).detail), { once: true });
    await show({});
    await send('Que veut dire la SJC ?');
    expect(await screen.findByLabelText('SJC : Sans joint, court (circuit de voie).')).toBeTruthy();
    expect(calls('ns1_read')).toEqual([]);
    expect(calls('zorvin_explain')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Glossaire · voir la définition' }));
    expect(opened).toHaveBeenCalledWith('g-274');
  });

  it('asks for the sources first, then for the synthesis, with one request identifier and the context', async () => {
    const explain = vi.fn((args: Record<string, unknown>) => (args.sourcesOnly ? { passages: [passage], answer: { text: '', citations: [], status: 'documentary_results' } } : sourced));
    await show({ zorvin_explain: explain });
    await send('  Que protège le signal C123 ?  ');
    await screen.findByLabelText('Le signal C123 protège l’aiguille 4 [1].');
    const [first, second] = calls('zorvin_explain');
    expect(first).toMatchObject({ query: 'Que protège le signal C123 ?', sourcesOnly: true, discussion: { documents: [], turns: [] } });
    expect(second).toMatchObject({ sourcesOnly: false, requestId: first.requestId });
    expect(screen.getByRole('button', { name: 'IN 1234 · édition 3 · page 2' })).toBeTruthy();
    // The next question carries the first exchange.
    await send('Et l’aiguille 5 ?');
    expect(calls('zorvin_explain')[2].discussion).toEqual({ documents: [], turns: [{ question: 'Que protège le signal C123 ?', answer: 'Le signal C123 protège l’aiguille 4 [1].' }] });
  });

  it('shows a refusal in the turn and offers to try again', async () => {
    await show({
      zorvin_explain: () => {
        throw refusal('Zorvin est occupé. Réessayez dans quelques instants.');
      },
    });
    await send('Que protège le signal C123 ?');
    const turn = screen.getByRole('alert');
    expect(turn.textContent).toBe('Zorvin est occupé. Réessayez dans quelques instants.');
    expect(screen.getByRole('button', { name: 'Réessayer' })).toBeTruthy();
  });

  it('stops a running answer and says when the central stop is not confirmed', async () => {
    await show({
      zorvin_explain: () => new Promise(() => undefined),
      zorvin_cancel: () => {
        throw refusal('Annulation centrale non confirmée');
      },
    });
    await send('Que protège le signal C123 ?');
    expect(screen.getByText('Zorvin prépare la réponse…')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Arrêter' })));
    expect(calls('zorvin_cancel')).toEqual([{ requestId: calls('zorvin_explain')[0].requestId }]);
    expect(screen.getByRole('alert').textContent).toBe('Réponse interrompue ; arrêt du moteur central non confirmé.');
    expect(screen.getByText('Réponse interrompue')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Envoyer' })).toBeTruthy();
  });

  it('keeps earlier turns out of the context after a scope change, and refuses the opened scope without a reference', async () => {
    await show({ zorvin_explain: () => sourced });
    await send('Que protège le signal C123 ?');
    await screen.findByLabelText('Le signal C123 protège l’aiguille 4 [1].');
    fireEvent.change(screen.getByLabelText(/^Périmètre/), { target: { value: 'opened' } });
    expect(screen.getByText('Périmètre modifié ; contexte précédent effacé.')).toBeTruthy();
    await send('Et l’aiguille 5 ?');
    expect(screen.getByText('Aucun référentiel ouvert pendant cette session.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText(/^Périmètre/), { target: { value: 'all' } });
    await send('Et l’aiguille 5 ?');
    expect(calls('zorvin_explain').at(-1)?.discussion).toEqual({ documents: [], turns: [] });
    // The earlier turn stays on screen.
    expect(within(screen.getByRole('list', { name: 'Conversation' })).getAllByText('Que protège le signal C123 ?')).toHaveLength(1);
  });

  it('"Consulter les sources" without a question waits for a non-glossary passage, then scrolls to the last list of sources', async () => {
    const scrolled: Element[] = [];
    // jsdom does not scroll: each scrolled element is recorded.
    Object.defineProperty(Element.prototype, 'scrollIntoView', {
      configurable: true,
      value(this: Element) {
        scrolled.push(this);
      },
    });
    const consult = () => screen.getByRole('button', { name: 'Consulter les sources' }) as HTMLButtonElement;
    await show({ zorvin_explain: () => sourced });
    await send('Que veut dire la SJC ?');
    await screen.findByLabelText('SJC : Sans joint, court (circuit de voie).');
    expect(consult().disabled).toBe(true);
    await send('Que protège le signal C123 ?');
    await screen.findByLabelText('Le signal C123 protège l’aiguille 4 [1].');
    await send('Bonjour');
    expect(consult().disabled).toBe(false);
    scrolled.length = 0;
    await act(async () => fireEvent.click(consult()));
    // The greeting's list is empty: the sourced answer's is the last one.
    expect(scrolled).toHaveLength(1);
    expect(within(scrolled[0] as HTMLElement).getByRole('button', { name: 'IN 1234 · édition 3 · page 2' })).toBeTruthy();
    expect(calls('zorvin_search')).toEqual([]);
    delete (Element.prototype as Partial<Element>).scrollIntoView;
  });

  it('disables sending a question that is too long in bytes', async () => {
    await show({});
    fireEvent.change(field(), { target: { value: 'é'.repeat(170) } });
    expect(screen.getByText(/^170\/200 caractères — Question trop longue/)).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Envoyer' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Consulter les sources' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('searches sources in the installed indexes when the central search fails, and lists them to open', async () => {
    const hash = 'a'.repeat(64);
    await show({
      zorvin_search: () => {
        throw refusal('Recherche centrale indisponible');
      },
      reference_search_text: () => ({
        results: [{ fileId: 'official-f-1', page: 2, text: 'Le signal C123', block: { bounds: [1, 2, 3, 4], method: 'native' }, coverage: { sourceSha: hash, pages: [2] } }],
      }),
      get_reference: () => ({ id: 'official-f-1', number: 'IN 100', title: 'Entretien', version: 'A', sha256: hash, published: true, pages: 3 }),
    });
    fireEvent.change(field(), { target: { value: 'signal C123' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Consulter les sources' })));
    expect(screen.getByText('Recherche centrale indisponible. Repli sur les seuls index locaux autorisés. Passages à vérifier dans leur contexte.')).toBeTruthy();
    const listed = within(screen.getByRole('region', { name: 'Sources trouvées' }));
    expect(listed.getByText('IN 100 · version A · page 2')).toBeTruthy();
    expect(listed.getByText(`Texte extrait · empreinte ${hash.slice(0, 12)}`)).toBeTruthy();
    expect(calls('get_reference')).toEqual([{ id: 'official-f-1', remote: false }]);
    expect(listed.getByRole('button', { name: 'Ouvrir le référentiel · page 2' })).toBeTruthy();
  });
});

describe('reference picker', () => {
  const listed = [
    { id: 'official-1', number: 'IN 100', title: 'Entretien des aiguillages', version: 'A', sha256: 'a', published: true, pages: 1 },
    { id: 'official-2', number: 'MT 2438', title: 'Catalogue des relais', version: 'B', sha256: 'b', published: true, pages: 1 },
  ];

  it('filters on number and title without accents, selects the results and removes the last with Backspace', async () => {
    const { ReferencePicker } = await import('./ReferencePicker');
    const changes: string[][] = [];
    const { rerender } = render(<ReferencePicker references={listed} selected={[]} onChange={(next) => changes.push(next.map((entry) => entry.id))} />);
    const search = screen.getByRole('combobox');
    fireEvent.change(search, { target: { value: 'AIGUILLÂGES' } });
    expect(screen.getAllByRole('option').map((option) => option.textContent)).toEqual(['IN 100 Entretien des aiguillages A']);
    fireEvent.click(screen.getByRole('button', { name: 'Tout sélectionner (résultats)' }));
    expect(changes.at(-1)).toEqual(['official-1']);
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('Aucun référentiel ne correspond à « zzz ».')).toBeTruthy();
    rerender(<ReferencePicker references={listed} selected={listed} onChange={(next) => changes.push(next.map((entry) => entry.id))} />);
    expect(screen.getByText('2 sélectionnés')).toBeTruthy();
    fireEvent.change(search, { target: { value: '' } });
    fireEvent.keyDown(search, { key: 'Backspace' });
    expect(changes.at(-1)).toEqual(['official-1']);
  });

  it('switches to the project documents tab by keys, builds it once and keeps its project and query', async () => {
    await show({ list_projects: () => [{ id: 'p1', number: 'CH-01', name: 'Poste de Moussy' }] });
    const tabs = screen.getByRole('tablist', { name: 'Vues de l’assistant' });
    expect(screen.queryByRole('region', { name: 'Documents du chantier' })).toBeNull();
    await act(async () => fireEvent.keyDown(tabs, { key: 'ArrowRight' }));
    expect(screen.getByRole('tab', { name: 'Documents du chantier' }).getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(screen.getByRole('tab', { name: 'Documents du chantier' }));
    expect(field().closest('[role="tabpanel"]')!.hasAttribute('hidden')).toBe(true);
    await act(async () => fireEvent.change(await screen.findByLabelText('Chantier à consulter'), { target: { value: 'p1' } }));
    fireEvent.change(screen.getByPlaceholderText('Repère, mesure ou terme de la fiche'), { target: { value: 'CdV 12' } });

    await act(async () => fireEvent.keyDown(tabs, { key: 'Home' }));
    expect(screen.getByRole('tab', { name: 'Discussion' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('button', { name: 'Nouvelle conversation' })).toBeTruthy();
    await act(async () => fireEvent.keyDown(tabs, { key: 'End' }));
    expect(screen.queryByRole('button', { name: 'Nouvelle conversation' })).toBeNull();
    expect((screen.getByLabelText('Chantier à consulter') as HTMLSelectElement).value).toBe('p1');
    expect((screen.getByPlaceholderText('Repère, mesure ou terme de la fiche') as HTMLInputElement).value).toBe('CdV 12');
    expect(calls('list_projects').length).toBe(1);
  });
});
