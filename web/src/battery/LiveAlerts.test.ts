import { liveAlert, type AlertFacts } from './LiveAlerts';
import type { Point, Recording } from './recording';

const recording = (lastT: number): Recording => ({
  id: 'r1', fichier: 'decharge_20260514_08h30m00s.txt', banc: 'BANC', version: '', gammeV: 48, gammeI: 100, vDebut: 52.1, vMin: 42, iDecharge: 100,
  dureeMax: null, pas: null, debut: '2026-05-14T08:30:00', client: '', testeur: '', remarque: '', points: [[0, 52.1, 100, 0], [lastT, 50, 100, 90] as Point], ignorees: 0,
});

const base: AlertFacts = { connected: true, fini: false, recuAt: 1_000_000, now: 1_005_000, erreur: '', recording: recording(600), consigne: null };

describe('liveAlert', () => {
  it.each<[string, Partial<AlertFacts>, string | null, string | null]>([
    ['nothing to say', {}, null, null],
    ['15 s without a frame', { now: 1_015_000 }, 'cable:1000000', 'Le banc ne répond plus'],
    ['14.9 s without a frame', { now: 1_014_900 }, null, null],
    ['silence once finished', { now: 1_060_000, fini: true }, null, null],
    ['a broken link with an unfinished recording', { connected: false, erreur: 'Liaison coupée.' }, 'coupure:Liaison coupée.', 'Lecture du banc interrompue'],
    ['a broken link with a finished recording', { connected: false, erreur: 'Liaison coupée.', fini: true }, null, null],
    ['a refusal before any recording', { connected: false, erreur: 'Port occupé.', recording: null }, null, null],
    ['the mains to cut now', { consigne: 'Alarme B atteinte (30 % de Cn) : coupez le secteur maintenant, ouvrez l’INTS.' }, 'ints:r1', 'Coupez le secteur : ouvrez l’INTS'],
    ['the mains to cut later', { consigne: 'À 30 % de Cn (alarme B), coupez le secteur : ouvrez l’INTS.' }, null, null],
    ['the first hour', { recording: recording(3600) }, 'releve:r1:1', '1 h de décharge : relevé des éléments'],
    ['599 s into the second hour', { recording: recording(7799) }, 'releve:r1:2', '2 h de décharge : relevé des éléments'],
    ['600 s into the hour', { recording: recording(4200) }, null, null],
    ['the third hour', { recording: recording(10_900) }, 'releve:r1:3', '3 h de décharge : relevé des éléments'],
    ['silence before the hourly reading', { recording: recording(3600), now: 1_020_000 }, 'cable:1000000', 'Le banc ne répond plus'],
  ])('%s', (_, change, key, title) => {
    const alert = liveAlert({ ...base, ...change }, new Set());
    expect(alert?.key ?? null).toBe(key);
    expect(alert?.title ?? null).toBe(title);
  });

  it('writes the durations, the error and the stage of each text', () => {
    expect(liveAlert({ ...base, now: 1_075_000 }, new Set())?.message).toBe(
      'Aucune mesure depuis 00h01mn15s. Câble RS232 débranché ou banc éteint : rebranchez le câble, vissé côté banc et côté poste. La lecture reprend seule dès la prochaine mesure.',
    );
    expect(liveAlert({ ...base, connected: false, erreur: 'Liaison avec le banc interrompue (E/S) : câble ou adaptateur débranché ?' }, new Set())?.message).toBe(
      'Liaison avec le banc interrompue (E/S) : câble ou adaptateur débranché ? Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre » : la courbe continue là où elle s’est arrêtée.',
    );
    const stages = [3700, 7300, 11_000].map((t) => liveAlert({ ...base, recording: recording(t) }, new Set())?.message);
    expect(stages).toEqual([
      'Relevez la tension de chaque élément et la tension batterie (palier « Après 1 heure de décharge »).',
      'Relevez la tension de chaque élément et la tension batterie (palier « Après 2 heures de décharge »).',
      'Relevez la tension de chaque élément et la tension batterie.',
    ]);
  });

  it('shows none when the first alert that applies was dismissed', () => {
    const facts = { ...base, now: 1_020_000, recording: recording(3600) };
    expect(liveAlert(facts, new Set(['cable:1000000']))).toBeNull();
    expect(liveAlert({ ...facts, recuAt: 1_004_000 }, new Set(['cable:1000000']))?.key).toBe('cable:1004000');
  });
});
