// The live bench panel of the bench tab ("Banc en direct"), the modal asked
// when the application is closed during a reading, and the one-line status
// shown outside the bench tab.

import { useState } from 'react';
import type { BenchPort } from '../api/batteryLive';
import { Button } from '../components/Button';
import { RefreshIcon } from '../components/icons';
import { counted, plural } from '../lib/text';
import { frNumber, longDuration } from './displays';
import { SILENCE_ALERT_MS } from './LiveAlerts';
import { STATE_LABELS } from './liveFrames';
import type { LiveReading } from './liveReading';
import { LIVE_BENCH, type Recording } from './recording';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  live: LiveReading;
  readOnly: boolean;
  consigne: string | null;
  /** The recording a start may continue (the retained one when read live). */
  continuable: Recording | null;
  now: number;
};

/** The recording a start may continue: the retained one when it was read live. */
export const continuable = (retained: Recording | undefined) => (retained?.banc === LIVE_BENCH ? retained : null);

export const portLabel = (port: BenchPort) =>
  `${port.name.replace(/^\/dev\/cu\./, '')}${port.label ? ` — ${port.label}` : ''}${port.usb ? ' (USB)' : ''}`;

const onWindows = () => typeof navigator !== 'undefined' && /windows/i.test(navigator.userAgent);

const journalOf = (capture: string) => capture.replace(/\.bin$/, '.txt');

/** "1h05" of a number of seconds. */
const benchClock = (seconds: number) => `${Math.floor(seconds / 3600)}h${String(Math.floor((seconds % 3600) / 60)).padStart(2, '0')}`;

export function LivePanel({ live, readOnly, consigne, continuable, now }: Props) {
  const [continuing, setContinuing] = useState(true);
  const [updatesPaused, setUpdatesPaused] = useState(false);
  const { connecte, ports } = live;
  const windows = onWindows();
  const resumed = continuing && continuable?.points.length ? continuable : null;
  const last = continuable?.points.at(-1);

  return (
    <section className="card live-panel" aria-labelledby="live-title">
      <div className="card-header">
        <h2 id="live-title">Banc en direct</h2>
        {connecte ? (
          <div className="row">
            <span className="muted">Liaison série {connecte.port} · 2400 bauds</span>
            <Button type="button" variant="outline" onClick={() => void live.stop()}>
              Arrêter la lecture
            </Button>
          </div>
        ) : null}
      </div>
      {live.erreur ? <p className="notice is-error">{live.erreur}</p> : null}
      {connecte ? (
        <Connected live={live} consigne={consigne} now={now} />
      ) : (
        <>
          <p className="muted">Brancher le banc au poste (câble RS232, adaptateur USB) pour suivre la décharge en direct.</p>
          <div className="row live-ports">
            <label className="field-inline">
              Port série du banc
              <select value={live.port} disabled={!ports || ports.length === 0} onChange={(event) => live.setPort(event.target.value)}>
                {ports === null ? <option value="">Recherche des ports…</option> : null}
                {ports?.length === 0 ? <option value="">Aucun adaptateur du banc détecté</option> : null}
                {ports?.map((port) => (
                  <option key={port.name} value={port.name}>
                    {portLabel(port)}
                  </option>
                ))}
              </select>
            </label>
            <Button type="button" variant="ghost" className="is-small" aria-label="Rechercher les ports" title="Rechercher les ports" onClick={() => void live.refresh()}>
              <RefreshIcon size={16} />
            </Button>
            <Button type="button" disabled={readOnly || !live.port || (windows && !updatesPaused)} onClick={() => void live.start(resumed)}>
              {resumed ? 'Reprendre' : 'Brancher'}
            </Button>
          </div>
          {continuable && last ? (
            <div>
              <label className="toggle-chip">
                <input type="checkbox" checked={continuing} onChange={(event) => setContinuing(event.target.checked)} />
                Reprendre la courbe « {continuable.fichier} » arrêtée à {longDuration(last[0])} ({frNumber(last[3], 1)} Ah)
              </label>
              <p className="muted">
                {continuing
                  ? 'Les nouvelles mesures continuent cette courbe. Si le banc a continué sa décharge pendant la coupure, la courbe reprend à son temps écoulé.'
                  : 'Une nouvelle courbe sera créée.'}
              </p>
            </div>
          ) : null}
          {ports?.length === 0 ? (
            <p className="muted">
              Branchez le câble du banc (adaptateur USB-RS232) sur le poste, puis cliquez sur <RefreshIcon size={14} className="is-inline" /> pour
              l’afficher dans la liste.
            </p>
          ) : null}
          {windows ? (
            <div className="notice is-warning live-windows">
              <div>
                <strong>Avant de lancer la décharge : suspendre Windows Update</strong>
                <p>Paramètres › Windows Update › Suspendre les mises à jour pendant 1 semaine.</p>
                <p>C’est le seul cas que Corvantile ne peut pas empêcher : un redémarrage forcé par Windows couperait la lecture. Laissez aussi le poste sur secteur.</p>
                <label className="toggle-chip">
                  <input type="checkbox" checked={updatesPaused} onChange={(event) => setUpdatesPaused(event.target.checked)} /> Les mises à jour Windows sont suspendues
                </label>
              </div>
            </div>
          ) : null}
          {live.capture ? (
            <p className="muted live-path">Dernière capture : {journalOf(live.capture)} (journal horodaté, à envoyer par mail pour contrôler le décodage)</p>
          ) : null}
        </>
      )}
    </section>
  );
}

function Connected({ live, consigne, now }: { live: LiveReading; consigne: string | null; now: number }) {
  const { reading } = live;
  const frame = reading.derniere;
  const rec = reading.rec;
  const lastPoint = rec?.points.at(-1);
  const silence = reading.recuAt !== null ? now - reading.recuAt : 0;
  const capture = live.connecte?.capture ?? '';
  const figures: Array<[string, string, string?]> = [
    ['Tension', frame ? `${frNumber(frame.tension, 1)} V` : '—'],
    ['Intensité', frame ? `${frNumber(frame.courant, 0)} A` : '—'],
    ['Capacité', lastPoint ? `${frNumber(lastPoint[3], 1)} Ah` : frame ? `${frNumber(frame.capacite, 0)} Ah` : '—'],
    ['Durée', lastPoint ? longDuration(lastPoint[0]) : '—', frame ? `Banc : ${benchClock(frame.ecoule)}` : undefined],
  ];
  return (
    <div className="stack live-connected">
      <p className="live-state">
        <strong>{frame ? STATE_LABELS[frame.etat] : 'En attente des mesures du banc…'}</strong>{' '}
        <span className="muted">
          {reading.trames} {plural(reading.trames, 'trame reçue', 'trames reçues')}
          {reading.invalides ? ` · ${counted(reading.invalides, 'illisible')}` : ''}
        </span>
      </p>
      {!reading.fini && silence >= SILENCE_ALERT_MS ? (
        <p className="notice is-warning" role="status">
          Le banc n’envoie {reading.trames ? 'plus de mesure' : 'aucune mesure'} depuis {longDuration(silence / 1000)}. Le poste rouvre la liaison toutes les 20 s ;
          la durée reprendra à la prochaine mesure. Vérifiez que le banc est allumé et que le câble RS232 est bien vissé côté banc.
        </p>
      ) : null}
      {consigne ? <p className="notice is-info live-consigne">{consigne}</p> : null}
      <dl className="live-figures">
        {figures.map(([label, value, detail]) => (
          <div key={label}>
            <dt>{label}</dt>
            <dd>{value}</dd>
            {detail ? <dd className="muted">{detail}</dd> : null}
          </div>
        ))}
      </dl>
      <ul className="live-notes muted">
        <li>{live.connecte?.awake ? 'Veille et extinction de l’écran bloquées pendant la lecture' : 'Veille non bloquée : laissez le poste sur secteur et désactivez la mise en veille'}</li>
        <li>Fermer l’application ou éteindre / redémarrer le poste demande une confirmation</li>
        {rec ? (
          <li>
            Enregistrement « {rec.fichier} » : {rec.points.length} mesures{reading.fini ? ' — décharge terminée' : ''}
          </li>
        ) : null}
        {live.sauvegarde ? <li className="live-path">Sauvegarde continue : {live.sauvegarde}</li> : null}
      </ul>
      <details className="live-detail">
        <summary>Dernière trame reçue (contrôle du décodage)</summary>
        <code>{reading.derniereBrute || '—'}</code>
        <p className="muted live-path">
          Capture brute de la liaison : {capture} · journal horodaté à envoyer par mail : {journalOf(capture)}
        </p>
      </details>
    </div>
  );
}

/** The modal of a close asked while the bench is read. */
export function CloseDuringReading({ live }: { live: LiveReading }) {
  const dialog = useModalFocus({ onEscape: live.annulerFermeture });
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal" role="alertdialog" aria-modal="true" aria-labelledby="live-close-title">
        <h2 id="live-close-title">Décharge en cours de lecture</h2>
        <p>Le banc est encore lu par le poste. Fermer l’application arrête l’enregistrement (les mesures déjà reçues sont sauvegardées).</p>
        <div className="row is-end">
          <Button type="button" variant="outline" onClick={live.annulerFermeture}>
            Continuer la lecture
          </Button>
          <Button type="button" className="button-danger" onClick={() => void live.quitter()}>
            Arrêter et quitter
          </Button>
        </div>
      </div>
    </div>
  );
}

/** The one-line status of a connected reading, shown outside the bench tab. */
export function LiveStatusLine({ live }: { live: LiveReading }) {
  if (!live.connecte) return null;
  const count = live.reading.rec?.points.length ?? 0;
  return (
    <p className="notice is-info live-status" role="status">
      Banc lu en direct sur {live.connecte.port} · {count ? `${count} mesures enregistrées` : 'en attente de la décharge'}
    </p>
  );
}
