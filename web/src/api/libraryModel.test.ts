import { describe, expect, it } from 'vitest';
import {
  approvalState,
  availabilityText,
  categoryPath,
  consultationView,
  displayValue,
  noticeList,
  pageSlice,
  previewTarget,
  type LibraryDocument,
  type LibraryEdition,
  type LibraryFile,
  type LibraryView,
} from './libraryModel';

const file = (id: string, extra: Partial<LibraryFile> = {}): LibraryFile => ({ id, original_name: `${id}.pdf`, sha256: 'a'.repeat(64), pages: 2, kind: 'document', ...extra });
const edition = (id: string, files: LibraryFile[], extra: Partial<LibraryEdition> = {}): LibraryEdition => ({ id, label: id, revision: 1, files, ...extra });
const notice = (id: string, number: string, extra: Partial<LibraryDocument> = {}): LibraryDocument => ({
  id,
  number,
  title: `Titre ${number}`,
  origin: id.startsWith('official-') ? 'official' : 'local',
  publicationState: id.startsWith('official-') ? 'official' : 'draft',
  revision: 1,
  editions: [],
  categories: [],
  ...extra,
});
const viewOf = (documents: LibraryDocument[], extra: Partial<LibraryView> = {}): LibraryView => ({ ...consultationView({ documents }), ...extra });
const numbers = (documents: LibraryDocument[]) => documents.map((document) => document.number);
const all = { scope: 'all' as const, search: '', offline: false };

describe('the view the page takes', () => {
  it('forces the editing rights off and reads missing or ill-typed members as empty lists', () => {
    const view = consultationView({ documents: [notice('d', 'IN 1'), { number: 'sans identifiant' }], canManage: true, canPublish: true, canValidate: true, relations: 'x' });
    expect([view.canManage, view.canPublish, view.canValidate]).toEqual([false, false, false]);
    expect(numbers(view.documents)).toEqual(['IN 1']);
    expect(view.relations).toEqual([]);
    expect(consultationView(null).documents).toEqual([]);
  });

  it('reads rows with missing or ill-typed members without failing', () => {
    const view = consultationView({
      documents: [{ id: 'd', editions: [null, { id: 'e', files: [7, { id: 'f', available: true }], validations: [null] }], categories: 'x' }],
      categories: [{ name: 'sans identifiant' }],
    });
    const [document] = view.documents;
    expect(document.number).toBe('');
    expect(view.categories).toEqual([]);
    expect(noticeList(view, { scope: 'all', search: 'in 1', offline: true }).documents).toEqual([]);
    expect(availabilityText(document)).toBe('Disponible hors ligne');
    expect(approvalState(document, document.editions![1])).toBe('pending_review');
    expect(previewTarget(view.documents, 'X')).toBeUndefined();
  });
});

describe('the notice list', () => {
  const official = notice('official-a', 'IN 00655', { editions: [edition('official-e', [file('official-f')])] });
  const draft = notice('draft-a', 'IN 00655', { officialId: 'official-a', publicationState: 'modified' });
  const published = notice('local-p', 'IN 2', { officialId: 'official-b', publicationState: 'published' });
  const officialB = notice('official-b', 'IN 2');
  const withdrawn = notice('official-w', 'IN 9', { withdrawn: true });
  const documents = [official, draft, officialB, published, withdrawn];

  it('never lists a draft beside its official document, and puts it in its place once selected', () => {
    expect(numbers(noticeList(viewOf(documents), all).documents)).toEqual(['IN 00655', 'IN 2', 'IN 9']);
    const selected = noticeList(viewOf(documents), { ...all, selectedId: 'draft-a' }).documents;
    expect(selected.map((document) => document.id)).toEqual(['draft-a', 'official-b', 'official-w']);
    expect(noticeList(viewOf(documents), { ...all, scope: 'withdrawn' }).documents.map((document) => document.id)).toEqual(['official-w']);
  });

  it('keeps with the offline filter only notices with a file kept here', () => {
    const kept = notice('official-k', 'IN 3', { editions: [edition('e1', [file('official-k1', { available: true })]), edition('e2', [file('official-k2')])] });
    expect(numbers(noticeList(viewOf([...documents, kept]), { ...all, offline: true }).documents)).toEqual(['IN 3']);
  });

  it.each([
    ['part of an alias', 'VIEUX-65', ['IN 1']],
    ['a code written without its space or with a dash', 'in-1', ['IN 1']],
    ['a code inside an alias', 'vieux655', ['IN 1']],
    ['the title in another case', 'TITRE in 1', ['IN 1']],
    ['the user index, trimmed', '  idx-7 ', ['IN 1']],
    ['accents are not folded', 'eclairage', []],
    ['accents match themselves', 'ÉCLAIRAGE', ['IN 1']],
  ])('searches %s', (_, search, expected) => {
    const searched = notice('d', 'IN 1', { aliases_json: ['ancien VIEUX-655', 42], user_index: 'IDX-7', title: 'Titre IN 1 — éclairage' });
    expect(numbers(noticeList(viewOf([searched, notice('o', 'MT 5')]), { ...all, search }).documents)).toEqual(expected);
  });

  it('counts each category with its descendants and filters on the chosen one', () => {
    const categories = [
      { id: 'root', name: 'Signalisation', parent_id: null },
      { id: 'child', name: 'Circuits de voie', parent_id: 'root' },
      { id: 'grand', name: 'ITE', parent_id: 'child' },
      { id: 'empty', name: 'Énergie', parent_id: null },
    ];
    const filed = [
      notice('a', 'IN 1', { categories: [categories[2]] }),
      notice('b', 'IN 2', { categories: [categories[1]] }),
      notice('c', 'IN 3', { categories: [] }),
    ];
    const view = viewOf(filed, { categories });
    const listed = noticeList(view, all);
    expect(listed.chips.map((chip) => [chip.name, chip.count, chip.path])).toEqual([
      ['Circuits de voie', 2, 'Signalisation › Circuits de voie'],
      ['ITE', 1, 'Signalisation › Circuits de voie › ITE'],
      ['Signalisation', 2, 'Signalisation'],
    ]);
    expect(numbers(noticeList(view, { ...all, categoryId: 'child' }).documents)).toEqual(['IN 1', 'IN 2']);
    expect(noticeList(view, { ...all, categoryId: 'empty' }).chips.map((chip) => chip.name)).toContain('Énergie');
  });

  it('gives a finite path to a category whose parents loop', () => {
    const loop = [
      { id: 'a', name: 'A', parent_id: 'b' },
      { id: 'b', name: 'B', parent_id: 'a' },
    ];
    expect(categoryPath(loop, 'a')).toBe('B › A');
    expect(categoryPath(loop, 'missing')).toBe('');
  });

  it('cuts pages of the chosen size and clamps the page number', () => {
    const nine = Array.from({ length: 9 }, (_, index) => index);
    expect(pageSlice(nine, 2, 8)).toEqual({ page: 2, pages: 2, items: [8], first: 9, last: 9 });
    expect(pageSlice(nine, 5, 8).page).toBe(2);
    expect(pageSlice(nine.slice(0, 8), 1, 8).pages).toBe(1);
    expect(pageSlice([], 3, 8)).toEqual({ page: 1, pages: 1, items: [], first: 0, last: 0 });
  });
});

describe('what a row says', () => {
  it.each([
    ['a file kept here', notice('official-a', 'A', { editions: [edition('e', [file('official-f', { available: true })])] }), 'Disponible hors ligne'],
    ['an official file not kept', notice('official-a', 'A', { editions: [edition('e', [file('official-f')])] }), 'À télécharger à l’ouverture'],
    [
      'a newer official edition not kept',
      notice('official-a', 'A', { editions: [edition('e1', [file('official-1', { available: true })]), edition('e2', [file('official-2')]), edition('e3', [])] }),
      'Nouvelle édition à télécharger',
    ],
    ['a local file missing', notice('l', 'A', { editions: [edition('e', [file('l-f')])] }), 'PDF manquant'],
    ['no file, archived and withdrawn', notice('official-a', 'A', { archived: 1, withdrawn: true }), 'PDF manquant · Archivé · Retiré du catalogue courant'],
  ])('for %s', (_, document, expected) => expect(availabilityText(document)).toBe(expected));
});

describe('the approval of an edition', () => {
  const document = notice('d', 'IN 1', { revision: 3 });
  it.each([
    ['imported here with a PDF, whatever its decisions', { adminImported: true, validations: [{ decision: 'rejected', edition_revision: 1, document_revision: 3 }] }, 'approved'],
    ['its newest decision on the current revisions', { validations: [{ decision: 'rejected', edition_revision: 1, document_revision: 3 }] }, 'rejected'],
    ['a newest decision on an older edition revision', { revision: 2, validations: [{ decision: 'approved', edition_revision: 1, document_revision: 3 }] }, 'pending_review'],
    ['a newest decision on an older document revision', { validations: [{ decision: 'approved', edition_revision: 1, document_revision: 2 }] }, 'pending_review'],
    ['no decision', {}, 'pending_review'],
  ])('%s', (_, extra, expected) => expect(approvalState(document, edition('e', [], extra))).toBe(expected));
});

describe('the display of a value', () => {
  it.each([
    [true, 'Oui'],
    [false, 'Non'],
    ['2026-03-09', '09/03/2026'],
    ['2026-03-09T10:00', '2026-03-09T10:00'],
    ['<b>gras</b>', '<b>gras</b>'],
    ['', 'Non renseigné'],
    [null, 'Non renseigné'],
    [undefined, 'Non renseigné'],
    [12, 'Non renseigné'],
    [{ a: 1 }, 'Non renseigné'],
  ])('%j reads %s', (value, expected) => expect(displayValue(value)).toBe(expected));
});

describe('what the preview of a code opens', () => {
  const rectificatif = file('official-r', { kind: 'rectificatif' });
  const documentFile = file('official-d');
  const library = [
    notice('official-a', 'IN 00655', { editions: [edition('old', [file('official-old')]), edition('new', [rectificatif, documentFile])] }),
    notice('l', 'MT 1', { aliases_json: ['MT_0001'], editions: [edition('e', [file('l-missing'), file('l-kept', { kind: 'rectificatif', available: true })])] }),
    notice('n', 'NG 1', { editions: [edition('e', [file('n-missing')])] }),
  ];
  it.each([
    ['in00655', 'official-d'],
    ['IN-00655', 'official-d'],
    ['I.N 006–55', 'official-d'],
    ['mt 0001', 'l-kept'],
    ['NG 1', undefined],
    ['IN 00656', undefined],
  ])('%s opens %s', (code, expected) => expect(previewTarget(library, code)?.id).toBe(expected));

  it('describes the file with its notice and edition', () => {
    expect(previewTarget(library, 'IN 00655')).toMatchObject({ number: 'IN 00655', title: 'Titre IN 00655', version: 'new', status: 'pending_review', originalName: 'official-d.pdf' });
  });
});
