// The bench tab: the live bench panel, the recordings of the test (import,
// show, retain, join, remove), the curves with their cursor, the charger
// replay, the table of measures, the summary panel and the curve document.

import { useCallback, useMemo, useRef, useState } from 'react';
import { Button } from '../components/Button';
import { counted, plural } from '../lib/text';
import { readBenchFiles } from './benchFile';
import type { Series } from './chart';
import { DischargeChart } from './DischargeChart';
import { frNumber, longDuration, numberIn, shortDuration } from './displays';
import { BenchFileInput } from './fields';
import { continuable, LivePanel } from './LivePanel';
import { readingRuns, type LiveReading } from './liveReading';
import { McaReplay } from './McaReplay';
import { mcaSettings } from './mca';
import { canJoin, endLabel, joinToPrevious, MAX_RECORDINGS, measureRows, nearestPoint, retained, summarize, type Recording } from './recording';
import { startDisplay } from './summaryRows';
import { alarmCNoted, alarmCTimeItem, type BatteryTest } from './testDocument';

type Props = {
  test: BatteryTest;
  readOnly: boolean;
  onChange: (change: (test: BatteryTest) => BatteryTest) => void;
  onError: (message: string) => void;
  onCurvePdf: (action: 'save' | 'preview', shown: Recording[]) => void;
  live: LiveReading;
  consigne: string | null;
  now: number;
};

const INTERVALS = [1, 5, 10, 15, 30, 60];
const SERIES: Array<[Series, string]> = [['U', 'Tension U'], ['I', 'Intensité I'], ['C', 'Capacité C']];

export function BenchTab({ test, readOnly, onChange, onError, onCurvePdf, live, consigne, now }: Props) {
  const recordings = test.enregistrements;
  const principal = retained(recordings, test.principal);
  const [shownIds, setShownIds] = useState<string[]>([]);
  const [series, setSeries] = useState<Series[]>(['U', 'I', 'C']);
  const [cursor, setCursor] = useState<number | null>(null);
  const [interval, setInterval] = useState(Math.max(1, test.intervalle || 10));
  const fileRef = useRef<HTMLInputElement>(null);
  const [dragging, setDragging] = useState(false);

  const shown = useMemo(() => {
    const ids = new Set(shownIds.filter((id) => recordings.some((recording) => recording.id === id)));
    if (principal) ids.add(principal.id);
    const list = recordings.filter((recording) => ids.has(recording.id));
    return principal ? [principal, ...list.filter((recording) => recording.id !== principal.id)] : list;
  }, [shownIds, recordings, principal]);

  const importFiles = useCallback(
    async (files: File[]) => {
      const free = MAX_RECORDINGS - recordings.length;
      const taken = files.slice(0, Math.max(0, free));
      const { recordings: read, error } = await readBenchFiles(taken);
      const messages = [error];
      if (files.length > taken.length) messages.push(`Dix enregistrements au plus par essai : ${counted(files.length - taken.length, 'fichier')} non importé${plural(files.length - taken.length, '', 's')}.`);
      onError(messages.filter(Boolean).join(' '));
      if (read.length === 0) return;
      onChange((current) => ({
        ...current,
        enregistrements: [...current.enregistrements, ...read].slice(0, MAX_RECORDINGS),
        principal: retained(current.enregistrements, current.principal)?.id ?? read[0].id,
      }));
    },
    [recordings.length, onChange, onError],
  );

  const chooser = <BenchFileInput inputRef={fileRef} onFiles={(files) => void importFiles(files)} />;
  const livePanel = (
    <LivePanel live={live} readOnly={readOnly} consigne={consigne} continuable={continuable(principal)} now={now} />
  );

  if (recordings.length === 0)
    return (
      <div className="stack">
        {livePanel}
        <div
          className={`card bench-drop${dragging ? ' is-dragging' : ''}`}
          onDragOver={(event) => {
            if (readOnly) return;
            event.preventDefault();
            setDragging(true);
          }}
          onDragLeave={() => setDragging(false)}
          onDrop={(event) => {
            event.preventDefault();
            setDragging(false);
            if (!readOnly) void importFiles([...event.dataTransfer.files]);
          }}
        >
          <h2>Ou importer les mesures du banc de décharge</h2>
          <p className="muted">Fichiers de mesure .txt enregistrés par le banc de décharge pendant l’essai. Jusqu’à 10 fichiers, superposés sur la même courbe.</p>
          {chooser}
          <Button type="button" disabled={readOnly} onClick={() => fileRef.current?.click()}>
            Choisir les fichiers
          </Button>
        </div>
      </div>
    );

  const settings = mcaSettings(test);
  // While a reading runs the panel follows the recording being read.
  const beingRead = readingRuns(live) ? recordings.find((recording) => recording.id === live.reading.rec?.id) : undefined;
  const summarized = beingRead ?? principal;
  const summary = summarized ? summarize(summarized) : null;
  const capacity = numberIn(test.capacite);
  const readoutAt = principal && cursor !== null ? principal.points[nearestPoint(principal.points, cursor)] : principal?.points.at(-1);
  const rows = principal ? measureRows(principal.points, interval) : [];
  const nearest = principal && cursor !== null ? principal.points[nearestPoint(principal.points, cursor)]?.[0] : null;
  const retain = (id: string) => onChange((current) => ({ ...current, principal: id }));
  const removeRecording = (id: string) =>
    onChange((current) => {
      const rest = current.enregistrements.filter((recording) => recording.id !== id);
      return { ...current, enregistrements: rest, principal: current.principal === id || !rest.some((r) => r.id === current.principal) ? (rest[0]?.id ?? null) : current.principal };
    });

  return (
    <div className="bench-layout">
      <div className="stack bench-main">
        {livePanel}
        <section className="card" aria-labelledby="curves-title">
          <div className="card-header">
            <h2 id="curves-title">Courbes de décharge</h2>
            <div className="row" role="group" aria-label="Courbes affichées">
              {SERIES.map(([name, label]) => (
                <label key={name} className="toggle-chip">
                  <input
                    type="checkbox"
                    checked={series.includes(name)}
                    onChange={(event) => setSeries((current) => (event.target.checked ? [...current, name] : current.filter((entry) => entry !== name)))}
                  />
                  {label}
                </label>
              ))}
            </div>
          </div>
          <DischargeChart recordings={shown} series={series} cursor={cursor} onCursor={setCursor} />
          {readoutAt ? (
            <p className="chart-readout">
              <strong>{cursor !== null ? 'Curseur' : 'Fin'}</strong> {longDuration(readoutAt[0])} · Tension {frNumber(readoutAt[1], 2)} V · Intensité {frNumber(readoutAt[2], 1)} A · Capacité{' '}
              {frNumber(readoutAt[3], 1)} Ah
            </p>
          ) : null}
        </section>

        <McaReplay
          recording={principal}
          settings={settings}
          centre={test.centre || test.poste}
          elements={test.batteries[0]?.elements ?? 12}
          uFloat={test.uFloatElt}
          coefT={test.coefT}
          alarmCTime={alarmCTimeItem(test)?.valeur.trim() ?? ''}
          cursor={cursor}
          onCursor={setCursor}
        />

        <section className="card" aria-labelledby="recordings-title">
          <div className="card-header">
            <h2 id="recordings-title">Enregistrements du banc</h2>
            <span className="muted">
              {recordings.length}/{MAX_RECORDINGS}
            </span>
          </div>
          <ul className="recording-list">
            {recordings.map((recording, index) => {
              const points = recording.points;
              const last = points.at(-1);
              const details = [
                recording.banc,
                recording.debut ? startDisplay(recording.debut) : '',
                `${points.length} mesures`,
                recording.pas !== null ? `pas ${recording.pas} s` : '',
                recording.ignorees ? `${recording.ignorees} ${plural(recording.ignorees, 'ligne illisible ignorée', 'lignes illisibles ignorées')}` : '',
              ].filter(Boolean);
              const remarks = [
                recording.client ? `Client : ${recording.client}` : '',
                recording.testeur ? `Testeur : ${recording.testeur}` : '',
                recording.remarque ? `Remarque : ${recording.remarque}` : '',
              ].filter(Boolean);
              const isRetained = recording.id === principal?.id;
              return (
                <li key={recording.id} className={isRetained ? 'is-retained' : ''}>
                  <div>
                    <strong>{recording.fichier}</strong>
                    <span className="muted">{details.join(' · ')}</span>
                    {remarks.length ? <span className="muted">{remarks.join(' · ')}</span> : null}
                    {last ? (
                      <span>
                        {frNumber(last[3], 1)} Ah · {shortDuration(last[0])}
                      </span>
                    ) : null}
                  </div>
                  <div className="row">
                    <label className="toggle-chip">
                      <input
                        type="checkbox"
                        checked={shown.some((entry) => entry.id === recording.id)}
                        disabled={isRetained}
                        onChange={(event) => setShownIds((current) => (event.target.checked ? [...current, recording.id] : current.filter((id) => id !== recording.id)))}
                      />
                      Afficher sur la courbe
                    </label>
                    {canJoin(recordings, index, live.connecte ? (live.reading.rec?.id ?? null) : null) && !readOnly ? (
                      <Button
                        type="button"
                        variant="outline"
                        className="is-small"
                        title={`Ajoute ces mesures à la suite de « ${recordings[index - 1].fichier} », sur une seule courbe`}
                        onClick={() =>
                          onChange((current) => {
                            const joined = joinToPrevious(current.enregistrements, index);
                            return joined ? { ...current, enregistrements: joined.recordings, principal: joined.principal } : current;
                          })
                        }
                      >
                        Raccorder à la précédente
                      </Button>
                    ) : null}
                    <Button
                      type="button"
                      variant={isRetained ? 'default' : 'outline'}
                      className="is-small"
                      disabled={readOnly || isRetained}
                      title="Enregistrement repris dans le dossier et en tête du PDF de la courbe"
                      onClick={() => retain(recording.id)}
                    >
                      {isRetained ? 'Retenu pour le rapport' : 'Retenir'}
                    </Button>
                    {!readOnly ? (
                      <Button type="button" variant="ghost" className="is-small" aria-label={`Retirer ${recording.fichier}`} onClick={() => removeRecording(recording.id)}>
                        Retirer
                      </Button>
                    ) : null}
                  </div>
                </li>
              );
            })}
          </ul>
          {chooser}
          <Button type="button" variant="outline" disabled={readOnly || recordings.length >= MAX_RECORDINGS} onClick={() => fileRef.current?.click()}>
            Ajouter des fichiers
          </Button>
        </section>

        {principal ? (
          <section className="card" aria-labelledby="measures-title">
            <div className="card-header">
              <h2 id="measures-title">Mesures</h2>
              <label className="field-inline">
                une ligne toutes les
                <select value={interval} onChange={(event) => setInterval(Number(event.target.value))}>
                  {INTERVALS.map((value) => (
                    <option key={value} value={value}>
                      {value} min
                    </option>
                  ))}
                </select>
              </label>
            </div>
            <div className="table-scroll">
              <table className="data-table measures-table">
                <thead>
                  <tr>
                    <th>Temps</th>
                    <th>Tension</th>
                    <th>Intensité</th>
                    <th>Capacité</th>
                  </tr>
                </thead>
                <tbody>
                  {rows.map((point) => (
                    <tr
                      key={point[0]}
                      className={nearest !== null && nearest !== undefined && Math.abs(point[0] - nearest) <= interval * 30 ? 'is-highlighted' : ''}
                      onClick={() => setCursor(point[0])}
                    >
                      <td>{longDuration(point[0])}</td>
                      <td>{frNumber(point[1], 2)} V</td>
                      <td>{frNumber(point[2], 1)} A</td>
                      <td>{frNumber(point[3], 1)} Ah</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          </section>
        ) : null}
      </div>

      <aside className="stack bench-side">
        {summarized && summary ? (
          <section className="card bench-summary" aria-label={beingRead ? 'Synthèse de l’enregistrement lu en direct' : 'Synthèse de l’enregistrement retenu'}>
            <span className="eyebrow">Capacité mesurée</span>
            <strong className="bench-capacity">{frNumber(summary.capacite, 1)} Ah</strong>
            <p className="muted">
              {capacity && summary.capacite !== null ? `${frNumber((summary.capacite / capacity) * 100, 1)} % de ${frNumber(capacity, 0)} Ah · ` : ''}
              recalculée : {frNumber(summary.capaciteCalculee, 1)} Ah
            </p>
            <dl className="detail-list">
              {[
                ['V début', `${frNumber(summary.vDebut, 2)} V`],
                ['V atteinte', `${frNumber(summary.vAtteinte, 2)} V`],
                ['Durée atteinte', longDuration(summary.duree)],
                ['I moyen', `${frNumber(summary.iMoyen, 1)} A`],
                ['V min programmée', `${frNumber(summarized.vMin, 2)} V`],
                ['Durée max', longDuration(summarized.dureeMax)],
              ].map(([label, value]) => (
                <div key={label}>
                  <dt>{label}</dt>
                  <dd>{value}</dd>
                </div>
              ))}
            </dl>
            <p>
              <strong>
                {beingRead
                  ? `Décharge en cours · lecture en direct${beingRead.id === principal?.id ? '' : ` (« ${beingRead.fichier} »)`}`
                  : endLabel(summary, alarmCNoted(test))}
              </strong>
            </p>
          </section>
        ) : null}
        <section className="card" aria-labelledby="curve-pdf-title">
          <h2 id="curve-pdf-title">PDF de la courbe</h2>
          <label className="toggle-chip">
            <input type="checkbox" checked={test.tableau} disabled={readOnly} onChange={(event) => onChange((current) => ({ ...current, tableau: event.target.checked }))} />
            Joindre le tableau des valeurs
          </label>
          {test.tableau ? (
            <label className="field-inline">
              Une mesure toutes les
              <input
                type="number"
                min={0}
                max={240}
                value={test.intervalle}
                disabled={readOnly}
                onChange={(event) => onChange((current) => ({ ...current, intervalle: Math.min(240, Math.max(0, Math.round(Number(event.target.value) || 0))) }))}
              />
              min
            </label>
          ) : null}
          <div className="row">
            <Button type="button" onClick={() => onCurvePdf('save', shown)}>
              PDF
            </Button>
            <Button type="button" variant="outline" onClick={() => onCurvePdf('preview', shown)}>
              Aperçu
            </Button>
          </div>
          <p className="muted">Courbes affichées ; en-tête du fichier retenu pour le rapport.</p>
        </section>
      </aside>
    </div>
  );
}
