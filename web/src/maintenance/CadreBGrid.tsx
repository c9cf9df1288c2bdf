// Frame B of a DATZD lamp sheet: two tracks, each with up to two lights,
// the lights of a track kept in one field as "<first>, <second>".

import type { MaintenanceSheet } from '../api/sheetDocument';
import { joinLights, lightsOf } from './lampRules';
import { ident } from './mt476';

type Props = { sheet: MaintenanceSheet; disabled: boolean; onChange: (key: string, value: string) => void; onFocus: (key: string) => void };

export function CadreBGrid({ sheet, disabled, onChange, onFocus }: Props) {
  const cell = (label: string, value: string, key: string, change: (value: string) => void, maxLength: number) => (
    <td className={value.trim() ? undefined : 'is-empty'}>
      <input aria-label={label} value={value} maxLength={maxLength} disabled={disabled} onFocus={() => onFocus(key)} onChange={(event) => change(event.target.value)} />
    </td>
  );
  return (
    <div className="mt-cadre-b">
      <table className="table mt-grid">
        <caption>Cadre B : voies et feux</caption>
        <thead>
          <tr>
            <th>Voie</th>
            <th colSpan={2}>Feux</th>
          </tr>
        </thead>
        <tbody>
          {[1, 2].map((n) => {
            const [first, second] = lightsOf(ident(sheet, `cadreBFeux${n}`));
            const lights = `cadreBFeux${n}`;
            return (
              <tr key={n}>
                {cell(`Voie ${n}`, ident(sheet, `cadreBVoie${n}`), `cadreBVoie${n}`, (value) => onChange(`cadreBVoie${n}`, value), 20)}
                {cell(`Voie ${n} : feu 1`, first, lights, (value) => onChange(lights, joinLights(value, second)), 40)}
                {cell(`Voie ${n} : feu 2`, second, lights, (value) => onChange(lights, joinLights(first, value)), 40)}
              </tr>
            );
          })}
        </tbody>
      </table>
      <p className="muted">Une case laissée vide est grisée sur la fiche (par exemple une voie avec un seul feu).</p>
    </div>
  );
}
