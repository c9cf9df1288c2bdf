import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import { publishRights, setReferenceVersionSource } from '../platform/rights';
import type { Block, ProcedureDocument } from '../api/procedures';
import { ProcedureReader } from './ProcedureReader';

const native = vi.hoisted(() => ({ image: vi.fn() }));
vi.mock('../api/transport', async (original) => ({
  ...(await original<typeof import('../api/transport')>()),
  invoke: async (command: string, args: Record<string, unknown>) => {
    if (command === 'procedure_image') return native.image(args);
    throw new Error(`unexpected ${command}`);
  },
}));

const user = (references: boolean): User => ({
  id: 'u1',
  firstName: 'Anne',
  lastName: 'Martin',
  username: 'amartin',
  role: 'technician',
  libraryRights: { procedures: true, ns1: true, references, knowledge: false },
});

const REFERENCE = 'https://documentation.corvantile.fr/referentiel/IN%202542';
const documentOf = (blocks: Block[], extra: Partial<ProcedureDocument> = {}): ProcedureDocument => ({
  procedureId: 'p',
  reference: 'INS-313',
  title: 'Crocodiles',
  version: 'B',
  owner: '',
  effectiveAt: null,
  rightsVerified: false,
  sections: [{ id: 's', title: 'Contrôles', blocks }],
  ...extra,
});
const draw = (document: ProcedureDocument, search = '') =>
  render(<ProcedureReader document={document} revisionId="rev" search={search} status="in_review" pdf={{}} />);

beforeEach(() => {
  native.image.mockReset();
  URL.createObjectURL = vi.fn(() => 'blob:image');
  URL.revokeObjectURL = vi.fn();
});
afterEach(() => {
  act(() => publishRights(null));
  setReferenceVersionSource(null);
});

describe('the procedure reader', () => {
  it('heads the document with its identity, status and the missing owner and date', () => {
    draw(documentOf([{ id: 'b', kind: 'check', text: 'Serrer' }]));
    expect(screen.getByText('INS-313 · VERSION B')).toBeInTheDocument();
    expect(screen.getByText('En revue · Toute copie imprimée exige un contrôle de validité.')).toBeInTheDocument();
    expect(screen.getByText('Propriétaire à renseigner · Date d’effet non résolue')).toBeInTheDocument();
    expect(screen.getByText('Droits de diffusion non vérifiés — document de travail.')).toBeInTheDocument();
    expect(screen.getByText('Contrôle')).toHaveClass('procedure-kind');
  });

  it('leaves the kind labels out of an editorial document and states conditions and criteria', () => {
    draw(
      documentOf(
        [
          { id: 'm', kind: 'measurement', text: 'Résistance', condition: { blockId: 'br', choice: 'Oui' }, measurement: { unit: 'Ω', lower: '0', upper: null, approved: true } },
        ],
        { publicationMode: 'editorial' },
      ),
    );
    expect(screen.queryByText('Mesure')).toBeNull();
    expect(screen.getByText('Condition : branche br réalisée avec le choix « Oui ».')).toBeInTheDocument();
    expect(screen.getByText('Unité : Ω · Critère transcrit, soumis à validation documentaire · 0 à —')).toBeInTheDocument();
  });

  it('reads "Référentiel réservé" for a reference link without the right, whatever the run says', () => {
    act(() => publishRights(user(false)));
    draw(documentOf([{ id: 'b', kind: 'rich_text', text: 'Voir IN 2542', rich: [[{ text: 'Voir ' }, { text: 'IN 2542', href: REFERENCE }]] }]));
    expect(screen.getByText('Référentiel réservé')).toHaveAttribute('title', 'IN 2542');
    expect(screen.queryByRole('link')).toBeNull();
  });

  it('shows the version in force of the row’s linked reference for a holder of the right, and the cell unchanged without it', async () => {
    act(() => publishRights(user(true)));
    setReferenceVersionSource(async () => new Map([['IN2542', 'V3 du 01/02/2025']]));
    const table: Block = {
      id: 't',
      kind: 'structured_table',
      text: '',
      rows: [
        ['Document', 'Version'],
        ['IN 2542', ' Version applicable '],
        ['Sans lien', 'version applicable'],
      ],
      tableRich: [{ row: 1, column: 0, rich: [[{ text: 'IN 2542', href: REFERENCE }]] }],
    };
    draw(documentOf([table]));
    expect(await screen.findByTitle('Version en vigueur dans la bibliothèque des référentiels')).toHaveTextContent('V3 du 01/02/2025');
    expect(screen.getByText('version applicable')).toBeInTheDocument();
    expect(screen.getByRole('link', { name: 'IN 2542' })).toHaveAttribute('title', 'Aperçu de IN 2542');
  });

  it('links check-sheet rows to their control heading and scrolls it into view', () => {
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    const heading: Block = { id: 'h', kind: 'rich_text', text: 'B à C – Bornes', format: { level: 3 } };
    const sheet: Block = { id: 't', kind: 'structured_table', text: '', rows: [['CONTRÔLES', ''], ['B', 'Serrage'], ['D', 'Autre']] };
    draw(documentOf([heading, sheet]));
    expect(screen.getByText('B–C')).toHaveClass('procedure-numbered-index');
    const rows = document.querySelectorAll('#block-t tr');
    expect(rows[1]).toHaveAttribute('title', 'Aller au paragraphe');
    expect(rows[2]).not.toHaveAttribute('title');
    fireEvent.keyDown(rows[1], { key: 'Enter' });
    expect(scrolled).toHaveBeenCalledWith({ block: 'start', behavior: 'smooth' });
  });

  it('asks for a detached image by digest and waits for the source PDF before drawing a source figure', async () => {
    native.image.mockResolvedValue(new Uint8Array([137, 80, 78, 71]));
    draw(
      documentOf([
        { id: 'i', kind: 'image', text: 'Figure 1 – Pince', image: { sha256: 'c'.repeat(64), mime: 'image/png', widthPt: 269.29, heightPt: 100 } },
        { id: 'z', kind: 'diagram', text: 'Figure 2 – Zone', source: { page: 2 } },
      ]),
    );
    await waitFor(() => expect(screen.getByAltText('Figure 1 – Pince')).toHaveAttribute('src', 'blob:image'));
    expect(native.image).toHaveBeenCalledWith({ revisionId: 'rev', sha256: 'c'.repeat(64) });
    const figure = screen.getByAltText('Figure 1 – Pince').closest('figure')!;
    expect(figure).toHaveClass('is-wide');
    expect(figure.style.width).toBe('50%');
    expect(screen.getByText('Charger le PDF source pour afficher cette figure.')).toBeInTheDocument();
    expect(within(document.getElementById('block-z')!).getByText('Source')).toBeInTheDocument();
  });

  it('opens an image enlarged with its zoom bounded between 50 % and 400 %', async () => {
    window.matchMedia = vi.fn(() => ({ matches: false }) as MediaQueryList);
    draw(documentOf([{ id: 'i', kind: 'image', text: '', image: { data: 'iVBORw0KGgo=', mime: 'image/png' } }]));
    fireEvent.click(screen.getByRole('button', { name: 'Agrandir l’image' }));
    const dialog = screen.getByRole('dialog', { name: 'Image agrandie' });
    expect(within(dialog).getByRole('heading', { name: 'Image du mode opératoire' })).toBeInTheDocument();
    for (let k = 0; k < 3; k += 1) fireEvent.click(within(dialog).getByRole('button', { name: '−' }));
    expect(within(dialog).getByText('50 %')).toBeInTheDocument();
    for (let k = 0; k < 16; k += 1) fireEvent.click(within(dialog).getByRole('button', { name: '+' }));
    expect(within(dialog).getByText('400 %')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Ajuster' }));
    expect(within(dialog).getByText('100 %')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('keeps the section whose title holds the search text with its safety notices only', () => {
    const document = documentOf([
      { id: 'w', kind: 'safety_notice', text: 'Couper le courant' },
      { id: 'x', kind: 'check', text: 'Serrer' },
    ]);
    document.sections![0].title = 'Pose du shunt';
    draw(document, 'SHUNT');
    expect(screen.getByRole('heading', { name: 'Pose du shunt' })).toBeInTheDocument();
    expect(screen.getByText('Couper le courant')).toBeInTheDocument();
    expect(screen.queryByText('Serrer')).toBeNull();
  });
});
