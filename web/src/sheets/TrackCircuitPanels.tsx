// The read-only "Calculs automatiques" panels of the maintenance editor: the
// UM 71 CB settings computed here as the user types, with the CV-SJB and
// residual-voltage calculators, and the ITE settings asked of the native
// calculation once typing pauses; the two switches of the UM 71 CB synoptic;
// and a duration in months as text.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { iteCalculationClient, type IteCalculation } from '../api/iteCalculation';
import { errorText } from '../api/errorText';
import { iteFieldLabels } from '../ite/formSections';
import { iteIdentification, iteReleves } from './ite';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { decimalOf, fmtDecimal, isSettings, ubiarBounds, um71cbCalc, type Connection, type Range, type Um71cbSettings } from './um71cbSettings';

/** Nothing or an empty text as "—", a list as its non-empty items joined by " · ", numbers with a decimal comma and at most 6 decimals. */
export function showValue(value: unknown): string {
  if (value === null || value === undefined || value === '') return '—';
  if (Array.isArray(value)) {
    const items = value.filter((item) => item !== null && item !== undefined && item !== '').map(showValue);
    return items.length ? items.join(' · ') : '—';
  }
  if (typeof value === 'number') return String(Number(value.toFixed(6))).replace('.', ',');
  return String(value);
}

/** A whole number of months: "3 mois", "1 an 3 mois", "2 ans". */
export function monthsText(months: number): string {
  if (months < 12) return `${months} mois`;
  const years = Math.floor(months / 12);
  const rest = months % 12;
  return `${years} an${months >= 24 ? 's' : ''}${rest ? ` ${rest} mois` : ''}`;
}

// ---------------------------------------------------------------- shared pieces

export function Panel({ header, badge, children, title = 'Calculs automatiques' }: { header?: ReactNode; badge: string; children?: ReactNode; title?: string }) {
  return (
    <section className="calc-panel" aria-label={title}>
      <header className="calc-panel-head">
        <div>
          <h4>{title}</h4>
          {header && <p className="calc-panel-subtitle">{header}</p>}
        </div>
        <span className="calc-badge calc-badge-source">{badge}</span>
      </header>
      {children}
    </section>
  );
}

export function Figure({ label, value, detail, state }: { label: string; value: ReactNode; detail?: ReactNode; state?: 'alert' | 'good' }) {
  return (
    <div className={`calc-figure${state ? ` calc-figure-${state}` : ''}`}>
      <span className="calc-figure-label">{label}</span>
      <strong className="calc-figure-value">{value}</strong>
      {detail && <span className="calc-figure-detail">{detail}</span>}
    </div>
  );
}

function Block({ title, children, note }: { title: string; children: ReactNode; note?: ReactNode }) {
  return (
    <div className="calc-block">
      <h5>{title}</h5>
      {note}
      <dl>{children}</dl>
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="calc-row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

const Badge = ({ children, dim = false }: { children: ReactNode; dim?: boolean }) => <span className={`calc-badge${dim ? ' calc-badge-dim' : ''}`}>{children}</span>;

function Connections({ list }: { list: (Connection | null)[] }) {
  const shown = list.filter((c): c is Connection => !!c);
  if (!shown.length) return <Badge dim>aucune</Badge>;
  return (
    <>
      {shown.map((c, k) => (
        <Badge key={k}>{`${c.de} à ${c.a}`}</Badge>
      ))}
    </>
  );
}

const ConnectionRow = ({ label, list }: { label: string; list: (Connection | null)[] }) => (
  <Row label={label}>
    <Connections list={list} />
  </Row>
);

function Alerts({ items }: { items: string[] }) {
  if (!items.length) return null;
  return (
    <ul className="calc-alerts">
      {items.map((text, k) => (
        <li key={k}>
          <span aria-hidden="true">⚠</span> {text}
        </li>
      ))}
    </ul>
  );
}

/** A typed number: only digits, "," and "."; read with its first comma as a point. */
const numberInput = (text: string) => text.replace(/[^\d.,]/g, '');

function NumberField({ label, unit, placeholder, value, onChange, hint }: { label: string; unit: string; placeholder: string; value: string; onChange: (v: string) => void; hint?: string }) {
  return (
    <label className="calc-input">
      <span>
        {label}
        {hint && <small> {hint}</small>}
      </span>
      <span className="calc-input-box">
        <input type="text" inputMode="decimal" placeholder={placeholder} value={value} onChange={(e) => onChange(numberInput(e.target.value))} />
        <span>{unit}</span>
      </span>
    </label>
  );
}

// ---------------------------------------------------------------- UM 71 CB

const EMPTY_UM71CB = 'Choisissez la fréquence, l’électrification et les terminaisons, puis saisissez la longueur du CdV';
const UM71CB_SOURCE = 'IN 00657 · annexe B2';
const LOOP_BRIDGES: Record<string, { svm: string[]; sdcp: string[] }> = {
  C: { svm: [], sdcp: [] },
  'C+C1': { svm: ['B2 – C1'], sdcp: ['2 – 3'] },
  'C+C1+C2': { svm: ['B2 – C1', 'C1 – C2'], sdcp: ['2 – 3', '3 – 4'] },
};

const dec = (n: number | null | undefined) => fmtDecimal(n) || '—';
const range = (r: Range | undefined | null): [string, string] => (r ? [dec(r[0]), dec(r[1])] : ['—', '—']);

const MinMaxHead = ({ more }: { more?: string }) => (
  <thead>
    <tr>
      <th scope="col" />
      <th scope="col">mini</th>
      <th scope="col">maxi</th>
      {more && <th scope="col">{more}</th>}
    </tr>
  </thead>
);

const limitRow = ([label, unit, [min, max]]: [string, string, [string, string]]) => (
  <tr key={label}>
    <th scope="row">
      {label} <small>{unit}</small>
    </th>
    <td>{min}</td>
    <td>{max}</td>
  </tr>
);

function LimitsTable({ c, readings }: { c: Um71cbSettings; readings: MaintenanceSheet['releves'] }) {
  const limits = c.limites;
  const rows: [string, string, [string, string]][] = [
    ['UVE', 'V~', range(limits?.uve)],
    ['UVR', 'V~', range(limits?.uvr)],
    ...(c.reception.kind === 'BRB' ? [['UBIA', 'V~', range(limits?.ubia)] as [string, string, [string, string]]] : []),
    ['UR1R2', 'V~', range(limits?.ur1r2)],
  ];
  const sjb = c.cvSjb;
  const ubiar = ubiarBounds(readings);
  return (
    <div className="calc-block">
      <h5>Valeurs limites d’étalonnage</h5>
      <table className="calc-table">
        <MinMaxHead />
        <tbody>
          {rows.map(limitRow)}
          {sjb && (
            <>
              <tr>
                <th scope="rowgroup" colSpan={3}>{`CV-SJB ${sjb.freq} Hz · MT 32131`}</th>
              </tr>
              {(
                [
                  ['IRec', 'mA~', range(sjb.irec)],
                  [sjb.montage === 'courant' ? 'UBIAE' : 'UTAd voie', 'V~', range(sjb.ubiae)],
                  ['URel', 'V', range(sjb.urel)],
                ] as [string, string, [string, string]][]
              ).map(limitRow)}
              <tr>
                <th scope="row">
                  UBIAR <small>V~</small>
                </th>
                {ubiar.min !== undefined ? (
                  <>
                    <td>{dec(ubiar.min)}</td>
                    <td>{dec(ubiar.max)}</td>
                  </>
                ) : (
                  <td colSpan={2}>étalonnage ± 20 %</td>
                )}
              </tr>
            </>
          )}
        </tbody>
      </table>
    </div>
  );
}

function CvSjbBlock({ c }: { c: Um71cbSettings }) {
  const [supply, setSupply] = useState('');
  const [ir, setIr] = useState('');
  const sjb = c.cvSjb!;
  const u = decimalOf(supply);
  const i = decimalOf(ir);
  const ready = u > 0 && i > 0;
  const pct = (25 / 3) * u - 177.5;
  const comma = (n: number, digits: number) => n.toFixed(digits).replace('.', ',');
  return (
    <Block
      title={`CV-SJB · ${sjb.freq} Hz`}
      note={
        <p className="calc-note">
          {`Montage en ${sjb.montage}`} · Ir à régler : Ir mesuré majoré de (25/3 × U alim − 177,5) %. <small>MT 32131 · étape 6</small>
        </p>
      }
    >
      {sjb.emission !== null && (
        <Row label="Boucle émission">
          <Badge>{sjb.emission}</Badge>{' '}
          {LOOP_BRIDGES[sjb.emission].sdcp.length ? `${LOOP_BRIDGES[sjb.emission].sdcp.join(' et ')} · SDCP ou SVM` : 'aucune liaison'}
        </Row>
      )}
      <Row label="Boucle réception">
        <Badge>{sjb.reception}</Badge> {`${LOOP_BRIDGES[sjb.reception].svm.join(' et ')} · SVM.S sur BRB`}
      </Row>
      {sjb.montage === 'tension' && (
        <Row label="TAd">
          <Badge>{`KCA ${dec(sjb.kca)}`}</Badge> <Badge>{`KCE ${dec(sjb.kce)}`}</Badge>
        </Row>
      )}
      <div className="calc-calculator">
        <NumberField label="Alimentation BER" unit="V" placeholder="26" value={supply} onChange={setSupply} />
        <NumberField label="Ir mesuré" hint="(excitation)" unit="mA" placeholder="4" value={ir} onChange={setIr} />
        <Figure
          label="Ir à régler"
          value={ready ? `${comma(i * (1 + pct / 100), 2)} mA` : '—'}
          detail={ready ? `majoration de ${comma(pct, 1)} %` : 'saisissez l’alimentation et Ir'}
        />
      </div>
    </Block>
  );
}

function ResidualVoltageBlock({ c }: { c: Um71cbSettings }) {
  const [typed, setTyped] = useState('');
  const total = c.krv!.total;
  const u = decimalOf(typed);
  const most = c.reception.kind === 'BRB' ? 80 : 73;
  let result: [string, string];
  if (!(u > 0)) result = ['—', 'saisissez UR1R2'];
  else if (u <= 300) result = ['—', 'UR1R2 ≤ 300 mV : pas de réduction'];
  else result = [String(Math.min(most, Math.max(1, Math.round((total * 300) / u)))), 'à reporter dans « KRV retenu », puis vérification et étalonnage'];
  return (
    <Block
      title="Réglage particulier"
      note={
        <p className="calc-note">
          Tensions résiduelles élevées · Après réduction du trafic, si UR1R2 dépasse 300 mV : KRV × 300 / UR1R2, arrondi. <small>IN 00657 · annexe B2 § 3.2.3 C</small>
        </p>
      }
    >
      <div className="calc-calculator">
        <NumberField label="UR1R2 mesuré" hint={`avec le KRV ${total}`} unit="mV" placeholder="540" value={typed} onChange={setTyped} />
        <Figure label="KRV réduit" value={result[0]} detail={result[1]} />
      </div>
    </Block>
  );
}

const MOUNTING_LABEL: Record<Um71cbSettings['input']['montage'], string> = {
  JES: 'Émission et réception sur JES',
  RecJI: 'Réception sur joint isolant',
  EmJI: 'Émission sur joint isolant',
};

/** The UM 71 CB settings of the sheet being edited, computed at every change. */
export function Um71cbPanel({ sheet }: { sheet: MaintenanceSheet }) {
  const calc = um71cbCalc(sheet.identification ?? {});
  if (!isSettings(calc)) return <Panel badge={UM71CB_SOURCE}>{<p className="calc-empty">{calc?.erreur ?? EMPTY_UM71CB}</p>}</Panel>;
  const c = calc;
  const { input } = c;
  const variant = input.freq === '1700' || input.freq === '2300' ? 'V1' : 'V2';
  const network = c.reseau === 'CA' ? '25 kV / non électrifiée' : `1500 V · ${c.reseau === 'CIT1400' ? 'CIT-1400 CT1' : 'CIT-1000 CD'}`;
  const header = `${input.freq} Hz (${variant}) · ${MOUNTING_LABEL[input.montage].toLowerCase()} · ${network}`;
  const power = c.puissance === 'FP' ? 'Forte puissance (CdV compensé)' : input.montage === 'EmJI' ? 'Faible puissance (émission sur JI)' : 'Faible puissance (CdV ≤ 500 m)';
  const kemRaise = c.kem.majoration ? ` · majoration ${c.kem.majoration > 0 ? '+' : ''}${dec(c.kem.majoration)} (câble ${dec(input.cableEm)} m)` : '';
  const krv = c.krv;
  const krvDetail = krv
    ? [
        krv.retenu !== null ? `Réduit (réglage particulier) · calculé ${krv.total} · ` : '',
        `Base ${krv.base}`,
        krv.majoration ? ` · majoration +${krv.majoration}` : '',
        krv.citZone !== null ? ` · CIT dans la zone (+${10 * input.citZone} %)` : '',
        krv.pi !== null ? ` · PI +${krv.pi}` : '',
      ].join('')
    : undefined;
  const brb = c.reception.kind === 'BRB';
  const joint = input.montage === 'EmJI';
  return (
    <Panel header={header} badge={UM71CB_SOURCE}>
      <div className="calc-figures">
        <Figure label="Puissance émetteur" value={c.puissance} detail={power} />
        <Figure label="KEM" value={dec(c.kem.total)} detail={`Base ${dec(c.kem.base)}${kemRaise}`} />
        <Figure label={brb ? 'KRV du BRB' : 'KRV du récepteur'} value={krv ? String(krv.retenu ?? krv.total) : '—'} detail={krvDetail} />
        <Figure
          label="Compensation"
          value={`${c.nc} condensateur${c.nc > 1 ? 's' : ''}`}
          detail={c.compense ? `Pas 100 m · demi-pas ${dec(c.demiPas)} m` : 'CdV ≤ 500 m : non compensé'}
        />
      </div>
      <div className="calc-blocks">
        <Block title="Émetteur">
          <ConnectionRow label="Rapport KEM" list={c.emetteur.liaisons} />
          <ConnectionRow label="Puissance" list={c.emetteur.puissance} />
          <ConnectionRow label={joint ? 'Vers la CI' : 'Vers le TAd'} list={c.emetteur.sortie} />
          <Row label="Rapports">
            <Badge>{`KA ${c.ka}`}</Badge>
            {c.kce !== null && <Badge>{`KCE ${dec(c.kce)}`}</Badge>}
            {c.kca !== null && <Badge>{`KCA ${dec(c.kca)}`}</Badge>}
          </Row>
        </Block>
        {(c.citEm || c.kcr !== null) && (
          <Block title={joint ? 'CI d’émission' : 'CIT de réception'}>
            {c.citEm ? (
              <>
                <ConnectionRow label="Liaisons KCE" list={c.citEm.liaisonsKce} />
                {c.citEm.condo && (
                  <ConnectionRow label="Condensateur 0,1 µF" list={[c.citEm.condo]} />
                )}
                {c.kca !== null && (
                  <ConnectionRow label="Liaisons KCA" list={c.citEm.liaisonsKca} />
                )}
              </>
            ) : (
              <>
                <Row label="KCR">
                  {dec(c.kcr)} <small>Ca = 0,1 µF</small>
                </Row>
                {c.citRec ? (
                  <>
                    <ConnectionRow label="Condensateur" list={[c.citRec.condo]} />
                    <ConnectionRow label="Liaisons" list={c.citRec.liaisons} />
                  </>
                ) : (
                  <Row label="Branchements">Selon le repérage de la planche 40</Row>
                )}
              </>
            )}
          </Block>
        )}
        <Block title={brb ? 'BRB (IN 00657 annexe B2, planche 36)' : 'Récepteur (IN 00657 annexe B2, planche 37)'}>
          <ConnectionRow label="Branchements" list={[c.reception.a, c.reception.b]} />
          <ConnectionRow label="Liaisons" list={c.reception.liaisons} />
          <ConnectionRow label={brb ? 'BRB → récepteur' : 'TAd → récepteur'} list={c.reception.branchement} />
          <ConnectionRow label="Sur le récepteur" list={[c.reception.recepteur]} />
        </Block>
        <LimitsTable c={c} readings={sheet.releves} />
        {c.cvSjb && <CvSjbBlock c={c} />}
        {krv && <ResidualVoltageBlock c={c} />}
      </div>
      <Alerts items={c.alertes} />
    </Panel>
  );
}

// ---------------------------------------------------------------- ITE

const EMPTY_ITE = 'Choisissez l’électrification, le montage, la technologie, le matériel de terminaison et la fréquence, puis saisissez la longueur';
const ITE_SOURCE = 'MT 32065 · moteur ITE';
export const ITE_PAUSE_MS = 250;
/** The voltage measures of an ITE zone: the name of their values and their label. */
export const VOLTAGES: [string, string][] = [
  ['uvePlus', 'UVE+'],
  ['uveMinus', 'UVE−'],
  ['uvrPlus', 'UVR+'],
  ['uvrMinus', 'UVR−'],
  ['u1', 'U1'],
  ['u2', 'U2'],
];

/** The inputs of the ITE calculation: the sheet's ITE fields overlaid with its latest reading. */
export function iteInputs(sheet: MaintenanceSheet): Record<string, string> {
  const readings = iteReleves(sheet);
  return { ...iteIdentification(sheet), ...(readings.at(-1) ?? {}) };
}

const issueText = (issue: { field: string; message: string }) => `${iteFieldLabels[issue.field] ?? issue.field} : ${issue.message}`;

function Grade({ status }: { status: string }) {
  const ok = status === 'CONFORME';
  return <span className={`calc-badge ${ok ? 'calc-badge-ok' : 'calc-badge-bad'}`}>{ok ? 'conforme' : 'non conforme'}</span>;
}

interface IteState {
  key: string;
  result: IteCalculation | null;
  error: string | null;
}

/** The ITE settings of the sheet being edited, asked of the native calculation once the typing pauses. */
export function ItePanel({ sheet }: { sheet: MaintenanceSheet }) {
  const inputs = iteInputs(sheet);
  const key = JSON.stringify(inputs);
  const [state, setState] = useState<IteState | null>(null);
  const current = useRef(key);
  current.current = key;
  const latestInputs = useRef(inputs);
  latestInputs.current = inputs;
  useEffect(() => {
    if (state?.key === key) return;
    let live = true;
    const timer = setTimeout(() => {
      if (current.current !== key) return;
      iteCalculationClient.calculate(latestInputs.current).then(
        (result) => live && current.current === key && setState({ key, result, error: null }),
        (error) => live && current.current === key && setState({ key, result: null, error: errorText(error) }),
      );
    }, ITE_PAUSE_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
    // only the answer for the current key is kept
  }, [key]);

  const result = state?.result ?? null;
  const values = result?.values ?? {};
  if (!result || values.emissionTurns === undefined) {
    const issues = result?.issues.map(issueText).join(' · ');
    return (
      <Panel badge={ITE_SOURCE}>
        <p className="calc-empty">{state?.error || issues || EMPTY_ITE}</p>
      </Panel>
    );
  }
  const v = (name: string) => showValue(values[name]);
  const measurements = values.measurements ?? {};
  const connections = (name: string) => {
    const list = Array.isArray(values[name]) ? (values[name] as unknown[]) : [];
    return [0, 1, 2].map((k) => <td key={k}>{showValue(list[k])}</td>);
  };
  const cadence = measurements.cadence;
  return (
    <Panel header={[result.table ?? 'Montage à définir', result.status].join(' · ')} badge={ITE_SOURCE}>
      <div className="calc-figures">
        <Figure label="Longueur retenue" value={`${v('retainedLength')} m`} detail={`Calculée depuis les PK : ${v('calculatedLength')} m · palier ${v('tableLength')} m`} />
        <Figure label="Stabilisation émission" value={`${v('stabilisationOhm')} Ω`} detail={`Liaisons ${v('stabilisationBridges')}`} />
        <Figure label="Spires émission / réception" value={`${v('emissionTurns')} / ${v('receptionTurns')}`} detail={`Récepteur : V à ${v('receiverBridge')}`} />
        <Figure label="Cadence" value={`${v('cadence')} imp/min`} detail={`Plage ${v('cadenceMin')} à ${v('cadenceMax')} imp/min`} />
      </div>
      <div className="calc-blocks">
        <div className="calc-block">
          <h5>Raccordement des terminaisons</h5>
          <table className="calc-table">
            <thead>
              <tr>
                <th scope="col" />
                <th scope="col">C− à</th>
                <th scope="col">C+ à</th>
                <th scope="col">Liaisons / pont TV</th>
              </tr>
            </thead>
            <tbody>
              <tr>
                <th scope="row">Émission</th>
                {connections('emissionConnections')}
              </tr>
              <tr>
                <th scope="row">Réception</th>
                {connections('receptionConnections')}
              </tr>
            </tbody>
          </table>
        </div>
        <div className="calc-block">
          <h5>Tensions attendues (V)</h5>
          <table className="calc-table">
            <MinMaxHead more="relevé" />
            <tbody>
              {VOLTAGES.map(([name, label]) => {
                const measured = measurements[name];
                return (
                  <tr key={name}>
                    <th scope="row">{label}</th>
                    <td>{v(`${name}Min`)}</td>
                    <td>{v(`${name}Max`)}</td>
                    <td>
                      {measured ? (
                        <>
                          {showValue(measured.value)} <Grade status={measured.status} />
                        </>
                      ) : (
                        '—'
                      )}
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </div>
        <Block title="Programmation">
          <Row label="Fréquence">{showValue(inputs.frequency)}</Row>
          <Row label="Pont RUTA">{v('rutaFrequencyBridge')}</Row>
          <Row label="Pont BET">{v('betFrequencyBridge')}</Row>
          <Row label="Cadence mesurée">
            {cadence ? (
              <>
                {showValue(cadence.value)} imp/min <Grade status={cadence.status} />
              </>
            ) : (
              '—'
            )}
          </Row>
        </Block>
      </div>
      <Alerts items={result.issues.map(issueText)} />
    </Panel>
  );
}

// ---------------------------------------------------------------- synoptic switches

const SWITCHES = [
  { key: 'traceMontage', title: 'Trait du montage', detail: 'Chemin rouge des terminaisons (JES ou joint isolant) d’un bout à l’autre du CdV', icon: '〰' },
  { key: 'repereLiaisons', title: 'Repères des liaisons', detail: '« LT » et le km de chaque liaison extérieure, au centre du rail', icon: '⌖' },
];

/** The two annotations of the UM 71 CB synoptic, shown unless set to "0". */
export function SynopticSwitches({ identification, editable, onChange }: { identification: Record<string, string | undefined>; editable: boolean; onChange: (key: string, value: string) => void }) {
  return (
    <div className="calc-switches">
      {SWITCHES.map(({ key, title, detail, icon }) => {
        const shown = identification[key] !== '0';
        return (
          <div className="calc-switch" key={key}>
            <span className="calc-switch-icon" aria-hidden="true">
              {icon}
            </span>
            <span className="calc-switch-text">
              <strong>{title}</strong>
              <small>{detail}</small>
            </span>
            <button type="button" role="switch" aria-checked={shown} aria-label={title} data-field={`id:${key}`} disabled={!editable} onClick={() => onChange(key, shown ? '0' : '1')}>
              <span className="calc-switch-knob" />
            </button>
            <span className="calc-switch-state">{shown ? 'Affiché' : 'Masqué'}</span>
          </div>
        );
      })}
    </div>
  );
}

