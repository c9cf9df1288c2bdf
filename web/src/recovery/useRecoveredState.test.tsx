import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { InvokeError, invoke } from '../api/transport';
import { flushRecoveryDrafts } from '../platform/recoveryDrafts';
import { CentralModeContext, MESSAGES, useRecoveredState } from './useRecoveredState';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

afterEach(() => native.mockReset());

type Form = { name: string };

function NameForm() {
  const [form, setForm, card] = useRecoveredState<Form>({ name: '' }, 'project', 'new-project');
  return (
    <div>
      {card}
      <input aria-label="Nom" value={form.name} onChange={(event) => setForm({ name: event.target.value })} />
    </div>
  );
}

const draft = (id: string, name: string, recordedAt: string) => ({
  id,
  projectId: 'new-project',
  kind: 'project',
  sheetId: null,
  revision: null,
  sequence: 1,
  inputs: { projectId: 'new-project', payload: JSON.stringify({ name }) },
  recordedAt,
});

function nativeSide(older: unknown[], refuseWrite?: () => boolean) {
  const calls: [string, Record<string, unknown>][] = [];
  let tickets = 0;
  native.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    if (command === 'cloud_recovery_begin') return `ticket-${(tickets += 1)}`;
    if (command === 'cloud_recovery_list') return older;
    if (command === 'cloud_recovery_write' && refuseWrite?.()) throw new InvokeError('Espace de récupération plein.', 'Session');
    return null;
  });
  return calls;
}

const show = (central: boolean) =>
  render(
    <CentralModeContext.Provider value={central}>
      <NameForm />
    </CentralModeContext.Provider>,
  );

describe('a protected form state', () => {
  it('outside central mode keeps the state and writes nothing', () => {
    const calls = nativeSide([]);
    show(false);
    fireEvent.change(screen.getByLabelText('Nom'), { target: { value: 'Ligne 4' } });
    expect(screen.getByLabelText('Nom')).toHaveValue('Ligne 4');
    expect(calls).toEqual([]);
    expect(document.querySelector('.form-recovery')).toBeNull();
  });

  it('writes every change under one ticket, in order, and says when it failed', async () => {
    let refuse = false;
    const calls = nativeSide([], () => refuse);
    show(true);
    fireEvent.change(screen.getByLabelText('Nom'), { target: { value: 'L' } });
    fireEvent.change(screen.getByLabelText('Nom'), { target: { value: 'Li' } });
    expect(await screen.findByText(MESSAGES.protectedHere)).toHaveAttribute('role', 'status');
    const writes = calls.filter(([command]) => command === 'cloud_recovery_write').map(([, args]) => [args.ticket, args.sequence, args.inputs]);
    expect(writes).toEqual([
      ['ticket-1', 1, { projectId: 'new-project', payload: '{"name":"L"}' }],
      ['ticket-1', 2, { projectId: 'new-project', payload: '{"name":"Li"}' }],
    ]);
    expect(calls[0]).toEqual(['cloud_recovery_begin', { projectId: 'new-project', kind: 'project' }]);

    refuse = true;
    fireEvent.change(screen.getByLabelText('Nom'), { target: { value: 'Lig' } });
    expect(await screen.findByRole('alert')).toHaveTextContent(`${MESSAGES.protectFailed}Espace de récupération plein.`);
    // The flush sends the failed latest write once more, with its sequence.
    refuse = false;
    await act(() => flushRecoveryDrafts());
    const retried = calls.filter(([command]) => command === 'cloud_recovery_write').map(([, args]) => args.sequence);
    expect(retried).toEqual([1, 2, 3, 3]);
  });

  it('resumes the newest older draft under a new ticket and keeps it on disk', async () => {
    const calls = nativeSide([draft('d-2', 'Ligne 9', '2026-03-04T08:05:00+00:00'), draft('d-1', 'Ligne 8', '2026-03-01T08:00:00+00:00'), draft('d-0', 'x', '2026-02-01T08:00:00+00:00')]);
    show(true);
    expect(await screen.findByText('Saisie protégée disponible')).toBeInTheDocument();
    expect(document.querySelector('.form-recovery-card')).toHaveTextContent(/Enregistrée sur cet appareil le 04\/03\/2026 à \d\d:\d\d · 3 saisies conservées/);
    fireEvent.click(screen.getByRole('button', { name: /^Reprendre la dernière saisie protégée \(04\/03\/2026 \d\d:\d\d\)$/ }));
    expect(await screen.findByText(MESSAGES.restored)).toBeInTheDocument();
    expect(screen.getByLabelText('Nom')).toHaveValue('Ligne 9');
    expect(screen.queryByText('Saisie protégée disponible')).toBeNull();
    const restoring = calls.filter(([command]) => command === 'cloud_recovery_write').at(-1)?.[1];
    expect(restoring).toMatchObject({ ticket: 'ticket-2', sequence: 1, inputs: { payload: '{"name":"Ligne 9"}' } });
    expect(calls.some(([command]) => command === 'cloud_recovery_delete')).toBe(false);
  });

  it('deletes every listed draft after the confirmation, and a single draft shows no count', async () => {
    const calls = nativeSide([draft('d-1', 'Ligne 8', '2026-03-01T08:00:00+00:00')]);
    show(true);
    expect(await screen.findByText(/Enregistrée sur cet appareil le 01\/03\/2026 à \d\d:\d\d$/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer les saisies protégées' }));
    expect(screen.getByRole('alertdialog', { name: 'Supprimer les saisies protégées ?' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer définitivement' }));
    expect(await screen.findByText(MESSAGES.deleted)).toBeInTheDocument();
    expect(calls.find(([command]) => command === 'cloud_recovery_delete')?.[1]).toEqual({ projectId: 'new-project', kind: 'project', ids: ['d-1'] });
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('with a full folder deletes all the same, sparing a draft whose write is pending, then protects the typing', async () => {
    let full = true;
    // "ticket-1" stands for a draft of this session whose latest write has not landed.
    const calls = nativeSide([draft('ticket-1', 'Ligne 9', '2026-03-04T08:05:00+00:00'), draft('d-1', 'Ligne 8', '2026-03-01T08:00:00+00:00')], () => full);
    show(true);
    fireEvent.change(screen.getByLabelText('Nom'), { target: { value: 'Ligne 10' } });
    expect(await screen.findByRole('alert')).toHaveTextContent(`${MESSAGES.protectFailed}Espace de récupération plein.`);
    native.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      if (command === 'cloud_recovery_delete') full = false;
      if (command === 'cloud_recovery_write' && full) throw new InvokeError('Espace de récupération plein.', 'Session');
      return null;
    });
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer les saisies protégées' }));
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer définitivement' }));
    expect(await screen.findByText(MESSAGES.deleted)).toBeInTheDocument();
    expect(await screen.findByText(MESSAGES.protectedHere)).toHaveAttribute('role', 'status');
    const steps = calls.filter(([command]) => command !== 'cloud_recovery_begin' && command !== 'cloud_recovery_list');
    expect(steps.map(([command, args]) => (command === 'cloud_recovery_write' ? `write ${args.sequence}` : `${command} ${JSON.stringify(args.ids)}`))).toEqual([
      'write 1',
      'write 1',
      'cloud_recovery_delete ["d-1"]',
      'write 1',
    ]);
    expect(screen.getByText('Saisie protégée disponible')).toBeInTheDocument();
  });

  it('refuses to resume a payload that is not JSON, keeping the card', async () => {
    nativeSide([{ ...draft('d-1', '', '2026-03-01T08:00:00+00:00'), inputs: { projectId: 'new-project', payload: '{' } }]);
    show(true);
    fireEvent.click(await screen.findByRole('button', { name: /^Reprendre/ }));
    expect(await screen.findByRole('alert')).toHaveTextContent(MESSAGES.restoreFailed);
    expect(screen.getByText('Saisie protégée disponible')).toBeInTheDocument();
  });
});
