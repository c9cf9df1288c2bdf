// The charger replay of the bench tab: the front panel with its four-line
// display and keys, the play controls over the recording, and the alarm
// chronology. The cursor is shared with the curve chart.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { clock, frNumber, numberIn } from './displays';
import { CONFIRMATION_S, displayLines, keyScreen, mcaEvents, mcaState, SCREEN_TITLES, type McaScreen, type McaSettings } from './mca';
import type { Recording } from './recording';

type Props = {
  recording: Recording | undefined;
  settings: McaSettings | null;
  centre: string;
  elements: number;
  uFloat: string | undefined;
  coefT: string | undefined;
  alarmCTime: string;
  cursor: number | null;
  onCursor: (t: number | null) => void;
};

const KEYS = [
  { key: 'f1', label: 'F1 : mesures', x: 34.8, y: 41.5, text: 'F1' },
  { key: 'f2', label: 'F2 : alarmes', x: 44.7, y: 41.5, text: 'F2' },
  { key: 'f3', label: 'F3 : fichier des événements', x: 54.6, y: 41.5, text: 'F3' },
  { key: 'f4', label: 'F4 : paramètres batterie', x: 64.5, y: 41.5, text: 'F4' },
  { key: 'menu', label: 'Menu : fichier des événements', x: 34.8, y: 50.1, text: 'MENU' },
  { key: 'entree', label: 'Entrée : écran d’accueil', x: 44.7, y: 50.1, text: 'ENT' },
  { key: 'haut', label: 'Écran précédent', x: 54.6, y: 50.1, text: '↑' },
  { key: 'bas', label: 'Écran suivant', x: 64.5, y: 50.1, text: '↓' },
] as const;

const SPEEDS = [60, 600, 3600];
const FRESH_S = 90;

/** The charger's front panel, drawn as the replay's picture (860 × 1032). */
function FrontPanel() {
  return (
    <svg className="mca-panel-art" viewBox="0 0 860 1032" aria-hidden="true">
      <rect x="20" y="20" width="820" height="992" rx="28" fill="#d9dee2" stroke="#9aa6ae" strokeWidth="6" />
      <rect x="60" y="60" width="740" height="120" rx="12" fill="#1f4d6b" />
      <text x="430" y="135" textAnchor="middle" fill="#fff" fontSize="46" fontFamily="sans-serif" fontWeight="700">
        MCA · CHARGEUR
      </text>
      <rect x="240" y="225" width="380" height="110" rx="8" fill="#26343c" />
      {KEYS.map((key) => (
        <circle key={key.key} cx={(key.x / 100) * 860} cy={(key.y / 100) * 1032} r="34" fill="#eef1f3" stroke="#6b7a84" strokeWidth="4" />
      ))}
      <rect x="140" y="640" width="580" height="300" rx="16" fill="#c7ced3" />
      {[0, 1, 2, 3, 4, 5].map((k) => (
        <circle key={k} cx={200 + k * 92} cy="790" r="22" fill={k < 2 ? '#2f9e5b' : '#8a959c'} />
      ))}
    </svg>
  );
}

export function McaReplay({ recording, settings, centre, elements, uFloat, coefT, alarmCTime, cursor, onCursor }: Props) {
  const [screen, setScreen] = useState<McaScreen>('accueil');
  const [pressed, setPressed] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const [speed, setSpeed] = useState(600);
  const [tick, setTick] = useState(false);
  const end = recording?.points.at(-1)?.[0] ?? 0;
  const instant = cursor ?? end;
  const events = useMemo(() => (recording && settings ? mcaEvents(recording.points, settings) : []), [recording, settings]);
  const cursorRef = useRef(instant);
  cursorRef.current = instant;

  useEffect(() => {
    const timer = window.setInterval(() => setTick((value) => !value), 500);
    return () => window.clearInterval(timer);
  }, []);

  useEffect(() => {
    if (!playing) return;
    let last = performance.now();
    let frame = 0;
    const step = (now: number) => {
      const next = cursorRef.current + ((now - last) / 1000) * speed;
      last = now;
      if (next >= end) {
        onCursor(end);
        setPlaying(false);
        return;
      }
      onCursor(next);
      frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [playing, speed, end, onCursor]);

  if (!recording || recording.points.length === 0) return null;
  if (!settings)
    return (
      <section className="card mca-replay">
        <h2>MCA – rejeu de l’essai</h2>
        <p className="muted">Saisissez la capacité de la batterie (onglet Avant la décharge) : le MCA rejouera alors les alarmes A, B et C à leur instant.</p>
      </section>
    );

  const state = mcaState(recording.points, settings, events, instant);
  const fresh = state.active.some((event) => event.t !== null && instant - event.t < FRESH_S);
  const context = { recording, settings, events, centre, elements, uFloat: numberIn(uFloat) ?? 2.23, coefT: numberIn(coefT) ?? -3 };
  const lines = displayLines(screen, context, instant);
  const blinking = fresh && !tick;
  const shown = lines.map((line, k) => {
    const blinks = (screen === 'accueil' && k === 2) || (screen === 'alarmes' && k === 0);
    return blinks && blinking ? ' '.repeat(line.length) : line;
  });
  const press = (key: string) => {
    setPressed(key);
    window.setTimeout(() => setPressed(null), 160);
    setScreen((current) => keyScreen(key, current));
  };
  const play = () => {
    if (playing) return setPlaying(false);
    if (instant >= end) onCursor(0);
    setPlaying(true);
  };
  return (
    <section className="card mca-replay" aria-labelledby="mca-replay-title">
      <div className="card-header">
        <h2 id="mca-replay-title">MCA – rejeu de l’essai</h2>
      </div>
      <div className="mca-layout">
        <div className="mca-figure">
          <div className="mca-picture">
            <FrontPanel />
            <div
              className={`mca-display${state.active.length ? ' is-alarm' : ''}${fresh ? ' is-fresh' : ''}`}
              style={{ left: '30.05%', top: '23.45%', width: '39.65%', height: '8.6%' }}
              role="img"
              aria-label={`Écran du MCA : ${lines.map((line) => line.replace(/\s+/g, ' ').trim()).join(' / ')}`}
            >
              <span className="mca-lines">
                {shown.map((line, k) => (
                  <span key={k}>{line}</span>
                ))}
              </span>
            </div>
            {KEYS.map((key) => (
              <button
                key={key.key}
                type="button"
                className={`mca-key${pressed === key.key ? ' is-pressed' : ''}`}
                style={{ left: `${key.x}%`, top: `${key.y}%` }}
                aria-label={key.label}
                title={key.label}
                onClick={() => press(key.key)}
              >
                {key.text}
              </button>
            ))}
          </div>
          <p className="muted mca-caption">{SCREEN_TITLES[screen]} · F1 mesures · F2 alarmes · F4 paramètres · ↑ ↓ écrans · ENTRÉE accueil</p>
        </div>
        <div className="mca-controls stack">
          <div className="row">
            <Button type="button" onClick={play}>
              {playing ? 'Pause' : 'Rejouer l’essai'}
            </Button>
            <Button
              type="button"
              variant="outline"
              onClick={() => {
                setPlaying(false);
                onCursor(0);
              }}
            >
              Revenir au début
            </Button>
            <label className="field-inline">
              Vitesse de lecture
              <select value={speed} onChange={(event) => setSpeed(Number(event.target.value))}>
                {SPEEDS.map((value) => (
                  <option key={value} value={value}>
                    ×{value}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <label className="field">
            <span className="field-label">Instant de l’essai</span>
            <input
              type="range"
              min={0}
              max={end}
              step={recording.pas ?? 5}
              value={instant}
              onChange={(event) => {
                setPlaying(false);
                onCursor(Number(event.target.value));
              }}
            />
          </label>
          <p>
            <strong>{clock(instant)}</strong>{' '}
            <span className="muted">
              {state.confirmed
                ? `${frNumber(state.counted, 1)} Ah comptés · ${frNumber(state.stateOfCharge, 1)} % Cn`
                : `confirmation du mode décharge dans ${clock(CONFIRMATION_S - instant).slice(3)}`}
            </span>
          </p>
          <p className="muted">
            Alarme 15 à 20 s après le défaut ; mode décharge confirmé au bout de 3 min, ajoutées aux temps calculés. Compteur : banc + {frNumber(settings.utilisation, 0)} A
            d’utilisation, Cn programmée {frNumber(settings.cn, 0)} Ah.
          </p>
        </div>
      </div>
      <div className="mca-chronology-block">
        <h3>Chronologie des alarmes du MCA</h3>
        <ol className="mca-chronology">
          <li className="is-done">
            <button type="button" onClick={() => onCursor(0)}>
              <span>
                <strong>{settings.mode === 'modules' ? 'Arrêt des modules redresseurs' : 'Coupure secteur'}</strong>
                <span className="muted">Début de l’enregistrement du banc</span>
              </span>
              <span>00:00:00</span>
            </button>
          </li>
          {events.map((event, k) => {
            const comparison = [
              (event.id === 'B' || event.id === 'C') && event.theorique !== null ? `Théorique ${clock(event.theorique)}` : '',
              event.id === 'C' && alarmCTime ? `Relevé au MCA ${alarmCTime}` : '',
            ].filter(Boolean);
            return (
              <li key={`${event.id}-${k}`} className={event.t !== null && instant >= event.t ? 'is-done' : ''}>
                <button type="button" disabled={event.t === null} onClick={() => event.t !== null && onCursor(event.t)}>
                  <span>
                    <strong>{event.label}</strong>
                    <span className="muted">
                      {event.id === 'decharge'
                        ? 'Le compteur d’Ah commence à compter'
                        : `« ${event.message} » · ${event.lettre} · boucle ${event.boucle}${event.id === 'B' ? ' · disparaît à la coupure de l’INTS' : ''}`}
                    </span>
                    {comparison.length ? <span className="muted">{comparison.join(' · ')}</span> : null}
                  </span>
                  <span>{event.t === null ? 'non atteint' : clock(event.t)}</span>
                </button>
              </li>
            );
          })}
        </ol>
      </div>
    </section>
  );
}
