// The signal-lamp transformer setting: from one measured voltage, the pair
// of primary terminals that puts the lamp in its target range, with the
// expected voltage on every coupling. Nothing is stored.

import { useState } from 'react';
import { AlertTriangleIcon, CheckIcon, InfoIcon, RestartIcon } from '../../components/icons';
import {
  couplingById,
  couplingOf,
  couplingTerminals,
  formatVolts,
  readVoltage,
  targetRange,
  toggleTerminal,
  transformerForecast,
  type Forecast,
  type Measured,
} from './lampTransformer';
import { findLoad, lampLoads, primaryTerminals, secondaryTerminals, transformerCouplings, type LampLoad, type LoadId, type PrimaryTerminal } from './lampTransformerData';
import { formatFixed } from './numbers';
import { NumberField, StepCard, ToggleGroup, ToolHead } from './ToolParts';

const START_TERMINALS: PrimaryTerminal[] = ['1P5', '1P10'];

export function LampTransformerSetting() {
  const [loadId, setLoadId] = useState<LoadId>('lampe15');
  const [kvb, setKvb] = useState(false);
  const [mode, setMode] = useState<Measured>('charge');
  const [terminals, setTerminals] = useState<PrimaryTerminal[]>(START_TERMINALS);
  const [typed, setTyped] = useState('');

  const load = findLoad(loadId);
  const diodes = load.colonne === 'diodes';
  const range = targetRange(load, kvb);
  const current = couplingOf(terminals);
  const measured = readVoltage(typed);
  const forecast =
    measured !== undefined && (mode === 'arrivee' || current)
      ? transformerForecast({ load: loadId, kvb, measured, mode, current: mode === 'charge' ? current?.id : undefined })
      : undefined;
  const changed = typed !== '' || terminals.length !== 2 || !START_TERMINALS.every((terminal) => terminals.includes(terminal));

  return (
    <div className="tool lamp-tool">
      <ToolHead eyebrow="Outil de terrain • Calcul local" title="Réglage transfo de feux">
        Transformateur abaisseur 400 Hz à prises (N.S1-T1-1/10/20-P) : mesure la tension, l’outil te dit sur quelles bornes du primaire mettre la ligne.
      </ToolHead>

      <div className="lamp-layout">
        <div className="lamp-inputs">
          <StepCard title="1. Charge du feu">
            <div className="tool-radio-list" role="radiogroup" aria-label="Charge du feu">
              {lampLoads.map((entry) => (
                <label key={entry.id} className="tool-radio">
                  <input type="radio" name="lamp-load" checked={entry.id === loadId} onChange={() => setLoadId(entry.id)} />
                  <span className="tool-radio-text">
                    <strong>{entry.label}</strong>
                    <span>
                      {entry.detail} · {entry.secondaire}
                    </span>
                  </span>
                </label>
              ))}
            </div>
            {!diodes ? (
              <ToggleGroup<'sans' | 'avec'>
                label="KVB"
                options={[
                  { id: 'sans', label: 'Sans KVB' },
                  { id: 'avec', label: 'Avec KVB' },
                ]}
                value={kvb ? 'avec' : 'sans'}
                onChange={(value) => setKvb(value === 'avec')}
              />
            ) : null}
            <p className="lamp-range">
              Plage visée :{' '}
              <strong>
                {formatVolts(range.bas, 1)} à {formatVolts(range.haut, 1)}
              </strong>
              {diodes ? ', au plus près de 15 V' : ', au plus près du nominal sans le dépasser'} · secondaire <strong>{load.secondaire}</strong>
            </p>
          </StepCard>

          <StepCard title="2. Mesure">
            <ToggleGroup<Measured>
              label="Ce que tu mesures"
              options={[
                { id: 'charge', label: 'Tension au feu' },
                { id: 'arrivee', label: 'Tension d’arrivée au primaire' },
              ]}
              value={mode}
              onChange={setMode}
            />
            {mode === 'charge' ? (
              <>
                <p className="lamp-current">
                  Touche les deux bornes où la ligne est branchée aujourd’hui
                  {current ? (
                    <>
                      {' : '}
                      <strong>
                        {current.id} — {couplingTerminals(current)}
                      </strong>
                    </>
                  ) : (
                    <>
                      {' : '}
                      <strong className="is-error">couplage impossible</strong> (une borne P1, P5 ou 1P5 et une borne P2, P10 ou 1P10)
                    </>
                  )}
                  .
                </p>
                <TerminalStrip
                  label="Bornes actuelles de la ligne au primaire"
                  load={load}
                  chosen={terminals}
                  onToggle={(terminal) => setTerminals((value) => toggleTerminal(value, terminal))}
                />
              </>
            ) : null}
            <NumberField
              label={mode === 'charge' ? load.mesure : 'Tension d’arrivée de la ligne 400 Hz au primaire'}
              unit="V"
              placeholder={mode === 'arrivee' ? 'ex. 98' : diodes ? 'ex. 14,2' : 'ex. 6,0'}
              value={typed}
              read={readVoltage}
              onChange={setTyped}
            />
            {changed ? (
              <button
                type="button"
                className="button button-ghost is-small lamp-reset"
                onClick={() => {
                  setTyped('');
                  setTerminals(START_TERMINALS);
                }}
              >
                <RestartIcon size={16} />
                <span>Recommencer</span>
              </button>
            ) : null}
          </StepCard>
        </div>

        <div className="lamp-result" aria-live="polite">
          {forecast ? (
            <ForecastView forecast={forecast} load={load} mode={mode} terminals={terminals} />
          ) : (
            <div className="card tool-empty-card">
              <InfoIcon size={22} />
              <p>{mode === 'charge' && !current ? 'Indique les deux bornes actuelles de la ligne, puis la tension mesurée.' : 'Tape la tension mesurée pour voir le réglage.'}</p>
            </div>
          )}
        </div>
      </div>

      <details className="card tool-details">
        <summary>Tableau de réglage du transformateur</summary>
        <div className="table-scroll">
          <table className="table lamp-table">
            <thead>
              <tr>
                <th>Couplage</th>
                <th>Bornes</th>
                <th className="is-numeric">1 lampe 15 W (ou 2 en série)</th>
                <th className="is-numeric">1 lampe 25 W (ou 2 en série)</th>
                <th className="is-numeric">Modules à diodes</th>
              </tr>
            </thead>
            <tbody>
              {transformerCouplings.map((coupling) => (
                <tr key={coupling.id}>
                  <td>
                    <strong>{coupling.id}</strong>
                  </td>
                  <td>{couplingTerminals(coupling)}</td>
                  <td className="is-numeric">{formatFixed(coupling.v.l15, 1)}</td>
                  <td className="is-numeric">{formatFixed(coupling.v.l25, 1)}</td>
                  <td className="is-numeric">{formatFixed(coupling.v.diodes, 1)}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <p className="field-hint">Tension d’arrivée au primaire qui donne la tension nominale de la charge. À la mise en service, partir de 1P5 / 1P10 (I).</p>
      </details>
    </div>
  );
}

const STATE_LABELS = { ok: 'Dans la plage', haut: 'Trop haut', bas: 'Trop bas' } as const;

function ForecastView({ forecast, load, mode, terminals }: { forecast: Forecast; load: LampLoad; mode: Measured; terminals: PrimaryTerminal[] }) {
  const diodes = load.colonne === 'diodes';
  const advised = forecast.conseil;
  const marked = advised ?? forecast.approche?.prevision;
  const markedCoupling = marked ? couplingById(marked.couplage) : undefined;
  return (
    <div className="card lamp-forecast" data-found={advised ? 'true' : 'false'}>
      {advised && advised.actuel ? (
        <div className="lamp-advice">
          <CheckIcon size={22} />
          <div>
            <strong>
              Garde le réglage {advised.couplage} — {couplingTerminals(couplingById(advised.couplage))}
            </strong>
            <p>{formatVolts(advised.tension)} au feu : dans la plage, et aucun autre couplage ne fait mieux.</p>
          </div>
        </div>
      ) : advised ? (
        <div className="lamp-advice">
          <CheckIcon size={22} />
          <div>
            <strong>
              Mets la ligne sur {couplingById(advised.couplage).bornes[0]} et {couplingById(advised.couplage).bornes[1]} ({advised.couplage})
            </strong>
            <p>
              Tension attendue au feu : <strong>{formatVolts(advised.tension)}</strong>
              {diodes ? '' : ` (nominal ${formatVolts(load.nominal, 1)})`}.
            </p>
          </div>
        </div>
      ) : forecast.approche ? (
        <div className="lamp-advice is-warning">
          <AlertTriangleIcon size={22} />
          <div>
            <strong>Aucun couplage ne tombe dans la plage</strong>
            <p>
              {forecast.approche.raison === 'trop-bas'
                ? `Au mieux ${formatVolts(forecast.approche.prevision.tension)} sur ${markedCoupling?.id} (${couplingTerminals(markedCoupling!)}) : la tension d’arrivée est trop faible. Vérifie la ligne 400 Hz (section, longueur, transfo de départ) ; le transfo doit être au plus près du feu.`
                : `Même sur ${markedCoupling?.id} (${couplingTerminals(markedCoupling!)}), ${formatVolts(forecast.approche.prevision.tension)} : la tension d’arrivée est trop forte. Vérifie la mesure et l’alimentation en amont.`}
            </p>
          </div>
        </div>
      ) : null}

      <TerminalStrip label="Bornes conseillées" load={load} chosen={mode === 'charge' ? terminals : []} advised={markedCoupling?.bornes} />

      <h3>Tension attendue sur chaque couplage</h3>
      <p>
        Arrivée estimée au primaire : <strong>{formatVolts(forecast.arrivee, 1)}</strong>.
      </p>
      <div className="table-scroll">
        <table className="table lamp-table">
          <thead>
            <tr>
              <th>Couplage</th>
              <th>Bornes</th>
              <th className="is-numeric">Au feu</th>
              <th>État</th>
            </tr>
          </thead>
          <tbody>
            {forecast.previsions.map((row) => {
              const isAdvised = advised?.couplage === row.couplage;
              return (
                <tr key={row.couplage} data-state={isAdvised ? 'conseil' : row.etat}>
                  <td>
                    <strong>{row.couplage}</strong>
                    {row.actuel ? <span className="tool-tag">actuel</span> : null}
                  </td>
                  <td>{couplingTerminals(couplingById(row.couplage))}</td>
                  <td className="is-numeric">{formatVolts(row.tension)}</td>
                  <td>
                    <span className="lamp-state" data-state={isAdvised ? 'conseil' : row.etat}>
                      {isAdvised ? 'Conseillé' : STATE_LABELS[row.etat]}
                    </span>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
      <ul className="tool-list lamp-reminders">
        <li>
          Couper avant de déplacer la ligne au primaire, puis <strong>remesurer</strong> au feu.
        </li>
        {diodes ? (
          <li>
            Modules à diodes : régler aussi le pont du bloc de contrôle (80 mA pour 1 module, 150 mA pour 2 en première approche), puis mesurer l’intensité
            et ajuster le pont.
          </li>
        ) : (
          <li>
            Vérifier ensuite l’<strong>intensité BKF</strong> (15 W : 135 à 165 mA ; 25 W : 240 à 294 mA).
          </li>
        )}
        <li>Chaque feu a son transformateur : régler les feux un par un, indication allumée.</li>
        <li>Le transformateur doit être au plus près du feu : la ligne basse tension pèse jusqu’à 200 fois plus que la ligne 127 V.</li>
      </ul>
    </div>
  );
}

type StripProps = {
  label: string;
  load: LampLoad;
  chosen: readonly PrimaryTerminal[];
  /** The terminals to mark as the next ones; the strip is then not clickable. */
  advised?: readonly PrimaryTerminal[];
  onToggle?: (terminal: PrimaryTerminal) => void;
};

/** The six primary terminals, then the secondary ones with the load's two marked. */
export function TerminalStrip({ label, load, chosen, advised, onToggle }: StripProps) {
  const mark = (name: string) => (name.startsWith('1P') ? ['1P', name.slice(2)] : ['P', name.slice(1)]);
  return (
    <div className="terminal-strip" role="group" aria-label={label}>
      <span className="terminal-strip-label">{label}</span>
      <div className="terminal-row">
        {primaryTerminals.map((name) => {
          const [prefix, number] = mark(name);
          const content = (
            <>
              <span className="terminal-mark">{prefix}</span>
              <span className="terminal-number">{number}</span>
            </>
          );
          return onToggle ? (
            <button
              key={name}
              type="button"
              className="terminal"
              aria-label={`Borne ${name}`}
              aria-pressed={chosen.includes(name)}
              onClick={() => onToggle(name)}
            >
              {content}
            </button>
          ) : (
            <span
              key={name}
              className="terminal"
              data-current={chosen.includes(name) ? 'true' : undefined}
              data-next={advised?.includes(name) ? 'true' : undefined}
              title={`Borne ${name}`}
            >
              {content}
            </span>
          );
        })}
        <span className="terminal-separator" aria-hidden="true" />
        {secondaryTerminals.map((name) => {
          const used = load.secondaryUsed.includes(name);
          return (
            <span key={name} className="terminal is-secondary" data-used={used ? 'true' : undefined} aria-label={`Borne ${name}${used ? ' utilisée' : ''}`} role="img">
              <span className="terminal-mark">S</span>
              <span className="terminal-number">{name.slice(1)}</span>
            </span>
          );
        })}
      </div>
    </div>
  );
}
