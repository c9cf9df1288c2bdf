// The insulation calculator: three voltmeter readings on a floating 24 V
// battery give the insulation of each pole and a verdict against the chosen
// criterion. Its inputs live in web storage; its second view walks through
// the method step by step.

import { useEffect, useState } from 'react';
import { AlertCircleIcon, AlertTriangleIcon, CheckIcon, GaugeIcon, InfoIcon, RestartIcon } from '../../components/icons';
import {
  advisedCalibre,
  cableCheck,
  canCopyResult,
  defaultInsulationInputs,
  INSULATION_STORAGE_KEY,
  insulationOutcome,
  walkthroughOutcome,
  insulationReport,
  storedInsulationInputs,
  type InsulationInputs,
  type InsulationOutcome,
} from './insulation';
import {
  allowedMegohmmeters,
  criterionGroups,
  dcCalibres,
  findCriterion,
  insulationCriteria,
  MIN_SENSITIVITY_OHMS_PER_VOLT,
  refusedMultimeters,
  voltmeterKinds,
} from './insulationData';
import { formatMegohms, formatNumber, formatOhms, parseDecimal } from './numbers';
import { writeStoredObject } from './storage';
import { CopyButton, NumberField, StepCard, ToolHead } from './ToolParts';
import { VoltmeterWalkthrough } from './VoltmeterWalkthrough';
import { InsulationGauge } from './InsulationGauge';

type View = 'calcul' | 'methode';

export function InsulationCalculator() {
  const [inputs, setInputs] = useState<InsulationInputs>(storedInsulationInputs);
  const [view, setView] = useState<View>('calcul');
  useEffect(() => writeStoredObject(INSULATION_STORAGE_KEY, inputs), [inputs]);
  const set = (changes: Partial<InsulationInputs>) => setInputs((current) => ({ ...current, ...changes }));
  const outcome = insulationOutcome(inputs);

  return (
    <div className="tool insulation-tool">
      <ToolHead
        eyebrow="Outil de mesure"
        title="Calcul d’isolement"
        actions={
          <button type="button" className="button button-outline" onClick={() => setInputs({ ...defaultInsulationInputs })}>
            <RestartIcon size={16} />
            <span>Réinitialiser</span>
          </button>
        }
      >
        Batterie flottante · méthode du voltmètre. Saisissez vos trois lectures, le résultat se calcule en direct.
      </ToolHead>

      <div className="tool-tabs" role="tablist" aria-label="Vues de l’outil">
        {(
          [
            ['calcul', 'Calcul'],
            ['methode', 'Méthode du voltmètre'],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={view === id} onClick={() => setView(id)}>
            {label}
          </button>
        ))}
      </div>

      {view === 'methode' ? (
        <VoltmeterWalkthrough
          u={parseDecimal(inputs.u)}
          uPlus={parseDecimal(inputs.pPlus)}
          uMinus={absolute(parseDecimal(inputs.pMinus))}
          calibre={outcome.calibre}
          meterLabel={voltmeterKinds.find((kind) => kind.id === inputs.meter)?.label ?? ''}
          values={[inputs.u, inputs.pPlus, inputs.pMinus]}
          onValue={(index, text) => set(index === 0 ? { u: text } : index === 1 ? { pPlus: text } : { pMinus: text })}
          outcome={walkthroughOutcome(outcome)}
          onShowCalc={() => setView('calcul')}
        />
      ) : (
        <CalculationView inputs={inputs} outcome={outcome} set={set} onMethod={() => setView('methode')} />
      )}
    </div>
  );
}

const absolute = (value: number | undefined) => (value === undefined ? undefined : Math.abs(value));

type CalculationProps = {
  inputs: InsulationInputs;
  outcome: InsulationOutcome;
  set: (changes: Partial<InsulationInputs>) => void;
  onMethod: () => void;
};

function CalculationView({ inputs, outcome, set, onMethod }: CalculationProps) {
  return (
    <>
      <div className="insulation-layout">
        <div className="insulation-inputs">
          <MeterStep inputs={inputs} outcome={outcome} set={set} />
          <StepCard number={2} title="Lectures">
            <div className="field-row">
              <NumberField label="Tension batterie U" hint="polarité + / polarité −" unit="V" placeholder="ex. 24" value={inputs.u} onChange={(u) => set({ u })} />
              <NumberField label="U+T" hint="polarité + / terre" unit="V" placeholder="0,00" value={inputs.pPlus} onChange={(pPlus) => set({ pPlus })} />
              <NumberField
                label="U−T"
                hint="polarité − / terre"
                unit="V"
                placeholder="valeur absolue"
                value={inputs.pMinus}
                onChange={(pMinus) => set({ pMinus })}
              />
            </div>
          </StepCard>
          <CriterionStep inputs={inputs} outcome={outcome} set={set} />
        </div>
        <div className="insulation-results">
          <ResultCard inputs={inputs} outcome={outcome} />
          <MeasurementDiagram inputs={inputs} outcome={outcome} />
        </div>
      </div>
      <Formulas onMethod={onMethod} />
      <References inputs={inputs} set={set} />
    </>
  );
}

function MeterStep({ inputs, outcome, set }: Omit<CalculationProps, 'onMethod'>) {
  const u = parseDecimal(inputs.u);
  const advised = advisedCalibre(u);
  const chosen = parseDecimal(inputs.calibre);
  const warning = outcome.warning;
  return (
    <StepCard number={1} title="Appareil de mesure">
      <div className="tool-radio-list" role="radiogroup" aria-label="Appareil de mesure">
        {voltmeterKinds.map((kind) => (
          <label key={kind.id} className="tool-radio">
            <input type="radio" name="insulation-meter" checked={inputs.meter === kind.id} onChange={() => set({ meter: kind.id })} />
            <span className="tool-radio-text">
              <strong>{kind.label}</strong>
              <span>{kind.detail}</span>
            </span>
            {kind.id === 'dmm' ? <span className="tool-tag is-warning">À éviter</span> : null}
          </label>
        ))}
      </div>

      {inputs.meter === 'ca5003' ? (
        <div className="field">
          <span className="field-label" id="calibre-label">
            Calibre continu <span className="tool-number-hint">le même pour U, U+T et U−T</span>
          </span>
          <div className="tool-calibres" role="group" aria-labelledby="calibre-label">
            {dcCalibres.map((calibre) => (
              <button
                key={calibre}
                type="button"
                aria-pressed={chosen === calibre}
                data-advised={advised === calibre ? 'true' : undefined}
                title={advised === calibre ? 'Calibre conseillé' : undefined}
                onClick={() => set({ calibre: String(calibre) })}
              >
                {calibre} V
              </button>
            ))}
          </div>
          <p className="field-hint">
            {outcome.rv !== undefined && chosen !== undefined
              ? `Rv = 20 kΩ/V × ${formatNumber(chosen)} V = ${formatOhms(outcome.rv)}`
              : 'Choisir le calibre utilisé.'}
            {advised !== undefined && advised !== chosen ? ` · Calibre conseillé pour U = ${formatNumber(u as number)} V : ${advised} V.` : ''}
          </p>
        </div>
      ) : null}

      {inputs.meter === 'analog' ? (
        <>
          <div className="field-row">
            <NumberField label="Sensibilité" unit="kΩ/V" placeholder="≥ 10" value={inputs.sensitivity} onChange={(sensitivity) => set({ sensitivity })} />
            <NumberField label="Calibre DC" unit="V" value={inputs.calibre} onChange={(calibre) => set({ calibre })} />
          </div>
          {outcome.rv !== undefined ? (
            <p className="field-hint">
              Rv = {formatOhms(outcome.settings.sensitivity)}/V × {formatNumber(outcome.settings.calibre as number)} V = {formatOhms(outcome.rv)}
            </p>
          ) : null}
        </>
      ) : null}

      {inputs.meter === 'custom' ? (
        <NumberField label="Résistance interne Rv" unit="kΩ" placeholder="ex. 10 000" value={inputs.customKohms} onChange={(customKohms) => set({ customKohms })} />
      ) : null}

      {warning ? (
        <p className="tool-notice" data-level={warning.level}>
          {warning.level === 'forbidden' ? <AlertCircleIcon size={18} /> : <AlertTriangleIcon size={18} />}
          <span>{warning.text}</span>
        </p>
      ) : null}
    </StepCard>
  );
}

function criterionOption(id: string): string {
  const criterion = findCriterion(id);
  if (!criterion) return '';
  return criterion.ohms !== undefined ? `${criterion.label} · > ${formatMegohms(criterion.ohms)}` : criterion.label;
}

function CriterionStep({ inputs, outcome, set }: Omit<CalculationProps, 'onMethod'>) {
  return (
    <StepCard number={3} title="Critère d’acceptation">
      <div className="field">
        <label htmlFor="insulation-criterion">Situation de l’installation</label>
        <select id="insulation-criterion" value={inputs.criterion} onChange={(event) => set({ criterion: event.target.value })}>
          {criterionGroups.map((group) => (
            <optgroup key={group} label={group}>
              {insulationCriteria
                .filter((criterion) => criterion.group === group)
                .map((criterion) => (
                  <option key={criterion.id} value={criterion.id}>
                    {criterionOption(criterion.id)}
                  </option>
                ))}
            </optgroup>
          ))}
        </select>
      </div>
      {inputs.criterion === 'custom' ? (
        <NumberField label="Isolement minimal" unit="MΩ" value={inputs.thresholdMohms} onChange={(thresholdMohms) => set({ thresholdMohms })} />
      ) : null}
      <div className="tool-threshold">
        <span className="tool-threshold-label">Seuil retenu</span>
        <strong>{outcome.threshold !== undefined ? `> ${formatMegohms(outcome.threshold)}` : '—'}</strong>
        <span className="tool-threshold-detail">{outcome.criterionDetail}</span>
      </div>
    </StepCard>
  );
}

function VerdictIcon({ verdict }: { verdict: string }) {
  if (verdict === 'good') return <CheckIcon size={22} />;
  if (verdict === 'fault') return <AlertCircleIcon size={22} />;
  if (verdict === 'invalid') return <AlertTriangleIcon size={22} />;
  return <GaugeIcon size={22} />;
}

function ResultCard({ inputs, outcome }: { inputs: InsulationInputs; outcome: InsulationOutcome }) {
  const { result } = outcome;
  const criterion = findCriterion(inputs.criterion);
  const computed = result.verdict === 'good' || result.verdict === 'fault';
  const pole = (value: number | undefined) => (computed ? formatOhms(value) : '—');
  const faultyPlus = result.verdict === 'fault' && (result.pole === 'plus' || result.pole === 'both');
  const faultyMinus = result.verdict === 'fault' && (result.pole === 'minus' || result.pole === 'both');
  return (
    <section className="card insulation-result" data-verdict={result.verdict} aria-labelledby="insulation-result-title">
      <div className="tool-step-head">
        <h3 id="insulation-result-title">Résistance d’isolement</h3>
      </div>
      <div className="insulation-verdict" role="status">
        <span className="insulation-verdict-icon">
          <VerdictIcon verdict={result.verdict} />
        </span>
        <strong>{outcome.title}</strong>
      </div>
      <InsulationGauge value={result.global} threshold={outcome.threshold ?? 10_000} />
      <p className="insulation-verdict-text">
        {outcome.text}
        {outcome.threshold !== undefined && criterion ? (
          <span className="insulation-criterion-line">
            {' '}
            {criterion.group} · {criterion.label} · seuil {formatMegohms(outcome.threshold)}
          </span>
        ) : null}
      </p>
      <dl className="insulation-figures">
        <Figure name="R+" detail="pôle + / terre" value={pole(result.plus)} faulty={faultyPlus} />
        <Figure name="R−" detail="pôle − / terre" value={pole(result.minus)} faulty={faultyMinus} />
        <Figure name="Rapport" detail="Ω par volt" value={result.ohmsPerVolt !== undefined ? `${formatOhms(result.ohmsPerVolt)}/V` : '—'} />
        <Figure name="Rv" detail="voltmètre" value={formatOhms(outcome.rv)} />
      </dl>
      {result.notes.length > 0 ? (
        <ul className="tool-notes">
          {result.notes.map((note) => (
            <li key={note}>
              <InfoIcon size={16} />
              <span>{note}</span>
            </li>
          ))}
        </ul>
      ) : null}
      <CopyButton label="Copier le résultat" disabled={!canCopyResult(result)} text={() => insulationReport(inputs, outcome)} />
    </section>
  );
}

function Figure({ name, detail, value, faulty = false }: { name: string; detail: string; value: string; faulty?: boolean }) {
  return (
    <div className="insulation-figure" data-faulty={faulty ? 'true' : undefined}>
      <dt>
        <strong>{name}</strong> <span>{detail}</span>
      </dt>
      <dd>{value}</dd>
    </div>
  );
}

function MeasurementDiagram({ inputs, outcome }: { inputs: InsulationInputs; outcome: InsulationOutcome }) {
  const { result } = outcome;
  const known = result.verdict === 'good' || result.verdict === 'fault';
  const faulty = (side: 'plus' | 'minus') => result.verdict === 'fault' && (result.pole === side || result.pole === 'both');
  const label = (value: number | undefined) => (known ? formatOhms(value) : '?');
  const state = (side: 'plus' | 'minus') => (!known ? 'idle' : faulty(side) ? 'fault' : 'sound');
  const shownU = inputs.u.trim() ? `${inputs.u} V` : '—';
  return (
    <section className="card insulation-diagram" aria-labelledby="diagram-title">
      <div className="tool-step-head">
        <h3 id="diagram-title">Schéma de mesure</h3>
        <span className="diagram-legend">
          <span data-state="sound">Sain</span>
          <span data-state="fault">En défaut</span>
        </span>
      </div>
      <svg viewBox="0 0 440 230" role="img" aria-label="Schéma : batterie, résistances d’isolement R+ et R− vers la terre">
        {/* rails */}
        <line x1="60" y1="40" x2="420" y2="40" className="diagram-rail is-plus" />
        <line x1="60" y1="190" x2="420" y2="190" className="diagram-rail is-minus" />
        {/* battery, its signs and U to its right, clear of the cells */}
        <line x1="60" y1="40" x2="60" y2="100" className="diagram-wire" />
        <line x1="60" y1="132" x2="60" y2="190" className="diagram-wire" />
        <line x1="40" y1="100" x2="80" y2="100" className="diagram-cell is-long" />
        <line x1="50" y1="110" x2="70" y2="110" className="diagram-cell" />
        <line x1="40" y1="122" x2="80" y2="122" className="diagram-cell is-long" />
        <line x1="50" y1="132" x2="70" y2="132" className="diagram-cell" />
        <text x="86" y="100" className="diagram-text">+</text>
        <text x="86" y="140" className="diagram-text">−</text>
        <text x="104" y="120" className="diagram-text is-strong">U = {shownU}</text>
        {/* insulation resistances to the earth node */}
        {(
          [
            ['plus', 40, 'R+', result.plus],
            ['minus', 145, 'R−', result.minus],
          ] as const
        ).map(([side, top, name, value]) => (
          <g key={side} data-state={state(side)} className="diagram-resistor">
            <line x1="260" y1={top} x2="260" y2={top + 12} className="diagram-wire" />
            <rect x="250" y={top + 12} width="20" height="21" rx="3" />
            <line x1="260" y1={top + 33} x2="260" y2={top + 45} className="diagram-wire" />
            <text x="282" y={side === 'plus' ? top + 27 : top + 32} className="diagram-text is-strong">
              {name} = {label(value)}
            </text>
            {faulty(side) ? <path d={`M 246 ${top + 8} q -14 14 0 28`} className="diagram-leak" /> : null}
          </g>
        ))}
        <line x1="260" y1="85" x2="260" y2="145" className="diagram-wire" />
        <circle cx="260" cy="115" r="4" className="diagram-node" />
        <line x1="260" y1="115" x2="212" y2="115" className="diagram-wire" />
        <line x1="212" y1="115" x2="212" y2="128" className="diagram-wire" />
        <line x1="200" y1="128" x2="224" y2="128" className="diagram-earth" />
        <line x1="204" y1="133" x2="220" y2="133" className="diagram-earth" />
        <line x1="208" y1="138" x2="216" y2="138" className="diagram-earth" />
        <text x="212" y="158" textAnchor="middle" className="diagram-text">
          Terre
        </text>
        {/* voltmeter taps, each on its own row between its resistor and the node */}
        <text x="282" y="104" className="diagram-tap">U+T = {inputs.pPlus.trim() ? `${inputs.pPlus} V` : '—'}</text>
        <text x="282" y="138" className="diagram-tap">U−T = {inputs.pMinus.trim() ? `${inputs.pMinus} V` : '—'}</text>
      </svg>
    </section>
  );
}

function Formulas({ onMethod }: { onMethod: () => void }) {
  return (
    <details className="card tool-details">
      <summary>Formules et lecture du résultat</summary>
      <div className="tool-formulas">
        <code>Riso = Rv × (U − U+T − U−T) / (U+T + U−T)</code>
        <code>R+ = Rv × (U − U+T − U−T) / U−T</code>
        <code>R− = Rv × (U − U+T − U−T) / U+T</code>
      </div>
      <ul className="tool-list">
        <li>Le pôle qui a la résistance la plus faible est celui qui fuit vers la terre.</li>
        <li>Si U+T et U−T sont presque nuls, l’isolement est très bon : la batterie flotte, presque rien ne la relie à la terre.</li>
        <li>Si U+T + U−T est presque égal à U, un pôle est presque à la terre : l’isolement est mauvais et le calcul devient imprécis, un petit écart de lecture change beaucoup le résultat.</li>
        <li>Dans ce cas, refaire les trois mesures avec un calibre plus bas : le voltmètre « pèse » plus sur le circuit et l’écart devient mesurable.</li>
      </ul>
      <button type="button" className="button button-outline is-small" onClick={onMethod}>
        Voir les branchements pas à pas
      </button>
    </details>
  );
}

function References({ inputs, set }: { inputs: InsulationInputs; set: (changes: Partial<InsulationInputs>) => void }) {
  const cable = cableCheck(inputs.cableReading, inputs.cableKm);
  const signalling = insulationCriteria.filter((criterion) => criterion.ohms !== undefined);
  return (
    <section className="tool-references" aria-labelledby="references-title">
      <div className="tool-references-head">
        <h3 id="references-title">Repères isolement</h3>
        <p>Cliquez sur un seuil de signalisation pour l’appliquer au calcul</p>
      </div>
      <div className="tool-references-grid">
        <article className="card">
          <h4>Installations de signalisation</h4>
          {criterionGroups
            .filter((group) => signalling.some((criterion) => criterion.group === group))
            .map((group) => (
              <div key={group} className="reference-group">
                <span className="reference-group-label">{group}</span>
                <div className="reference-buttons">
                  {signalling
                    .filter((criterion) => criterion.group === group)
                    .map((criterion) => (
                      <button
                        key={criterion.id}
                        type="button"
                        aria-pressed={inputs.criterion === criterion.id}
                        onClick={() => set({ criterion: criterion.id })}
                      >
                        <span>{criterion.label}</span>
                        <strong>&gt; {formatMegohms(criterion.ohms)}</strong>
                      </button>
                    ))}
                </div>
              </div>
            ))}
          <p className="field-hint">Installation neuve : la valeur doit être la plus élevée possible.</p>
        </article>
        <article className="card">
          <h4>Câbles</h4>
          <p>
            Lecture directe au <strong>mégohmmètre</strong> (METRIX MX 070 ou ISOCA), câble raccordé à ses extrémités et isolé de l’installation,
            sectionnements retirés.
          </p>
          <div className="field-row">
            <NumberField label="Lecture" unit="MΩ" value={inputs.cableReading} onChange={(cableReading) => set({ cableReading })} />
            <NumberField label="Longueur" unit="km" placeholder="ex. 1,5" value={inputs.cableKm} onChange={(cableKm) => set({ cableKm })} />
          </div>
          {cable ? (
            <ul className="cable-lines">
              {cable.map((line) => (
                <li key={line.text} data-conforme={line.conforme ? 'true' : 'false'}>
                  <span>{line.text}</span>
                  <strong>{line.conforme ? 'Conforme' : 'Non conforme'}</strong>
                </li>
              ))}
            </ul>
          ) : null}
          <div className="reference-minima">
            <span className="reference-group-label">Isolement minimal</span>
            <div>
              <span>Câble neuf</span>
              <strong>≥ 100 MΩ·km</strong>
            </div>
            <div>
              <span>Câble en service</span>
              <strong>≥ 10 MΩ·km</strong>
            </div>
            <p className="field-hint">Seuil = valeur ÷ longueur en km.</p>
          </div>
          <p className="tool-tip">
            Stockage : <strong>15 ans maximum</strong> après la date inscrite sur la gaine, puis mise au rebut (sauf câbles spéciaux).
          </p>
        </article>
        <article className="card">
          <h4>Appareils de mesure</h4>
          <span className="reference-group-label">Mesureurs d’isolement autorisés en signalisation</span>
          <ul className="tool-list">
            {allowedMegohmmeters.map((name) => (
              <li key={name}>{name}</li>
            ))}
          </ul>
          <span className="reference-group-label">Méthode du voltmètre</span>
          <ul className="tool-list">
            <li>Résistance interne d’au moins {formatNumber(MIN_SENSITIVITY_OHMS_PER_VOLT)} Ω/V.</li>
            <li>
              Impédance trop élevée (&gt; 10 MΩ) : résultat erroné.
              <span className="refused-meters">
                {refusedMultimeters.map((name) => (
                  <span key={name} className="tool-tag is-danger">
                    {name}
                  </span>
                ))}
              </span>
            </li>
          </ul>
        </article>
      </div>
    </section>
  );
}
