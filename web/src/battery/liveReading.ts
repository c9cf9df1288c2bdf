// The live reading of the bench held by the battery editor: its ports, the
// start and stop of the native link, the frames that build the recording,
// the continuous autosave of that recording and the close request.

import { useCallback, useEffect, useRef, useState } from 'react';
import { batteryLiveClient, type BenchPort, type LiveStarted } from '../api/batteryLive';
import { errorText } from '../api/errorText';
import { longActivity } from '../platform/sessionClock';
import { applyFrame, autosaveName, newReading, type Reading } from './liveFrames';
import { recordingText, type Recording } from './recording';

export const PORT_KEY = 'corvantile-banc-port';
export const AUTOSAVE_EVERY_MS = 30_000;

export type LiveReading = {
  /** null while loading. */
  ports: BenchPort[] | null;
  port: string;
  setPort: (port: string) => void;
  refresh: () => Promise<void>;
  /** The start's answer while connected. */
  connecte: LiveStarted | null;
  /** The reading state, changed in place by each frame (the hook renders again after it). */
  reading: Reading;
  erreur: string;
  sauvegarde: string;
  capture: string;
  fermetureDemandee: boolean;
  start: (continued?: Recording | null) => Promise<void>;
  stop: () => Promise<void>;
  quitter: () => Promise<void>;
  annulerFermeture: () => void;
};

function storedPort(): string {
  try {
    return window.localStorage.getItem(PORT_KEY) ?? '';
  } catch {
    return '';
  }
}

/** A reading runs while the bench is connected and its discharge is not finished. */
export const readingRuns = (live: LiveReading) => live.connecte !== null && !live.reading.fini;

/** The live reading; `onRecording` receives every new version of the recording it builds. */
export function useLiveReading(onRecording: (recording: Recording) => void): LiveReading {
  const [ports, setPorts] = useState<BenchPort[] | null>(null);
  const [port, setPort] = useState(storedPort);
  const [connecte, setConnecte] = useState<LiveStarted | null>(null);
  const [erreur, setErreur] = useState('');
  const [sauvegarde, setSauvegarde] = useState('');
  const [capture, setCapture] = useState('');
  const [fermetureDemandee, setFermetureDemandee] = useState(false);
  const [, setVersion] = useState(0);
  const reading = useRef<Reading>(newReading(Date.now()));
  // Frames are taken from the start's call until the link ends.
  const listening = useRef(false);
  const connected = useRef(false);
  const lastAutosave = useRef(0);
  const recordingChanged = useRef(onRecording);
  recordingChanged.current = onRecording;

  const refresh = useCallback(async () => {
    setPorts(null);
    try {
      const list = await batteryLiveClient.ports();
      setPorts(list);
      setPort((chosen) => (list.some((entry) => entry.name === chosen) ? chosen : (list[0]?.name ?? '')));
    } catch (failure) {
      setPorts([]);
      setErreur(errorText(failure));
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    let live = true;
    const stops: Array<() => void> = [];
    const keep = (subscribed: Promise<() => void>) =>
      subscribed.then(
        (stop) => (live ? stops.push(stop) : stop()),
        (failure: unknown) => live && setErreur(errorText(failure)),
      );
    keep(
      batteryLiveClient.onFrame(({ frame, at }) => {
        if (!listening.current) return;
        const current = reading.current;
        const changed = applyFrame(current, frame, at, Date.now(), () => crypto.randomUUID());
        setVersion((version) => version + 1);
        const recording = current.rec;
        if (!changed || !recording) return;
        recordingChanged.current({ ...recording });
        const now = Date.now();
        if (!current.fini && now - lastAutosave.current < AUTOSAVE_EVERY_MS) return;
        lastAutosave.current = now;
        batteryLiveClient.autosave(autosaveName(recording), recordingText(recording)).then(
          (path) => live && setSauvegarde(path),
          () => undefined,
        );
      }),
    );
    keep(
      batteryLiveClient.onClosed(({ error }) => {
        if (!listening.current) return;
        listening.current = false;
        connected.current = false;
        if (error) setErreur(error);
        setConnecte(null);
      }),
    );
    keep(batteryLiveClient.onCloseRequested(() => setFermetureDemandee(true)));
    return () => {
      live = false;
      for (const stop of stops) stop();
      // The editor closes: the reading ends with it.
      if (connected.current) batteryLiveClient.stop().catch(() => undefined);
      listening.current = false;
      connected.current = false;
    };
  }, []);

  const start = useCallback(
    async (continued?: Recording | null) => {
      if (!port) return;
      setErreur('');
      try {
        window.localStorage.setItem(PORT_KEY, port);
      } catch {
        // the port is only not remembered
      }
      reading.current = newReading(Date.now(), continued);
      lastAutosave.current = 0;
      listening.current = true;
      try {
        const started = await batteryLiveClient.start(port);
        reading.current.recuAt = Date.now();
        connected.current = true;
        setConnecte(started);
        setCapture(started.capture);
      } catch (failure) {
        listening.current = false;
        setErreur(errorText(failure));
      }
      setVersion((version) => version + 1);
    },
    [port],
  );

  const stop = useCallback(async () => {
    listening.current = false;
    connected.current = false;
    try {
      const path = await batteryLiveClient.stop();
      if (path) setCapture(path);
    } catch (failure) {
      setErreur(errorText(failure));
    } finally {
      setConnecte(null);
    }
  }, []);

  const quitter = useCallback(async () => {
    try {
      await batteryLiveClient.quit();
    } catch (failure) {
      setErreur(errorText(failure));
    }
  }, []);

  const annulerFermeture = useCallback(() => setFermetureDemandee(false), []);

  const runs = connecte !== null && !reading.current.fini;
  useEffect(() => (runs ? longActivity.raise() : undefined), [runs]);

  return {
    ports,
    port,
    setPort,
    refresh,
    connecte,
    reading: reading.current,
    erreur,
    sauvegarde,
    capture,
    fermetureDemandee,
    start,
    stop,
    quitter,
    annulerFermeture,
  };
}
