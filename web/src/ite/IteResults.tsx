// The results panel of the ITE workspace: the head of the setting sheet with
// its status and the three lengths, the issues to show, the stabilisation and
// connections, the expected voltages, the cadence and the origin of the
// calculation, drawn from the calculation and the inputs it belongs to.

import type { ReactNode } from 'react';
import type { IteCalculation, IteIssue } from '../api/iteCalculation';
import { valueToDisplay } from '../components/dates';
import { showValue, VOLTAGES } from '../sheets/TrackCircuitPanels';
import { iteFieldLabels } from './formSections';

export type ResultsState = 'current' | 'stale' | 'recalculating' | 'version';

type Props = {
  calculation: IteCalculation | null;
  inputs: Record<string, string>;
  /** The issues to list: those of visited fields, or all of them. */
  issues: readonly IteIssue[];
  state: ResultsState;
  onField: (key: string) => void;
};

const STATE_TEXT: Record<ResultsState, string> = {
  current: '',
  stale: 'Résultats à actualiser après la saisie…',
  recalculating: 'Mise à jour des résultats…',
  version: 'Version conservée',
};

const filled = (text: string | undefined) => (text ?? '').trim();

function Measure({ label, value, detail }: { label: string; value: string; detail?: string }) {
  return (
    <div className="ite-measure">
      <dt>{label}</dt>
      <dd>
        <strong>{value}</strong>
        {detail ? <span className="muted">{detail}</span> : null}
      </dd>
    </div>
  );
}

function Row({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="ite-row">
      <dt>{label}</dt>
      <dd>{children}</dd>
    </div>
  );
}

export function FieldLink({ field, onField, children }: { field: string; onField: (key: string) => void; children: ReactNode }) {
  return (
    <button type="button" className="ite-link" onClick={() => onField(field)}>
      {children}
    </button>
  );
}

export function IteResults({ calculation, inputs, issues, state, onField }: Props) {
  const stateLine = STATE_TEXT[state] ? (
    <p className="ite-results-state muted" role="status">
      {STATE_TEXT[state]}
    </p>
  ) : null;
  if (!calculation)
    return (
      <aside className="card ite-results" aria-label="Résultats">
        <h2>Réglages de la zone</h2>
        <p className="muted">Commencez par renseigner le contexte et le montage. Les contrôles s’afficheront au fil de votre saisie.</p>
        {stateLine}
      </aside>
    );
  const values = calculation.values;
  const v = (name: string) => showValue(values[name]);
  // A missing value is a dash alone, without its unit.
  const u = (name: string, unit: string) => (values[name] === undefined || values[name] === null ? '—' : `${v(name)} ${unit}`);
  const list = (name: string) => (Array.isArray(values[name]) ? (values[name] as unknown[]) : []);
  const measurements = values.measurements ?? {};
  const { status } = calculation;
  const tone = status === 'NON CONFORME' ? 'bad' : status === 'VÉRIFIÉ' ? 'verified' : 'neutral';
  const kmStart = filled(inputs.kmStart);
  const kmEnd = filled(inputs.kmEnd);
  const cadence = measurements.cadence;
  return (
    <aside className="card ite-results" aria-label="Résultats">
      <header className="ite-results-head">
        <span className="eyebrow">FICHE DE RÉGLAGE</span>
        <strong className="ite-status" data-tone={tone}>
          {status}
        </strong>
        <h2>Zone {filled(inputs.zone) || 'à renseigner'}</h2>
        <p>
          {filled(inputs.line) || 'Ligne à renseigner'} · {filled(inputs.post) || 'Poste à renseigner'}
        </p>
        <p className="muted">{calculation.table ?? 'Montage à définir'}</p>
        {status === 'À VÉRIFIER' ? (
          <p className="ite-visa">
            Visa technique en attente : complétez les relevés puis le{' '}
            <FieldLink field="technicalVisa" onField={onField}>
              visa, le nom de l’agent et la date
            </FieldLink>
            . « Terminer la zone » sert à clôturer la saisie.
          </p>
        ) : null}
        {status === 'VÉRIFIÉ' ? (
          <p className="ite-visa">
            Visa déclaré par {filled(inputs.visaAgent)} · {valueToDisplay(filled(inputs.visaDate)) || filled(inputs.visaDate)}
          </p>
        ) : null}
      </header>
      <dl className="ite-measures">
        <Measure label="Longueur calculée depuis les PK" value={u('calculatedLength', 'm')} detail={kmStart && kmEnd ? `|${kmEnd} − ${kmStart}| km × 1 000` : undefined} />
        <Measure label="Longueur retenue" value={u('retainedLength', 'm')} />
        <Measure label="Palier de réglage" value={u('tableLength', 'm')} />
      </dl>
      {issues.length ? (
        <ul className="ite-issues" aria-label="Points à reprendre">
          {issues.map((issue, index) => (
            <li key={`${issue.field}-${index}`}>
              <FieldLink field={issue.field} onField={onField}>
                {iteFieldLabels[issue.field] ?? issue.field}
              </FieldLink>{' '}
              : {issue.message}
            </li>
          ))}
        </ul>
      ) : null}
      {values.emissionTurns !== undefined ? (
        <>
          <section className="ite-block">
            <h3>Stabilisation et branchements</h3>
            <dl className="ite-rows">
              <Row label="Stabilisation émission">{u('stabilisationOhm', 'Ω')}</Row>
              <Row label="Liaisons de stabilisation">{v('stabilisationBridges')}</Row>
              <Row label="Spires / pont émission">{v('emissionTurns')}</Row>
              <Row label="Spires / pont réception">{v('receptionTurns')}</Row>
              <Row label="Récepteur : V à">{v('receiverBridge')}</Row>
            </dl>
            <table className="table ite-table">
              <caption>Raccordement des terminaisons</caption>
              <thead>
                <tr>
                  <th scope="col">Côté</th>
                  <th scope="col">C− à</th>
                  <th scope="col">C+ à</th>
                  <th scope="col">Liaisons / pont TV</th>
                </tr>
              </thead>
              <tbody>
                {(
                  [
                    ['Émission', 'emissionConnections'],
                    ['Réception', 'receptionConnections'],
                  ] as const
                ).map(([side, name]) => (
                  <tr key={side}>
                    <th scope="row">{side}</th>
                    {[0, 1, 2].map((k) => (
                      <td key={k}>{showValue(list(name)[k])}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </section>
          <section className="ite-block">
            <h3>Tensions attendues</h3>
            <table className="table ite-table">
              <caption>Plages en volts · bornes incluses</caption>
              <thead>
                <tr>
                  <th scope="col">Mesure</th>
                  <th scope="col">Mini</th>
                  <th scope="col">Maxi</th>
                  <th scope="col">Relevé</th>
                  <th scope="col">Conformité</th>
                </tr>
              </thead>
              <tbody>
                {VOLTAGES.map(([name, label]) => {
                  const measured = measurements[name];
                  return (
                    <tr key={name}>
                      <th scope="row">{label}</th>
                      <td>{v(`${name}Min`)}</td>
                      <td>{v(`${name}Max`)}</td>
                      <td>{measured ? showValue(measured.value) : '—'}</td>
                      <td data-tone={measured ? (measured.status === 'CONFORME' ? 'ok' : 'bad') : undefined}>
                        {measured ? (measured.status === 'CONFORME' ? 'Conforme' : 'Non conforme') : '—'}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </section>
          <section className="ite-block">
            <h3>Cadence et programmation</h3>
            <dl className="ite-rows">
              <Row label="Fréquence">{showValue(inputs.frequency)}</Row>
              <Row label="Pont RUTA">{v('rutaFrequencyBridge')}</Row>
              <Row label="Pont BET">{v('betFrequencyBridge')}</Row>
              <Row label="Cadence nominale">{u('cadence', 'imp/min')}</Row>
              <Row label="Plage de contrôle">
                {v('cadenceMin')} à {v('cadenceMax')} imp/min
              </Row>
              {cadence ? (
                <Row label="Cadence mesurée">
                  {showValue(cadence.value)} imp/min · {cadence.status === 'CONFORME' ? 'Conforme' : 'Non conforme'}
                </Row>
              ) : null}
            </dl>
          </section>
        </>
      ) : null}
      <section className="ite-block ite-origin">
        <h3>Origine du calcul</h3>
        <p>{calculation.source ?? 'Sélectionnez un montage couvert.'}</p>
        <p>Règle {calculation.ruleVersion}</p>
        <p className="muted">Les réglages reprennent le classeur fourni. Le contrôle des mesures et le visa technique restent distincts.</p>
        <details>
          <summary>Empreinte du classeur</summary>
          <code className="ite-hash">{calculation.workbookHash}</code>
        </details>
      </section>
      {stateLine}
    </aside>
  );
}
