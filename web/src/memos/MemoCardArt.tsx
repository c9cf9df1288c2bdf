// The pictures of the memo cards: signal heads on masts, two contacts
// crossed by the voltmeters, and colour bars.

import { CABLE_COLOURS, SWATCHES } from './cableData';
import type { MemoId } from './memoCatalogue';
import { SignalHead } from './SignalDrawings';
import { signalById } from './signalsData';

const LAMP_BARS = ['#ffc400', '#ff2d20', '#14d36b'];

function Bars({ colours }: { colours: readonly string[] }) {
  const width = 150 / colours.length;
  return (
    <svg viewBox="0 0 180 108" aria-hidden="true">
      {colours.map((colour, index) => (
        <rect
          key={index}
          x={15 + index * width + 2}
          y={14 + (index % 2) * 8}
          width={width - 4}
          height={80 - (index % 2) * 8}
          rx={4}
          fill={colour === 'transparent' ? 'rgba(255,255,255,0.18)' : colour}
          stroke="rgba(255,255,255,0.55)"
          strokeWidth={1}
        />
      ))}
    </svg>
  );
}

function CutDrawing() {
  return (
    <svg viewBox="0 0 180 108" aria-hidden="true" className="memo-cut-art">
      <text x={14} y={26} className="memo-art-label">
        +
      </text>
      <text x={14} y={90} className="memo-art-label">
        −
      </text>
      <path d="M24 22 H70 M86 14 L70 22 M90 22 H130 V40 M24 86 H70 M86 78 L70 86 M90 86 H130 V68" />
      <rect x={116} y={40} width={28} height={28} rx={3} />
      <text x={130} y={59} textAnchor="middle" className="memo-art-label">
        R
      </text>
      <path className="memo-art-meter" d="M60 22 C 70 50, 100 60, 110 86" />
      <path className="memo-art-meter" d="M34 86 C 44 60, 80 40, 100 22" />
      <text x={90} y={50} className="memo-art-meter-label">
        V1
      </text>
      <text x={38} y={58} className="memo-art-meter-label">
        V2
      </text>
    </svg>
  );
}

export function MemoCardArt({ id }: { id: MemoId }) {
  if (id === 'signals')
    return (
      <span className="memo-signal-art" aria-hidden="true">
        {(['vl', 'a', 'c'] as const).map((signal) => (
          <SignalHead key={signal} signal={signalById(signal)!} mast className="memo-card-head" />
        ))}
      </span>
    );
  if (id === 'coupures') return <CutDrawing />;
  if (id === 'lampes') return <Bars colours={LAMP_BARS} />;
  return <Bars colours={CABLE_COLOURS.map((colour) => SWATCHES[colour])} />;
}
