import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { GeoImportDialog, InputDocumentsDialog } from './GeoImportDialog';
import { ALL_FAMILIES, offeredInputDocuments, type ManagementItem } from './importRun';
import { newGeoPlan } from './model';
import type { Inspection } from './planSources';

afterEach(cleanup);

const listed = (versions: ManagementItem['document']['versions']): ManagementItem[] => [
  { id: 'd1', document: { section: '200.PT', group: null, centre: null, title: 'PT — Plan de voies', archived: false, versions } },
];

describe('the input documents dialog', () => {
  it('offers the latest version of each document and answers the one chosen', () => {
    const chosen = vi.fn();
    const groups = offeredInputDocuments(
      listed([
        { id: 'v1', name: 'ancien.pdf', kind: 'pdf', hash: 'a'.repeat(64) },
        { id: 'v2', name: 'plan.pdf', kind: 'pdf', indice: '', hash: 'b'.repeat(64) },
      ]),
      newGeoPlan('p1', 'A'),
      [],
    );
    render(<InputDocumentsDialog groups={groups} busy={false} onChoose={chosen} onClose={() => undefined} />);
    screen.getByText('Sans poste');
    screen.getByText('plan.pdf · Indice ?');
    fireEvent.click(screen.getByRole('button', { name: /Plan de voies/ }));
    expect(chosen.mock.calls[0][0].version.id).toBe('v2');
  });

  it('says when nothing is filed and opens the input documents when the shell can', () => {
    const open = vi.fn();
    render(<InputDocumentsDialog groups={[]} busy={false} onChoose={() => undefined} onOpenInputs={open} onClose={() => undefined} />);
    screen.getByText('Aucun PT, DEX ou PVI déposé dans les Données d’entrée de ce chantier.');
    fireEvent.click(screen.getByRole('button', { name: 'Ouvrir les Données d’entrée' }));
    expect(open).toHaveBeenCalledOnce();
  });

  it('does not let a workbook version be chosen', () => {
    const groups = offeredInputDocuments(listed([{ id: 'v1', name: 'plan.xlsx', kind: 'xlsx', hash: 'a'.repeat(64) }]), newGeoPlan('p1', 'A'), []);
    render(<InputDocumentsDialog groups={groups} busy={false} onChoose={() => undefined} onClose={() => undefined} />);
    expect(screen.getByRole('button', { name: /Plan de voies/ })).toBeDisabled();
    screen.getByText('Format non analysable (PDF ou image attendu)');
  });
});

describe('the generation form', () => {
  const source: Inspection = { source: { id: 's1', name: 'PT Massy.pdf', kind: 'pdf', size: 1, hash: 'c'.repeat(64), document: { indice: 'B' } }, pages: [], ocrPages: [] };
  const form = (more: Partial<Parameters<typeof GeoImportDialog>[0]> = {}) => (
    <GeoImportDialog
      plan={newGeoPlan('p1', 'A')}
      error=""
      busy={false}
      sources={[source]}
      choices={{ s1: '1, 3' }}
      zones={{ s1: { 1: [[0, 0, 0.5, 0.5]], 3: [[0, 0, 1, 1], [0.1, 0.1, 0.2, 0.2]] } }}
      axis=""
      onAxis={() => undefined}
      families={ALL_FAMILIES()}
      onFamilies={() => undefined}
      progress={null}
      canAnalyse
      onImportFiles={() => undefined}
      onChooseInputs={() => undefined}
      onOpenPages={() => undefined}
      onAnalyse={() => undefined}
      onCancelAnalysis={() => undefined}
      onClose={() => undefined}
      {...more}
    />
  );

  it('lists each source with its pages and zones, the centre to confirm, and offers the input documents', () => {
    render(form());
    screen.getByText('Données d’entrée · indice B · Pages sélectionnées : 1, 3 · 3 zone(s)');
    expect(screen.getByDisplayValue('À confirmer')).toHaveAttribute('readonly');
    screen.getByRole('button', { name: 'Choisir dans les Données d’entrée' });
    expect(screen.getByRole('button', { name: 'Analyser et générer la situation' })).toBeEnabled();
  });

  it('hides the analysis without the plan reading, and offers only its cancellation while it runs', () => {
    const { rerender } = render(form({ canAnalyse: false }));
    expect(screen.queryByRole('button', { name: 'Analyser et générer la situation' })).toBeNull();
    rerender(form({ progress: { text: 'Page 1', done: 0, total: 2 } }));
    expect(screen.queryByRole('button', { name: 'Analyser et générer la situation' })).toBeNull();
    screen.getByRole('button', { name: 'Annuler l’analyse' });
  });
});
