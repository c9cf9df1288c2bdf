// The drawing of a cable: its segments end to end between its two ends, a
// junction box at each joint ("BJ ?" where none is entered yet).

import type { FicheVieCable } from '../api/cables';
import { formatDecimal, formatKilometrePoint } from './cableModel';

const LINE_START = 120;
const LINE_WIDTH = 760;
const LINE_Y = 58;

type Props = { sheet: FicheVieCable; complete: boolean; onPick: (id: string) => void };

export function CableDiagram({ sheet, complete, onPick }: Props) {
  const drawn = sheet.segments.length > 0 ? sheet.segments : [{ id: '', lengthM: sheet.lengthM, added: false }];
  const real = sheet.segments.length > 0;
  const lengths = drawn.map((segment) => segment.lengthM ?? 0);
  const totalLength = lengths.reduce((sum, length) => sum + length, 0);
  const proportional = lengths.every((length) => length > 0);
  const widths = lengths.map((length) => (proportional ? (LINE_WIDTH * length) / totalLength : LINE_WIDTH / drawn.length));
  const starts = widths.map((_, index) => LINE_START + widths.slice(0, index).reduce((sum, width) => sum + width, 0));
  const label = `Schéma du câble ${sheet.name.trim() || 'sans nom'} : ${sheet.segments.length} tronçon(s), ${sheet.junctions.length} boîte(s) de jonction`;

  const end = (x: number, centre: string, connection: string) => (
    <g className="fvc-diagram-end">
      <rect x={x - 52} y={36} width={104} height={44} rx={8} />
      <text x={x} y={56} textAnchor="middle" className="fvc-diagram-strong">
        {centre || '—'}
      </text>
      <text x={x} y={72} textAnchor="middle">
        {connection || 'raccordement ?'}
      </text>
    </g>
  );

  return (
    <svg className={complete ? 'fvc-diagram is-complete' : 'fvc-diagram'} viewBox="0 0 1000 112" role="img" aria-label={label}>
      {drawn.map((segment, index) => {
        const x1 = starts[index];
        const x2 = x1 + widths[index];
        return (
          <g key={segment.id || 'whole'} className={segment.added ? 'fvc-diagram-segment is-added' : 'fvc-diagram-segment'} onClick={real ? () => onPick(segment.id) : undefined}>
            <line x1={x1} x2={x2} y1={LINE_Y} y2={LINE_Y} className="fvc-diagram-line" />
            {real ? <line x1={x1} x2={x2} y1={LINE_Y} y2={LINE_Y} className="fvc-diagram-hit" /> : null}
            {real ? (
              <text x={(x1 + x2) / 2} y={46} textAnchor="middle">
                ({index + 1}){segment.lengthM !== null ? ` ${formatDecimal(segment.lengthM, 1)} m` : ''}
              </text>
            ) : null}
          </g>
        );
      })}
      {drawn.slice(1).map((_, index) => {
        const x = starts[index + 1];
        const box = sheet.junctions[index];
        return (
          <g key={`joint-${index}`} className={box ? 'fvc-diagram-box' : 'fvc-diagram-box is-missing'} onClick={box ? () => onPick(box.id) : undefined}>
            <rect x={x - 9} y={LINE_Y - 9} width={18} height={18} />
            <text x={x} y={84} textAnchor="middle">
              {box ? `BJ ${index + 1}` : 'BJ ?'}
            </text>
            {box && box.pkKm !== null ? (
              <text x={x} y={97} textAnchor="middle" className="fvc-diagram-small">
                {formatKilometrePoint(box.pkKm)}
              </text>
            ) : null}
          </g>
        );
      })}
      {end(64, sheet.origin.centre, sheet.origin.connection)}
      {end(936, sheet.destination.centre, sheet.destination.connection)}
      {sheet.pkKm !== null ? (
        <text x={8} y={104} className="fvc-diagram-small">
          PK {formatKilometrePoint(sheet.pkKm)}
        </text>
      ) : null}
      {sheet.lengthM !== null ? (
        <text x={992} y={104} textAnchor="end" className="fvc-diagram-small">
          {formatDecimal(sheet.lengthM, 1)} m
        </text>
      ) : null}
    </svg>
  );
}
