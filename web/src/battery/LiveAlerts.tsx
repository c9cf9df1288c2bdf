// The dialogs that call the operator during a live bench reading: the bench
// gone silent, the link broken, the mains to cut, the hourly reading of the
// elements; each with its beeps and the window's attention request.

import { useEffect, useState } from 'react';
import { windowClient } from '../api/window';
import { Button } from '../components/Button';
import { longDuration } from './displays';
import type { Recording } from './recording';
import { useModalFocus } from '../components/modalFocus';

export const SILENCE_ALERT_MS = 15_000;
export const CALL_REPEAT_MS = 30_000;

export type AlertTone = 'danger' | 'action' | 'information';

export type LiveAlert = {
  key: string;
  tone: AlertTone;
  title: string;
  message: string;
  /** The action offered beside "Plus tard". */
  action?: { label: string; target: 'banc' | 'elements' };
};

export type AlertFacts = {
  connected: boolean;
  fini: boolean;
  recuAt: number | null;
  now: number;
  erreur: string;
  recording: Recording | null;
  consigne: string | null;
};

/** The first alert that applies, unless its key was dismissed (then none). */
export function liveAlert(facts: AlertFacts, dismissed: ReadonlySet<string>): LiveAlert | null {
  const alert = firstAlert(facts);
  return alert && !dismissed.has(alert.key) ? alert : null;
}

function firstAlert({ connected, fini, recuAt, now, erreur, recording, consigne }: AlertFacts): LiveAlert | null {
  if (connected && !fini && recuAt !== null && now - recuAt >= SILENCE_ALERT_MS)
    return {
      key: `cable:${recuAt}`,
      tone: 'danger',
      title: 'Le banc ne répond plus',
      message: `Aucune mesure depuis ${longDuration((now - recuAt) / 1000)}. Câble RS232 débranché ou banc éteint : rebranchez le câble, vissé côté banc et côté poste. La lecture reprend seule dès la prochaine mesure.`,
    };
  if (!connected && erreur && recording && !fini)
    return {
      key: `coupure:${erreur}`,
      tone: 'danger',
      title: 'Lecture du banc interrompue',
      message: `${erreur} Rebranchez l’adaptateur USB du câble, puis cliquez sur « Reprendre » : la courbe continue là où elle s’est arrêtée.`,
      action: { label: 'Aller à la courbe du banc', target: 'banc' },
    };
  if (!connected || !recording || fini) return null;
  if (consigne?.includes('maintenant'))
    return { key: `ints:${recording.id}`, tone: 'action', title: 'Coupez le secteur : ouvrez l’INTS', message: consigne };
  const t = recording.points.at(-1)?.[0] ?? 0;
  const h = Math.floor(t / 3600);
  if (h >= 1 && t - h * 3600 < 600)
    return {
      key: `releve:${recording.id}:${h}`,
      tone: 'information',
      title: `${h} h de décharge : relevé des éléments`,
      message: `Relevez la tension de chaque élément et la tension batterie${h <= 2 ? ` (palier « Après ${h} ${h === 2 ? 'heures' : 'heure'} de décharge »)` : ''}.`,
      action: { label: 'Ouvrir les tensions des éléments', target: 'elements' },
    };
  return null;
}

/** Two beeps of 880 Hz, 0.25 s each, 0.35 s apart, their gain falling from 0.25 to 0.001. */
export function beep(): void {
  try {
    const audio = new AudioContext();
    for (const start of [0, 0.35]) {
      const oscillator = audio.createOscillator();
      const gain = audio.createGain();
      oscillator.frequency.value = 880;
      const at = audio.currentTime + start;
      gain.gain.setValueAtTime(0.25, at);
      gain.gain.exponentialRampToValueAtTime(0.001, at + 0.25);
      oscillator.connect(gain).connect(audio.destination);
      oscillator.start(at);
      oscillator.stop(at + 0.25);
    }
    window.setTimeout(() => void audio.close().catch(() => undefined), 1000);
  } catch {
    // a web view without sound: the dialog and the attention request remain
  }
}

function call(): void {
  beep();
  windowClient.requestAttention().catch(() => undefined);
}

type Props = {
  alert: LiveAlert;
  onDismiss: (key: string) => void;
  onAction: (target: 'banc' | 'elements') => void;
};

/** The dialog of one alert; it calls when it appears, and every 30 s unless it is the information one. */
export function LiveAlertDialog({ alert, onDismiss, onAction }: Props) {
  const { key, tone } = alert;
  useEffect(() => {
    call();
    if (tone === 'information') return;
    const timer = window.setInterval(call, CALL_REPEAT_MS);
    return () => window.clearInterval(timer);
  }, [key, tone]);

  const dismiss = () => onDismiss(key);
  // Escape puts an alert off as "Plus tard" does; one to acknowledge waits for its button.
  const dialog = useModalFocus({ onEscape: alert.action ? dismiss : null });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className={`modal live-alert is-${tone}`} role="alertdialog" aria-modal="true" aria-labelledby="live-alert-title" aria-describedby="live-alert-text">
        <h2 id="live-alert-title">{alert.title}</h2>
        <p id="live-alert-text">{alert.message}</p>
        <div className="row is-end">
          {alert.action ? (
            <>
              <Button type="button" variant="outline" onClick={dismiss}>
                Plus tard
              </Button>
              <Button
                type="button"
                onClick={() => {
                  dismiss();
                  onAction(alert.action!.target);
                }}
              >
                {alert.action.label}
              </Button>
            </>
          ) : (
            <Button type="button" className={tone === 'danger' ? 'button-danger' : undefined} onClick={dismiss}>
              {key.startsWith('ints:') ? 'C’est fait' : 'Compris'}
            </Button>
          )}
        </div>
      </div>
    </div>
  );
}

/** The local clock, read again every second while `ticking`. */
export function useClock(ticking: boolean): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    if (!ticking) return;
    const read = () => setNow(Date.now());
    read();
    const timer = window.setInterval(read, 1000);
    return () => window.clearInterval(timer);
  }, [ticking]);
  return now;
}
