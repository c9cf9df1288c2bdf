import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { calls, serve } from '../api/nativeDouble.testing';
import { invoke, InvokeError } from '../api/transport';
import { publishRights } from '../platform/rights';
import type { LibraryDocument, LibraryFile } from '../api/libraryModel';
import { ReferenceLibraryPage } from './ReferenceLibraryPage';
import { ReferencePreviewDialog } from './ReferencePreviewDialog';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
// The official library section polls its own commands; its tests are its own.
vi.mock('./OfficialLibrarySection', () => ({ OfficialLibrarySection: () => null }));
// The reader stand-in shows the bytes it read and where it opened.
vi.mock('./pdfViewer/PdfReader', async () => {
  const { authClient } = await import('../api/authClient');
  const { useEffect, useState } = await import('react');
  type Props = { document: { id: string }; initialPage?: number; initialQuery?: string; onClose: () => void };
  return {
    default: function Reader({ document, initialPage = 1, initialQuery = '', onClose }: Props) {
      const [bytes, setBytes] = useState<Uint8Array>();
      useEffect(() => void authClient.referencePdf<Uint8Array>(document.id).then(setBytes), [document.id]);
      return (
        <div role="dialog" aria-label="Lecteur PDF">
          {bytes ? <output data-testid="pdf">{Array.from(bytes).join(',')}</output> : null}
          <p>{`Ouvert page ${initialPage} sur « ${initialQuery} »`}</p>
          <button type="button" onClick={onClose}>
            Fermer le lecteur PDF
          </button>
        </div>
      );
    },
  };
});

const admin: User = { id: 'u', firstName: 'Anne', lastName: 'Martin', username: 'amartin', role: 'admin', libraryRights: null };
const reader: User = { ...admin, role: 'reader' };

const file = (id: string, extra: Partial<LibraryFile> = {}): LibraryFile => ({ id, original_name: `${id}.pdf`, sha256: 'b'.repeat(64), pages: 3, kind: 'document', ...extra });
const notice = (id: string, number: string, extra: Partial<LibraryDocument> = {}): LibraryDocument => ({
  id,
  number,
  title: `Notice ${number}`,
  origin: id.startsWith('official-') ? 'official' : 'local',
  publicationState: id.startsWith('official-') ? 'official' : 'draft',
  revision: 1,
  editions: [],
  categories: [],
  ...extra,
});

const official = notice('official-655', 'IN 00655', {
  editions: [{ id: 'official-e1', label: '3', revision: 1, metadata_json: { versionDate: '2025-06-01', sourceState: 'En vigueur', transferable: false }, files: [file('official-f1')] }],
});
const local = notice('local-7', 'MT 7', {
  aliases_json: ['<img src=x onerror=alert(1)>'],
  editions: [{ id: 'local-e', label: '1', revision: 2, adminImported: true, metadata_json: null, files: [file('local-missing'), file('local-kept', { available: true })] }],
});

function library(documents: LibraryDocument[], extra: Record<string, unknown> = {}) {
  return { documents, categories: [], relations: [], history: [], usages: [], ruleUsages: [], versionUsages: [], publishedUsages: [], canManage: true, canPublish: true, canValidate: true, ...extra };
}

const refusal = (message: string) => new InvokeError(message, 'Validation');

beforeEach(() => {
  vi.mocked(invoke).mockReset();
  act(() => publishRights(admin));
});
afterEach(() => act(() => publishRights(null)));

const row = (number: string) => screen.getByRole('cell', { name: new RegExp(`^${number}`) }).closest('tr')!;
const details = (number: string) => screen.getByRole('region', { name: `Détails de ${number}` });

describe('the library page', () => {
  it('shows no editing action whatever rights are answered, and calls only the reading commands', async () => {
    serve({ reference_library: () => library([official, local]), read_reference_pdf: () => new Uint8Array([1, 2]) });
    render(<ReferenceLibraryPage user={admin} />);
    await screen.findByText('IN 00655');
    expect(screen.getByRole('heading', { level: 1, name: 'Référentiels' })).toBeInTheDocument();
    fireEvent.click(within(row('MT 7')).getByRole('button', { name: 'Détails MT 7' }));
    for (const tab of ['Documents et liens', 'Versions', 'Utilisation', 'Historique']) fireEvent.click(screen.getByRole('tab', { name: tab }));
    const names = screen.getAllByRole('button').map((button) => button.textContent ?? '');
    expect(names.filter((name) => /Modifier|Supprimer|Publier|Valider|Importer|Sauvegarder|Ajouter|Classer/.test(name))).toEqual([]);
    expect([...new Set(vi.mocked(invoke).mock.calls.map(([name]) => name))]).toEqual(['reference_library']);
  });

  it('shows the rights text to a user without the references right', () => {
    act(() => publishRights(reader));
    render(<ReferenceLibraryPage user={reader} />);
    expect(screen.getByText('Accès aux référentiels non autorisé : demandez-le à votre administrateur')).toBeInTheDocument();
    expect(invoke).not.toHaveBeenCalled();
  });

  it('offers pages from nine notices on, the second page holding the ninth', async () => {
    const eight = Array.from({ length: 8 }, (_, index) => notice(`d${index}`, `IN ${index + 1}`));
    serve({ reference_library: () => library(eight) });
    const { unmount } = render(<ReferenceLibraryPage user={admin} />);
    await screen.findByText('IN 8');
    expect(screen.queryByRole('navigation', { name: 'Pagination des notices' })).toBeNull();
    unmount();
    serve({ reference_library: () => library([...eight, notice('d8', 'IN 9')]) });
    render(<ReferenceLibraryPage user={admin} />);
    const pages = await screen.findByRole('navigation', { name: 'Pagination des notices' });
    expect(pages.textContent).toContain('1–8 sur 9');
    fireEvent.click(within(pages).getByRole('button', { name: 'Page suivante' }));
    expect(pages.textContent).toContain('9–9 sur 9');
    expect(pages.textContent).toContain('Page 2/2');
    expect(screen.getAllByRole('button', { name: /^Détails/ }).map((button) => button.getAttribute('aria-label'))).toEqual(['Détails IN 9']);
    fireEvent.change(within(pages).getByRole('combobox'), { target: { value: '10' } });
    expect(pages.textContent).toContain('Page 1/1');
  });

  it('opens on an initial code written another way, or says the code is not in the library', async () => {
    serve({ reference_library: () => library([official, local]) });
    const { unmount } = render(<ReferenceLibraryPage user={admin} initialReference="in-00655" />);
    expect(await screen.findByRole('region', { name: 'Détails de IN 00655' })).toBeInTheDocument();
    expect(screen.getByRole('searchbox')).toHaveValue('IN 00655');
    expect(screen.getByRole('tab', { name: 'Informations' })).toHaveAttribute('aria-selected', 'true');
    expect(within(details('IN 00655')).getByText('01/06/2025')).toBeInTheDocument();
    expect(within(details('IN 00655')).getByText('Non')).toBeInTheDocument();
    unmount();
    render(<ReferenceLibraryPage user={admin} initialReference="NG 404" />);
    expect(await screen.findByText('Le référentiel NG 404 n’est pas dans la bibliothèque.')).toBeInTheDocument();
  });

  it('offers "Réessayer" after a failed first load, then shows the view', async () => {
    let answers = 0;
    serve({
      reference_library: () => {
        answers += 1;
        if (answers === 1) throw refusal('Session verrouillée. Connectez-vous pour continuer.');
        return library([official]);
      },
    });
    render(<ReferenceLibraryPage user={admin} />);
    expect(await screen.findByText('Session verrouillée. Connectez-vous pour continuer.')).toBeInTheDocument();
    expect(screen.getByText('Le catalogue doit être chargé avant d’afficher les actions d’administration.')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Réessayer' }));
    expect(await screen.findByText('IN 00655')).toBeInTheDocument();
  });

  it('keeps an official PDF offline, and on a refusal shows it and keeps the view', async () => {
    let kept = false;
    let asked = 0;
    serve({
      reference_library: () => library([{ ...official, editions: [{ ...official.editions![0], files: [file('official-f1', { available: kept })] }] }, local]),
      reference_cache_pdf: () => {
        asked += 1;
        if (asked === 1) throw refusal('Mettez à jour le catalogue avant de télécharger ce PDF.');
        kept = true;
        return null;
      },
    });
    render(<ReferenceLibraryPage user={admin} />);
    const keep = await screen.findByRole('button', { name: 'Garder IN 00655 hors ligne' });
    fireEvent.click(keep);
    expect(await screen.findByText('Mettez à jour le catalogue avant de télécharger ce PDF.')).toBeInTheDocument();
    expect(screen.getByText('MT 7')).toBeInTheDocument();
    await waitFor(() => expect(keep).toBeEnabled());
    fireEvent.click(keep);
    expect(await screen.findByText('IN 00655 est disponible hors ligne sur ce poste.')).toBeInTheDocument();
    expect(within(row('IN 00655')).getByText('Disponible hors ligne')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Garder IN 00655 hors ligne' })).toBeNull();
    expect(calls('reference_cache_pdf')).toEqual([{ id: 'official-f1' }, { id: 'official-f1' }]);
  });

  it('disables a missing local file and keeps an official one not yet downloaded readable', async () => {
    serve({ reference_library: () => library([official, local]), read_reference_pdf: ({ id }) => new Uint8Array([id === 'local-kept' ? 7 : 9]) });
    render(<ReferenceLibraryPage user={admin} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Détails MT 7' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Documents et liens' }));
    const cards = within(details('MT 7')).getAllByRole('article');
    expect(cards[0].textContent).toContain('3 pages · Fichier local manquant');
    expect(within(cards[0]).getByRole('button', { name: 'Lire le PDF' })).toBeDisabled();
    expect(within(cards[0]).getByRole('button', { name: 'Lecteur externe' })).toBeDisabled();
    fireEvent.click(within(cards[1]).getByRole('button', { name: 'Lire le PDF' }));
    expect((await screen.findByTestId('pdf')).textContent).toBe('7');
    expect(calls('read_reference_pdf')).toEqual([{ id: 'local-kept' }]);
    fireEvent.click(screen.getByRole('button', { name: 'Fermer le lecteur PDF' }));
    // Closing the reader reloads the view.
    await waitFor(() => expect(calls('reference_library')).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: 'Détails IN 00655' }));
    fireEvent.click(screen.getByRole('tab', { name: 'Documents et liens' }));
    const officialCard = within(details('IN 00655')).getAllByRole('article')[0];
    expect(officialCard.textContent).toContain('Téléchargé à la première ouverture');
    expect(within(officialCard).getByRole('button', { name: 'Lire le PDF' })).toBeEnabled();
  });

  it('lists a modified draft in its official document’s place only once selected', async () => {
    const draft = notice('draft-655', 'IN 00655', { officialId: 'official-655', publicationState: 'modified', title: 'Brouillon local' });
    serve({ reference_library: () => library([official, draft]) });
    render(<ReferenceLibraryPage user={admin} />);
    await screen.findByText('Un brouillon local est aussi disponible.');
    expect(screen.queryByText('Brouillon local')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Voir le brouillon local' }));
    expect(await screen.findByText(/^Vous modifiez un brouillon/)).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: /^(Détails|Masquer) / })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Voir la version officielle' }));
    expect(await screen.findByRole('region', { name: 'Détails de IN 00655' })).not.toHaveTextContent('Vous modifiez un brouillon');
  });

  it('offers no draft beside an official document whose draft is published', async () => {
    const draft = notice('draft-655', 'IN 00655', { officialId: 'official-655', publicationState: 'published' });
    serve({ reference_library: () => library([official, draft]) });
    render(<ReferenceLibraryPage user={admin} />);
    await screen.findByRole('button', { name: 'Détails IN 00655' });
    expect(screen.queryByText('Un brouillon local est aussi disponible.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Voir le brouillon local' })).toBeNull();
    expect(screen.getAllByRole('button', { name: /^Détails / })).toHaveLength(1);
  });

  it('shows each usage with its conserved reference, from a usage’s `reference` member or a rule usage’s whole snapshot', async () => {
    const picture = (label: string) => ({
      document: { number: 'IN 00655', title: 'Titre conservé' },
      edition: { label, metadata_json: { versionDate: '2024-01-02', transferable: true, notes: '' } },
      files: [{ id: 'f', original_name: 'conservé.pdf', sha256: 'd'.repeat(64) }],
    });
    const withdrawn = { ...official, withdrawn: true };
    serve({
      reference_library: () =>
        library([withdrawn], {
          usages: [{ id: 'u1', edition_id: 'official-e1', sheet_title: 'Zone Z12', purpose: 'Longueur', paragraph: '§ 4', snapshot_json: { reference: picture('3') } }],
          ruleUsages: [{ id: 'r1', edition_id: 'official-e1', rule_key: 'ite.length', engine_version: '2', paragraph: '§ 2', snapshot_json: picture('2') }],
          publishedUsages: [{ id: 'p1', edition_id: 'other-edition', artifact_id: 'A-9', snapshot_json: {} }],
        }),
    });
    render(<ReferenceLibraryPage user={admin} initialReference="IN 00655" />);
    fireEvent.click(await screen.findByRole('tab', { name: 'Utilisation' }));
    const panel = within(details('IN 00655'));
    expect(panel.getByText('Règle ite.length · moteur 2 · § 2')).toBeInTheDocument();
    expect(panel.getByText('Usage : Longueur · § 4')).toBeInTheDocument();
    expect(panel.queryByText('Publication A-9')).toBeNull();
    expect(panel.queryByText('Aucun usage déclaré dans un brouillon.')).toBeNull();
    const folds = panel.getAllByRole('group');
    expect(folds.map((fold) => fold.querySelector('summary')!.textContent)).toEqual([
      'Référence conservée : IN 00655 · édition 2',
      'Référence conservée : IN 00655 · édition 3',
    ]);
    const pairs = [...folds[1].querySelectorAll('.reference-pair')].map((pair) => [pair.querySelector('dt')!.textContent, pair.querySelector('dd')!.textContent]);
    expect(pairs).toHaveLength(20);
    expect(pairs).toContainEqual(['Date de version (valeur source)', '02/01/2024']);
    expect(pairs).toContainEqual(['Cessibilité', 'Oui']);
    expect(pairs).toContainEqual(['Notes', 'Non renseigné']);
    expect(folds[1].textContent).toContain('Retiré du catalogue courant — référence historique exacte conservée.');
    expect(folds[1].textContent).toContain(`conservé.pdf ${'d'.repeat(64)}`);
  });

  it('shows stored JSON and aliases as text, the journal folds indented', async () => {
    const history = [
      { id: 'h1', document_id: 'local-7', operation: 'classify', actor: 'Anne Martin', created_at: '2026-12-01T10:00:00+01:00', before_json: { a: '<b>x</b>' }, after_json: null },
      { id: 'h2', document_id: 'local-7', operation: 'prepareOfficialUpdate', actor: 'Anne Martin', created_at: 'pas une date', before_json: null, after_json: [1] },
      { id: 'h3', document_id: 'official-655', operation: 'document', actor: 'Anne Martin', created_at: '2026-12-01', before_json: null, after_json: null },
    ];
    serve({ reference_library: () => library([official, local], { history }) });
    const { container } = render(<ReferenceLibraryPage user={admin} />);
    fireEvent.click(await screen.findByRole('button', { name: 'Détails MT 7' }));
    expect(within(details('MT 7')).getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('tab', { name: 'Historique' }));
    const folds = within(details('MT 7')).getAllByRole('group');
    expect(folds.map((fold) => fold.querySelector('summary')!.textContent)).toEqual([
      `${new Date('2026-12-01T10:00:00+01:00').toLocaleString('fr-FR', { dateStyle: 'short', timeStyle: 'short' })} · Anne Martin · Rattachements modifiés`,
      'pas une date · Anne Martin · prepareOfficialUpdate',
    ]);
    expect([...folds[0].querySelectorAll('pre')].map((pre) => pre.textContent)).toEqual(['{\n  "a": "<b>x</b>"\n}', 'null']);
    expect(container.querySelector('img, b')).toBeNull();
  });
});

describe('the reference preview', () => {
  it('opens the PDF of the code at once', async () => {
    serve({ reference_library: () => library([official]), read_reference_pdf: () => new Uint8Array([5]) });
    const onLibrary = vi.fn();
    render(<ReferencePreviewDialog code="IN.00655" onClose={() => {}} onLibrary={onLibrary} />);
    expect(screen.getByRole('status').textContent).toBe('Ouverture de IN.00655…');
    expect((await screen.findByTestId('pdf')).textContent).toBe('5');
    expect(calls('read_reference_pdf')).toEqual([{ id: 'official-f1' }]);
    expect(onLibrary).not.toHaveBeenCalled();
  });

  it.each([
    ['no notice has the code', () => library([official]), 'NG 1'],
    ['the notice has no readable file', () => library([notice('l', 'NG 1', { editions: [{ id: 'e', files: [file('l-f')] }] })]), 'NG 1'],
    [
      'the library cannot be read',
      () => {
        throw refusal('Session verrouillée.');
      },
      'NG 1',
    ],
  ])('hands the code to the library page when %s', async (_, answer, code) => {
    serve({ reference_library: answer });
    const onLibrary = vi.fn();
    render(<ReferencePreviewDialog code={code} onClose={() => {}} onLibrary={onLibrary} />);
    await waitFor(() => expect(onLibrary).toHaveBeenCalledWith(code));
    expect(screen.queryByTestId('pdf')).toBeNull();
  });
});

describe('the content search', () => {
  const coverage = [
    { fileId: 'official-f1', sourceSha: 'a', pages: [1, 2, 4], totalPages: 5 },
    { fileId: 'official-f9', sourceSha: 'b', pages: [1], totalPages: 2 },
  ];
  const hit = (fileId: string, page: number, text: string | null, method = 'native') => ({
    fileId,
    page,
    text,
    block: text === null ? null : { page, text, bounds: [0, 0, 1, 1], width: 10, height: 10, method, confidence: 1 },
    coverage: coverage[0],
  });
  const reference = (id: string, status = 'approved') => ({ id, number: 'IN 00655', title: 'Signaux carrés', version: '3', sha256: 'a', status, published: true });

  async function contentTab() {
    render(<ReferenceLibraryPage user={admin} />);
    await screen.findByText('IN 00655');
    fireEvent.click(screen.getByRole('tab', { name: 'Contenu des PDF' }));
    return screen.getByRole('searchbox');
  }

  it('asks for a term on spaces, and searches only the text left unchanged for 250 ms, untrimmed', async () => {
    serve({ reference_library: () => library([official]), reference_search_text: () => ({ results: [], coverage }) });
    const field = await contentTab();
    expect(screen.getByText('Rechercher dans le contenu des PDF')).toBeInTheDocument();
    expect(field).toHaveAttribute('placeholder', 'Terme, désignation, équipement, PK…');
    fireEvent.change(field, { target: { value: '   ' } });
    expect(screen.getByText('Saisissez un terme pour rechercher dans les pages PDF indexées.')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: 'sig' } });
    fireEvent.change(field, { target: { value: ' signal ' } });
    expect(screen.getByText('Recherche dans le contenu des PDF…')).toBeInTheDocument();
    expect(await screen.findByText('Aucun résultat dans les pages indexées disponibles.')).toBeInTheDocument();
    expect(screen.getByText('2 fichier(s) indexé(s) · 4 / 7 pages couvertes. Les pages non indexées ne sont pas recherchées.')).toBeInTheDocument();
    expect(calls('reference_search_text')).toEqual([{ query: ' signal ' }]);
  });

  it('drops a late answer for an older text', async () => {
    const answers = new Map<string, (answer: unknown) => void>();
    serve({
      reference_library: () => library([official]),
      reference_search_text: ({ query }) => new Promise((resolve) => answers.set(String(query), resolve)),
      get_reference: ({ id }) => reference(String(id)),
    });
    const field = await contentTab();
    fireEvent.change(field, { target: { value: 'voie' } });
    await waitFor(() => expect(answers.has('voie')).toBe(true));
    fireEvent.change(field, { target: { value: 'carré' } });
    await waitFor(() => expect(answers.has('carré')).toBe(true));
    answers.get('carré')!({ results: [hit('official-f1', 2, 'Le carré fermé')], coverage });
    await screen.findByText('carré');
    answers.get('voie')!({ results: [hit('official-f1', 9, 'voie unique')], coverage });
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(screen.queryByText(/voie unique/)).toBeNull();
  });

  it('labels each hit, marks its extract, and shows an unknown reference and a missing extract', async () => {
    serve({
      reference_library: () => library([official]),
      reference_search_text: () => ({ results: [hit('official-f1', 4, 'Contrôle du signal carré', 'ocr'), hit('official-gone', 1, null)], coverage }),
      get_reference: ({ id }) => {
        if (id === 'official-gone') throw refusal('Référence historique introuvable.');
        return reference(String(id));
      },
    });
    const field = await contentTab();
    fireEvent.change(field, { target: { value: 'SIGNAL carre' } });
    const [first, second] = await screen.findAllByRole('button', { name: /Page/ });
    expect(first.textContent).toBe('IN 00655 · Signaux carrésÉdition 3 · Page 4 · OCRContrôle du signal carré');
    expect([...first.querySelectorAll('mark')].map((mark) => mark.textContent)).toEqual(['signal', 'carré']);
    expect(second.textContent).toBe('Référence indisponible — actualisez le cataloguePage 1 · texte natifExtrait indisponible.');
    expect(calls('get_reference').map(({ id }) => id).sort()).toEqual(['official-f1', 'official-gone']);
  });

  it('opens a hit in the reader at its page with the search text; a withdrawn one says so while the text stays', async () => {
    let status = 'withdrawn';
    serve({
      reference_library: () => library([official]),
      reference_search_text: () => ({ results: [hit('official-f1', 4, 'signal')], coverage }),
      get_reference: ({ id }) => reference(String(id), status),
      read_reference_pdf: () => new Uint8Array([4]),
    });
    const field = await contentTab();
    fireEvent.change(field, { target: { value: 'signal' } });
    fireEvent.click(await screen.findByRole('button', { name: /Page 4/ }));
    expect(await screen.findByText('Document retiré du corpus courant. Consultez son historique.')).toBeInTheDocument();
    fireEvent.change(field, { target: { value: 'signal ' } });
    expect(screen.queryByText('Document retiré du corpus courant. Consultez son historique.')).toBeNull();
    status = 'approved';
    fireEvent.click(await screen.findByRole('button', { name: /Page 4/ }));
    expect((await screen.findByText(/^Ouvert page 4/)).textContent).toBe('Ouvert page 4 sur « signal  »');
    expect((await screen.findByTestId('pdf')).textContent).toBe('4');
  });

  it('shows a failed search as an alert', async () => {
    serve({
      reference_library: () => library([official]),
      reference_search_text: () => {
        throw refusal('Recherche trop longue');
      },
    });
    const field = await contentTab();
    fireEvent.change(field, { target: { value: 'signal' } });
    expect((await screen.findByRole('alert')).textContent).toBe('Recherche trop longue');
  });

  it('switches the search tabs with the arrow, Home and End keys', async () => {
    serve({ reference_library: () => library([official]) });
    await contentTab();
    const tabs = screen.getByRole('tablist', { name: 'Recherche' });
    fireEvent.keyDown(tabs, { key: 'Home' });
    expect(screen.getByRole('tab', { name: 'Notices' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('Disponibles hors ligne')).toBeInTheDocument();
    fireEvent.keyDown(tabs, { key: 'ArrowRight' });
    expect(screen.getByRole('tab', { name: 'Contenu des PDF' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.queryByText('Disponibles hors ligne')).toBeNull();
  });
});
