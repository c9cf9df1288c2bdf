// The DCV editor block "Ponts de réglage des émetteurs": the lengths of the
// transmission, the bridges computed for each emitter and the bridges made.

import type { ReactNode } from 'react';
import { fmtKm, longueurs, pkKm, pontsCalcules, printedBridges } from './dcv';
import type { MaintenanceSheet } from '../api/sheetDocument';

/** Renders the editor's input of a sheet field. */
export type FieldRenderer = (key: string, label: string, placeholder: string, unit?: string) => ReactNode;

export interface DcvBridgesBlockProps {
  sheet: MaintenanceSheet;
  editable: boolean;
  field: FieldRenderer;
  onChange: (key: string, value: string) => void;
}

const EXAMPLE = '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10';
const compact = (bridges: string) => bridges.replace(/\s+/g, '').replace(/\//g, ',');

/** The line under an emitter's computed bridges: what is missing, the transmission, or that it is out of the table. */
function transmissionLine(sheet: MaintenanceSheet, n: 1 | 2, computed: string | null): string {
  const { l1, l2, total } = longueurs(sheet, n);
  if (l1 === null) {
    const points = [pkKm(sheet.identification?.pkPoste) === null ? 'le PK d’émission' : '', pkKm(sheet.pk) === null ? 'le PK du DCV' : ''];
    return `Renseignez ${points.filter(Boolean).join(' et ')}`;
  }
  if (l2 === null) return 'Renseignez la longueur du fil du filet';
  if (computed) return `${fmtKm(l1)} + ${fmtKm(l2 / 2)} + ${fmtKm(l1)} = ${fmtKm(total!)}`;
  return `Transmission ${fmtKm(total!)} : au-delà de 30 km, hors table`;
}

function Emitter({ sheet, editable, field, onChange, n }: DcvBridgesBlockProps & { n: 1 | 2 }) {
  const computed = pontsCalcules(sheet, n);
  const shown = computed ? printedBridges(computed) : null;
  const first = (sheet.identification?.[`ponts${n}Val1`] ?? '').trim();
  let foot = '';
  if (!first && shown) foot = 'Ligne 1 vide : les ponts calculés y sont imprimés.';
  else if (first && shown && compact(first) !== compact(shown)) foot = `Ponts saisis différents du calcul (${shown}).`;
  return (
    <div className="calc-block">
      <h5>{`Émetteur DCV-${n}`}</h5>
      <dl>
        <div className="calc-row">
          <dt>Ponts calculés</dt>
          <dd>
            <strong>{shown ?? '—'}</strong>
          </dd>
        </div>
      </dl>
      <p className="calc-note">{transmissionLine(sheet, n, computed)}</p>
      <table>
        <thead>
          <tr>
            <th scope="col">N°</th>
            <th scope="col">Date</th>
            <th scope="col">Ponts réalisés</th>
          </tr>
        </thead>
        <tbody>
          {[1, 2, 3].map((k) => (
            <tr key={k}>
              <th scope="row">{k}</th>
              <td>{field(`ponts${n}Date${k}`, `Date (ligne ${k})`, '')}</td>
              <td>{field(`ponts${n}Val${k}`, `Ponts réalisés (ligne ${k})`, k === 1 && shown ? shown : EXAMPLE)}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {shown && !first && editable && (
        <button type="button" className="button button-secondary" onClick={() => onChange(`ponts${n}Val1`, shown)}>
          Reprendre le calcul
        </button>
      )}
      {foot && <p className="calc-note">{foot}</p>}
    </div>
  );
}

export function DcvBridgesBlock(props: DcvBridgesBlockProps) {
  const { sheet, field } = props;
  return (
    <section className="calc-panel dcv-bridges" aria-label="Ponts de réglage des émetteurs">
      <header className="calc-panel-head">
        <div>
          <h4>Ponts de réglage des émetteurs</h4>
        </div>
      </header>
      <div className="calc-block">
        <h5>Données du calcul</h5>
        <p className="calc-note">Transmission = L1 + L2 / 2 + L3 · MT07999, annexe 1</p>
        {field('pkPoste', 'PK émission et réception (poste ou centre)', '17+920')}
        <label className="calc-input">
          <span>
            PK du DCV <small>(en-tête)</small>
          </span>
          <input type="text" className="is-wide" readOnly value={sheet.pk ?? ''} placeholder="à saisir dans l’en-tête" data-field="h:pk" />
        </label>
        {field('dcv1Filet', 'L2 · fil du filet DCV-1', '800', 'm')}
        {field('dcv2Filet', 'L2 · fil du filet DCV-2', '800', 'm')}
        <p className="calc-note">
          L1 = L3 = écart entre le PK d’émission et celui du DCV (câble aller et câble retour). L2 = longueur du fil qui forme le filet, en zigzag sur l’ouvrage : voir le dossier d’exécution.
        </p>
      </div>
      <div className="calc-blocks">
        <Emitter {...props} n={1} />
        <Emitter {...props} n={2} />
      </div>
    </section>
  );
}
