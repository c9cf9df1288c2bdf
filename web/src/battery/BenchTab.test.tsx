import { render, screen, within } from '@testing-library/react';
import { describe, it } from 'vitest';
import { BenchTab } from './BenchTab';
import { newReading } from './liveFrames';
import type { LiveReading } from './liveReading';
import { LIVE_BENCH, type Point, type Recording } from './recording';
import { newTest } from './testDocument';

const recording = (id: string, fichier: string, banc: string, points: Point[]): Recording => ({
  id,
  fichier,
  banc,
  version: '',
  gammeV: null,
  gammeI: null,
  vDebut: null,
  vMin: 21.6,
  iDecharge: null,
  dureeMax: 36000,
  pas: 60,
  debut: '2026-05-14T08:00:00',
  client: '',
  testeur: '',
  remarque: '',
  points,
  ignorees: 0,
});

const imported = recording('file', 'essai.txt', 'B1', [
  [0, 26.4, 50, 0],
  [60, 21.6, 50, 40],
]);
const live = recording('live', 'banc-direct.txt', LIVE_BENCH, [
  [0, 26.2, 30, 0],
  [60, 25.9, 30, 12.5],
]);

function liveReading(reading: Recording | null, fini = false): LiveReading {
  const state = newReading(0, reading);
  state.fini = fini;
  return {
    ports: [],
    port: '',
    setPort: () => undefined,
    refresh: async () => undefined,
    connecte: reading ? { port: '/dev/ttyUSB0', capture: '', awake: true } : null,
    reading: state,
    erreur: '',
    sauvegarde: '',
    capture: '',
    fermetureDemandee: false,
    start: async () => undefined,
    stop: async () => undefined,
    quitter: async () => undefined,
    annulerFermeture: () => undefined,
  };
}

function renderTab(principal: string, reading: LiveReading) {
  const test = { ...newTest({ station: 'P12', userName: 'Lucie GARNIER', date: '2026-05-14' }, () => 'x'), enregistrements: [imported, live], principal };
  render(<BenchTab test={test} readOnly={false} onChange={() => undefined} onError={() => undefined} onCurvePdf={() => undefined} live={reading} consigne={null} now={0} />);
  return within(screen.getByRole('region', { name: /^Synthèse de l’enregistrement/ }));
}

describe('BenchTab summary panel', () => {
  it.each([
    ['no reading: the retained recording and its end', 'file', liveReading(null), '40,0 Ah', 'Décharge complète (tension min atteinte)'],
    ['a reading of the retained recording', 'live', liveReading(live), '12,5 Ah', 'Décharge en cours · lecture en direct'],
    ['a reading of another recording, named', 'file', liveReading(live), '12,5 Ah', 'Décharge en cours · lecture en direct (« banc-direct.txt »)'],
    ['a finished reading: the retained recording again', 'file', liveReading(live, true), '40,0 Ah', 'Décharge complète (tension min atteinte)'],
  ])('%s', (_case, principal, reading, capacity, end) => {
    const panel = renderTab(principal, reading);
    panel.getByText(capacity);
    panel.getByText(end);
  });
});
