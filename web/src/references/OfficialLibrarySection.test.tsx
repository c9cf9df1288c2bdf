import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve, wait, type Handler } from '../api/nativeDouble.testing';
import { invoke, InvokeError } from '../api/transport';
import { publishRights } from '../platform/rights';
import type { Publication, RemoteStatus } from '../api/officialLibrary';
import { mebibytes } from './officialLibrary';
import { OfficialLibrarySection } from './OfficialLibrarySection';
import { ReferenceLibraryPage } from './ReferenceLibraryPage';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const MIB = 1_048_576;
const fresh: RemoteStatus = {
  installedVersion: 0,
  maxVersion: 0,
  lastSuccess: null,
  expiresAt: null,
  clockWarning: false,
  identityConflicts: [],
  authority: 'legacy-migration',
  running: false,
  progress: { label: 'Aucun référentiel téléchargé', done: 0, total: 0 },
  pendingOperation: null,
  submittedOperation: null,
};
const installed: RemoteStatus = { ...fresh, installedVersion: 7, maxVersion: 7, lastSuccess: '2026-12-19T09:30:00Z', progress: { label: 'Dernière bibliothèque disponible', done: 0, total: 0 } };
const refusal = (message: string) => new InvokeError(message, 'Validation');

const region = () => screen.getByRole('region', { name: 'Bibliothèque officielle distante' });
const button = (name: string) => within(region()).getByRole('button', { name });
const statusLine = () => within(region()).getByRole('status');

/** The section with `status` answered to every poll (a function to change it between polls). */
function show(status: RemoteStatus | (() => RemoteStatus), handlers: Record<string, Handler> = {}, props: { admin?: boolean; onChanged?: () => void } = {}) {
  serve({ reference_remote_status: () => (typeof status === 'function' ? status() : status), ...handlers });
  return render(<OfficialLibrarySection admin={props.admin ?? false} onChanged={props.onChanged ?? (() => undefined)} />);
}

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  vi.mocked(invoke).mockReset();
});
afterEach(() => vi.useRealTimers());

describe('the official library state', () => {
  it.each([
    ['a fresh workstation', fresh, ['Version installée : aucune', 'Une première connexion et une autorisation de lecture sont nécessaires. Les PDF ne sont pas téléchargés en bloc.'], ['Mise à jour disponible', 'Dernière synchronisation']],
    ['an installed library', installed, ['Version installée : 7 · Dernière synchronisation : 19/12/2026 10:30'], ['Une première connexion', 'Mise à jour disponible']],
    [
      'an authenticated catalogue waiting for its installation, a clock behind',
      { ...installed, maxVersion: 9, clockWarning: true },
      ['Mise à jour disponible — version 9 authentifiée, installation à terminer.', 'Horloge locale incohérente — fraîcheur non déterminable.'],
      [],
    ],
  ])('shows %s', async (_case, status, present, absent) => {
    show(status);
    await within(region()).findByText(/Version installée/);
    const text = region().textContent ?? '';
    for (const line of present) expect(text).toContain(line);
    for (const line of absent) expect(text).not.toContain(line);
    expect(within(region()).queryByRole('progressbar')).toBeNull();
  });

  it.each([
    ['TRANSFERT ÉCHOUÉ', true],
    ['Le serveur documentaire a répondu HTTP 404. Aucune activation partielle.', true],
    ['Accès refusé par le service', true],
    ['Erreur de transfert', true],
    ['Téléchargement du PDF', false],
  ])('writes the label %j in the warning style: %s', async (label, warning) => {
    show({ ...installed, progress: { label, done: 0, total: 0 } });
    await within(region()).findByText(label);
    expect(statusLine().classList.contains('is-warning')).toBe(warning);
  });

  it('shows the transfer bar with its figures in Mio, the rest never below zero', async () => {
    let progress = { label: 'Préparation hors ligne de MT02438', done: 1.5 * MIB, total: 3 * MIB };
    show(() => ({ ...installed, running: true, progress }));
    const bar = await within(region()).findByRole('progressbar', { name: 'Transfert documentaire' });
    expect(bar).toHaveAttribute('max', String(3 * MIB));
    expect(bar).toHaveAttribute('value', String(1.5 * MIB));
    expect(region().textContent).toContain('1,5 Mio / 3 Mio · reste 1,5 Mio');
    progress = { ...progress, done: 3.25 * MIB };
    await wait(1_500);
    expect(region().textContent).toContain('3,3 Mio / 3 Mio · reste 0 Mio');
    expect(mebibytes('12')).toBe('0 Mio');
    expect(mebibytes(Number.NaN)).toBe('0 Mio');
  });

  it('marks the metadata expired from the answer that follows their end, never for a null end', async () => {
    const end = new Date(Date.now() + 2_000).toISOString();
    show({ ...installed, expiresAt: end });
    await within(region()).findByText(/Version installée/);
    expect(region().textContent).not.toContain('Métadonnées expirées');
    await wait(3_000);
    expect(region().textContent).toContain('Métadonnées expirées — les copies déjà téléchargées restent consultables.');
  });

  it('polls every 1,500 ms while shown, stops when closed and drops a late answer', async () => {
    let answer: (status: RemoteStatus) => void = () => undefined;
    serve({ reference_remote_status: () => new Promise((resolve) => (answer = resolve)) });
    const { unmount } = render(<OfficialLibrarySection admin={false} onChanged={() => undefined} />);
    expect(statusLine()).toHaveTextContent('Chargement de l’état documentaire…');
    act(() => answer(installed));
    await within(region()).findByText(/Version installée/);
    await wait(1_500);
    await wait(1_500);
    expect(calls('reference_remote_status')).toHaveLength(3);
    unmount();
    const errors = vi.spyOn(console, 'error');
    act(() => answer(fresh));
    await wait(6_000);
    expect(calls('reference_remote_status')).toHaveLength(3);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe('the actions of the section', () => {
  it('updates through the wrapper: busy meanwhile, the status read again, then the page told', async () => {
    let finish: (answer: unknown) => void = () => undefined;
    const onChanged = vi.fn();
    show(installed, { reference_remote_sync: () => new Promise((resolve) => (finish = resolve)), reference_remote_cancel: () => null }, { onChanged });
    await within(region()).findByText(/Version installée/);
    expect(within(region()).queryByRole('button', { name: 'Annuler le transfert' })).toBeNull();
    fireEvent.click(button('Mettre à jour le catalogue'));
    expect(button('Mettre à jour le catalogue')).toBeDisabled();
    fireEvent.click(button('Annuler le transfert'));
    expect(calls('reference_remote_cancel')).toEqual([undefined]);
    const polled = calls('reference_remote_status').length;
    await act(async () => finish({ referencesIncluded: true }));
    expect(calls('reference_remote_status').length).toBe(polled + 1);
    expect(onChanged).toHaveBeenCalledTimes(1);
    expect(button('Mettre à jour le catalogue')).toBeEnabled();
  });

  it('offers only cancellation while an operation started elsewhere runs', async () => {
    show({ ...installed, running: true, progress: { label: 'Téléchargement du PDF', done: 0, total: 0 } });
    await within(region()).findByText(/Version installée/);
    expect(button('Mettre à jour le catalogue')).toBeDisabled();
    expect(button('Annuler le transfert')).toBeEnabled();
    expect(button('Oublier ce jeton')).toBeDisabled();
  });

  it('shows a refusal in the help in place of the status line, until the next action', async () => {
    let sync: () => unknown = () => {
      throw refusal('Opération annulée — données validées conservées.');
    };
    const onChanged = vi.fn();
    show(installed, { reference_remote_sync: () => sync() }, { onChanged });
    await within(region()).findByText(/Version installée/);
    fireEvent.click(button('Mettre à jour le catalogue'));
    const help = await within(region()).findByRole('alert');
    expect(help).toHaveTextContent('Opération non terminée');
    expect(help).toHaveTextContent('Opération annulée — données validées conservées.');
    expect(within(region()).queryByRole('status')).toBeNull();
    expect(onChanged).not.toHaveBeenCalled();
    sync = () => ({ referencesIncluded: true });
    fireEvent.click(button('Mettre à jour le catalogue'));
    await within(region()).findByRole('status');
    expect(within(region()).queryByRole('alert')).toBeNull();
  });

  it('sets the error text when the status cannot be read', async () => {
    serve({ reference_remote_status: () => Promise.reject(refusal('Session verrouillée. Connectez-vous pour continuer.')) });
    render(<OfficialLibrarySection admin={false} onChanged={() => undefined} />);
    expect(await within(region()).findByRole('alert')).toHaveTextContent('Session verrouillée. Connectez-vous pour continuer.');
  });
});

describe('the remote authorisation', () => {
  it('empties the field before the answer, sends the token as typed for the chosen right, forgets with null', async () => {
    let answer: () => void = () => undefined;
    show(installed, { reference_remote_credentials: () => new Promise<null>((resolve) => (answer = () => resolve(null))) });
    await within(region()).findByText('Autorisation distante');
    const field = within(region()).getByLabelText('Jeton');
    expect(field).toHaveAttribute('type', 'password');
    expect(field).toHaveAttribute('autocomplete', 'off');
    expect(field).toHaveAttribute('spellcheck', 'false');
    expect(button('Enregistrer dans le coffre')).toBeDisabled();
    fireEvent.change(field, { target: { value: ' ABC 123 ' } });
    fireEvent.click(button('Enregistrer dans le coffre'));
    expect(field).toHaveValue('');
    expect(calls('reference_remote_credentials')).toEqual([{ right: 'read', value: ' ABC 123 ' }]);
    await act(async () => answer());
    fireEvent.click(button('Oublier ce jeton'));
    await act(async () => answer());
    expect(calls('reference_remote_credentials')[1]).toEqual({ right: 'read', value: null });
  });

  it('offers the publication right to the administrator only, and nothing of it in central mode', async () => {
    const { unmount } = show(installed);
    await within(region()).findByText('Autorisation distante');
    expect(within(region()).getAllByRole('option').map((option) => option.textContent)).toEqual(['Lecture']);
    unmount();
    const admin = show(installed, {}, { admin: true });
    await within(region()).findByText('Autorisation distante');
    expect(within(region()).getAllByRole('option').map((option) => option.textContent)).toEqual(['Lecture', 'Publication']);
    admin.unmount();
    show({ ...installed, authority: 'central' });
    await within(region()).findByText(/Version installée/);
    expect(within(region()).queryByText('Autorisation distante')).toBeNull();
    expect(region().textContent).toContain('L’accès hors ligne dépend de votre autorisation signée.');
  });

  it('keeps the administrator parts out of the library page', async () => {
    act(() => publishRights({ id: 'u', firstName: 'A', lastName: 'M', username: 'am', role: 'admin', libraryRights: null } as User));
    serve({
      reference_remote_status: () => ({ ...installed, identityConflicts: ['IN 00655'], submittedOperation: '0b0b', pendingOperation: '0b0b' }),
      reference_library: () => ({ documents: [], categories: [], relations: [], history: [], usages: [], ruleUsages: [], versionUsages: [], publishedUsages: [] }),
    });
    render(<ReferenceLibraryPage user={{ id: 'u', firstName: 'A', lastName: 'M', username: 'am', role: 'admin', libraryRights: null } as User} />);
    await within(region()).findByText(/Version installée/);
    const text = region().textContent ?? '';
    for (const hidden of ['Provenances distinctes', 'Lot envoyé', 'Envoyer mes modifications', 'Nettoyer les anciens transferts']) expect(text).not.toContain(hidden);
    expect(within(region()).getAllByRole('option').map((option) => option.textContent)).toEqual(['Lecture']);
    act(() => publishRights(null));
  });
});

describe('the administrator parts', () => {
  const changes: Publication = {
    operationId: 'op-2',
    baseVersion: 7,
    bytes: 2.5 * MIB,
    added: ['IN 1', 'IN 2'],
    editions: [],
    metadata: ['MT 7'],
    withdrawals: [{ documentId: 'IN 9', reason: 'Abrogé' }],
    ns1Changed: true,
  };

  it('shows the conflicts, the submitted lot with its review, and the clean-up', async () => {
    show({ ...installed, identityConflicts: ['IN 00655', 'IN 00655'], submittedOperation: 'op-1' }, { open_document_review_admin: () => null, reference_remote_cleanup: () => null }, { admin: true });
    await within(region()).findByText(/Provenances distinctes/);
    expect(region().textContent).toContain(
      'Provenances distinctes à examiner : IN 00655, IN 00655. Les notices locales sont conservées séparément, sans correspondance automatique par titre ou nom de fichier.',
    );
    expect(region().textContent).toContain('Lot envoyé à l’administration');
    fireEvent.click(button('Ouvrir la validation de ce lot'));
    expect(calls('open_document_review_admin')).toEqual([{ operationId: 'op-1' }]);
    fireEvent.click(button('Nettoyer les anciens transferts'));
    await vi.waitFor(() => expect(calls('reference_remote_cleanup')).toHaveLength(1));
  });

  it('prepares, details and sends a publication, then drops it', async () => {
    show(installed, { reference_remote_prepare: () => changes, reference_remote_submit: () => ({}) }, { admin: true });
    await within(region()).findByText('Vérifier mes modifications', { selector: 'strong' });
    fireEvent.click(button('Vérifier mes modifications'));
    const diff = await within(region()).findByRole('region', { name: 'Différentiel à publier' });
    expect(diff).toHaveTextContent('Vérifier avant d’envoyer');
    expect(diff).toHaveTextContent('Comparaison avec la version 7 · transfert estimé : 2,5 Mio');
    const counters = [...diff.querySelectorAll('.official-library-counters > div')].map((item) => item.textContent);
    expect(counters).toEqual(['Documents ajoutés2', 'Nouvelles éditions0', 'Notices modifiées1', 'Documents retirés1']);
    const detail = within(diff).getByLabelText('Détail de la publication');
    expect(detail).toHaveTextContent('Catalogue NS1Modifié · 0 lignes dans la version active');
    expect(detail).toHaveTextContent('Documents ajoutésIN 1, IN 2');
    expect(detail).toHaveTextContent('Nouvelles éditionsAucune');
    expect(detail).toHaveTextContent('Documents retirésIN 9 — Abrogé');
    fireEvent.click(within(diff).getByRole('button', { name: 'Envoyer pour validation' }));
    await vi.waitFor(() => expect(within(region()).queryByRole('region', { name: 'Différentiel à publier' })).toBeNull());
    expect(calls('reference_remote_submit')).toEqual([{ operationId: 'op-2' }]);
  });

  it('reviews the pending publication, and says when nothing changed', async () => {
    const same: Publication = { ...changes, added: [], metadata: [], withdrawals: [], ns1Changed: false };
    show({ ...installed, pendingOperation: 'op-3' }, { reference_remote_review: () => same }, { admin: true });
    await within(region()).findByText('Publication préparée en attente');
    fireEvent.click(button('Revoir la publication préparée'));
    const diff = await within(region()).findByRole('region', { name: 'Différentiel à publier' });
    expect(calls('reference_remote_review')).toEqual([{ operationId: 'op-3' }]);
    expect(diff).toHaveTextContent('Aucune modification à publier');
    expect(diff).toHaveTextContent('Vos documents correspondent à la bibliothèque actuellement publiée.');
    expect(diff).toHaveTextContent('Bibliothèque à jour');
    expect(within(diff).queryByRole('button', { name: 'Envoyer pour validation' })).toBeNull();
    fireEvent.click(within(diff).getByRole('button', { name: 'Fermer' }));
    expect(within(region()).queryByRole('region', { name: 'Différentiel à publier' })).toBeNull();
  });
});

describe('the refusal help', () => {
  it.each([
    ['Publication refusée : Revue métier requise pour IN 1', 'Revue métier requise : le PDF doit être approuvé avant publication.'],
    ['Publication refusée : Validation métier de l’édition requise', 'Revue métier requise : le PDF doit être approuvé avant publication.'],
    ['Publication refusée : Validation d’une autre révision', 'L’approbation concerne une ancienne révision.'],
    ['Publication refusée : Quota dépassé', null],
    ['Revue métier requise', null],
  ])('for %j', async (message, cause) => {
    show(installed, { reference_remote_prepare: () => Promise.reject(refusal(message)), open_document_review_admin: () => Promise.reject(refusal('non')) }, { admin: true });
    await within(region()).findByText('Vérifier mes modifications', { selector: 'strong' });
    fireEvent.click(button('Vérifier mes modifications'));
    const help = await within(region()).findByRole('alert');
    if (cause === null) {
      expect(help.textContent).toBe(`Opération non terminée${message}`);
      return;
    }
    expect(help).toHaveTextContent(cause);
    expect([...help.querySelectorAll('li')].map((item) => item.textContent)).toEqual([
      'Ouvrir « Documents à valider » dans l’administration.',
      'Ouvrir le lot concerné, examiner et approuver l’édition actuelle.',
      'Publier ce même lot.',
    ]);
    expect(help).toHaveTextContent('Ne réimportez pas le PDF.');
    const link = within(help).getByRole('link', { name: 'Ouvrir l’administration — Documents à valider' });
    expect(link).toHaveAttribute('href', 'https://docs.corvantile.fr/admin/#knowledge');
    expect(link).toHaveAttribute('target', '_blank');
    expect(link).toHaveAttribute('rel', 'noopener noreferrer');
    fireEvent.click(link);
    expect(calls('open_document_review_admin')).toEqual([undefined]);
    expect(await within(help).findByText('Impossible d’ouvrir le navigateur. Copiez l’adresse du lien pour ouvrir l’administration.')).toBeInTheDocument();
  });
});
