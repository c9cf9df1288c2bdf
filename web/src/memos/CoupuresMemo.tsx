// The memo "Coupures bipolaires": the principle of the double cut read on two
// voltmeters, and per device where to connect, what to operate and what to
// read. The device shown is kept across launches.

import { useState, type ReactNode } from 'react';
import { requestProcedure } from '../platform/rights';
import {
  COUPURES_STORAGE_KEY,
  DEVICE_GROUPS,
  DEVICES,
  PRINCIPLE,
  PRINCIPLE_CHOICE,
  PRINCIPLE_PROCEDURE,
  storedCoupureChoice,
  type Device,
  type Figure,
  type Reading,
} from './coupuresData';
import { useScreenHeading } from '../components/screenFocus';

const localStore = () => (typeof window === 'undefined' ? undefined : window.localStorage);

const METHOD_BADGES: Readonly<Record<Device['methode'], string>> = {
  double: 'Double coupure aux deux voltmètres',
  contacts: 'Efficacité de chaque contact',
};

/** A procedure button: asks the application to open the procedure by its code; nothing else when nobody takes it. */
function ProcedureButton({ mo, section }: { mo: string; section: string }) {
  return (
    <button type="button" className="button button-ghost is-small memo-procedure" onClick={() => requestProcedure(mo)}>
      {mo}, {section}
    </button>
  );
}

function Block({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="memo-block">
      <h2>{title}</h2>
      {children}
    </section>
  );
}

function Readings({ rows }: { rows: readonly Reading[] }) {
  return (
    <table className="table memo-table">
      <thead>
        <tr>
          <th scope="col">État</th>
          <th scope="col">V1</th>
          <th scope="col">V2</th>
        </tr>
      </thead>
      <tbody>
        {rows.map((row) => (
          <tr key={row.etat}>
            <th scope="row">{row.etat}</th>
            <td>{row.v1}</td>
            <td>{row.v2}</td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function Meters({ v1, v2, first, second }: { v1: string; v2: string; first: string; second: string }) {
  return (
    <dl className="memo-meters">
      <div>
        <dt>
          V1 <span>{first}</span>
        </dt>
        <dd>{v1}</dd>
      </div>
      <div>
        <dt>
          V2 <span>{second}</span>
        </dt>
        <dd>{v2}</dd>
      </div>
    </dl>
  );
}

/** The figures: their images are not in this build, so each shows its legend and says so. */
function Figures({ figures }: { figures: readonly Figure[] }) {
  return (
    <div className="memo-figures">
      {figures.map((figure) => (
        <figure key={`${figure.image}:${figure.legend}`} className="memo-figure" data-image={figure.image}>
          <div className="memo-figure-missing">Figure non fournie dans cette version.</div>
          <figcaption>{figure.legend}</figcaption>
        </figure>
      ))}
    </div>
  );
}

const Steps = ({ steps }: { steps: readonly string[] }) => (
  <ol className="memo-steps">
    {steps.map((step) => (
      <li key={step}>{step}</li>
    ))}
  </ol>
);

const Safety = () => <p className="memo-safety">{PRINCIPLE.securite}</p>;

function PrincipleView() {
  return (
    <>
      <Block title="Matériel">
        <p>{PRINCIPLE.appareils}</p>
        <ul>
          {PRINCIPLE.prerequis.map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </Block>
      <Block title="Où brancher les deux voltmètres">
        <Meters v1={PRINCIPLE.v1} v2={PRINCIPLE.v2} first="premier CA 5003 S" second="second CA 5003 S" />
        <p className="memo-hint">Les deux voltmètres sont « en croix » : chacun enjambe un contact. V2 enjambe le contact de la branche +, V1 celui de la branche −.</p>
      </Block>
      <Block title="Ce que tu dois lire">
        <Readings rows={PRINCIPLE.lectures} />
        <p>{PRINCIPLE.pourquoi}</p>
      </Block>
      <Block title="Si ce n’est pas ça">
        <ul>
          {PRINCIPLE.defauts.map((fault) => (
            <li key={fault}>{fault}</li>
          ))}
        </ul>
      </Block>
      <Block title="Méthode générale">
        <Steps steps={PRINCIPLE.generale} />
        <Safety />
      </Block>
      <Block title="Schémas de principe">
        <Figures figures={PRINCIPLE.figures} />
        <ProcedureButton mo={PRINCIPLE_PROCEDURE.mo} section={PRINCIPLE_PROCEDURE.section} />
      </Block>
    </>
  );
}

function DeviceView({ device }: { device: Device }) {
  return (
    <>
      <section className="memo-block memo-device-intro">
        <span className="memo-badge" data-method={device.methode}>
          {METHOD_BADGES[device.methode]}
        </span>
        <h2>{device.label}</h2>
        <p>{device.resume}</p>
        <ProcedureButton mo={device.mo} section={device.section} />
      </section>
      {device.branchement ? (
        <Block title="Où brancher">
          <p className="memo-hint">{device.branchement.ou}</p>
          <Meters v1={device.branchement.v1} v2={device.branchement.v2} first="premier voltmètre" second="second voltmètre" />
        </Block>
      ) : device.methode === 'double' ? (
        <Block title="Où brancher">
          <Meters v1={PRINCIPLE.v1} v2={PRINCIPLE.v2} first="premier voltmètre" second="second voltmètre" />
          <p className="memo-hint">Repérer les deux contacts et la charge sur le schéma d’exécution.</p>
        </Block>
      ) : null}
      <Block title="Étapes">
        <Steps steps={device.etapes} />
      </Block>
      {device.lectures ? (
        <Block title="Lectures attendues">
          <Readings rows={device.lectures} />
        </Block>
      ) : null}
      {device.sansTension ? (
        <Block title={device.sansTension.titre}>
          <Steps steps={device.sansTension.etapes} />
        </Block>
      ) : null}
      {device.aSavoir ? (
        <Block title="À savoir">
          <ul>
            {device.aSavoir.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </Block>
      ) : null}
      {device.figures ? (
        <Block title="Figures du mode opératoire">
          <Figures figures={device.figures} />
        </Block>
      ) : null}
      <Safety />
    </>
  );
}

export function CoupuresMemo() {
  const screenHeading = useScreenHeading();
  const [choice, setChoice] = useState(() => storedCoupureChoice(localStore()));
  const choose = (next: string) => {
    setChoice(next);
    try {
      localStore()?.setItem(COUPURES_STORAGE_KEY, next);
    } catch {
      // the choice lives on screen only
    }
  };
  const device = DEVICES.find((entry) => entry.id === choice);
  return (
    <section className="memo">
      <header className="memo-head">
        <span className="eyebrow">Mémo technique • Disponible hors ligne</span>
        <h1 {...screenHeading}>Coupures bipolaires</h1>
        <p>
          Vérifier en tension que les contacts d’un appareil coupent les deux polarités, et en même temps, avec deux CA 5003 S. Choisis le matériel : où brancher, quoi
          manœuvrer, ce que tu dois lire.
        </p>
      </header>
      <div className="memo-picker">
        <button type="button" className="memo-chip" aria-pressed={choice === PRINCIPLE_CHOICE} onClick={() => choose(PRINCIPLE_CHOICE)}>
          Principe et méthode générale
        </button>
        {DEVICE_GROUPS.map((group) => (
          <div key={group} className="memo-picker-group" role="group" aria-label={group}>
            <span className="memo-control-label">{group}</span>
            <div className="memo-chips">
              {DEVICES.filter((entry) => entry.groupe === group).map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  className="memo-chip"
                  data-method={entry.methode}
                  aria-pressed={choice === entry.id}
                  title={METHOD_BADGES[entry.methode]}
                  onClick={() => choose(entry.id)}
                >
                  {entry.label}
                </button>
              ))}
            </div>
          </div>
        ))}
      </div>
      {device ? <DeviceView key={device.id} device={device} /> : <PrincipleView />}
    </section>
  );
}
