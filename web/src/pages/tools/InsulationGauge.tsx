// The insulation gauge: a half-dial on a logarithmic scale from 10 kΩ to
// 500 MΩ, bad below the threshold and good above it, with its needle.

import { gaugeAngle, gaugeState, gaugeTicks } from './insulation';
import { formatOhms } from './numbers';

const CX = 120;
const CY = 118;
const R = 92;

function point(angle: number, radius: number): [number, number] {
  const radians = (angle * Math.PI) / 180;
  return [CX + radius * Math.sin(radians), CY - radius * Math.cos(radians)];
}

function arc(from: number, to: number, radius: number): string {
  const [x1, y1] = point(from, radius);
  const [x2, y2] = point(to, radius);
  return `M ${x1.toFixed(2)} ${y1.toFixed(2)} A ${radius} ${radius} 0 ${to - from > 180 ? 1 : 0} 1 ${x2.toFixed(2)} ${y2.toFixed(2)}`;
}

export function InsulationGauge({ value, threshold }: { value: number | undefined; threshold: number }) {
  const state = gaugeState(value, threshold);
  const known = state !== 'idle';
  const needleAngle = known ? gaugeAngle(value) : -90;
  const limit = gaugeAngle(threshold);
  const shown = known ? formatOhms(value) : '—';
  const [nx, ny] = point(needleAngle, R - 16);
  const [tx1, ty1] = point(limit, R - 14);
  const [tx2, ty2] = point(limit, R + 12);
  return (
    <div className="insulation-gauge" data-state={state} role="img" aria-label={known ? `Isolement ${shown}` : 'Jauge en attente'}>
      <svg viewBox="0 0 240 146" aria-hidden="true">
        <path d={arc(-90, 90, R)} className="gauge-track" />
        {limit > -90 ? <path d={arc(-90, limit, R)} className="gauge-bad" /> : null}
        {limit < 90 ? <path d={arc(limit, 90, R)} className="gauge-good" /> : null}
        <line x1={tx1} y1={ty1} x2={tx2} y2={ty2} className="gauge-threshold" />
        {gaugeTicks.map((tick) => {
          const angle = gaugeAngle(tick.ohms);
          const [x1, y1] = point(angle, R + 9);
          const [x2, y2] = point(angle, R + 15);
          // The end labels sit under the baseline, where the needle at rest or at ∞ does not pass.
          const end = Math.abs(angle) > 89;
          const [lx, ly] = point(angle, R - 26);
          return (
            <g key={tick.label}>
              <line x1={x1} y1={y1} x2={x2} y2={y2} className="gauge-tick" />
              <text x={end ? point(angle, R)[0] : lx} y={end ? CY + 20 : ly + 3} textAnchor="middle" className="gauge-label">
                {tick.label}
              </text>
            </g>
          );
        })}
        <line x1={CX} y1={CY} x2={nx} y2={ny} className="gauge-needle" />
        <circle cx={CX} cy={CY} r={6} className="gauge-hub" />
      </svg>
      <div className="insulation-gauge-value">{shown}</div>
    </div>
  );
}
