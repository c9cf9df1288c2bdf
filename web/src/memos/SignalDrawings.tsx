// The drawings of the signals memo: lamps, signal heads, schematic symbols
// and signal frames, in SVG.

import { useId } from 'react';
import { COLOUR_NAMES, type FrameColour, type LampColour, type Lit, type Schematic, type Signal, type SignalArt, type SignalFrame } from './signalsData';

const LAMP_GRADIENTS: Readonly<Record<LampColour, [string, string]>> = {
  red: ['#ff5b4f', '#ff2d20'],
  yellow: ['#ffe36a', '#ffc400'],
  green: ['#6dffa9', '#14d36b'],
  white: ['#ffffff', '#dfeaff'],
  violet: ['#d78bff', '#9b2de0'],
  eyelet: ['#f2f8ff', '#8fc6ff'],
};

export const SWATCH_OF: Readonly<Record<FrameColour, string>> = {
  red: '#ff2d20',
  yellow: '#ffc400',
  green: '#14d36b',
  white: '#f4f7ff',
  violet: '#9b2de0',
  eyelet: '#8fc6ff',
  cache: '#59656b',
};

/** A lamp: lit, a halo, a disc with a radial gradient and a highlight; dark, a plain disc. */
export function Lamp({ x, y, r, colour, blink = false }: { x: number; y: number; r: number; colour?: LampColour; blink?: boolean }) {
  const id = useId();
  if (!colour) return <circle cx={x} cy={y} r={r} className="lamp-dark" />;
  const [centre, edge] = LAMP_GRADIENTS[colour];
  return (
    <g className={blink ? 'lamp is-blinking' : 'lamp'}>
      <title>{blink ? 'Feu clignotant' : 'Feu fixe'}</title>
      <defs>
        <radialGradient id={`${id}-disc`}>
          <stop offset="0%" stopColor={centre} />
          <stop offset="100%" stopColor={edge} />
        </radialGradient>
        <filter id={`${id}-halo`} x="-50%" y="-50%" width="200%" height="200%">
          <feGaussianBlur stdDeviation={r * 0.6} />
        </filter>
      </defs>
      <circle cx={x} cy={y} r={r * 2.4} fill={edge} opacity={0.35} filter={`url(#${id}-halo)`} />
      <circle cx={x} cy={y} r={r} fill={`url(#${id}-disc)`} />
      <circle cx={x - r * 0.35} cy={y - r * 0.35} r={r * 0.22} fill="#fff" opacity={0.85} />
    </g>
  );
}

function Body({ children }: { children: (fill: string) => React.ReactNode }) {
  const id = useId();
  return (
    <>
      <defs>
        <linearGradient id={`${id}-body`} x1="0" y1="0" x2="1" y2="1">
          <stop offset="0%" stopColor="#1c272b" />
          <stop offset="55%" stopColor="#0b1013" />
          <stop offset="100%" stopColor="#151d21" />
        </linearGradient>
      </defs>
      {children(`url(#${id}-body)`)}
    </>
  );
}

const RIM = '#2c3a40';

function HeadShape({ art, colour, blink, mast }: { art: SignalArt; colour?: LampColour; blink: boolean; mast: boolean }) {
  switch (art.kind) {
    case 'pill': {
      const two = art.lamps.length === 2;
      return (
        <Body>
          {(fill) => (
            <>
              {mast ? <rect x={66} y={170} width={8} height={50} fill="#4b585e" /> : null}
              <rect x={36} y={two ? 46 : 66} width={68} height={two ? 128 : 88} rx={34} fill={fill} stroke={RIM} strokeWidth={3} />
              {two ? (
                <>
                  <Lamp x={70} y={82} r={18} colour={art.lamps[0]} blink={blink} />
                  <Lamp x={70} y={138} r={18} colour={art.lamps[1]} blink={blink} />
                </>
              ) : (
                <Lamp x={70} y={110} r={18} colour={colour ?? art.lamps[0]} blink={blink} />
              )}
            </>
          )}
        </Body>
      );
    }
    case 'disk':
      return (
        <Body>
          {(fill) => (
            <>
              <circle cx={70} cy={110} r={56} fill={fill} stroke={RIM} strokeWidth={3} />
              <Lamp x={46} y={110} r={15} colour="red" />
              <Lamp x={94} y={110} r={15} colour="red" />
            </>
          )}
        </Body>
      );
    case 'ralentissement':
      return (
        <Body>
          {(fill) => (
            <>
              <path d="M14 70 h112 v56 h-36 v64 h-44 v-64 h-32 z" fill={fill} stroke={RIM} strokeWidth={3} strokeLinejoin="round" />
              <Lamp x={42} y={98} r={15} colour="yellow" blink={blink} />
              <Lamp x={98} y={98} r={15} colour="yellow" blink={blink} />
            </>
          )}
        </Body>
      );
    case 'rappel':
      return (
        <Body>
          {(fill) => (
            <>
              <path d="M46 30 h48 v160 h-48 z M94 150 h30 v40 h-30 z" fill={fill} stroke={RIM} strokeWidth={3} strokeLinejoin="round" />
              <Lamp x={70} y={70} r={15} colour="yellow" blink={blink} />
              <Lamp x={70} y={150} r={15} colour="yellow" blink={blink} />
            </>
          )}
        </Body>
      );
    case 'bar': {
      const [centre, edge] = LAMP_GRADIENTS[art.colour];
      return (
        <Body>
          {(fill) => (
            <>
              <rect x={10} y={82} width={120} height={56} rx={10} fill={fill} stroke={RIM} strokeWidth={3} />
              <rect x={20} y={100} width={100} height={20} rx={6} fill={centre} stroke={edge} strokeWidth={3} className={blink ? 'is-blinking' : undefined} />
            </>
          )}
        </Body>
      );
    }
    case 'board':
      if (art.board === 'p')
        return (
          <>
            <rect x={30} y={60} width={80} height={80} fill="#fff" stroke="#111" strokeWidth={4} />
            <text x={70} y={118} textAnchor="middle" className="signal-board-text" fontSize={56}>
              P
            </text>
          </>
        );
      if (art.board === 'km')
        return (
          <>
            <rect x={35} y={40} width={70} height={140} fill="#fff" stroke="#111" strokeWidth={4} />
            <text x={70} y={86} textAnchor="middle" className="signal-board-text" fontSize={36}>
              K
            </text>
            <text x={70} y={124} textAnchor="middle" className="signal-board-text" fontSize={30}>
              m
            </text>
            <text x={70} y={162} textAnchor="middle" className="signal-board-text" fontSize={26}>
              000
            </text>
          </>
        );
      return (
        <>
          {(['Z', 'R'] as const).map((letter, index) => (
            <g key={letter}>
              <rect x={14 + index * 62} y={70} width={50} height={80} fill="#111" stroke="#fff" strokeWidth={3} />
              <text x={39 + index * 62} y={124} textAnchor="middle" fill="#fff" fontSize={40} fontWeight={700}>
                {letter}
              </text>
            </g>
          ))}
        </>
      );
    case 'tiv':
      if (art.tiv === 'mobile')
        return (
          <>
            <path d="M70 40 L130 110 L70 180 L10 110 Z" fill="#fff" stroke="#111" strokeWidth={4} />
            <text x={70} y={124} textAnchor="middle" className="signal-board-text" fontSize={40}>
              90
            </text>
          </>
        );
      if (art.tiv === 'rappel')
        return (
          <>
            <rect x={25} y={70} width={90} height={80} fill="#111" stroke="#fff" strokeWidth={3} />
            <text x={70} y={124} textAnchor="middle" fill="#fff" fontSize={40} fontWeight={700}>
              90
            </text>
          </>
        );
      return (
        <>
          <path d="M40 10 L70 45 L40 80 L10 45 Z" fill="#fff" stroke="#111" strokeWidth={3} />
          <text x={40} y={53} textAnchor="middle" className="signal-board-text" fontSize={22}>
            30
          </text>
          <rect x={80} y={20} width={50} height={50} fill="#fff" stroke="#111" strokeWidth={3} />
          <text x={105} y={53} textAnchor="middle" className="signal-board-text" fontSize={22}>
            90
          </text>
          <path d="M15 120 A 45 45 0 0 0 105 120 Z" fill="#fff" stroke="#111" strokeWidth={3} />
          <text x={60} y={144} textAnchor="middle" className="signal-board-text" fontSize={20}>
            120
          </text>
          <path d="M35 215 A 45 45 0 0 1 125 215 Z" fill="#fff" stroke="#111" strokeWidth={3} />
          <text x={80} y={205} textAnchor="middle" className="signal-board-text" fontSize={20}>
            120
          </text>
        </>
      );
  }
}

/** A signal head in its 140 × 220 box; on a mast for the list's card. */
export function SignalHead({ signal, className, mast = false, label }: { signal: Signal; className?: string; mast?: boolean; label?: string }) {
  return (
    <svg className={className ?? 'signal-head'} viewBox="0 0 140 220" role={label ? 'img' : undefined} aria-label={label} aria-hidden={label ? undefined : true}>
      <HeadShape art={signal.art} blink={signal.blink} mast={mast} />
    </svg>
  );
}

/** The symbol of a signal on signalling plans, on a mast stub. */
export function SchematicSymbol({ signal }: { signal: Signal }) {
  const kind: Schematic = signal.schematic;
  if (kind === 'none') return <p className="muted">Pas de représentation schématique particulière.</p>;
  return (
    <svg className="signal-schematic" viewBox="0 0 160 80" role="img" aria-label={`Symbole ${signal.code}`}>
      <path d="M10 70 V40 H40" stroke="currentColor" strokeWidth={3} fill="none" />
      {kind === 'panel' ? (
        <>
          <rect x={40} y={22} width={90} height={36} fill="none" stroke="currentColor" strokeWidth={3} />
          <text x={85} y={40} textAnchor="middle" dominantBaseline="middle" fontSize={18} fontWeight={700} transform="rotate(-90 85 40)" fill="currentColor">
            {signal.code}
          </text>
          {signal.blink ? <circle cx={85} cy={40} r={26} fill="none" stroke="currentColor" strokeWidth={2} /> : null}
        </>
      ) : null}
      {kind === 'disk' ? (
        <>
          <circle cx={70} cy={40} r={28} fill="none" stroke="currentColor" strokeWidth={3} />
          <text x={70} y={47} textAnchor="middle" fontSize={20} fontWeight={700} fill="currentColor">
            D
          </text>
        </>
      ) : null}
      {kind === 'guidon' ? <rect x={40} y={30} width={90} height={20} fill="currentColor" /> : null}
      {kind === 'p' ? (
        <>
          <rect x={40} y={22} width={36} height={36} fill="none" stroke="currentColor" strokeWidth={3} />
          <text x={58} y={48} textAnchor="middle" fontSize={20} fontWeight={700} fill="currentColor">
            P
          </text>
        </>
      ) : null}
      {kind === 'tiv-mobile' ? (
        <>
          <path d="M70 10 L100 40 L70 70 L40 40 Z" fill="none" stroke="currentColor" strokeWidth={3} />
          <text x={70} y={47} textAnchor="middle" fontSize={18} fontWeight={700} fill="currentColor">
            90
          </text>
        </>
      ) : null}
      {kind === 'tiv-rappel' ? (
        <>
          <defs>
            <pattern id="tiv-hatch" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
              <line x1="0" y1="0" x2="0" y2="6" stroke="currentColor" strokeWidth={2} />
            </pattern>
          </defs>
          <rect x={40} y={24} width={90} height={32} fill="none" stroke="currentColor" strokeWidth={3} />
          <rect x={110} y={24} width={20} height={32} fill="url(#tiv-hatch)" stroke="currentColor" strokeWidth={3} />
        </>
      ) : null}
    </svg>
  );
}

type Point = { x: number; y: number };
type FrameLayout = { width: number; height: number; body: string; positions: Readonly<Record<string, Point>>; eyelet?: Point };

const column = (prefix: string, count: number, x: number, top: number, step: number) =>
  Object.fromEntries(Array.from({ length: count }, (_, index) => [`${prefix}${index + 1}`, { x, y: top + index * step }]));

/** Where each frame's positions stand; the drawing geometry is ours. */
const FRAME_LAYOUTS: Readonly<Record<SignalFrame['id'], FrameLayout>> = {
  A: { width: 120, height: 200, body: 'M30 15 h60 a30 30 0 0 1 30 30 v110 a30 30 0 0 1 -30 30 h-60 a30 30 0 0 1 -30 -30 v-110 a30 30 0 0 1 30 -30 z', positions: column('a', 3, 60, 45, 55) },
  C: {
    width: 140,
    height: 320,
    body: 'M40 10 h60 a30 30 0 0 1 30 30 v240 a30 30 0 0 1 -30 30 h-60 a30 30 0 0 1 -30 -30 v-240 a30 30 0 0 1 30 -30 z',
    positions: column('c', 5, 70, 45, 55),
    eyelet: { x: 28, y: 298 },
  },
  F: {
    width: 220,
    height: 370,
    body: 'M40 10 h160 a10 10 0 0 1 10 10 v40 a10 10 0 0 1 -10 10 h-70 v270 a20 20 0 0 1 -20 20 h-60 a20 20 0 0 1 -20 -20 v-310 a20 20 0 0 1 20 -20 z',
    positions: { ...column('f', 6, 70, 40, 55), f7: { x: 180, y: 40 } },
    eyelet: { x: 28, y: 348 },
  },
  H: {
    width: 220,
    height: 370,
    body: 'M40 10 h60 a20 20 0 0 1 20 20 v0 h40 a20 20 0 0 1 20 20 v130 a20 20 0 0 1 -20 20 h-40 v140 a20 20 0 0 1 -20 20 h-60 a20 20 0 0 1 -20 -20 v-310 a20 20 0 0 1 20 -20 z',
    positions: { ...column('h', 6, 70, 40, 55), t1: { x: 165, y: 50 }, t2: { x: 165, y: 105 }, t3: { x: 165, y: 160 } },
    eyelet: { x: 28, y: 348 },
  },
  ID: { width: 260, height: 110, body: 'M30 15 h200 a30 30 0 0 1 30 30 v20 a30 30 0 0 1 -30 30 h-200 a30 30 0 0 1 -30 -30 v-20 a30 30 0 0 1 30 -30 z', positions: { i1: { x: 55, y: 55 }, i2: { x: 130, y: 55 }, i3: { x: 205, y: 55 } } },
  R: {
    width: 240,
    height: 240,
    body: 'M120 5 a115 115 0 1 1 -0.1 0 z',
    positions: { r1: { x: 60, y: 80 }, r2: { x: 60, y: 160 }, r3: { x: 120, y: 120 }, r4: { x: 180, y: 80 }, r5: { x: 120, y: 45 }, r6: { x: 180, y: 160 } },
  },
  K: { width: 180, height: 100, body: 'M30 15 h120 a30 30 0 0 1 30 30 v10 a30 30 0 0 1 -30 30 h-120 a30 30 0 0 1 -30 -30 v-10 a30 30 0 0 1 30 -30 z', positions: { k1: { x: 55, y: 50 }, k2: { x: 125, y: 50 } } },
};

type FrameDrawingProps = { frame: SignalFrame; lit: readonly Lit[]; eyeletOn: boolean; colourDots?: boolean; label: string; className?: string };

/** A frame with the given positions lit and the others dark; colour dots beside each position when asked. */
export function FrameDrawing({ frame, lit, eyeletOn, colourDots = false, label, className }: FrameDrawingProps) {
  const layout = FRAME_LAYOUTS[frame.id];
  const r = frame.id === 'ID' || frame.id === 'K' ? 20 : 18;
  const margin = colourDots ? 26 : 6;
  return (
    <svg className={className ?? 'frame-drawing'} viewBox={`${-margin} -6 ${layout.width + 2 * margin} ${layout.height + 12}`} role="img" aria-label={label}>
      <Body>{(fill) => <path d={layout.body} fill={fill} stroke={RIM} strokeWidth={3} />}</Body>
      {frame.positions.map((position) => {
        const point = layout.positions[position.id];
        const on = lit.find((entry) => entry.position === position.id);
        return (
          <g key={position.id} data-position={position.id} data-lit={on ? 'true' : undefined}>
            <Lamp x={point.x} y={point.y} r={r} colour={on?.colour} blink={on?.blink} />
            {colourDots
              ? position.colours.map((colour, index) => (
                  <circle key={colour} cx={point.x + r + 10} cy={point.y - r + 6 + index * 12} r={4.5} fill={SWATCH_OF[colour]} stroke="#0b1013" strokeWidth={1}>
                    <title>{COLOUR_NAMES[colour]}</title>
                  </circle>
                ))
              : null}
          </g>
        );
      })}
      {frame.eyelet && layout.eyelet ? <Lamp x={layout.eyelet.x} y={layout.eyelet.y} r={9} colour={eyeletOn ? 'eyelet' : undefined} /> : null}
    </svg>
  );
}
