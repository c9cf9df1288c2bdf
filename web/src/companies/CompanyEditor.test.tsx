import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Company } from '../api/projects';
import { invoke } from '../api/transport';
import { CentralModeContext, MESSAGES } from '../recovery/useRecoveredState';
import { CompanyEditor } from './CompanyEditor';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

afterEach(() => native.mockReset());

const acme: Company = { id: 'c-7', name: 'Acme', logoHash: 'f'.repeat(64), revision: 3, createdBy: null, deletedAt: null, projectCount: 1 };

function nativeSide(older: unknown[] = []) {
  const calls: [string, Record<string, unknown>][] = [];
  let tickets = 0;
  native.mockImplementation(async (command: string, args: Record<string, unknown> = {}) => {
    calls.push([command, args]);
    if (command === 'cloud_recovery_begin') return `ticket-${(tickets += 1)}`;
    if (command === 'cloud_recovery_list') return older;
    if (command === 'company_logo') return '';
    if (command === 'save_company') return { ...acme, ...args };
    return null;
  });
  return calls;
}

const recoveryCalls = (calls: [string, Record<string, unknown>][]) => calls.filter(([command]) => command.startsWith('cloud_recovery'));

const open = (central: boolean, company?: Company, onSaved = vi.fn()) =>
  render(
    <CentralModeContext.Provider value={central}>
      <CompanyEditor company={company} onSaved={onSaved} onCancel={() => undefined} />
    </CentralModeContext.Provider>,
  );

describe('the company editor’s recovery drafts', () => {
  it.each([
    ['a new company', undefined, 'new-company', { name: 'Rail', logoHash: null }],
    ['an existing company', acme, 'c-7', { name: 'Rail', logoHash: acme.logoHash }],
  ])('in central mode, protects %s under its own scope', async (_case, company, scope, payload) => {
    const calls = nativeSide();
    open(true, company);
    fireEvent.change(screen.getByLabelText('Nom de l’entreprise'), { target: { value: 'Rail' } });
    expect(await screen.findByText(MESSAGES.protectedHere)).toBeInTheDocument();
    expect(recoveryCalls(calls)).toEqual([
      ['cloud_recovery_begin', { projectId: scope, kind: 'company' }],
      ['cloud_recovery_list', { projectId: scope, kind: 'company' }],
      ['cloud_recovery_write', { ticket: 'ticket-1', sequence: 1, sheetId: null, revision: null, inputs: { projectId: scope, payload: JSON.stringify(payload) } }],
    ]);
  });

  it('outside central mode writes nothing and shows no card', () => {
    const calls = nativeSide();
    open(false);
    fireEvent.change(screen.getByLabelText('Nom de l’entreprise'), { target: { value: 'Rail' } });
    expect(screen.getByLabelText('Nom de l’entreprise')).toHaveValue('Rail');
    expect(recoveryCalls(calls)).toEqual([]);
    expect(document.querySelector('.form-recovery')).toBeNull();
  });

  it('resumes the newest draft into the fields, and saves what was restored', async () => {
    const restored = { name: 'Rail Ouest', logoHash: null };
    const older = { id: 'd-1', projectId: 'c-7', kind: 'company', sheetId: null, revision: null, sequence: 4, inputs: { projectId: 'c-7', payload: JSON.stringify(restored) }, recordedAt: '2026-03-04T08:05:00+00:00' };
    const calls = nativeSide([older]);
    const onSaved = vi.fn();
    open(true, acme, onSaved);
    fireEvent.click(await screen.findByRole('button', { name: /^Reprendre la dernière saisie protégée/ }));
    expect(await screen.findByText(MESSAGES.restored)).toBeInTheDocument();
    expect(screen.getByLabelText('Nom de l’entreprise')).toHaveValue('Rail Ouest');
    expect(screen.getByText('Aucun logo')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer l’entreprise' }));
    await vi.waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(calls.find(([command]) => command === 'save_company')?.[1]).toEqual({ id: 'c-7', revision: 3, name: 'Rail Ouest', logoHash: null });
  });
});
