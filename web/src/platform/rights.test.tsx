import { act, render, renderHook, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import {
  openReferencePreview,
  pickFieldProcedure,
  pickPublishedProcedure,
  PROCEDURE_EVENT,
  PROCEDURE_LINK_PREFIX,
  procedureFromLink,
  publishRights,
  REFERENCE_EVENT,
  REFERENCE_LINK_PREFIX,
  referenceFromLink,
  referenceVersions,
  requestProcedure,
  sameReference,
  setReferenceVersionSource,
  useDocumentaryRight,
  useProcedureLinks,
  useReferenceVersions,
  type CatalogueItem,
} from './rights';

const technician: User = { id: 't', firstName: 'Julien', lastName: 'Bernard', username: 'jb', role: 'technician', libraryRights: null };
const admin: User = { ...technician, id: 'a', role: 'admin' };

afterEach(() => {
  publishRights(null);
  vi.useRealTimers();
  document.body.innerHTML = '';
});

describe('the rights store', () => {
  it('re-renders readers when the signed-in user changes their rights', () => {
    const { result } = renderHook(() => useDocumentaryRight('references'));
    expect(result.current).toBe(false);
    act(() => publishRights(admin));
    expect(result.current).toBe(true);
    act(() => publishRights(technician));
    expect(result.current).toBe(false);
  });

  it('previews a reference only with the references right', () => {
    const seen = vi.fn();
    window.addEventListener(REFERENCE_EVENT, seen);
    openReferencePreview('NF EN 50126');
    publishRights(admin);
    openReferencePreview('NF EN 50126');
    window.removeEventListener(REFERENCE_EVENT, seen);
    expect(seen).toHaveBeenCalledTimes(1);
    expect((seen.mock.calls[0][0] as CustomEvent).detail).toBe('NF EN 50126');
  });
});

describe('references and links', () => {
  it.each([
    ['IN 1234', 'in-1234', true],
    ['S.E.1_2', 'se12', true],
    ['IN–12', 'IN12', true],
    ['IN 12/3', 'IN 123', false],
  ])('%s and %s are the same reference: %s', (a, b, same) => {
    expect(sameReference(a, b)).toBe(same);
  });

  it.each([
    [`${REFERENCE_LINK_PREFIX}IN%201234`, 'IN 1234'],
    [`${REFERENCE_LINK_PREFIX}IN%2`, undefined],
    ['https://ailleurs.example/referentiel/IN', undefined],
  ])('reads the reference link %s', (link, code) => {
    expect(referenceFromLink(link)).toBe(code);
  });

  it.each([
    [`${PROCEDURE_LINK_PREFIX}%20MO-7%20`, 'MO-7'],
    [`${PROCEDURE_LINK_PREFIX}%20%20`, undefined],
    [`${PROCEDURE_LINK_PREFIX}%E0%A4`, undefined],
  ])('reads the procedure link %s', (link, reference) => {
    expect(procedureFromLink(link)).toBe(reference);
  });
});

const item = (id: string, reference: string, effectiveAt: string | null, version: string, state = 'published'): CatalogueItem => ({
  id,
  state,
  document: { reference, effectiveAt, version },
});

describe('pickPublishedProcedure', () => {
  it.each([
    ['the latest effective date', [item('a', 'MO 7', '2024-01-01', '9'), item('b', 'mo-7', '2025-01-01', '1')], 'b'],
    ['the highest version by value among equal dates', [item('a', 'MO7', '2025-01-01', '9'), item('b', 'MO7', '2025-01-01', '10')], 'b'],
    ['a dated item over an undated one', [item('a', 'MO7', null, '99'), item('b', 'MO7', '2020-01-01', '1')], 'b'],
    ['published items only', [item('a', 'MO7', '2030-01-01', '1', 'draft'), item('b', 'MO7', '2020-01-01', '1')], 'b'],
    ['nothing for another reference', [item('a', 'MO70', '2020-01-01', '1')], undefined],
  ])('chooses %s', (_, items, chosen) => {
    expect(pickPublishedProcedure({ items }, 'MO 7')?.id).toBe(chosen);
  });
});

describe('pickFieldProcedure', () => {
  it.each([
    ['the code itself', [item('a', 'INS-408.1', '2024-01-01', '1')], 'a'],
    ['a reference continuing the code after ".", first in natural order', [item('a', 'INS-408.1.10', null, '1'), item('c', 'INS-408.1.9', null, '1')], 'c'],
    ['a reference continuing the code after "-"', [item('b', 'INS-408.1-2', null, '1')], 'b'],
    ['not a longer number', [item('a', 'INS-408.10', null, '1'), item('b', 'INS-408.12-1', null, '1')], undefined],
    ['the newest publication of the chosen reference', [item('a', 'INS-408.1', '2024-01-01', '1'), item('b', 'INS-408.1', '2025-01-01', '2'), item('c', 'INS-408.1', '2026-01-01', '3', 'draft')], 'b'],
  ])('chooses %s', (_, items, chosen) => {
    expect(pickFieldProcedure({ items }, 'INS-408.1')?.id).toBe(chosen);
  });
});

describe('useProcedureLinks', () => {
  function Listener(props: { load: () => Promise<{ items: CatalogueItem[] }>; unsaved?: boolean; open: (id: string) => void; notify: (m: string) => void }) {
    useProcedureLinks(props.load, props.unsaved ?? false, props.open, props.notify);
    return null;
  }

  it('opens only the latest of two quick requests', async () => {
    const open = vi.fn();
    const load = vi.fn().mockResolvedValue({ items: [item('one', 'MO1', null, '1'), item('two', 'MO2', null, '1')] });
    render(<Listener load={load} open={open} notify={vi.fn()} />);
    expect(requestProcedure('MO1')).toBe(true);
    expect(requestProcedure('MO2')).toBe(true);
    await waitFor(() => expect(open).toHaveBeenCalledWith('two'));
    expect(open).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['an unknown reference', () => Promise.resolve({ items: [] }), 'MO9 n’est pas disponible dans votre bibliothèque'],
    ['an unreadable catalogue', () => Promise.reject(new Error('x')), 'Impossible de consulter votre bibliothèque de modes opératoires. Réessayez.'],
  ])('tells %s', async (_, load, message) => {
    const notify = vi.fn();
    render(<Listener load={load} open={vi.fn()} notify={notify} />);
    requestProcedure('MO9');
    await waitFor(() => expect(notify).toHaveBeenCalledWith(message));
  });

  it('does not take a blank request', () => {
    render(<Listener load={vi.fn()} open={vi.fn()} notify={vi.fn()} />);
    expect(requestProcedure('   ')).toBe(false);
    const event = new CustomEvent(PROCEDURE_EVENT, { detail: 7, cancelable: true });
    window.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it('asks before dropping unsaved procedure inputs, and a refusal opens nothing', async () => {
    const open = vi.fn();
    render(<Listener load={() => Promise.resolve({ items: [item('one', 'MO1', null, '1')] })} unsaved open={open} notify={vi.fn()} />);
    requestProcedure('MO1');
    const cancel = await waitFor(() => {
      const button = document.querySelector<HTMLButtonElement>('.cv-confirm-cancel');
      expect(button).not.toBeNull();
      return button!;
    });
    expect(document.getElementById('cv-confirm-title')).toHaveTextContent('Abandonner les saisies non enregistrées ?');
    act(() => cancel.click());
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(open).not.toHaveBeenCalled();
  });
});

describe('reference version labels', () => {
  it('labels the last edition, withdrawn documents and aliases', () => {
    const versions = referenceVersions([
      { number: 'IN 1', aliases_json: ['IN-0001'], editions: [{ label: '2' }, { label: '3', metadata_json: { versionDate: '2024-05-02' } }] },
      { number: 'IN 2', editions: [{ label: 'v4' }] },
      { number: 'IN 3', withdrawn: true, editions: [{ label: '1' }] },
      { number: 'IN 4', withdrawn: true, editions: [] },
      { number: 'IN 5', editions: [{ label: ' ', metadata_json: { versionDate: '02/05/2024' } }] },
    ]);
    expect(Object.fromEntries(versions)).toEqual({
      IN1: 'V3 du 02/05/2024',
      IN0001: 'V3 du 02/05/2024',
      IN2: 'v4',
      IN3: 'Retiré',
      IN5: 'du 02/05/2024',
    });
  });

  it('reloads a map older than a minute for the next screen that asks', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const loader = vi.fn().mockResolvedValue(new Map([['IN1', 'V3']]));
    setReferenceVersionSource(loader);
    const first = renderHook(() => useReferenceVersions());
    await waitFor(() => expect(first.result.current?.('in 1')).toBe('V3'));
    renderHook(() => useReferenceVersions());
    expect(loader).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(60_001);
    renderHook(() => useReferenceVersions());
    expect(loader).toHaveBeenCalledTimes(2);
    setReferenceVersionSource(null);
  });
});
