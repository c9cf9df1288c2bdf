// The voltmeter method step by step: a picture of the post's batteries, the
// distribution cabinet with its insulation detector, the bottom of an N.S1
// chassis, the safety resistance box and the CA 5003 S, whose leads and
// needle follow the step. The readings belong to the calculator.

import { useEffect, useState, type ReactNode } from 'react';
import { AlertTriangleIcon, PauseIcon, PlayIcon } from '../../components/icons';
import type { Verdict } from './insulation';
import { formatNumber } from './numbers';
import {
  knobAngle,
  knobOtherPositions,
  knobPositions,
  needle,
  scaleRead,
  stepWarnings,
  WALK_STEP_MS,
  walkthroughSteps,
  type LeadPoint,
  type WalkNetwork,
} from './walkthrough';
import { NumberField } from './ToolParts';

export type WalkthroughProps = {
  u?: number;
  uPlus?: number;
  uMinus?: number;
  calibre?: number;
  meterLabel: string;
  values: readonly [string, string, string];
  onValue: (index: 0 | 1 | 2, text: string) => void;
  outcome: { verdict: Verdict; title: string; text: string };
  onShowCalc: () => void;
};

export function VoltmeterWalkthrough(props: WalkthroughProps) {
  const [step, setStep] = useState(0);
  const [network, setNetwork] = useState<WalkNetwork>('P');
  const [playing, setPlaying] = useState(false);

  useEffect(() => {
    if (!playing) return;
    const timer = setInterval(() => setStep((current) => (current + 1) % walkthroughSteps.length), WALK_STEP_MS);
    return () => clearInterval(timer);
  }, [playing]);

  const choose = (next: number) => {
    setPlaying(false);
    setStep(next);
  };
  const current = walkthroughSteps[step];
  const readings = [props.u, props.uPlus, props.uMinus] as const;
  const reading = current.reading === undefined ? undefined : readings[current.reading];
  const warnings = stepWarnings(step, reading, props.calibre);
  const text = current.text(network);

  return (
    <div className="walkthrough">
      <div className="walkthrough-head">
        <div className="walkthrough-steps" role="tablist" aria-label="Étapes de mesure">
          {walkthroughSteps.map((entry, index) => (
            <button
              key={entry.code}
              type="button"
              role="tab"
              aria-selected={index === step}
              data-detector={entry.reading === undefined ? 'true' : undefined}
              onClick={() => choose(index)}
            >
              <span className="walkthrough-step-number">{index + 1}</span>
              <span>{entry.code}</span>
            </button>
          ))}
        </div>
        <div className="walkthrough-controls">
          <div className="tool-toggles" role="group" aria-label="Réseau mesuré">
            {(
              [
                ['P', '24 V Poste'],
                ['L', '24 V Ligne'],
              ] as const
            ).map(([id, label]) => (
              <button key={id} type="button" aria-pressed={network === id} onClick={() => setNetwork(id)}>
                {label}
              </button>
            ))}
          </div>
          <button
            type="button"
            className="icon-button walkthrough-play"
            aria-label={playing ? 'Mettre en pause l’animation' : 'Lancer l’animation'}
            title={playing ? 'Mettre en pause l’animation' : 'Lancer l’animation'}
            onClick={() => setPlaying((value) => !value)}
          >
            {playing ? <PauseIcon /> : <PlayIcon />}
          </button>
        </div>
      </div>

      <div className="walkthrough-body">
        <div className="walkthrough-picture card">
          <WalkPicture
            step={step}
            network={network}
            reading={reading}
            calibre={props.calibre}
            label={`${props.meterLabel} · étape ${step + 1} : ${current.title}. ${text}`}
          />
        </div>
        <div className="walkthrough-explanation card" aria-live="polite">
          <span className="eyebrow">
            Étape {step + 1} / 5 · 24 V {network === 'P' ? 'Poste' : 'Ligne'}
          </span>
          <h3>{current.title}</h3>
          <p>{text}</p>
          {warnings.map((warning) => (
            <p key={warning} className="tool-notice" data-level="warn">
              <AlertTriangleIcon size={18} />
              <span>{warning}</span>
            </p>
          ))}
          {current.reading !== undefined ? (
            <NumberField
              label={`${current.code} lue sur le CA 5003 S${step === 3 ? ' · valeur absolue ou avec le signe −' : ''}`}
              unit="V"
              placeholder="0,00"
              value={props.values[current.reading]}
              onChange={(value) => props.onValue(current.reading as 0 | 1 | 2, value)}
              onFocus={() => setPlaying(false)}
            />
          ) : null}
          {step === 4 ? (
            <div className="walkthrough-outcome" data-verdict={props.outcome.verdict}>
              <span className="field-label">Résultat de la mesure</span>
              <strong>{props.outcome.title}</strong>
              <p>{props.outcome.text}</p>
              <button type="button" className="button button-outline is-small" onClick={props.onShowCalc}>
                Voir le détail du calcul
              </button>
            </div>
          ) : null}
        </div>
      </div>

      <div className="walkthrough-record" role="group" aria-label="Relevé en cours">
        {(['U', 'U+T', 'U−T'] as const).map((code, index) => (
          <button key={code} type="button" aria-pressed={step === index + 1} onClick={() => choose(index + 1)}>
            <span>{code}</span>
            <strong>{props.values[index].trim() ? `${props.values[index]} V` : 'à saisir'}</strong>
          </button>
        ))}
        <button type="button" aria-pressed={step === 4} onClick={() => choose(4)}>
          <span>Isolement</span>
          <strong>{props.outcome.verdict === 'incomplete' ? '—' : props.outcome.title}</strong>
        </button>
      </div>

      <div className="walkthrough-rules">
        <Rule title="DDI">
          <p>
            Le détecteur de défaut d’isolement (<strong>ME.DET.T24</strong>) se <strong>coupe avant</strong> toute mesure d’isolement et se{' '}
            <strong>remet en marche après</strong>, voyants NORMAL allumés.
          </p>
        </Rule>
        <Rule title="Conditions de mesure">
          <p>
            Voltmètre <strong>homologué</strong> par la Direction de l’Ingénierie, résistance interne d’au moins <strong>10 000 Ω/V</strong>.
          </p>
          <p>
            Raccordement à la terre par la <strong>résistance de sécurité de 5 kΩ</strong> (douilles 0 et 5 kΩ) : elle limite le débit de la batterie
            en cas de défaut et prévient les erreurs de manipulation.
          </p>
          <p>
            Mesure sur installation <strong>en service</strong>, sans aucun débranchement.
          </p>
        </Rule>
        <Rule title="Où mesurer">
          <p>
            Au <strong>bas des châssis N.S1</strong>, au plus près de la source : la chute de tension y est négligeable.
          </p>
          <p>
            <strong>24 V Poste</strong> : bornier <strong>S</strong> (P+) et barre des moins P−.
          </p>
          <p>
            <strong>24 V Ligne</strong> : bornier <strong>X</strong> (L+) et barre des moins L−.
          </p>
          <p>
            Même calibre, dans l’ordre <strong>U → U+T → U−T</strong>. U+T positive, U−T négative, sinon possible mélange avec une autre batterie.
          </p>
        </Rule>
      </div>
    </div>
  );
}

function Rule({ title, children }: { title: string; children: ReactNode }) {
  return (
    <article className="card walkthrough-rule">
      <h4>{title}</h4>
      {children}
    </article>
  );
}

// The picture ---------------------------------------------------------------

const JACK_V = { x: 905, y: 492 };
const JACK_COM = { x: 855, y: 492 };
const SOCKET_5K = { x: 862, y: 95 };

function leadTarget(point: LeadPoint, network: WalkNetwork): { x: number; y: number } {
  if (point === 'socket') return SOCKET_5K;
  if (point === 'plus') return network === 'P' ? { x: 672, y: 358 } : { x: 672, y: 418 };
  return network === 'P' ? { x: 690, y: 272 } : { x: 690, y: 302 };
}

function leadPath(from: { x: number; y: number }, to: { x: number; y: number }): string {
  const lift = Math.min(from.y, to.y) - 40;
  return `M ${from.x} ${from.y} C ${from.x} ${from.y + 30}, ${(from.x + to.x) / 2} ${lift + 300}, ${(from.x + to.x) / 2} ${(from.y + to.y) / 2} S ${to.x} ${to.y + 40}, ${to.x} ${to.y}`;
}

type PictureProps = { step: number; network: WalkNetwork; reading?: number; calibre?: number; label: string };

function WalkPicture({ step, network, reading, calibre, label }: PictureProps) {
  const current = walkthroughSteps[step];
  const live = (of: WalkNetwork) => (of === network ? 'true' : undefined);
  const boxLit = current.red === 'socket' || current.black === 'socket';
  const detectorLit = step === 0 || step === 4;
  const shown = needle(reading, calibre);
  const readout = detectorLit ? (step === 0 ? 'ARRÊT' : 'MARCHE') : reading === undefined ? '— V' : `${formatNumber(Math.abs(reading))} V`;
  return (
    <svg className="walk-picture" viewBox="0 0 1000 540" role="img" aria-label={label}>
      {/* Batteries */}
      <g className="walk-batteries">
        <text x="20" y="28" className="walk-title">Batteries 24 V</text>
        {(['P', 'L'] as const).map((bank, bankIndex) => {
          const top = 48 + bankIndex * 200;
          return (
            <g key={bank} className="walk-bank" data-live={live(bank)}>
              <rect x="16" y={top} width="214" height="150" rx="8" className="walk-rack" />
              {Array.from({ length: 12 }, (_, cell) => {
                const x = 26 + (cell % 6) * 33;
                const y = top + 14 + Math.floor(cell / 6) * 62;
                return (
                  <g key={cell}>
                    <rect x={x} y={y} width="27" height="48" rx="3" className="walk-cell" />
                    <text x={x + 13.5} y={y + 30} textAnchor="middle" className="walk-small">{cell + 1}</text>
                  </g>
                );
              })}
              <text x="22" y={top + 146} className="walk-small">{bank === 'P' ? '24 V Poste' : '24 V Ligne'}</text>
              <path d={`M 230 ${top + 40} H 262`} className="walk-lead-plus" />
              <path d={`M 230 ${top + 110} H 262`} className="walk-lead-minus" />
              <text x="234" y={top + 34} className="walk-small">+</text>
              <text x="234" y={top + 104} className="walk-small">−</text>
            </g>
          );
        })}
      </g>

      {/* Distribution cabinet */}
      <g className="walk-cabinet">
        <rect x="262" y="40" width="180" height="470" rx="10" className="walk-box" />
        <text x="274" y="28" className="walk-title">ALIZET · départs</text>
        {(
          [
            ['24 P+', 'P', 88, 'plus'],
            ['24 P−', 'P', 158, 'minus'],
            ['24 L+', 'L', 288, 'plus'],
            ['24 L−', 'L', 358, 'minus'],
          ] as const
        ).map(([name, of, y, pole]) => (
          <g key={name} className="walk-bus" data-live={live(of)} data-pole={pole}>
            <rect x="276" y={y - 8} width="152" height="14" rx="3" />
            <text x="282" y={y + 3} className="walk-bus-label">{name}</text>
            <path d={`M 428 ${y} H 470`} className="walk-distribution" />
          </g>
        ))}
        <g className="walk-detector" data-lit={detectorLit ? 'true' : undefined} data-running={step === 4 ? 'true' : undefined}>
          <rect x="276" y="392" width="152" height="106" rx="6" />
          <text x="284" y="410" className="walk-small is-strong">ME.DET.T24 · DDI</text>
          {(['NORMAL', 'DÉFAUT', 'TEST'] as const).map((light, index) => (
            <g key={light}>
              <circle cx={296 + index * 50} cy="428" r="6" className={`walk-light is-${index === 0 ? 'normal' : index === 1 ? 'fault' : 'test'}`} />
              <text x={296 + index * 50} y="446" textAnchor="middle" className="walk-tiny">{light}</text>
            </g>
          ))}
          {(['M2', 'T2', 'R'] as const).map((socket, index) => (
            <g key={socket}>
              <circle cx={296 + index * 30} cy="470" r="5" className="walk-socket" />
              <text x={296 + index * 30} y="490" textAnchor="middle" className="walk-tiny">{socket}</text>
            </g>
          ))}
          <text x="380" y="466" textAnchor="middle" className="walk-tiny">ARRÊT</text>
          <text x="380" y="494" textAnchor="middle" className="walk-tiny">MARCHE</text>
          <rect x="373" y="470" width="14" height="14" rx="3" className="walk-lever-slot" />
          <circle cx="380" cy={step === 4 ? 481 : 473} r="5" className="walk-lever" />
        </g>
      </g>

      {/* N.S1 chassis */}
      <g className="walk-chassis">
        <rect x="470" y="40" width="240" height="470" rx="10" className="walk-box" />
        <text x="480" y="28" className="walk-title">Châssis N.S1 · bas de châssis</text>
        {(['K', 'J', 'H', 'G', 'F'] as const).map((row, index) => (
          <g key={row}>
            <text x="482" y={74 + index * 34} className="walk-small is-strong">{row}</text>
            {Array.from({ length: 8 }, (_, relay) => (
              <rect key={relay} x={500 + relay * 25} y={58 + index * 34} width="20" height="24" rx="2" className="walk-relay" />
            ))}
          </g>
        ))}
        {(
          [
            ['Barre des moins P−', 'P', 272],
            ['Barre des moins L−', 'L', 302],
          ] as const
        ).map(([name, of, y]) => (
          <g key={name} className="walk-bar" data-live={live(of)}>
            <rect x="482" y={y - 7} width="216" height="12" rx="3" />
            <text x="488" y={y + 3} className="walk-bar-label">{name}</text>
          </g>
        ))}
        {(
          [
            ['S', '24 P+', 'P', 340],
            ['X', '24 L+', 'L', 400],
          ] as const
        ).map(([letter, pole, of, y]) => (
          <g key={letter} className="walk-strip" data-live={live(of)}>
            <text x="482" y={y - 6} className="walk-small is-strong">{`Bornier ${letter} · ${pole}`}</text>
            {Array.from({ length: 10 }, (_, block) => (
              <g key={block}>
                <rect x={482 + block * 21.5} y={y} width="18" height="26" rx="2" className="walk-block" />
                <text x={491 + block * 21.5} y={y + 17} textAnchor="middle" className="walk-tiny">{block + 1}</text>
              </g>
            ))}
          </g>
        ))}
        <path d="M 470 88 H 482" className="walk-distribution" data-live={live('P')} />
        <path d="M 470 288 H 482" className="walk-distribution" data-live={live('L')} />
      </g>

      {/* Safety resistance box */}
      <g className="walk-resistance" data-lit={boxLit ? 'true' : undefined}>
        <rect x="730" y="40" width="256" height="110" rx="8" className="walk-box" />
        <text x="738" y="28" className="walk-title">Résistance de sécurité · douilles 0 → 5 kΩ</text>
        {(
          [
            ['0', 782],
            ['5kΩ', 862],
            ['10kΩ', 942],
          ] as const
        ).map(([name, x]) => (
          <g key={name}>
            <circle cx={x} cy="95" r="11" className="walk-jack" data-active={name === '5kΩ' && boxLit ? 'true' : undefined} />
            <text x={x} y="126" textAnchor="middle" className="walk-small is-strong">{name}</text>
          </g>
        ))}
        {(['5Ω', '20Ω', '80Ω'] as const).map((print, index) => (
          <text key={print} x={760 + index * 80} y="62" className="walk-tiny">{print}</text>
        ))}
        <path d="M 782 106 V 170 H 740" className="walk-earth-wire" />
        <g className="walk-earth">
          <path d="M 740 170 V 184 M 726 184 H 754 M 731 190 H 749 M 736 196 H 744" />
          <text x="758" y="192" className="walk-small">Terre</text>
        </g>
        {step === 2 || step === 3 ? (
          <path d="M 862 106 V 160 H 782 V 170" className="walk-current" data-reverse={step === 3 ? 'true' : undefined} />
        ) : null}
      </g>

      <Voltmeter angle={shown.angle} overRange={shown.overRange} calibre={calibre} readout={readout} code={detectorLit ? 'DDI' : current.code} />

      {/* Leads */}
      {current.red ? <path d={leadPath(JACK_V, leadTarget(current.red, network))} className="walk-cord is-red" /> : null}
      {current.black ? <path d={leadPath(JACK_COM, leadTarget(current.black, network))} className="walk-cord is-black" /> : null}
      {current.red ? <circle {...toCircle(leadTarget(current.red, network))} className="walk-probe is-red" /> : null}
      {current.black ? <circle {...toCircle(leadTarget(current.black, network))} className="walk-probe is-black" /> : null}
    </svg>
  );
}

const toCircle = (point: { x: number; y: number }) => ({ cx: point.x, cy: point.y, r: 6 });

const DIAL = { x: 880, y: 318, r: 92 };

function onDial(angle: number, radius: number): [number, number] {
  const radians = (angle * Math.PI) / 180;
  return [DIAL.x + radius * Math.sin(radians), DIAL.y - radius * Math.cos(radians)];
}

function ticks(count: number, every: number, radius: number, labels: (index: number) => string | undefined, length: number) {
  return Array.from({ length: count + 1 }, (_, index) => {
    const angle = -32 + (index / count) * 64;
    const [x1, y1] = onDial(angle, radius);
    const major = index % every === 0;
    const [x2, y2] = onDial(angle, radius + (major ? length * 1.8 : length));
    const text = labels(index);
    const [lx, ly] = onDial(angle, radius + length * 1.8 + 8);
    return (
      <g key={index}>
        <line x1={x1} y1={y1} x2={x2} y2={y2} className="walk-dial-tick" />
        {text !== undefined ? (
          <text x={lx} y={ly} textAnchor="middle" className="walk-dial-label">{text}</text>
        ) : null}
      </g>
    );
  });
}

function Voltmeter({ angle, overRange, calibre, readout, code }: { angle: number; overRange: boolean; calibre?: number; readout: string; code: string }) {
  const scale = scaleRead(calibre);
  const [nx, ny] = onDial(angle, DIAL.r + 24);
  const knob = knobAngle(calibre);
  const ohms = ['∞', '1k', '300', '100', '50', '30', '20', '10', '5', '0'];
  const ohmAt = [0, 0.12, 0.25, 0.42, 0.55, 0.65, 0.72, 0.83, 0.91, 1];
  return (
    <g className="walk-meter">
      <rect x="748" y="172" width="240" height="360" rx="18" className="walk-meter-case" />
      <text x="762" y="194" className="walk-meter-brand">CHAUVIN ARNOUX</text>
      <text x="974" y="194" textAnchor="end" className="walk-meter-model">C.A 5003 S</text>
      <rect x="762" y="202" width="212" height="134" rx="8" className="walk-meter-window" />
      <g className="walk-scale" data-read={scale === '100' ? 'true' : undefined}>
        {ticks(50, 10, DIAL.r + 8, (index) => (index % 10 === 0 ? String(index * 2) : undefined), 4)}
      </g>
      <g className="walk-scale" data-read={scale === '30' ? 'true' : undefined}>
        {ticks(30, 5, DIAL.r - 14, (index) => (index % 5 === 0 ? String(index) : undefined), 3)}
      </g>
      <g className="walk-scale is-ohms">
        {ohms.map((text, index) => {
          const [x, y] = onDial(-32 + ohmAt[index] * 64, DIAL.r - 28);
          return (
            <text key={text} x={x} y={y} textAnchor="middle" className="walk-dial-label is-ohm">{text}</text>
          );
        })}
      </g>
      <path d={`M ${onDial(-32, DIAL.r - 40).join(' ')} A ${DIAL.r - 40} ${DIAL.r - 40} 0 0 1 ${onDial(32, DIAL.r - 40).join(' ')}`} className="walk-scale-ac" />
      <text x="868" y="326" textAnchor="middle" className="walk-tiny">20 000 Ω/V ⎓</text>
      <line x1={DIAL.x} y1={DIAL.y} x2={nx} y2={ny} className="walk-needle" data-over={overRange ? 'true' : undefined} />
      <rect x="772" y="342" width="192" height="30" rx="6" className="walk-readout" />
      <text x="782" y="362" className="walk-readout-code">{code}</text>
      <text x="954" y="362" textAnchor="end" className="walk-readout-value">{readout}</text>
      {/* Calibre knob */}
      <g className="walk-knob">
        <circle cx="868" cy="426" r="26" className="walk-knob-body" />
        {knobPositions.map((position) => {
          const radians = (position.angle * Math.PI) / 180;
          return (
            <text
              key={position.calibre}
              x={868 + 56 * Math.sin(radians)}
              y={429 - 56 * Math.cos(radians)}
              textAnchor="middle"
              className="walk-tiny"
              data-selected={position.calibre === calibre ? 'true' : undefined}
            >
              {position.calibre}
            </text>
          );
        })}
        {knobOtherPositions.map((position) => {
          const radians = (position.angle * Math.PI) / 180;
          return (
            <text key={position.label} x={868 + 56 * Math.sin(radians)} y={429 - 56 * Math.cos(radians)} textAnchor="middle" className="walk-tiny is-ac">
              {position.label}
            </text>
          );
        })}
        <line
          x1="868"
          y1="426"
          x2={868 + 22 * Math.sin((knob * Math.PI) / 180)}
          y2={426 - 22 * Math.cos((knob * Math.PI) / 180)}
          className="walk-knob-pointer"
        />
      </g>
      {(
        [
          ['COM', 855],
          ['V Ω', 905],
          ['15A', 775],
          ['µmA', 955],
        ] as const
      ).map(([name, x]) => (
        <g key={name}>
          <circle cx={x} cy="492" r="8" className={`walk-meter-jack${name === 'V Ω' ? ' is-red' : name === 'COM' ? ' is-black' : ''}`} />
          <text x={x} y="518" textAnchor="middle" className="walk-tiny">{name}</text>
        </g>
      ))}
      <text x="760" y="470" className="walk-tiny">MULTIMETER</text>
    </g>
  );
}
