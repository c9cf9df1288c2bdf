import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AnomalySheetView, FaListing, FaStatus } from '../../api/anomaly';
import { InvokeError, invoke } from '../../api/transport';
import { newAnomalySheet } from '../../anomaly/rules';
import type { EditorRights, ReserveFocus, TabScreenProps } from '../editorTabs';
import type { Notebook, Reserve } from '../model';
import { ReservesPanel } from './ReservesPanel';

vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const lift = { date: '2026-12-01', name: 'MARTIN', function: 'Agent VT', visa: 'EMA', observations: '', signedBy: 'u1', signedName: 'Élodie MARTIN', signedAt: '2026-12-01T08:00:00Z' };
const reserve = (number: number, changes: Partial<Reserve> = {}): Reserve => ({
  id: `r${number}`,
  number,
  identification: `Réserve ${number}`,
  observations: '',
  blocking: null,
  lift: null,
  photos: [],
  ...changes,
});
const sheet = (number: number, status: FaStatus, reserveId: string, closure = ''): AnomalySheetView => ({
  id: `s${number}`,
  revision: 1,
  sync: null,
  fa: {
    ...newAnomalySheet('', 'vt'),
    number,
    status,
    subject: `Objet ${number}`,
    poste: 'Poste 77',
    reserve: { cahierId: 'c1', reserveId, reserveNumber: Number(reserveId.slice(1)) },
    closure: closure ? { observation: closure, signature: { name: 'Élodie MARTIN', function: 'Responsable VT', date: '2026-12-10' } } : null,
  },
});
const listing = (items: AnomalySheetView[]): FaListing => ({
  items,
  reprises: [],
  company: 'Signalis',
  me: 'u1',
  role: 'admin',
  canManage: true,
  nextNumber: 9,
  settings: { recipients: '', orderNumber: '' },
});

const rights: EditorRights = {
  writable: true, editableState: true, configure: true, point: true, lift: true, reopen: true, manage: true, creator: true, addFiche: true, export: true, purge: true,
};

function Screen({ reserves, focus = null }: { reserves: Reserve[]; focus?: ReserveFocus | null }) {
  const [notebook, setNotebook] = useState(
    () => ({ state: 'execution', kind: 'vt', header: { title: 'Poste 77', location: 'Lille', perimeter: '', chantier: '' }, fiches: [], generics: [], reserves }) as unknown as Notebook,
  );
  const props = {
    notebook,
    notebookId: 'c1',
    change: (apply: (copy: Notebook) => void) =>
      setNotebook((current) => {
        const copy = structuredClone(current);
        apply(copy);
        return copy;
      }),
    flush: async () => undefined,
    rights,
    identity: { visa: 'EMA', role: 'Responsable VT', name: 'MARTIN', fullName: 'Élodie MARTIN', actorId: 'u1', setVisa: () => undefined, setRole: () => undefined, stamp: () => ({ ...lift, date: '2026-12-18' }) },
    project: { id: 'p1', name: 'Poste 77', number: 'CH-7', status: 'active' },
    openTab: () => undefined,
    openReserve: () => undefined,
    reserveFocus: focus,
  } as unknown as TabScreenProps;
  return <ReservesPanel {...props} />;
}

function serve(answer: FaListing | Error) {
  native.mockImplementation(async (command) => {
    if (command === 'fa_list') {
      if (answer instanceof Error) throw answer;
      return answer;
    }
    if (command === 'cahier_vt_photo') return null;
    throw new InvokeError(`unexpected ${command}`, 'Validation');
  });
}

const row = (number: number) => screen.getByRole('button', { name: new RegExp(`^R${number}\\D`) });

beforeAll(() => {
  Element.prototype.scrollIntoView = () => undefined;
});
beforeEach(() => {
  native.mockReset();
  localStorage.clear();
});

describe('the anomaly sheets of the reserves', () => {
  it('shows each link, counts and filters the sheets to send, offers a sheet for open reserves and keeps linked ones', async () => {
    serve(listing([sheet(1, 'annulee', 'r1'), sheet(4, 'a_envoyer', 'r1'), sheet(5, 'envoyee', 'r2'), { ...sheet(6, 'a_envoyer', 'r9'), fa: { ...sheet(6, 'a_envoyer', 'r9').fa, reserve: { cahierId: 'c2', reserveId: 'r3', reserveNumber: 3 } } }]));
    render(<Screen reserves={[reserve(1), reserve(2), reserve(3), reserve(4, { lift })]} />);
    await screen.findByRole('button', { name: 'FA n°4 · À envoyer' });
    screen.getByRole('button', { name: 'FA n°5 · Envoyée' });
    // Another notebook's sheet does not count; a lifted reserve gets no new sheet.
    expect(screen.getAllByRole('button', { name: 'Créer une FA' })).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'FA à envoyer 1' }));
    expect(screen.getAllByRole('button', { name: /^R\d+\D/ }).map((button) => button.textContent?.slice(0, 2))).toEqual(['R1']);
    fireEvent.click(screen.getByRole('button', { name: 'FA à envoyer 1' }));
    fireEvent.click(row(2));
    screen.getByText('Réserve liée à la FA n°5');
    expect(screen.queryByRole('button', { name: 'Supprimer' })).toBeNull();
    fireEvent.click(row(3));
    screen.getByRole('button', { name: 'Supprimer' });
  });

  it('hides every link when the sheets cannot be read', async () => {
    serve(new InvokeError('refus', 'Storage'));
    render(<Screen reserves={[reserve(1)]} />);
    await waitFor(() => expect(native).toHaveBeenCalledWith('fa_list', { projectId: 'p1' }));
    fireEvent.click(row(1));
    screen.getByRole('button', { name: 'Supprimer' });
    expect(screen.queryByRole('button', { name: 'Créer une FA' })).toBeNull();
  });

  it('lifts a reserve from its closed sheet, and reopening it sets the marker only under a closed sheet', async () => {
    serve(listing([sheet(7, 'cloturee', 'r1', 'Lampe changée'), sheet(8, 'envoyee', 'r2')]));
    render(<Screen reserves={[reserve(1), reserve(2, { lift })]} />);
    fireEvent.click(await screen.findByRole('button', { name: 'FA clôturée · lever la réserve' }));
    const form = screen.getByRole('group', { name: 'Levée de la réserve R1' });
    expect(within(form).getByRole('textbox', { name: 'Observations' })).toHaveValue('Levée suite à la clôture de la FA n°7 : Lampe changée');
    expect(screen.queryByRole('button', { name: 'FA clôturée · lever la réserve' })).toBeNull();
    fireEvent.click(within(form).getByRole('button', { name: 'Lever la réserve' }));
    fireEvent.click(screen.getByRole('button', { name: 'Levées 2' }));
    fireEvent.click(screen.getByRole('button', { name: 'Rouvrir' }));
    expect(localStorage.getItem('cahier-vt-fa-autolift-skip:c1:r1')).toBe('1');
    fireEvent.click(row(2));
    fireEvent.click(screen.getByRole('button', { name: 'Rouvrir' }));
    expect(localStorage.getItem('cahier-vt-fa-autolift-skip:c1:r2')).toBeNull();
  });
});

describe('the reserve brought forward', () => {
  it.each([
    ['an open reserve', reserve(2), false],
    ['a lifted reserve, its group unfolded', reserve(2, { lift }), true],
  ])('expands %s', async (_, focused, unfolded) => {
    serve(listing([]));
    render(<Screen reserves={[reserve(1), focused]} focus={{ number: 2, serial: 1 }} />);
    expect(row(2)).toHaveAttribute('aria-expanded', 'true');
    expect(row(1)).toHaveAttribute('aria-expanded', 'false');
    expect(screen.getByRole('button', { name: /^Levées/ })).toHaveAttribute('aria-expanded', String(unfolded));
    await waitFor(() => expect(native).toHaveBeenCalled());
  });
});
