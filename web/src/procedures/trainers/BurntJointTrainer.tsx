// The burnt-joint trainer: three successive or simultaneous tests of an insulated joint, step by step.
import { useState } from 'react';
import { JOINT_TESTS, RELAY_STATE_LABELS, trackLabel, VERDICT_LABELS, type Connection, type JointStep, type JointTestId, type RelayStep } from './burntJoint';
import { Choice, TrainerFrame, useTrainerStep } from './TrainerSteps';
import './trainers.css';

const TEST_CHOICES = JOINT_TESTS.map((test) => [test.id, test.selector] as const);

export function BurntJointTrainer() {
  const [testId, setTestId] = useState<JointTestId>('voie-libre');
  const test = JOINT_TESTS.find((candidate) => candidate.id === testId) ?? JOINT_TESTS[0];
  const { step, goTo, restart } = useTrainerStep(test.steps.length);
  const current = test.steps[step];
  const header = (
    <header className="trainer-head">
      <p className="trainer-kicker">Essai de joint brûlé · pas à pas</p>
      <h3>{test.title}</h3>
      <p className="trainer-scope">
        {test.scope} <em>{test.reference}</em>
      </p>
      <Choice
        label="Essai"
        options={TEST_CHOICES}
        value={testId}
        onChange={(id) => {
          setTestId(id);
          restart();
        }}
      />
    </header>
  );
  return (
    <TrainerFrame label="Essai de joint brûlé" titles={test.steps.map((candidate) => candidate.title)} step={step} goTo={goTo} header={header} action={<p>{current.action}</p>}>
      <JointTrack step={current} />
      <div className="trainer-relays">
        <RelayPanel name="Relais zX" relay={current.zX} />
        <RelayPanel name="Relais zY" relay={current.zY} />
      </div>
    </TrainerFrame>
  );
}

function RelayPanel({ name, relay }: { name: string; relay: RelayStep }) {
  const chip = VERDICT_LABELS[relay.verdict];
  return (
    <div className={`trainer-relay is-${relay.state}`}>
      <div className="trainer-relay-head">
        <strong>{name}</strong>
        {chip ? <span className={`trainer-chip is-${relay.verdict}`}>{chip}</span> : null}
      </div>
      <span className="trainer-relay-state">{RELAY_STATE_LABELS[relay.state]}</span>
      <span className="trainer-relay-note">{relay.label}</span>
    </div>
  );
}

const LEFT = 30;
const RIGHT = 530;
const JOINT = 280;
const RAIL_1 = 80;
const RAIL_2 = 140;
const SHUNT_AT = 236;
const SLEEPERS = Array.from({ length: 24 }, (_, index) => LEFT + 8 + index * ((RIGHT - LEFT - 16) / 23));

const present = (state: Connection) => state !== 'none';

function JointTrack({ step }: { step: JointStep }) {
  const shunted = present(step.shunt);
  const zXEnd = shunted ? SHUNT_AT : JOINT - 6;
  return (
    <figure className="trainer-picture">
      <svg viewBox="0 0 560 250" role="img" aria-label={trackLabel(step)}>
        <text x={(LEFT + JOINT) / 2} y={28} className="trainer-svg-title" textAnchor="middle">zX · zone testée</text>
        <text x={(JOINT + RIGHT) / 2} y={28} className="trainer-svg-title" textAnchor="middle">zY · zone adjacente</text>
        {SLEEPERS.map((x) => (
          <rect key={x} x={x - 4} y={RAIL_1 - 10} width={8} height={RAIL_2 - RAIL_1 + 20} className="trainer-sleeper" />
        ))}
        {[RAIL_1, RAIL_2].map((y) => (
          <g key={y}>
            <line x1={LEFT} y1={y} x2={JOINT - 4} y2={y} className="trainer-rail" />
            <line x1={JOINT + 4} y1={y} x2={RIGHT} y2={y} className="trainer-rail" />
            <rect x={JOINT - 3} y={y - 7} width={6} height={14} className="trainer-joint" />
            <line x1={LEFT} y1={y} x2={zXEnd} y2={y} className="trainer-current is-x" />
            <line x1={JOINT + 6} y1={y} x2={RIGHT} y2={y} className="trainer-current is-y" />
          </g>
        ))}
        <text x={LEFT - 4} y={RAIL_1 - 14} className="trainer-svg-label">File 1</text>
        <text x={LEFT - 4} y={RAIL_2 + 26} className="trainer-svg-label">File 2</text>
        <text x={JOINT} y={RAIL_2 + 42} className="trainer-svg-label" textAnchor="middle">Joint isolant</text>
        {present(step.rail1) ? <path d={`M${JOINT - 16} ${RAIL_1} Q${JOINT} ${RAIL_1 - 30} ${JOINT + 16} ${RAIL_1}`} className={`trainer-connection is-${step.rail1}`} /> : null}
        {present(step.rail2) ? <path d={`M${JOINT - 16} ${RAIL_2} Q${JOINT} ${RAIL_2 + 30} ${JOINT + 16} ${RAIL_2}`} className={`trainer-connection is-${step.rail2}`} /> : null}
        {shunted ? (
          <g>
            <line x1={SHUNT_AT} y1={RAIL_1} x2={SHUNT_AT} y2={RAIL_2} className={`trainer-shunt is-${step.shunt}`} />
            <text x={SHUNT_AT - 8} y={(RAIL_1 + RAIL_2) / 2 + 4} className="trainer-svg-label" textAnchor="end">Shunt</text>
          </g>
        ) : null}
        <g className="trainer-legend" transform="translate(40 222)">
          <line x1={0} y1={0} x2={26} y2={0} className="trainer-connection is-new" />
          <text x={34} y={4}>Connexion à placer</text>
          <line x1={190} y1={0} x2={216} y2={0} className="trainer-connection is-kept" />
          <text x={224} y={4}>Connexion maintenue</text>
          <rect x={390} y={-7} width={6} height={14} className="trainer-joint" />
          <text x={404} y={4}>Joint isolant</text>
        </g>
      </svg>
    </figure>
  );
}
