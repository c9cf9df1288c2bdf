import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { IteArtifact } from '../api/ite';
import { calls, serve, wait } from '../api/nativeDouble.testing';
import { invoke } from '../api/transport';
import { IteDocumentPanel, type PreparedZone } from './IteDocumentPanel';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
// The viewer draws with pdf.js; here only the bytes it was given matter.
vi.mock('../components/InlinePdfViewer', () => ({ InlinePdfViewer: ({ bytes }: { bytes: number[] }) => <output data-testid="pdf">{Array.from(bytes).join(',')}</output> }));
const native = vi.mocked(invoke);

const published: IteArtifact = {
  id: 'a1',
  revision: 1,
  sourceRevision: 4,
  documentNumber: 'ITE-CH12-Z12',
  templateVersion: '2026.1',
  sha256: 'ab'.repeat(32),
  createdAt: '2026-12-18T10:00:00Z',
};
const prepared = (): Promise<PreparedZone> => Promise.resolve({ sheetId: 's1', revision: 4 });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.mockReset();
});

describe('the ITE document panel', () => {
  it('lists the whole project without a current zone, and says when no zone can be previewed', async () => {
    serve({ list_ite_documents: () => [] });
    const prepare = () => Promise.reject({ code: 'Validation', message: 'Renseignez et enregistrez une zone pour afficher sa fiche.' });
    render(<IteDocumentPanel projectId="p1" sheetId={null} version={null} changeKey="{}" mayPublish={false} prepare={prepare} />);
    await wait(650);
    expect(calls('list_ite_documents')).toEqual([{ projectId: 'p1', sheetId: null }]);
    expect(screen.getByRole('alert')).toHaveTextContent('Impossible d’actualiser le document. Renseignez et enregistrez une zone pour afficher sa fiche.');
    expect(screen.getByText('Aperçu non actualisé')).toBeInTheDocument();
  });

  it('previews 650 ms after the last change, says a change is pending, and shows a published revision at once', async () => {
    serve({ list_ite_documents: () => [published], preview_ite_document: () => ({ bytes: [1, 2], key: 'k', generatedMs: 3, cached: false }), read_ite_document: () => [9, 9] });
    const shown = (key: string) => <IteDocumentPanel projectId="p1" sheetId="s1" version={null} changeKey={key} mayPublish prepare={prepared} />;
    const { rerender } = render(shown('a'));
    await wait(649);
    expect(calls('preview_ite_document')).toEqual([]);
    await wait(1);
    expect(calls('preview_ite_document')).toEqual([{ sheetId: 's1', version: null }]);
    expect(screen.getByTestId('pdf')).toHaveTextContent('1,2');
    expect(screen.getByText('Aperçu du brouillon actualisé')).toBeInTheDocument();
    expect(screen.getByText('Brouillon · non validé')).toBeInTheDocument();
    rerender(shown('b'));
    expect(screen.getByText('Modifications en attente de l’aperçu…')).toBeInTheDocument();
    await wait(650);
    expect(calls('preview_ite_document')).toHaveLength(2);

    fireEvent.change(screen.getByRole('combobox', { name: 'Document' }), { target: { value: 'a1' } });
    await wait(0);
    expect(calls('read_ite_document')).toEqual([{ id: 'a1' }]);
    expect(screen.getByTestId('pdf')).toHaveTextContent('9,9');
    expect(screen.getByText('Révision publiée — document conservé à l’identique')).toBeInTheDocument();
    expect(screen.queryByText('Brouillon · non validé')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Publier la révision validée' })).toBeNull();
    expect(screen.getByText(`SHA-256 : ${published.sha256}`)).toBeInTheDocument();
  });

  it('publishes the prepared revision, puts it first and selects it, never showing the draft under it; a second confirm is ignored', async () => {
    let finish!: () => void;
    let read!: () => void;
    let done = false;
    serve({
      list_ite_documents: () => (done ? [published] : []),
      preview_ite_document: () => ({ bytes: [1], key: 'k', generatedMs: 1, cached: false }),
      read_ite_document: () => new Promise((resolve) => (read = () => resolve([7]))),
      publish_ite_document: () => new Promise((resolve) => (finish = () => resolve(published))),
    });
    render(<IteDocumentPanel projectId="p1" sheetId="s1" version={null} changeKey="a" mayPublish prepare={prepared} />);
    await wait(650);
    expect(screen.getByTestId('pdf')).toHaveTextContent('1');
    fireEvent.click(screen.getByRole('button', { name: 'Publier la révision validée' }));
    fireEvent.click(screen.getByRole('button', { name: 'Publier le PDF' }));
    await wait(0);
    fireEvent.click(screen.getByRole('button', { name: 'Publication…' }));
    done = true;
    await act(async () => finish());
    await wait(0);
    expect(calls('publish_ite_document')).toEqual([{ sheetId: 's1', revision: 4 }]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect((screen.getByRole('combobox', { name: 'Document' }) as HTMLSelectElement).selectedOptions[0].textContent).toMatch(/^ITE-CH12-Z12 · R1 · /);
    expect(screen.queryByTestId('pdf')).toBeNull();
    await act(async () => read());
    expect(screen.getByTestId('pdf')).toHaveTextContent('7');
    expect(screen.getByText('Révision publiée et archivée.')).toBeInTheDocument();
  });

  it('saves the selected revision as a PDF, a cancelled dialog changing nothing', async () => {
    let path: string | null = null;
    serve({ list_ite_documents: () => [published], read_ite_document: () => [7], preview_ite_document: () => ({ bytes: [1], key: 'k', generatedMs: 1, cached: false }), export_ite_document: () => path });
    render(<IteDocumentPanel projectId="p1" sheetId="s1" version={null} changeKey="a" mayPublish={false} prepare={prepared} />);
    await wait(650);
    fireEvent.change(screen.getByRole('combobox', { name: 'Document' }), { target: { value: 'a1' } });
    await wait(0);
    fireEvent.click(screen.getByRole('button', { name: 'Exporter PDF' }));
    await wait(0);
    expect(screen.getByText('Révision publiée — document conservé à l’identique')).toBeInTheDocument();
    path = '/tmp/ITE-CH12-Z12.pdf';
    fireEvent.click(screen.getByLabelText('Ouvrir après export'));
    fireEvent.click(screen.getByRole('button', { name: 'Exporter PDF' }));
    await wait(0);
    expect(calls('export_ite_document').at(-1)).toEqual({ sheetId: null, version: null, artifactId: 'a1', openAfter: true });
    expect(document.querySelector('.ite-documents-status')).toHaveTextContent('PDF enregistré : /tmp/ITE-CH12-Z12.pdf');
  });
});
