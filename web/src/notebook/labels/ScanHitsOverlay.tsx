// The codes seen in the camera view, drawn over it in the frame's own
// coordinates: one polygon per code, coloured by its state, with its title.

import { overlayState, type TrackedCode } from './labelParsers';

export function ScanHitsOverlay({ width, height, codes }: { width: number; height: number; codes: readonly TrackedCode[] }) {
  if (!width || codes.length === 0) return null;
  const unit = width / 100;
  return (
    <svg className="cvl-overlay" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="xMidYMid slice" aria-hidden="true">
      {codes.map((code) => {
        const state = overlayState(code);
        const left = Math.min(...code.points.map((point) => point.x));
        const top = Math.min(...code.points.map((point) => point.y));
        return (
          <g key={code.text} data-state={state}>
            <polygon points={code.points.map((point) => `${point.x},${point.y}`).join(' ')} strokeWidth={unit * 0.45} />
            {state === 'other' ? null : (
              <text x={left} y={Math.max(unit * 3, top - unit * 1.2)} fontSize={unit * 2.4}>
                {code.title}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}
