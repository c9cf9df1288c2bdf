import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { InvokeError } from '../../api/transport';
import { annotationOf, e00Candidates, footerBatches, readDirectory, readFooters } from './e00Import';
import { footerBox } from './pdfImages';
import { pdfRefusal } from './PdfDropZone';

const ocr = vi.hoisted(() => vi.fn());
vi.mock('../../api/cahierVt', () => ({ cahierVtClient: { ocr } }));
// PDF.js and the canvas stand aside: the dialog's steps are what is tested here.
vi.mock('./pdfImages', async (original) => ({
  ...(await original<typeof import('./pdfImages')>()),
  looksLikePdf: vi.fn(async (file: Blob) => (await file.text()).startsWith('%PDF-')),
  openPdf: vi.fn(async () => ({ numPages: 30, destroy: vi.fn() })),
  thumbnail: vi.fn(async (_pdf: unknown, page: number) => `data:image/jpeg;base64,${page}`),
  directoryImage: vi.fn(async () => new Uint8Array([0xff, 0xd8, 1])),
  footerStrip: vi.fn(async () => ({ width: 1100, height: 40 })),
  footerMosaic: vi.fn(() => ({ width: 1220, height: 52 })),
  jpegBytes: vi.fn(async () => new Uint8Array([0xff, 0xd8, 2])),
}));

const { E00ImportDialog } = await import('./E00ImportDialog');

const answer = (annotation: unknown) => ({ results: [{ pages: [], annotation }] });
const directoryAnnotation = {
  numero: ' V23.33.226.026   e00 ',
  indice: '02',
  date: 'Édité le 12/01/2024',
  lines: [
    { numero: 'V23.33.226.026 E02', designation: ' Plan de voies ' },
    { numero: 'V23.33.226.026 E00', designation: 'Répertoire' },
    { numero: 'V23.33.226.026 E12-1', designation: 'Schéma de câblage' },
    { numero: 'V23.33.226.026 E13', designation: 'Carnet de câbles' },
    { numero: 'Sans numéro', designation: 'Note' },
  ],
};
const footerLines = [
  { page: 'p3', code: 'E00002-BORD', date: 'le 15/03/2024' },
  { page: 1, code: 'E00000 BORD', date: '10/01/2024' },
  { page: '17', code: 'E00121-BORD', date: '29/02/2024' },
  { page: '18', code: 'E00013-BORD', date: '15/13/2024' },
];

describe('the readings of the OCR answers', () => {
  it('takes the annotation of the first result only when both are objects', () => {
    expect(annotationOf(answer({ numero: 'x' }))).toEqual({ numero: 'x' });
    for (const odd of [null, 'texte', { results: 'x' }, { results: [] }, { results: [{ annotation: [1] }] }]) expect(annotationOf(odd)).toEqual({});
  });

  it('reads the directory, its own E00 first, the listed E00 left out, and lignes when lines is absent', () => {
    const reading = readDirectory(directoryAnnotation);
    expect(reading.own).toEqual({ designation: 'Répertoire des bordereaux', document: 'V23.33.226.026 E00', folio: 'E00' });
    expect(reading.lines.map((line) => line.document)).toEqual(['V23.33.226.026 E02', 'V23.33.226.026 E12-1', 'V23.33.226.026 E13']);
    expect(reading.index).toBe('2');
    // Its own number not an E00: the lines alone, without the directory.
    const alone = readDirectory({ numero: 'V23.33.226.026 E01', indice: 7, lignes: [{ numero: 'V23.33.226.026 E00', designation: 'Répertoire' }] });
    expect(alone.own).toBeNull();
    expect(alone.lines.map((line) => line.folio)).toEqual(['E00']);
    expect(alone.index).toBe('');
  });

  it('reads the footer lines whose page is a number other than 0', () => {
    const read = readFooters({ lignes: [...footerLines, { page: '0', code: 'E1', date: '' }, { page: 'sans', code: 'E2' }, 'ligne', { page: 4, code: 12, date: null }] });
    expect(read).toEqual([
      { page: 3, code: 'E00002-BORD', date: 'le 15/03/2024' },
      { page: 1, code: 'E00000 BORD', date: '10/01/2024' },
      { page: 17, code: 'E00121-BORD', date: '29/02/2024' },
      { page: 18, code: 'E00013-BORD', date: '15/13/2024' },
      { page: 4, code: '12', date: '' },
    ]);
    expect(readFooters({ lignes: 'p1' })).toEqual([]);
  });

  it('gives each candidate its footer date and page, the directory index, and clears what piece 1 holds', () => {
    const candidates = e00Candidates(readDirectory(directoryAnnotation), readFooters({ lignes: footerLines }), [{ document: 'v23.33.226.026   E13 ' }], 2);
    expect(candidates).toEqual([
      { designation: 'Répertoire des bordereaux', document: 'V23.33.226.026 E00', folio: 'E00', editionDate: '2024-01-10', index: '2', page: 2, keep: true },
      { designation: 'Plan de voies', document: 'V23.33.226.026 E02', folio: 'E02', editionDate: '2024-03-15', index: '2', page: 3, keep: true },
      { designation: 'Schéma de câblage', document: 'V23.33.226.026 E12-1', folio: 'E12-1', editionDate: '2024-02-29', index: '2', page: 17, keep: true },
      // 15/13/2024 is no date: "Date à saisir".
      { designation: 'Carnet de câbles', document: 'V23.33.226.026 E13', folio: 'E13', editionDate: '', index: '2', page: 18, keep: false },
    ]);
    // Without a footer for E00 the directory takes the date it prints.
    expect(e00Candidates(readDirectory(directoryAnnotation), [], [], 1)[0]).toMatchObject({ editionDate: '2024-01-12', page: 1 });
  });

  it('cuts the pages in batches of 28', () => {
    expect(footerBatches(1)).toEqual([[1, 1]]);
    expect(footerBatches(28)).toEqual([[1, 28]]);
    expect(footerBatches(57)).toEqual([
      [1, 28],
      [29, 56],
      [57, 57],
    ]);
  });

  it('takes the footer band at the bottom right, bounded in points', () => {
    expect(footerBox(595, 842)).toEqual({ x: 595 - 0.42 * 595, y: 812, width: 0.42 * 595, height: 30 });
    expect(footerBox(2384, 3370)).toEqual({ x: 1954, y: 3340, width: 430, height: 30 });
    expect(footerBox(420, 297)).toEqual({ x: 420 - 176.4, y: 297 - 0.04 * 297, width: 176.4, height: 0.04 * 297 });
  });
});

describe('PdfDropZone', () => {
  it.each([
    [{ name: 'SCAN.PDF', type: '', size: 10 }, null],
    [{ name: 'dossier', type: 'application/pdf', size: 209_715_200 }, null],
    [{ name: 'dossier.pdf', type: 'application/pdf', size: 210_000_000 }, '« dossier.pdf » pèse 200,3 Mo : 200 Mo maximum.'],
    [{ name: 'notes.txt', type: 'text/plain', size: 10 }, '« notes.txt » n’est pas un PDF. Seuls les fichiers .pdf sont acceptés.'],
  ])('%j gives %j', (file, refusal) => expect(pdfRefusal(file)).toBe(refusal));
});

describe('E00ImportDialog', () => {
  beforeEach(() => ocr.mockReset());

  const drop = (content: string, name = 'dossier.pdf', type = 'application/pdf') => {
    const file = new File([content], name, { type });
    fireEvent.drop(screen.getByRole('button', { name: 'Déposez le dossier de schémas d’exécution : choisir un fichier PDF' }), { dataTransfer: { files: [file] } });
  };

  it('reads the directory of the chosen page and the footers, and adds the kept documents', async () => {
    ocr.mockImplementation(async (_project: string, kind: string) =>
      answer(kind === 'bordereau' ? directoryAnnotation : { lignes: footerLines.slice(0, 2) }),
    );
    const onAdd = vi.fn();
    const onClose = vi.fn();
    render(<E00ImportDialog projectId="p-1" existing={[{ document: 'V23.33.226.026 E13' }]} onAdd={onAdd} onClose={onClose} />);
    drop('%PDF-1.7 …');
    await screen.findByText('dossier.pdf · 30 pages. Sélectionnez la page du répertoire des bordereaux (E00).');
    await waitFor(() => expect(screen.getAllByRole('button', { name: /^Page \d+$/ })).toHaveLength(10));
    expect(screen.getByRole('button', { name: 'Page 2' })).toHaveAttribute('aria-pressed', 'true');
    fireEvent.click(screen.getByRole('button', { name: 'Page 3' }));
    fireEvent.click(screen.getByRole('button', { name: 'Lire le E00 (page 3) et les dates' }));
    await screen.findByRole('table', { name: 'Documents lus' });
    expect(ocr.mock.calls.map(([project, kind, image]) => [project, kind, image.name, image.mime])).toEqual([
      ['p-1', 'bordereau', 'dossier.pdf p3', 'image/jpeg'],
      ['p-1', 'footers', 'dossier.pdf pieds 1-28', 'image/jpeg'],
      ['p-1', 'footers', 'dossier.pdf pieds 29-30', 'image/jpeg'],
    ]);
    expect(screen.getByRole('checkbox', { name: 'Garder V23.33.226.026 E13' })).not.toBeChecked();
    expect(screen.getAllByText('Date à saisir')).toHaveLength(2);
    expect(screen.getByText(/^Dates lues en pied de page des bordereaux \(ex\. 10\/01\/2024\)/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Garder V23.33.226.026 E02' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Indice de V23.33.226.026 E00' }), { target: { value: 'B' } });
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter 2 document(s) à la pièce 1' }));
    expect(onAdd.mock.calls[0][0].map((kept: { document: string; index: string }) => [kept.document, kept.index])).toEqual([
      ['V23.33.226.026 E00', 'B'],
      ['V23.33.226.026 E12-1', '2'],
    ]);
    expect(onClose).toHaveBeenCalled();
  });

  it('refuses a file that is no PDF by its name or inside, and shows a refused reading, staying usable', async () => {
    render(<E00ImportDialog projectId="p-1" existing={[]} onAdd={vi.fn()} onClose={vi.fn()} />);
    drop('texte', 'notes.txt', 'text/plain');
    expect(await screen.findByRole('alert')).toHaveTextContent('« notes.txt » n’est pas un PDF. Seuls les fichiers .pdf sont acceptés.');
    drop('GIF89a', 'faux.pdf');
    expect(await screen.findByRole('alert')).toHaveTextContent('PDF illisible : le fichier n’a pas pu être lu.');
    drop('%PDF-1.4');
    await screen.findByRole('button', { name: 'Lire le E00 (page 2) et les dates' });
    ocr.mockRejectedValueOnce(new InvokeError('L’OCR Mistral passe par le serveur : connectez un profil synchronisé.', 'Validation'));
    fireEvent.click(screen.getByRole('button', { name: 'Lire le E00 (page 2) et les dates' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('L’OCR Mistral passe par le serveur : connectez un profil synchronisé.');
    ocr.mockResolvedValueOnce(answer({ numero: 'Plan 4', lines: [{ numero: 'sans folio' }] }));
    fireEvent.click(screen.getByRole('button', { name: 'Lire le E00 (page 2) et les dates' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Aucun document émis lu sur cette page : vérifiez qu’il s’agit bien du E00.');
    expect(ocr).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole('table', { name: 'Documents lus' })).toBeNull();
  });
});
