import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnomalySheet, AnomalySheetView } from '../api/anomaly';
import type { Project } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import { AnomalySheetEditor } from './AnomalySheetEditor';
import { faSigner, newAnomalySheet } from './rules';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const project = { id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status: 'active', details: {} } as unknown as Project;
const signer = faSigner({ firstName: 'Lucie', lastName: 'Garnier' });
const installation = (name: string) => ({ id: name, projectId: 'p1', kind: 'installation', parentId: null, equipmentId: null, revision: 1, fields: { name } });

type Handlers = Record<string, (args: Record<string, unknown>) => unknown>;
function serve(handlers: Handlers = {}) {
  native.mockImplementation(async (command, args = {}) => {
    const served: Handlers = { list_project_records: () => [installation('SEI 13')], cahier_vt_list: () => ({ items: [] }), ...handlers };
    const handler = served[command];
    if (!handler) throw new InvokeError(`unexpected ${command}`, 'Validation');
    return handler(args);
  });
}

const open = (props: { view?: AnomalySheetView; draft?: AnomalySheet; nextNumber?: number }) =>
  render(
    <AnomalySheetEditor
      project={project}
     
      view={props.view ?? null}
      draft={props.draft ?? null}
      nextNumber={props.nextNumber ?? 6}
      canManage
      signer={signer}
      onClose={() => undefined}
      onSaved={() => undefined}
    />,
  );

const sentView = (changes: Partial<AnomalySheet> = {}): AnomalySheetView => ({
  id: 's1',
  revision: 3,
  sync: null,
  fa: { ...newAnomalySheet('', 'vt'), number: 2, poste: 'SEI 13', subject: 'Rack', status: 'envoyee', createdAt: '2026-05-01T08:00:00Z', sent: { ...signer, date: '2026-05-02' }, ...changes },
});

beforeEach(() => {
  native.mockReset();
});

describe('the anomaly sheet editor', () => {
  it('opens a new contrôles sheet with its next number, the single poste filled in and only its own origin', async () => {
    serve();
    open({ draft: newAnomalySheet('LC', 'controles'), nextNumber: 8 });
    expect(screen.getByText('FA Contrôles n°8')).toBeInTheDocument();
    expect(screen.getByRole('heading', { name: 'Nouvelle fiche d’anomalie' })).toBeInTheDocument();
    await waitFor(() => expect(screen.getByLabelText('Poste *')).toHaveValue('SEI 13'));
    expect([...screen.getByLabelText('Origine').querySelectorAll('option')].map((option) => option.textContent)).toEqual(['Contrôles']);
    expect(screen.getByText('FA bloquante pour l’avancement des contrôles')).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('Objet *'), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Envoyer à la MOE' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText('Objet *'), { target: { value: 'Rack' } });
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeEnabled();
  });

  it('refuses a closure without date and a cancellation without reason before any call', async () => {
    serve();
    open({ view: sentView() });
    await screen.findByText('Adressée à la MOE par Lucie GARNIER (Responsable VT) le 02/05/2026.');
    fireEvent.change(screen.getByLabelText('Observation', { exact: true }), { target: { value: 'FAIT' } });
    fireEvent.click(screen.getByRole('button', { name: 'Clôturer' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Pour clôturer : observation et date de clôture.');
    fireEvent.click(screen.getByRole('button', { name: 'Annuler la FA' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirmer l’annulation' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Indiquez le motif d’annulation.');
    expect(native.mock.calls.filter(([command]) => command === 'fa_save')).toEqual([]);
  });

  it('saves the MOE return normalised and shows a refusal of the native rule', async () => {
    let saved: AnomalySheet | undefined;
    serve({
      fa_save: (args) => {
        saved = args.fa as AnomalySheet;
        if (saved.acknowledged) throw new InvokeError('FA déjà envoyée à la MOE : son contenu est figé. Seuls le retour de la MOE et la clôture évoluent.', 'Validation');
        return { ...sentView(saved), revision: 4 };
      },
    });
    open({ view: sentView({ status: 'ar_moe', acknowledged: { name: 'Roy', function: 'MOE', date: '2026-05-03' } }) });
    fireEvent.change(await screen.findByLabelText('A/R MOE — nom'), { target: { value: 'Roy' } });
    fireEvent.change(screen.getByRole('textbox', { name: 'Date de l’accusé de réception' }), { target: { value: '' } });
    fireEvent.blur(screen.getByRole('textbox', { name: 'Date de l’accusé de réception' }));
    fireEvent.click(screen.getByRole('button', { name: 'Non' }));
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le retour MOE' }));
    await waitFor(() => expect(saved).toBeDefined());
    expect(saved).toMatchObject({ status: 'envoyee', acknowledged: null, decision: { studyRequired: false }, closure: null });
    expect(native).toHaveBeenCalledWith('fa_save', expect.objectContaining({ id: 's1', expectedRevision: 3 }));

    await waitFor(() => expect(screen.getByLabelText('A/R MOE — nom')).toHaveValue(''));
    fireEvent.change(screen.getByLabelText('A/R MOE — nom'), { target: { value: 'Roy' } });
    const date = screen.getByRole('textbox', { name: 'Date de l’accusé de réception' });
    fireEvent.change(date, { target: { value: '05/05/2026' } });
    fireEvent.blur(date);
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer le retour MOE' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('FA déjà envoyée à la MOE : son contenu est figé.');
    expect(saved?.acknowledged).toMatchObject({ name: 'Roy', date: '2026-05-05' });
    expect(screen.getByLabelText('A/R MOE — nom')).toHaveValue('Roy');
  });

  it.each([
    ['a reprise closed before it is sent', { status: 'a_envoyer', sent: null, reprise: true }, 'À envoyer', ['01/05/2026', '', '', '20/04/2026']],
    ['a sent sheet', { closure: null }, 'Envoyée', ['01/05/2026', '02/05/2026', '', '']],
    ['a sent sheet acknowledged', { status: 'ar_moe', acknowledged: { name: 'Roy', function: 'MOE', date: '2026-05-05' }, closure: null }, 'A/R MOE', ['01/05/2026', '02/05/2026', '05/05/2026', '']],
    ['a closed reprise once sent', { status: 'cloturee', reprise: true }, 'Clôturée', ['01/05/2026', '02/05/2026', '', '20/04/2026']],
  ] as const)('dates each step set, after the status too, on %s', async (_, changes, current, dates) => {
    serve();
    const reserve = { reserveId: 'r1', reserveNumber: 3, cahierId: 'c1', cahierTitle: 'Cahier' };
    const closure = { observation: 'Repris VT', signature: { ...signer, date: '2026-04-20' } };
    const { container } = open({ view: sentView({ reserve, closure, ...changes } as Partial<AnomalySheet>) });
    const steps = [...container.querySelectorAll('.fa-steps li')];
    expect(steps.map((step) => step.querySelector('strong')?.textContent)).toEqual(['À envoyer', 'Envoyée', 'A/R MOE', 'Clôturée']);
    expect(container.querySelector('.fa-steps [aria-current="step"] strong')).toHaveTextContent(current);
    expect(steps.map((step) => step.querySelector('.muted')?.textContent?.trim() ?? '')).toEqual(dates);
    await waitFor(() => expect(native).toHaveBeenCalled());
  });

  it('shows a cancelled sheet with its reason, no steps and only its PDF', async () => {
    serve();
    open({ view: sentView({ status: 'annulee', cancelReason: 'Doublon de la FA n°38' }) });
    expect(screen.getByText('FA annulée : Doublon de la FA n°38')).toBeInTheDocument();
    expect(screen.queryByText('A/R MOE', { selector: 'strong' })).toBeNull();
    expect(screen.getByRole('button', { name: 'PDF' })).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: /Annuler la FA|Clôturer|Enregistrer/ })).toBeNull();
  });
});
