// The form of one cable life sheet: identification, ends, segments, junction
// boxes, technical checks with their insulation matrix, interventions and
// observations. It edits the sheet its caller holds and hands back a whole
// new sheet on every change.

import { useId, useState, type ReactNode } from 'react';
import type { CableEvent, CableSettings, CableType, FicheVieCable, InsulationMatrix, Junction, Segment, TechnicalCheck } from '../api/cables';
import { Button } from '../components/Button';
import { DatePicker } from '../components/DatePicker';
import { ChevronDownIcon, ChevronUpIcon, PlusIcon, TrashIcon } from '../components/icons';
import {
  admissibleInsulation,
  cableKindLabels,
  cableStateLabels,
  checkKindLabels,
  conductorCount,
  eventKindLabels,
  formatDecimal,
  labelOf,
  matrixCells,
  matrixMinima,
  matrixSize,
  moveItem,
  newCheck,
  newEvent,
  newJunction,
  newSegment,
  placeJunctions,
  referenceFor,
} from './cableModel';
import { InsulationMatrixDialog } from './InsulationMatrixDialog';
import { NumberField } from './NumberField';

type Props = {
  sheet: FicheVieCable;
  onChange: (sheet: FicheVieCable) => void;
  types: readonly CableType[];
  settings: CableSettings;
  readOnly: boolean;
  marked: string | null;
  centres: readonly { id: string; name: string }[];
};

const CONNECTIONS_LIST = 'fvc-connections';
const TEMPERATURES_LIST = 'fvc-temperatures';
const HUMIDITIES_LIST = 'fvc-humidities';
const SUGGESTIONS: [string, string[]][] = [
  [CONNECTIONS_LIST, ['STI', 'ES', 'ER', 'RLE']],
  [TEMPERATURES_LIST, ['Chaud', 'Tempéré', 'Froid']],
  [HUMIDITIES_LIST, ['Sec', 'Humide', 'Pluie']],
];

const SHEET_TYPE = '__sheet__';

/** The two insulation values of a check, typed or taken from its matrix. */
const insulationFields = [
  ['insulationWiresMohm', 'Isolement entre conducteurs (MΩ)'],
  ['insulationEarthMohm', 'Isolement conducteurs / terre (MΩ)'],
] as const;

/** Newest date first, empty dates last; the list itself keeps its order. */
const byDateNewest = <T extends { date: string }>(items: readonly T[]) =>
  [...items].sort((a, b) => (a.date === b.date ? 0 : !a.date ? 1 : !b.date ? -1 : a.date < b.date ? 1 : -1));

/** Whether the segments add up to the cable's length within 1 m or 0,5 %. */
export const segmentsMatch = (total: number, lengthM: number | null) =>
  lengthM === null || Math.abs(total - lengthM) <= Math.max(1, 0.005 * lengthM);

function Section({ title, tools, children }: { title: string; tools?: ReactNode; children: ReactNode }) {
  const id = useId();
  return (
    <section className="card fvc-section" aria-labelledby={id}>
      <header className="fvc-section-head">
        <h2 id={id}>{title}</h2>
        {tools ? <div className="fvc-section-tools">{tools}</div> : null}
      </header>
      {children}
    </section>
  );
}

type TextProps = {
  label: string;
  value: string;
  onChange: (value: string) => void;
  max: number;
  placeholder?: string;
  list?: string;
  hidden?: boolean;
};

/** A labelled text; with `hidden`, the label is for assistive technology only (table cells). */
function Text({ label, value, onChange, max, placeholder, list, hidden }: TextProps) {
  const id = useId();
  const input = <input id={id} value={value} maxLength={max} placeholder={placeholder} list={list} aria-label={hidden ? label : undefined} onChange={(event) => onChange(event.target.value)} />;
  if (hidden) return input;
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {input}
    </div>
  );
}

function Labelled({ label, children, hint }: { label: string; children: (id: string) => ReactNode; hint?: ReactNode }) {
  const id = useId();
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      {hint}
    </div>
  );
}

/** A button showing only its icon, named by its label. */
function IconAction({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className="icon-button" aria-label={label} title={label} onClick={onClick}>
      {children}
    </button>
  );
}

type PartsTableProps<T extends { id: string }> = {
  columns: readonly (readonly [string, string?])[];
  items: readonly T[];
  number: (n: number) => string;
  removeLabel: (n: number) => string;
  marked: string | null;
  editable: boolean;
  onItems: (items: T[]) => void;
  cells: (item: T, index: number, n: number) => ReactNode;
};

/** Segments and junction boxes: rows in the order from the origin, moved and removed by position. */
function PartsTable<T extends { id: string }>({ columns, items, number, removeLabel, marked, editable, onItems, cells }: PartsTableProps<T>) {
  return (
    <div className="fvc-table-wrap">
      <table className="fvc-table">
        <thead>
          <tr>
            <th>N°</th>
            {columns.map(([label, hint]) => (
              <th key={label} title={hint}>
                {label}
              </th>
            ))}
            <th>
              <span className="visually-hidden">Actions</span>
            </th>
          </tr>
        </thead>
        <tbody>
          {items.map((item, index) => {
            const n = index + 1;
            return (
              <tr key={item.id} data-item={item.id} className={marked === item.id ? 'is-marked' : undefined}>
                <td>{number(n)}</td>
                {cells(item, index, n)}
                <td>
                  {editable ? (
                    <span className="fvc-row-actions">
                      {index > 0 ? (
                        <IconAction label="Monter" onClick={() => onItems(moveItem(items, index, -1))}>
                          <ChevronUpIcon size={16} />
                        </IconAction>
                      ) : null}
                      {index < items.length - 1 ? (
                        <IconAction label="Descendre" onClick={() => onItems(moveItem(items, index, 1))}>
                          <ChevronDownIcon size={16} />
                        </IconAction>
                      ) : null}
                      <IconAction label={removeLabel(n)} onClick={() => onItems(items.filter((_, at) => at !== index))}>
                        <TrashIcon size={16} />
                      </IconAction>
                    </span>
                  ) : null}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function CableSheetEditor({ sheet, onChange, types, settings, readOnly, marked, centres }: Props) {
  const [matrixOf, setMatrixOf] = useState<string | null>(null);
  const set = <K extends keyof FicheVieCable>(key: K, value: FicheVieCable[K]) => onChange({ ...sheet, [key]: value });
  const size = sheet.cableType ? matrixSize(sheet.cableType) : 0;
  const admissible = admissibleInsulation(sheet.state, sheet.lengthM);
  const lengthKm = sheet.lengthM === null ? undefined : sheet.lengthM / 1000;
  const total = sheet.segments.reduce((sum, segment) => sum + (segment.lengthM ?? 0), 0);
  const inCatalogue = !sheet.cableType || types.some((type) => type.id === sheet.cableType?.id);
  const editable = !readOnly;
  const conductorCable = sheet.cableType?.kind === 'conducteur';
  const elementWord = conductorCable ? 'conducteurs' : 'paires';

  const setSegment = (index: number, change: Partial<Segment>) => set('segments', sheet.segments.map((segment, at) => (at === index ? { ...segment, ...change } : segment)));
  const setJunction = (index: number, change: Partial<Junction>) => set('junctions', sheet.junctions.map((box, at) => (at === index ? { ...box, ...change } : box)));
  const setCheck = (id: string, change: Partial<TechnicalCheck>) => set('checks', sheet.checks.map((check) => (check.id === id ? { ...check, ...change } : check)));
  const setEvent = (id: string, change: Partial<CableEvent>) => set('events', sheet.events.map((event) => (event.id === id ? { ...event, ...change } : event)));

  const setMatrix = (check: TechnicalCheck, matrix: InsulationMatrix) => {
    if (Object.keys(matrix).length === 0) {
      const { matrix: _dropped, ...rest } = check;
      void _dropped;
      set('checks', sheet.checks.map((entry) => (entry.id === check.id ? rest : entry)));
      return;
    }
    const minima = matrixMinima(matrix);
    setCheck(check.id, { matrix, insulationWiresMohm: minima.wires ?? null, insulationEarthMohm: minima.earth ?? null });
  };

  const reduced = (value: number | null) => (value === null || lengthKm === undefined ? '' : `${formatDecimal(value * lengthKm, 1)} MΩ·km`);
  const insulationHint = (value: number | null, check: TechnicalCheck) => {
    if (admissible !== undefined && value !== null && value < admissible) return <span className="field-hint is-bad">Sous l’admissible</span>;
    const perKm = reduced(value);
    if (check.matrix) return <span className="field-hint">Mini de la matrice{perKm ? ` · ${perKm}` : ''}</span>;
    return perKm ? <span className="field-hint">{perKm}</span> : null;
  };

  const openCheck = matrixOf ? sheet.checks.find((check) => check.id === matrixOf) : undefined;
  const checks = byDateNewest(sheet.checks);
  const events = byDateNewest(sheet.events);

  return (
    <fieldset className="fvc-editor" disabled={readOnly}>
      {SUGGESTIONS.map(([id, options]) => (
        <datalist key={id} id={id}>
          {options.map((option) => (
            <option key={option} value={option} />
          ))}
        </datalist>
      ))}

      <Section title="Identification">
        <div className="fvc-grid">
          <Text label="Identification du câble *" value={sheet.name} max={120} placeholder="P10-CE4.2" onChange={(value) => set('name', value)} />
          <Text label="Fiche n°" value={sheet.sheetNumber} max={40} placeholder="—" onChange={(value) => set('sheetNumber', value)} />
          <Labelled label="Date de pose">
            {(id) => <DatePicker id={id} aria-label="Date de pose" value={sheet.laidOn} disabled={readOnly} onChange={(event) => set('laidOn', event.target.value)} />}
          </Labelled>
          {centres.length > 0 || sheet.centreId ? (
            <Labelled label="Centre">
              {(id) => (
                <select
                  id={id}
                  value={sheet.centreId ?? ''}
                  onChange={(event) => {
                    const centre = centres.find((entry) => entry.id === event.target.value);
                    const { centreId: _id, centre: _name, ...rest } = sheet;
                    void _id;
                    void _name;
                    onChange(centre ? { ...rest, centreId: centre.id, centre: centre.name } : rest);
                  }}
                >
                  <option value="">{sheet.poste ? `${sheet.poste} (poste)` : 'Le poste'}</option>
                  {centres.map((centre) => (
                    <option key={centre.id} value={centre.id}>
                      {centre.name}
                    </option>
                  ))}
                  {sheet.centreId && !centres.some((centre) => centre.id === sheet.centreId) ? (
                    <option value={sheet.centreId}>{`${sheet.centre ?? ''} (retiré des Données d’entrée)`}</option>
                  ) : null}
                </select>
              )}
            </Labelled>
          ) : null}
          <Labelled
            label="Type de câble"
            hint={
              sheet.cableType ? (
                <span className="field-hint">
                  {sheet.cableType.count} {labelOf(cableKindLabels, sheet.cableType.kind).toLowerCase()} · {conductorCount(sheet.cableType)} conducteurs
                  {sheet.cableType.sectionMm2 !== null ? ` · ${formatDecimal(sheet.cableType.sectionMm2, 1)} mm²` : ''}
                  {sheet.cableType.symbol ? ` · symbole ${sheet.cableType.symbol}` : ''}
                </span>
              ) : null
            }
          >
            {(id) => (
              <select
                id={id}
                value={sheet.cableType ? (inCatalogue ? sheet.cableType.id : SHEET_TYPE) : ''}
                onChange={(event) => {
                  if (event.target.value === SHEET_TYPE) return;
                  const chosen = types.find((type) => type.id === event.target.value);
                  set('cableType', chosen ? { ...chosen } : null);
                }}
              >
                <option value="">— Choisir —</option>
                {sheet.cableType && !inCatalogue ? <option value={SHEET_TYPE}>{`${sheet.cableType.name} (hors catalogue)`}</option> : null}
                {types.map((type) => (
                  <option key={type.id} value={type.id}>
                    {type.name}
                  </option>
                ))}
              </select>
            )}
          </Labelled>
          <Labelled label="Longueur (m)">{(id) => <NumberField id={id} label="Longueur (m)" value={sheet.lengthM} placeholder="153" onChange={(value) => set('lengthM', value)} />}</Labelled>
          <Text label="Voie" value={sheet.track} max={40} placeholder="1" onChange={(value) => set('track', value)} />
          <Labelled label="PK d’origine">
            {(id) => <NumberField id={id} label="PK d’origine" kilometrePoint value={sheet.pkKm} placeholder="123+567" onChange={(value) => set('pkKm', value)} />}
          </Labelled>
          <div className="field">
            <span className="field-label">État du câble</span>
            <div className="segmented" role="group" aria-label="État du câble">
              {cableStateLabels.map(([state, label]) => (
                <button key={state} type="button" aria-pressed={sheet.state === state} className={sheet.state === state ? 'is-active' : ''} onClick={() => set('state', state)}>
                  {label}
                </button>
              ))}
            </div>
          </div>
          <Text
            label="Schéma (affectation des conducteurs)"
            value={sheet.schema}
            max={120}
            placeholder={settings.schema || 'V.37.33.470.456.E10.E456 indice A0'}
            onChange={(value) => set('schema', value)}
          />
        </div>
      </Section>

      <Section title="Extrémités">
        <div className="fvc-grid">
          <Text label="Poste / centre d’origine" value={sheet.origin.centre} max={120} placeholder="P10" onChange={(centre) => set('origin', { ...sheet.origin, centre })} />
          <Text label="Raccordement d’origine" value={sheet.origin.connection} max={120} placeholder="STI" list={CONNECTIONS_LIST} onChange={(connection) => set('origin', { ...sheet.origin, connection })} />
          <Text label="Poste / centre de destination" value={sheet.destination.centre} max={120} placeholder="CE4.5" onChange={(centre) => set('destination', { ...sheet.destination, centre })} />
          <Text
            label="Raccordement de destination"
            value={sheet.destination.connection}
            max={120}
            placeholder="ES"
            list={CONNECTIONS_LIST}
            onChange={(connection) => set('destination', { ...sheet.destination, connection })}
          />
        </div>
      </Section>

      <Section
        title="Tronçons"
        tools={
          <>
            {sheet.segments.length > 0 ? (
              <span className={segmentsMatch(total, sheet.lengthM) ? 'fvc-total' : 'fvc-total is-bad'}>
                {formatDecimal(total, 0)} m{sheet.lengthM !== null ? ` / ${formatDecimal(sheet.lengthM, 0)} m` : ''}
              </span>
            ) : null}
            {editable ? (
              <Button type="button" variant="outline" className="is-small" onClick={() => set('segments', [...sheet.segments, newSegment(sheet.destination.connection)])}>
                <PlusIcon size={16} /> Tronçon
              </Button>
            ) : null}
          </>
        }
      >
        {sheet.segments.length === 0 ? (
          <p className="muted">Au moins un tronçon : ajoutez les baguettes posées, dans l’ordre depuis l’origine.</p>
        ) : (
          <PartsTable
            columns={[['Lot de fabrication'], ['Fabricant'], ['Longueur (m)'], ['Raccordement'], ['Ajout', 'Ajouté après la pose initiale']]}
            items={sheet.segments}
            number={(n) => `(${n})`}
            removeLabel={(n) => `Retirer le tronçon ${n}`}
            marked={marked}
            editable={editable}
            onItems={(segments) => set('segments', segments)}
            cells={(segment, index, n) => (
              <>
                <td>
                  <Text hidden label={`Lot du tronçon ${n}`} value={segment.lot} max={120} placeholder="2026/09" onChange={(lot) => setSegment(index, { lot })} />
                </td>
                <td>
                  <Text hidden label={`Fabricant du tronçon ${n}`} value={segment.manufacturer} max={120} onChange={(manufacturer) => setSegment(index, { manufacturer })} />
                </td>
                <td>
                  <NumberField label={`Longueur du tronçon ${n}`} value={segment.lengthM} onChange={(lengthM) => setSegment(index, { lengthM })} />
                </td>
                <td>
                  <Text hidden label={`Raccordement du tronçon ${n}`} value={segment.connection} max={120} list={CONNECTIONS_LIST} onChange={(connection) => setSegment(index, { connection })} />
                </td>
                <td>
                  <input type="checkbox" aria-label={`Tronçon ${n} ajouté après la pose`} checked={segment.added} onChange={(event) => setSegment(index, { added: event.target.checked })} />
                </td>
              </>
            )}
          />
        )}
      </Section>

      <Section
        title="Boîtes de jonction"
        tools={
          editable ? (
            <>
              {sheet.segments.length > 1 && sheet.junctions.length < sheet.segments.length - 1 ? (
                <Button type="button" variant="outline" className="is-small" title="Une BJ entre chaque tronçon, PK calculé depuis l’origine" onClick={() => set('junctions', placeJunctions(sheet))}>
                  Placer les BJ
                </Button>
              ) : null}
              <Button type="button" variant="outline" className="is-small" onClick={() => set('junctions', [...sheet.junctions, { ...newJunction(), entity: settings.entity }])}>
                <PlusIcon size={16} /> BJ
              </Button>
            </>
          ) : null
        }
      >
        {sheet.junctions.length === 0 ? (
          <p className="muted">
            {sheet.segments.length > 1 ? `${sheet.segments.length} tronçons : ${sheet.segments.length - 1} boîte(s) de jonction à saisir.` : 'Aucune boîte de jonction.'}
          </p>
        ) : (
          <PartsTable
            columns={[['PK'], ['Fabricant'], ['Lot'], ['Monteur'], ['Entité'], ['Date'], ['Ajout', 'Ajoutée après la pose initiale']]}
            items={sheet.junctions}
            number={String}
            removeLabel={(n) => `Retirer la BJ ${n}`}
            marked={marked}
            editable={editable}
            onItems={(junctions) => set('junctions', junctions)}
            cells={(box, index, n) => (
              <>
                <td>
                  <NumberField label={`PK de la BJ ${n}`} kilometrePoint value={box.pkKm} placeholder="123+666" onChange={(pkKm) => setJunction(index, { pkKm })} />
                </td>
                <td>
                  <Text hidden label={`Fabricant de la BJ ${n}`} value={box.manufacturer} max={120} onChange={(manufacturer) => setJunction(index, { manufacturer })} />
                </td>
                <td>
                  <Text hidden label={`Lot de la BJ ${n}`} value={box.lot} max={120} onChange={(lot) => setJunction(index, { lot })} />
                </td>
                <td>
                  <Text hidden label={`Monteur de la BJ ${n}`} value={box.fitter} max={120} placeholder="NOM" onChange={(fitter) => setJunction(index, { fitter })} />
                </td>
                <td>
                  <Text hidden label={`Entité de la BJ ${n}`} value={box.entity} max={120} onChange={(entity) => setJunction(index, { entity })} />
                </td>
                <td className="fvc-date-cell">
                  <DatePicker aria-label={`Date de la BJ ${n}`} value={box.date} disabled={readOnly} onChange={(event) => setJunction(index, { date: event.target.value })} />
                </td>
                <td>
                  <input type="checkbox" aria-label={`BJ ${n} ajoutée après la pose`} checked={box.added} onChange={(event) => setJunction(index, { added: event.target.checked })} />
                </td>
              </>
            )}
          />
        )}
      </Section>

      <Section
        title="Vérifications techniques"
        tools={
          <>
            {admissible !== undefined && lengthKm !== undefined ? (
              <span className="fvc-total" title={`Ri = Ri ref / L = ${referenceFor(sheet.state)} MΩ·km / ${lengthKm.toFixed(3).replace('.', ',')} km`}>
                Admissible : {formatDecimal(admissible, 1)} MΩ
              </span>
            ) : null}
            {editable ? (
              <Button type="button" variant="outline" className="is-small" onClick={() => set('checks', [...sheet.checks, newCheck(settings, sheet.checks.length > 0 ? 'verification' : 'pose')])}>
                <PlusIcon size={16} /> Vérification
              </Button>
            ) : null}
          </>
        }
      >
        {checks.length === 0 ? <p className="muted">Aucune vérification : continuité, paire témoin et isolements, avec l’agent VT et la date.</p> : null}
        {checks.map((check, index) => {
          const filled = Object.keys(check.matrix ?? {}).length;
          return (
            <article key={check.id} className="fvc-check">
              <header className="fvc-check-head">
                <select aria-label="Nature de la vérification" value={check.kind} onChange={(event) => setCheck(check.id, { kind: event.target.value })}>
                  {checkKindLabels.map(([kind, label]) => (
                    <option key={kind} value={kind}>
                      {label}
                    </option>
                  ))}
                </select>
                {index === 0 && checks.length > 1 ? <span className="badge is-accent">Dernière</span> : null}
                {editable ? (
                  <IconAction label="Retirer la vérification" onClick={() => set('checks', sheet.checks.filter((entry) => entry.id !== check.id))}>
                    <TrashIcon size={16} />
                  </IconAction>
                ) : null}
              </header>
              <div className="fvc-grid">
                <Labelled label="Date">{(id) => <DatePicker id={id} aria-label="Date" value={check.date} disabled={readOnly} onChange={(event) => setCheck(check.id, { date: event.target.value })} />}</Labelled>
                <Text label="Température" value={check.temperature} max={120} placeholder="Chaud" list={TEMPERATURES_LIST} onChange={(temperature) => setCheck(check.id, { temperature })} />
                <Text label="Humidité" value={check.humidity} max={120} placeholder="Sec" list={HUMIDITIES_LIST} onChange={(humidity) => setCheck(check.id, { humidity })} />
                <Text label="Continuité" value={check.continuity} max={120} placeholder="OK" onChange={(continuity) => setCheck(check.id, { continuity })} />
                <Text label="Paire témoin" value={check.witnessPair} max={120} placeholder="Paire 1" onChange={(witnessPair) => setCheck(check.id, { witnessPair })} />
                {insulationFields.map(([key, label]) => (
                  <Labelled key={key} label={label} hint={insulationHint(check[key], check)}>
                    {(id) => (
                      <NumberField
                        id={id}
                        label={label}
                        className={admissible !== undefined && check[key] !== null && check[key] < admissible ? 'is-low' : undefined}
                        value={check[key]}
                        placeholder="valeur la plus basse"
                        disabled={Boolean(check.matrix)}
                        onChange={(value) => setCheck(check.id, { [key]: value })}
                      />
                    )}
                  </Labelled>
                ))}
                <Text label="Agent VT" value={check.agent} max={120} placeholder="NOM" onChange={(agent) => setCheck(check.id, { agent })} />
                <Text label="Entité" value={check.entity} max={120} placeholder="VELMOR" onChange={(entity) => setCheck(check.id, { entity })} />
              </div>
              <Labelled label="Observations">
                {(id) => <textarea id={id} rows={2} maxLength={4000} value={check.observations} onChange={(event) => setCheck(check.id, { observations: event.target.value })} />}
              </Labelled>
              <p className="fvc-matrix-line">
                <Button type="button" variant="outline" className="is-small" disabled={!sheet.cableType} onClick={() => setMatrixOf(check.id)}>
                  Matrice d’isolement
                </Button>
                <span className="muted">
                  {!sheet.cableType
                    ? 'Choisissez d’abord le type de câble.'
                    : filled > 0
                      ? `${filled} / ${matrixCells(size).length} mesures saisies`
                      : `${size} ${elementWord} : mesure élément par élément, et vers la terre`}
                </span>
              </p>
            </article>
          );
        })}
      </Section>

      <Section
        title="Journal des interventions"
        tools={
          editable ? (
            <Button type="button" variant="outline" className="is-small" onClick={() => set('events', [...sheet.events, newEvent(settings, sheet.events.length > 0 ? 'reparation' : 'pose')])}>
              <PlusIcon size={16} /> Intervention
            </Button>
          ) : null
        }
      >
        {events.length === 0 ? (
          <p className="muted">Aucune intervention : pose, raccordement, réparation, modification ou dépose, avec la date et l’agent.</p>
        ) : (
          <div className="fvc-table-wrap">
            <table className="fvc-table">
              <thead>
                <tr>
                  <th>Date</th>
                  <th>Nature</th>
                  <th>Description</th>
                  <th>Agent</th>
                  <th>Entité</th>
                  <th>
                    <span className="visually-hidden">Actions</span>
                  </th>
                </tr>
              </thead>
              <tbody>
                {events.map((event) => (
                  <tr key={event.id}>
                    <td className="fvc-date-cell">
                      <DatePicker aria-label="Date de l’intervention" value={event.date} disabled={readOnly} onChange={(change) => setEvent(event.id, { date: change.target.value })} />
                    </td>
                    <td>
                      <select aria-label="Nature de l’intervention" value={event.kind} onChange={(change) => setEvent(event.id, { kind: change.target.value })}>
                        {eventKindLabels.map(([kind, label]) => (
                          <option key={kind} value={kind}>
                            {label}
                          </option>
                        ))}
                      </select>
                    </td>
                    <td>
                      <Text
                        hidden
                        label="Description de l’intervention"
                        value={event.description}
                        max={4000}
                        placeholder="Coupure au PK 123+700, BJ ajoutée…"
                        onChange={(description) => setEvent(event.id, { description })}
                      />
                    </td>
                    <td>
                      <Text hidden label="Agent de l’intervention" value={event.agent} max={120} placeholder="NOM" onChange={(agent) => setEvent(event.id, { agent })} />
                    </td>
                    <td>
                      <Text hidden label="Entité de l’intervention" value={event.entity} max={120} onChange={(entity) => setEvent(event.id, { entity })} />
                    </td>
                    <td>
                      {editable ? (
                        <IconAction label="Retirer l’intervention" onClick={() => set('events', sheet.events.filter((entry) => entry.id !== event.id))}>
                          <TrashIcon size={16} />
                        </IconAction>
                      ) : null}
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </Section>

      <Section title="Observations">
        <textarea aria-label="Observations" rows={3} maxLength={4000} placeholder="Historique, remarques de pose…" value={sheet.observations} onChange={(event) => set('observations', event.target.value)} />
      </Section>

      {openCheck && size > 0 ? (
        <InsulationMatrixDialog
          size={size}
          elementWord={elementWord}
          matrix={openCheck.matrix ?? {}}
          admissible={admissible}
          readOnly={readOnly}
          onChange={(matrix) => setMatrix(openCheck, matrix)}
          onClose={() => setMatrixOf(null)}
        />
      ) : null}
    </fieldset>
  );
}
