// The tab "BAL" of the signals memo: an automatic block of five signals with
// a train running through it, the relay card and the identification of a
// red or dark panel.

import { useEffect, useRef, useState } from 'react';
import { PauseIcon, PlayIcon } from '../components/icons';
import { motionReduced } from '../lib/motion';
import { Lamp } from './SignalDrawings';
import {
  BAL_POSITION_MAX,
  BAL_SIGNALS,
  BAL_TRACK_END,
  BAL_TRAIN_LENGTH,
  balAdvance,
  balAspects,
  balBlocks,
  balOccupied,
  identifyPanel,
  relayResult,
  type BalAspect,
  type BlockPlate,
  type LampColour,
  type Plate,
  type RelayState,
} from './signalsData';

const ASPECT_LAMPS: Readonly<Record<BalAspect, { colour: LampColour; blink: boolean }>> = {
  S: { colour: 'red', blink: false },
  A: { colour: 'yellow', blink: false },
  '(A)': { colour: 'yellow', blink: true },
  VL: { colour: 'green', blink: false },
};

const INITIAL_POSITION = 40;

/** The train's head position: advancing while playing (never under reduced motion). */
function useTrain(playing: boolean): [number, (x: number) => void] {
  const [x, setX] = useState(INITIAL_POSITION);
  const last = useRef<number>(undefined);
  useEffect(() => {
    if (!playing || motionReduced()) return;
    let frame = 0;
    const step = (time: number) => {
      const elapsed = last.current === undefined ? 0 : (time - last.current) / 1000;
      last.current = time;
      setX((current) => balAdvance(current, elapsed));
      frame = window.requestAnimationFrame(step);
    };
    frame = window.requestAnimationFrame(step);
    return () => {
      window.cancelAnimationFrame(frame);
      last.current = undefined;
    };
  }, [playing]);
  return [x, setX];
}

function BlockDrawing({ x, indications }: { x: number; indications: 3 | 4 }) {
  const aspects = balAspects(x, indications);
  const occupied = balOccupied(x);
  const blocks = balBlocks();
  const label = `Aspects des signaux : ${aspects.map((aspect, index) => `signal ${index + 1} ${aspect}`).join(', ')}`;
  return (
    <svg className="bal-drawing" viewBox="0 0 1240 190" role="img" aria-label={label}>
      {blocks.map((block, index) => (
        <g key={index} data-occupied={occupied[index] ? 'true' : undefined}>
          <rect x={block.start} y={112} width={block.end - block.start} height={34} className={occupied[index] ? 'bal-block is-occupied' : 'bal-block'} />
          <text x={(block.start + block.end) / 2} y={168} textAnchor="middle" className="bal-block-label">
            Canton {index + 1}
            {occupied[index] ? ' · occupé' : ''}
          </text>
          <line x1={block.start} y1={106} x2={block.start} y2={152} className="bal-joint" />
        </g>
      ))}
      <line x1={0} y1={122} x2={BAL_TRACK_END + 140} y2={122} className="bal-rail" />
      <line x1={0} y1={136} x2={BAL_TRACK_END + 140} y2={136} className="bal-rail" />
      {BAL_SIGNALS.map((position, index) => {
        const lamp = ASPECT_LAMPS[aspects[index]];
        return (
          <g key={position} data-signal={index + 1} data-aspect={aspects[index]}>
            <line x1={position} y1={108} x2={position} y2={62} className="bal-mast" />
            <rect x={position - 16} y={20} width={32} height={46} rx={14} className="bal-head" />
            <Lamp x={position} y={43} r={10} colour={lamp.colour} blink={lamp.blink} />
            <text x={position + 22} y={48} className="bal-aspect">
              {aspects[index]}
            </text>
          </g>
        );
      })}
      <rect x={x - BAL_TRAIN_LENGTH} y={114} width={BAL_TRAIN_LENGTH} height={30} rx={8} className="bal-train" />
      <text x={1230} y={186} textAnchor="end" className="bal-direction">
        Sens de circulation →
      </text>
    </svg>
  );
}

function RelayCard() {
  const [cfr, setCfr] = useState<RelayState>('excité');
  const [bs, setBs] = useState<RelayState>('excité');
  const result = relayResult(cfr, bs);
  const pair = (name: 'CFR' | 'BS', value: RelayState, set: (state: RelayState) => void) => (
    <fieldset className="memo-radio-pair">
      <legend>{name}</legend>
      {(['excité', 'désexcité'] as const).map((state) => (
        <label key={state}>
          <input type="radio" name={`relay-${name}`} checked={value === state} onChange={() => set(state)} />
          {state === 'excité' ? '↑ excité' : '↓ désexcité'}
        </label>
      ))}
    </fieldset>
  );
  return (
    <section className="memo-fact bal-card">
      <h3>Relais CFR et BS</h3>
      <div className="bal-card-inputs">
        {pair('CFR', cfr, setCfr)}
        {pair('BS', bs, setBs)}
      </div>
      <p className="bal-card-result" role="status">
        <strong>{result.shown}</strong> · {result.eyelet ? 'Œilleton allumé' : 'Œilleton éteint'}
      </p>
    </section>
  );
}

function IdentificationCard() {
  const [plate, setPlate] = useState<Plate>('Nf');
  const [eyeletOn, setEyeletOn] = useState(true);
  const [blockPlate, setBlockPlate] = useState<BlockPlate>('Sans');
  const panel = identifyPanel(plate, eyeletOn, blockPlate);
  return (
    <section className="memo-fact bal-card">
      <h3>Identifier un panneau éteint ou à feu rouge</h3>
      <div className="memo-chips" role="radiogroup" aria-label="Plaque">
        {(['F', 'PR', 'BM', 'Nf'] as const).map((entry) => (
          <button key={entry} type="button" role="radio" aria-checked={plate === entry} className="memo-chip memo-plate" onClick={() => setPlate(entry)}>
            {entry}
          </button>
        ))}
      </div>
      {plate === 'Nf' ? (
        <div className="memo-chips" role="radiogroup" aria-label="Œilleton">
          {[true, false].map((on) => (
            <button key={String(on)} type="button" role="radio" aria-checked={eyeletOn === on} className="memo-chip" onClick={() => setEyeletOn(on)}>
              {on ? 'Allumé' : 'Éteint ou absent'}
            </button>
          ))}
        </div>
      ) : null}
      {plate === 'Nf' && eyeletOn ? (
        <div className="memo-chips" role="radiogroup" aria-label="Plaque de cantonnement">
          {(['Sans', 'PR', 'BM'] as const).map((entry) => (
            <button key={entry} type="button" role="radio" aria-checked={blockPlate === entry} className="memo-chip" onClick={() => setBlockPlate(entry)}>
              {entry}
            </button>
          ))}
        </div>
      ) : null}
      <p className="bal-card-result" role="status">
        <strong>{panel.name}</strong> · {panel.detail}
      </p>
    </section>
  );
}

export function BalTab() {
  const [indications, setIndications] = useState<3 | 4>(3);
  const [playing, setPlaying] = useState(true);
  const [x, setX] = useTrain(playing);
  return (
    <div className="bal-tab">
      <div className="bal-controls">
        <div className="memo-segmented" role="group" aria-label="Indications du BAL">
          {([3, 4] as const).map((count) => (
            <button key={count} type="button" aria-pressed={indications === count} onClick={() => setIndications(count)}>
              BAL à {count} indications
            </button>
          ))}
        </div>
        <button type="button" className="button button-secondary is-small" onClick={() => setPlaying((current) => !current)}>
          {playing ? <PauseIcon size={16} /> : <PlayIcon size={16} />}
          {playing ? 'Pause' : 'Lecture'}
        </button>
        <label className="bal-range">
          <span>Position du train</span>
          <input
            type="range"
            min={0}
            max={BAL_POSITION_MAX}
            step={1}
            value={Math.round(Math.min(x, BAL_POSITION_MAX))}
            onChange={(event) => {
              setPlaying(false);
              setX(Number(event.target.value));
            }}
          />
          <output>{Math.round(x)}</output>
        </label>
      </div>
      <div className="bal-stage">
        <BlockDrawing x={x} indications={indications} />
      </div>
      <div className="memo-facts">
        <RelayCard />
        <IdentificationCard />
      </div>
    </div>
  );
}
