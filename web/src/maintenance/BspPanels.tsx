// The aids of the phase-jump loop sheet inside the editor: the live
// computations (distance, level, limits, straps, messages, loop layout), the
// CEP addresses by PIP line, the commanded-message choices with their
// numbers and the limits shown above the readings.

import { useState, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { CloseIcon } from '../components/icons';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { bspCalculation, bspInstallationKind, bspMessageTable, bspPoses, cepSeriesRange } from '../sheets/templates';
import { Figure, Panel } from '../sheets/TrackCircuitPanels';
import { ident } from './mt476';

const NO_STRAP = '/   à   /';
const FRENCH = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 0 });
const metres = (n: number) => FRENCH.format(n).replace(/\u202f|\u00a0/g, ' ');

export const BSP_LEVELS = [
  { level: 0, from: 0, to: 1999, min: 88, max: 117 },
  { level: 1, from: 2000, to: 3999, min: 133, max: 177 },
  { level: 2, from: 4000, to: 5999, min: 198, max: 262 },
  { level: 3, from: 6000, to: 7000, min: 238, max: 315 },
];

export const CEP_LINES = [
  { line: 1, dco: '00101', straps: ['A12 à C12', 'A10 à C10', 'A6 à C6'] },
  { line: 2, dco: '01100', straps: ['A12 à C12', 'A6 à C6', 'A4 à C4'] },
  { line: 3, dco: '10010', straps: ['A10 à C10', 'A8 à C8', 'A4 à C4'] },
  { line: 4, dco: '11000', straps: ['A8 à C8', 'A6 à C6', 'A4 à C4'] },
];

const levelOf = (distance: number | null) => (distance === null ? undefined : BSP_LEVELS.find((l) => distance >= l.from && distance <= l.to));

/** The PIP line named at the end of `pip` ("… L3"), or none. */
export function pipLine(pip: string): number | null {
  const match = /L\s*([1-4])$/i.exec(pip.trim());
  return match ? Number(match[1]) : null;
}

const SYSTEM_CHIPS = { PRCI: 'PEU · J7 · baie BES (TVM 430)', SEI: 'PEP · J6 · baie BIV (SEI)' };

/** The localisation fields of the other system: shown "Sans objet" and not counted. */
export function bspOutOfSystem(sheet: MaintenanceSheet): { keys: Set<string>; reason: string } {
  const kind = bspInstallationKind(sheet);
  const other = kind === 'SEI' ? ['tvm', 'bes', 'peu', 'pc'] : ['sei', 'biv', 'pep', 'pip'];
  return { keys: new Set(other), reason: kind === 'SEI' ? 'Sans objet avec une CEP au PEP (IN04077)' : 'Sans objet avec une CEP au PEU (IN04077)' };
}

const strap = (text: string) => (text === NO_STRAP ? <span className="muted">—</span> : text.replace(' à ', ' → '));

/** The sheet's own added messages: pairs of two texts with a non-blank name; anything else is ignored. */
export function addedMessages(sheet: MaintenanceSheet): [string, string][] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(ident(sheet, 'msgAjouts') || '[]');
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter((pair): pair is [string, string] => Array.isArray(pair) && pair.length === 2 && typeof pair[0] === 'string' && typeof pair[1] === 'string' && pair[0].trim() !== '');
}

/** `msgAjouts` holding these pairs; the empty text for none. */
export const storedMessages = (pairs: [string, string][]) => (pairs.length ? JSON.stringify(pairs) : '');

const sameName = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

/** The message choices: "<name> · n° <number>" (the name alone for no message), with the pairs added on the project's other BSP sheets. */
export function bspMessageOptions(sheet: MaintenanceSheet, others: readonly MaintenanceSheet[] = []): { value: string; label: string }[] {
  const table = bspMessageTable(sheet);
  for (const other of others)
    for (const [name, number] of addedMessages(other))
      if (!table.some(([known]) => sameName(known, name))) table.splice(table.length - 1, 0, [name.trim(), number.trim() || '?']);
  return table.map(([name, number]) => ({ value: name, label: number === 'X' ? name : `${name} · n° ${number}` }));
}

/** The sheet's identification after choosing message `name` for `key`: a pair added on another sheet is copied in. */
export function chooseMessage(sheet: MaintenanceSheet, others: readonly MaintenanceSheet[], key: string, name: string): Record<string, string> {
  const identification = { ...(sheet.identification ?? {}), [key]: name };
  const own = addedMessages(sheet);
  const known = bspMessageTable(sheet).some(([n]) => sameName(n, name));
  const elsewhere = others.flatMap(addedMessages).find(([n]) => sameName(n, name));
  if (!known && elsewhere) identification.msgAjouts = storedMessages([...own, elsewhere]);
  return identification;
}

/** Adds a message of one's own and chooses it, or answers why not. */
export function addMessage(sheet: MaintenanceSheet, options: readonly { value: string }[], key: string, name: string, number: string): Record<string, string> | 'exists' {
  const trimmed = name.trim();
  if (options.some((option) => sameName(option.value, trimmed))) return 'exists';
  return { ...(sheet.identification ?? {}), [key]: trimmed, msgAjouts: storedMessages([...addedMessages(sheet), [trimmed, number.trim()]]) };
}

/** The sheet's identification without an added message: the pair goes, and so do the message fields that held it. */
export function removeMessage(sheet: MaintenanceSheet, name: string): Record<string, string> {
  const identification: Record<string, string> = { ...(sheet.identification ?? {}), msgAjouts: storedMessages(addedMessages(sheet).filter(([n]) => !sameName(n, name))) };
  for (let n = 1; n <= 6; n += 1) if (sameName(identification[`msg${n}`] ?? '', name)) identification[`msg${n}`] = '';
  return identification;
}

export const ADD_MESSAGE = '\u0000ajouter';

/** The form that adds a message of one's own to a select. */
export function AddMessageForm({ refused, onAdd, onCancel }: { refused: boolean; onAdd: (name: string, number: string) => void; onCancel: () => void }) {
  const [name, setName] = useState('');
  const [number, setNumber] = useState('');
  return (
    <div className="row mt-add-message">
      <input aria-label="Nom du message" placeholder="Nom du message" maxLength={60} value={name} autoFocus aria-invalid={refused || undefined} title={refused ? 'Ce message existe déjà dans la liste' : undefined} onChange={(event) => setName(event.target.value)} />
      <input aria-label="N°" placeholder="N°" maxLength={6} value={number} onChange={(event) => setNumber(event.target.value)} />
      <Button type="button" variant="outline" className="is-small" disabled={!name.trim()} onClick={() => onAdd(name, number)}>
        Ajouter
      </Button>
      <Button type="button" variant="ghost" className="is-small" aria-label="Annuler l’ajout" onClick={onCancel}>
        <CloseIcon size={14} />
      </Button>
    </div>
  );
}

/** "Messages ajoutés :" with a chip per pair and its remove button. */
export function AddedMessages({ sheet, editable, onRemove }: { sheet: MaintenanceSheet; editable: boolean; onRemove: (name: string) => void }) {
  const pairs = addedMessages(sheet);
  if (!pairs.length) return null;
  const used = (name: string) => [1, 2, 3, 4, 5, 6].some((n) => sameName(ident(sheet, `msg${n}`), name));
  return (
    <p className="mt-added-messages">
      Messages ajoutés :{' '}
      {pairs.map(([name, number]) => (
        <span key={name} className="mt-footer-chip">
          {`${name} · n° ${number || '?'}`}
          {editable ? (
            <button
              type="button"
              className="link-button"
              aria-label={`Retirer ${name}`}
              title={used(name) ? 'Retirer de la liste (il sera aussi retiré des messages commandés)' : 'Retirer de la liste'}
              onClick={() => onRemove(name)}
            >
              <CloseIcon size={12} />
            </button>
          ) : null}
        </span>
      ))}
    </p>
  );
}

export function BspCalculationPanel({ sheet }: { sheet: MaintenanceSheet }) {
  const calc = bspCalculation(sheet);
  const level = levelOf(calc.distance);
  const series = ident(sheet, 'cepSerie').trim();
  const uaMin = cepSeriesRange(series).min;
  const deduced = !ident(sheet, 'systeme').trim();
  const kind = bspInstallationKind(sheet);
  const pose = bspPoses()[ident(sheet, 'pose')] ? ident(sheet, 'pose') : 'Pose 3';
  const layout = bspPoses()[pose];
  const chip = (
    <span title={deduced ? 'Déduit du nom du poste ; à préciser dans « Panier de la CEP »' : undefined}>
      {SYSTEM_CHIPS[kind]}
      {deduced ? ' (déduit)' : ''}
    </span>
  );
  const levelDetail =
    calc.distance === null ? 'Selon la distance' : level ? `${metres(level.from)} à ${metres(level.to)} m` : 'Hors tranches (> 7 000 m)';
  return (
    <Panel badge="IN04077" header={calc.distance === null ? 'Saisissez le PK de la fiche et le PK PRCI/SEI/CAI' : 'Mis à jour en direct'}>
      <p className="calc-panel-subtitle">{chip}</p>
      <div className="calc-figures">
        <Figure
          label="Distance PRCI/SEI/CAI – BSP"
          value={calc.distance === null ? '—' : `${metres(calc.distance)} m`}
          detail={`PK ${sheet.pk?.trim() || '—'} · PRCI/SEI/CAI ${ident(sheet, 'pkPrci').trim() || '—'}`}
        />
        <Figure label="Niveau" value={level ? String(level.level) : '—'} detail={levelDetail} />
        <Figure
          label="Limites UA="
          value={`${uaMin} à 40 V`}
          detail={uaMin === 15 ? 'CEP de série ABx / EAx' : series ? 'CEP hors séries ABx / EAx' : 'Selon la série de la CEP (Matériel)'}
        />
        <Figure label="Limites UA~" value={calc.uaMin !== null ? `${calc.uaMin} à ${calc.uaMax} V` : '88 à 117 V'} detail="Contrôle des relevés en rouge" />
      </div>
      <div className="calc-block">
        <h5>Ponts de réglage</h5>
        <table className="table mt-bsp-straps">
          <thead>
            <tr>
              <th />
              <th>Puissance</th>
              <th>Phase</th>
            </tr>
          </thead>
          <tbody>
            {[0, 1, 2].map((line) => (
              <tr key={line}>
                <th>{`Ligne ${line + 1}`}</th>
                <td>{strap(calc.puissance[line])}</td>
                <td>{strap(calc.phase[line])}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      <div className="calc-block">
        <h5>Messages commandés</h5>
        <dl>
          {[1, 2, 3, 4].map((n) => (
            <div key={n} className="calc-row">
              <dt>{ident(sheet, `msg${n}`).trim() || 'pas de message'}</dt>
              <dd>{calc.codes[n - 1] === 'X' ? '—' : `n° ${calc.codes[n - 1]}`}</dd>
            </div>
          ))}
        </dl>
      </div>
      <div className="calc-block mt-bsp-pose">
        <h5>{`Synoptique · ${pose}`}</h5>
        <p>{`↑ ${layout.up}`}</p>
        <p>{`${layout.bdMinus} · ${layout.tbd} · ${layout.bdPlus}`}</p>
        <p>
          <strong>{layout.left}</strong> · <strong>{layout.right}</strong>
        </p>
        <p>{`${layout.bgMinus} · ${layout.tbg} · ${layout.bgPlus}`}</p>
        <p>{`↓ ${layout.down}`}</p>
      </div>
    </Panel>
  );
}

export function CepAddresses({ sheet, editable, onChange }: { sheet: MaintenanceSheet; editable: boolean; onChange: (key: string, value: string) => void }) {
  const pip = ident(sheet, 'pip').trim();
  const suggested = pipLine(pip);
  const current = [1, 2, 3].map((n) => ident(sheet, `adresse${n}`));
  return (
    <div className="mt-cep-addresses">
      <p className="muted">
        {`Adresse selon la ligne du PIP ${suggested ? `PIP ${pip} → L${suggested}` : '1-L2 → L2'} · IN04077 annexe 5 · IN04076 annexe 6`}
      </p>
      <div className="row">
        {CEP_LINES.map(({ line, dco, straps }) => {
          const chosen = straps.every((value, i) => current[i] === value);
          return (
            <button
              key={line}
              type="button"
              className={`fa-chip${suggested === line ? ' is-suggested' : ''}`}
              aria-pressed={chosen}
              disabled={!editable}
              title={`Ligne L${line} du PIP : adresse DCO ${dco}, ponts ${straps.join(', ')}`}
              onClick={() => straps.forEach((value, i) => onChange(`adresse${i + 1}`, value))}
            >
              {`L${line} · ${dco}`}
            </button>
          );
        })}
      </div>
    </div>
  );
}

const Limit = ({ label, detail, value }: { label: string; detail: string; value: ReactNode }) => (
  <tr>
    <th>{label}</th>
    <td className="muted">{detail}</td>
    <td>{value}</td>
  </tr>
);

export function BspLimits({ sheet }: { sheet: MaintenanceSheet }) {
  const distance = bspCalculation(sheet).distance;
  const level = levelOf(distance);
  const series = ident(sheet, 'cepSerie').trim();
  const uaMin = cepSeriesRange(series).min;
  return (
    <div className="mt-notes">
      <strong>Valeurs limites d’intervention</strong>
      <p className="muted">IN04077 · les valeurs hors limites passent en rouge</p>
      <p>
        <strong>UA~</strong> <span className="muted">crête à crête · selon la distance PRCI/SEI/CAI – BSP</span>
      </p>
      <table className="table mt-bsp-levels">
        <thead>
          <tr>
            <th>Niveau</th>
            <th>Distance</th>
            <th>Limites</th>
          </tr>
        </thead>
        <tbody>
          {BSP_LEVELS.map((l) => (
            <tr key={l.level} className={l === level ? 'is-current' : undefined} aria-current={l === level || undefined}>
              <td>{l.level}</td>
              <td>{`${l.from / 1000} à ${Math.round(l.to / 1000)} km`}</td>
              <td>{`${l.min} à ${l.max} V`}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <p>{level && distance !== null ? `Cette BSP : niveau ${level.level} (${metres(distance)} m)` : 'Saisissez le PK et le PK PRCI/SEI/CAI pour connaître le niveau.'}</p>
      <table className="table">
        <tbody>
          <Limit label="UA=" detail="tension continue" value={`CEP série ABx / EAx 15 à 40 V · Autres séries 11 à 40 V · ${series ? `CEP ${series}` : 'Selon la série de la CEP (rubrique Matériel).'}`} />
          <Limit label="UB=" detail={`≥ UA= (au moins ${uaMin} V)`} value="" />
          <Limit label="UB~" detail="crête à crête" value="50 à 120 V" />
          <Limit label="UTBG~ · UTBD~" detail="courant boucle sur 6,8 Ω" value="5,1 à 15 V (0,75 à 2,2 A)" />
        </tbody>
      </table>
    </div>
  );
}

