import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { benchFrame, emit, liveClient, resetLiveClient } from '../api/batteryLive.testing';
import { longActivity } from '../platform/sessionClock';
import { CloseDuringReading, LivePanel } from './LivePanel';
import { PORT_KEY, useLiveReading, type LiveReading } from './liveReading';
import type { Recording } from './recording';

vi.mock('../api/batteryLive', async () => ({ batteryLiveClient: (await import('../api/batteryLive.testing')).liveClient }));

let clock = 0;
// The point count of each version the editor received.
let versions: number[] = [];
let live: LiveReading;

function Harness({ continuable = null }: { continuable?: Recording | null }) {
  live = useLiveReading((recording) => versions.push(recording.points.length));
  return (
    <>
      <LivePanel live={live} readOnly={false} consigne={null} continuable={continuable} now={clock} />
      {live.fermetureDemandee ? <CloseDuringReading live={live} /> : null}
    </>
  );
}

const frameAt = (text: string, seconds: number) => {
  clock = Date.UTC(2026, 4, 14, 6, 30) + seconds * 1000;
  emit('frame', { frame: text, at: clock });
};

beforeEach(() => {
  vi.clearAllMocks();
  versions = [];
  clock = Date.UTC(2026, 4, 14, 6, 30);
  vi.spyOn(Date, 'now').mockImplementation(() => clock);
  localStorage.clear();
  resetLiveClient();
});

afterEach(() => vi.restoreAllMocks());

async function connect(continuable?: Recording | null) {
  localStorage.setItem(PORT_KEY, '/dev/ttyUSB0');
  const view = render(<Harness continuable={continuable} />);
  await screen.findByRole('option', { name: '/dev/ttyUSB0 — FTDI · FT232R USB UART (USB)' });
  fireEvent.click(screen.getByRole('button', { name: continuable ? 'Reprendre' : 'Brancher' }));
  await screen.findByText('Liaison série /dev/ttyUSB0 · 2400 bauds');
  return view;
}

describe('useLiveReading', () => {
  it('takes the first port when the remembered one is gone, and remembers the one started', async () => {
    localStorage.setItem(PORT_KEY, '/dev/ttyUSB9');
    render(<Harness />);
    await screen.findByRole('option', { name: '/dev/ttyS0' });
    expect(live.port).toBe('/dev/ttyS0');
    fireEvent.change(screen.getByLabelText('Port série du banc'), { target: { value: '/dev/ttyUSB0' } });
    fireEvent.click(screen.getByRole('button', { name: 'Brancher' }));
    await screen.findByText('Liaison série /dev/ttyUSB0 · 2400 bauds');
    expect(liveClient.start).toHaveBeenCalledWith('/dev/ttyUSB0');
    expect(localStorage.getItem(PORT_KEY)).toBe('/dev/ttyUSB0');
  });

  it('builds the recording, autosaves it at most every 30 s and at the end, and holds the long activity meanwhile', async () => {
    await connect();
    // The activity is raised by an effect, which may run after the link's text is drawn.
    await waitFor(() => expect(longActivity.running()).toBe(true));
    frameAt(benchFrame('0', 52), 0);
    frameAt('illisible', 0);
    frameAt(benchFrame('2', 52), 1);
    frameAt(benchFrame('2', 51), 11);
    frameAt(benchFrame('2', 50), 31);
    expect(versions).toEqual([1, 2, 3]);
    expect(liveClient.autosave.mock.calls.map(([name, text]) => [name, text.split('\n').length - 5])).toEqual([
      ['decharge_20260514_08h30m01s', 1],
      ['decharge_20260514_08h30m01s', 3],
    ]);
    screen.getByText('5 trames reçues · 1 illisible');
    screen.getByText('Enregistrement « decharge_20260514_08h30m01s.txt » : 3 mesures');
    await act(async () => undefined);
    screen.getByText('Sauvegarde continue : /données/decharges/decharge_20260514_08h30m00s.txt');
    frameAt(benchFrame('2', 49), 41);
    expect(liveClient.autosave).toHaveBeenCalledTimes(2);
    frameAt(benchFrame('3', 42), 42);
    expect(liveClient.autosave).toHaveBeenCalledTimes(3);
    expect(liveClient.autosave.mock.calls[2][1].split('\n')).toHaveLength(4 + 4 + 1);
    expect(longActivity.running()).toBe(false);
    screen.getByText('Enregistrement « decharge_20260514_08h30m01s.txt » : 4 mesures — décharge terminée');
  });

  it('ends at a broken link, shows its message and continues the recording at the next start', async () => {
    await connect();
    frameAt(benchFrame('2', 52), 0);
    frameAt(benchFrame('2', 51), 60);
    emit('closed', { error: 'Liaison avec le banc interrompue (E/S) : câble ou adaptateur débranché ?' });
    await screen.findByText('Liaison avec le banc interrompue (E/S) : câble ou adaptateur débranché ?');
    expect(longActivity.running()).toBe(false);
    screen.getByText('Dernière capture : /données/decharges/capture_banc_20260514_08h30m00s.txt (journal horodaté, à envoyer par mail pour contrôler le décodage)');
    frameAt(benchFrame('2', 50), 70);
    expect(versions).toEqual([1, 2]);
  });

  it('stops the reading when the editor closes while connected, and shows the close request', async () => {
    const view = await connect();
    emit('close', null);
    const modal = await screen.findByRole('alertdialog', { name: 'Décharge en cours de lecture' });
    fireEvent.click(screen.getByRole('button', { name: 'Continuer la lecture' }));
    expect(modal).not.toBeInTheDocument();
    emit('close', null);
    fireEvent.click(await screen.findByRole('button', { name: 'Arrêter et quitter' }));
    expect(liveClient.quit).toHaveBeenCalledTimes(1);
    view.unmount();
    expect(liveClient.stop).toHaveBeenCalledTimes(1);
    expect(longActivity.running()).toBe(false);
  });

  it('shows a refused start and stays disconnected', async () => {
    liveClient.start.mockRejectedValue({ code: 'Validation', message: 'Le port /dev/ttyUSB0 est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.' });
    localStorage.setItem(PORT_KEY, '/dev/ttyUSB0');
    render(<Harness />);
    await screen.findByRole('option', { name: '/dev/ttyS0' });
    fireEvent.click(screen.getByRole('button', { name: 'Brancher' }));
    await screen.findByText('Le port /dev/ttyUSB0 est déjà utilisé par un autre logiciel : fermez-le, puis réessayez.');
    frameAt(benchFrame('2', 52), 0);
    expect(versions).toEqual([]);
    expect(longActivity.running()).toBe(false);
  });
});
