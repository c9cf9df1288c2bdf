// The battery panel ("Batterie d’accumulateurs") and the discharge panel
// ("Essai de décharge") of the maintenance sheet editor, read-only, from the
// sheet being edited.

import { useState } from 'react';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { Figure, Panel } from '../sheets/TrackCircuitPanels';
import { batteryPanel, CHART, dischargePanel, type Chart } from './batteryPanels';

export function BatteryPanel({ sheet, today }: { sheet: MaintenanceSheet; today?: string }) {
  const panel = batteryPanel(sheet, today);
  const latest = panel.latest;
  return (
    <Panel header={panel.subtitle} badge="MT00476">
      <div className="calc-figures">
        {panel.figures.map((figure) => (
          <Figure key={figure.label} {...figure} />
        ))}
      </div>
      {latest && (
        <div className="calc-block">
          <h5>{latest.title}</h5>
          <p className={latest.chips.length ? 'calc-figure-alert' : undefined}>
            <strong className="calc-figure-value">{latest.verdict}</strong>
          </p>
          {latest.window && <p className="calc-note">{latest.window}</p>}
          {latest.ubat && <p className="calc-note">{latest.ubat}</p>}
          {latest.chips.length > 0 && (
            <div className="calc-chips">
              {latest.chips.map((chip) => (
                <span key={chip} className="calc-badge calc-badge-bad">
                  {chip}
                </span>
              ))}
            </div>
          )}
          {latest.advice && <p className="calc-note">{latest.advice}</p>}
        </div>
      )}
    </Panel>
  );
}

function LineChart({ chart }: { chart: Chart }) {
  return (
    <figure className="calc-block">
      <h5>{chart.title}</h5>
      <svg className="calc-chart" viewBox={`0 0 ${CHART.width} ${CHART.height}`} role="img" aria-label={chart.title}>
        {chart.verticals.map((line, k) => (
          <g key={`v${k}`}>
            <line x1={line.x} x2={line.x} y1={CHART.top} y2={CHART.bottom} opacity={line.label || k === 0 ? 1 : 0.4} />
            {line.label && (
              <text x={line.x} y={CHART.bottom + 14} textAnchor="middle">
                {line.label}
              </text>
            )}
          </g>
        ))}
        {chart.horizontals.map((line, k) => (
          <g key={`h${k}`}>
            <line x1={CHART.left} x2={CHART.right} y1={line.y} y2={line.y} />
            {line.label && (
              <text x={CHART.left - 4} y={line.y + 3} textAnchor="end">
                {line.label}
              </text>
            )}
          </g>
        ))}
        <polyline points={chart.points.map((p) => `${p.x},${p.y}`).join(' ')} />
        {chart.points.map((p, k) => (
          <circle key={k} cx={p.x} cy={p.y} r={3}>
            <title>{p.title}</title>
          </circle>
        ))}
      </svg>
    </figure>
  );
}

export function DischargePanel({ sheet }: { sheet: MaintenanceSheet }) {
  const [chosen, setChosen] = useState<string | undefined>();
  const panel = dischargePanel(sheet, chosen);
  return (
    <Panel title="Graphiques de décharge" header={panel.subtitle} badge="MT00476 · annexes A et B">
      {panel.tests.length > 0 && (
        <label className="calc-input">
          <span>Essai affiché</span>
          <select value={panel.shown} onChange={(event) => setChosen(event.target.value)}>
            {panel.tests.map((test) => (
              <option key={test.id} value={test.id}>
                {test.label}
              </option>
            ))}
          </select>
        </label>
      )}
      <div className="calc-figures">
        {panel.figures.map((figure) => (
          <Figure key={figure.label} {...figure} />
        ))}
      </div>
      <div className="calc-blocks">
        {panel.charts.map((chart) => (
          <LineChart key={chart.title} chart={chart} />
        ))}
      </div>
    </Panel>
  );
}
