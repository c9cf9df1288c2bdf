import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MissionNotices, NOTICE_MS, type MissionNotice } from './MissionNotices';

const emitters = vi.hoisted(() => new Map<string, (payload: unknown) => void>());
vi.mock('../api/transport', () => ({
  listen: async (event: string, listener: (payload: unknown) => void) => {
    emitters.set(event, listener);
    return () => emitters.delete(event);
  },
}));

const notices = (from: number, count: number): MissionNotice[] =>
  Array.from({ length: count }, (_, k) => ({ title: `Mission n° ${from + k}`, body: `Avis ${from + k}` }));
const emit = (payload: MissionNotice[]) => act(() => emitters.get('mission-notices')!(payload));
const titles = () => within(screen.getByRole('region', { name: 'Missions' })).getAllByRole('status').map((notice) => notice.querySelector('strong')!.textContent);

describe('the mission notices', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('shows the last 4 of 4 then 2 notices, each for 12 s', async () => {
    const onOpen = vi.fn();
    render(<MissionNotices onOpen={onOpen} />);
    await act(async () => undefined);
    emit(notices(1, 5));
    expect(titles()).toEqual(['Mission n° 1', 'Mission n° 2', 'Mission n° 3', 'Mission n° 4']);
    act(() => vi.advanceTimersByTime(5_000));
    emit(notices(6, 2));
    expect(titles()).toEqual(['Mission n° 3', 'Mission n° 4', 'Mission n° 6', 'Mission n° 7']);
    act(() => vi.advanceTimersByTime(NOTICE_MS - 5_000));
    expect(titles()).toEqual(['Mission n° 6', 'Mission n° 7']);
    fireEvent.click(screen.getByRole('button', { name: /Mission n° 6/ }));
    expect(onOpen).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('region', { name: 'Missions' })).toBeNull();
  });
});
