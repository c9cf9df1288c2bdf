// The broken-rail trainer: bridging, free-track reading, the cuts and their readings on the receiver's V diagram.
import { useState } from 'react';
import {
  cutsOf,
  DEFAULT_SETTINGS,
  deviationLine,
  DIAGRAM,
  DIAGRAM_AREAS,
  DIAGRAM_LINES,
  diagramX,
  diagramY,
  ELECTRIFICATIONS,
  frenchNumber,
  isValid,
  MOUNTING_DESCRIPTIONS,
  MOUNTINGS,
  OUTCOMES,
  readingsUpTo,
  stepsOf,
  TITLE,
  toDiagram,
  ZONE_LABELS,
  type Cut,
  type Reading,
  type Settings,
  type Step,
} from './brokenRail';
import { Choice, TrainerFrame, useTrainerStep } from './TrainerSteps';
import './trainers.css';

export function BrokenRailTrainer() {
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  const steps = stepsOf(settings);
  const { step, goTo, restart } = useTrainerStep(steps.length);
  const current = steps[step];
  const valid = isValid(cutsOf(settings));
  const readings = readingsUpTo(steps, step, settings.mounting);
  const change = (next: Partial<Settings>) => {
    setSettings({ ...settings, ...next });
    restart();
  };
  const bridgingAt = steps.findIndex((candidate) => candidate.kind === 'bridging');
  const header = (
    <header className="trainer-head">
      <p className="trainer-kicker">Essai de rail cassé · pas à pas · MT32065 § 10.3</p>
      <h3>{TITLE}</h3>
      <p className="trainer-scope">{`${MOUNTING_DESCRIPTIONS[settings.mounting]} Valeurs U1 / U2 d’exemple.`}</p>
      <div className="trainer-settings">
        <Choice label="Montage" options={MOUNTINGS} value={settings.mounting} onChange={(mounting) => change({ mounting })} />
        {settings.mounting !== 'vne' ? <Choice label="Électrification" options={ELECTRIFICATIONS} value={settings.electrification} onChange={(electrification) => change({ electrification })} /> : null}
        <Choice label="Exemple de résultat" options={OUTCOMES} value={settings.outcome} onChange={(outcome) => change({ outcome })} />
      </div>
    </header>
  );
  return (
    <TrainerFrame
      label="Essai de rail cassé"
      titles={steps.map((candidate) => candidate.title)}
      step={step}
      goTo={goTo}
      tone={current.kind === 'validation' ? (valid ? 'success' : 'failure') : undefined}
      header={header}
      action={<StepText step={current} settings={settings} valid={valid} />}
    >
      <div className="trainer-rail-layout">
        <div className="trainer-rail-side">
          <RelayPanel step={current} />
          <ReadingsTable readings={readings} />
        </div>
        <VDiagram readings={readings} current={current} />
      </div>
      <RailTrack settings={settings} step={current} bridged={bridgingAt >= 0 && step >= bridgingAt} />
      {current.kind === 'bridging' ? <BridgingPicture settings={settings} /> : null}
    </TrainerFrame>
  );
}

function StepText({ step, settings, valid }: { step: Step; settings: Settings; valid: boolean }) {
  const dc = settings.electrification === '1500V';
  const vne = settings.mounting === 'vne';
  switch (step.kind) {
    case 'checks':
      return (
        <ul className="trainer-text-list">
          <li>
            Installation conforme au <strong>schéma RCT</strong> : nombre et espacement des liaisons extérieures sur le périmètre d’influence du CdV.
          </li>
          <li>
            En cas de <strong>phasage travaux</strong>, essai réalisé avec le RCT dans sa situation définitive.
          </li>
          <li>
            Aucun <strong>perchage caténaire</strong> entre les liaisons extérieures encadrant le CdV.
          </li>
        </ul>
      );
    case 'bridging':
      return (
        <>
          {dc ? (
            <p>
              Repérer sur le schéma RCT, puis <strong>ponter provisoirement</strong> les liaisons extérieures isolées (ID, DPPo…) situées entre les deux LT encadrantes, y compris aux postes de protection cathodique.
            </p>
          ) : (
            <p>
              Repérer sur le schéma RCT, puis <strong>ponter provisoirement</strong> les intervalles de décharge (ID) éventuellement présents entre les deux LT encadrantes.
            </p>
          )}
          <p>
            Les ID et DPPo à ponter sont ceux des liaisons de protection (poteaux, structures métalliques, protection cathodique) portées au schéma RCT : c’est <strong>lui</strong> qui dit lesquels se trouvent entre les deux LT.
          </p>
          {settings.mounting === 'tv' ? (
            <p className="trainer-warning">
              <strong>Ne pas ponter l’ID CLS</strong> du montage monorail, dans la boîte SVM-S du TV : il protège le transformateur, ce n’est pas une liaison extérieure (le ponter court-circuiterait le CdV).
            </p>
          ) : null}
          <dl className="trainer-glossary">
            <dt>ID</dt>
            <dd>Intervalle de décharge : petit éclateur entre une masse (poteau, structure) et le retour traction. Ouvert en temps normal, il conduit en cas de défaut caténaire.</dd>
            {dc ? (
              <>
                <dt>DPPo</dt>
                <dd>Dispositif de protection polarisé : même rôle, mais ne conduit que dans un sens ; utilisé notamment avec la protection cathodique.</dd>
              </>
            ) : null}
            <dt>LT</dt>
            <dd>Liaison transversale : câble qui relie les points milieux des CIT d’une voie à l’autre pour équilibrer le retour traction. Les deux LT qui encadrent le CdV délimitent la zone à ponter.</dd>
          </dl>
          <p>
            <strong>Pourquoi</strong> — un ID ou un DPPo qui claque devient une liaison extérieure : un chemin de plus par lequel le signal peut contourner un rail cassé. En les pontant, l’essai est fait dans le cas le plus défavorable.
          </p>
          <p>Appliquer les règles de sécurité électrique du chantier pour la pose des pontages.</p>
        </>
      );
    case 'free':
      return (
        <p>
          Relever (U1, U2) <strong>à voie libre</strong> et placer le point sur le diagramme : il doit être <strong>au-dessus de la zone 1</strong>.
        </p>
      );
    case 'cut':
      return <CutText cut={step.cut} settings={settings} />;
    case 'validation':
      return valid ? (
        <>
          <p>
            <strong>Essai validé</strong> : relais bas à chaque débranchement, tous les points de rail cassé clairement en zone 3, point à voie libre au-dessus de la zone 1.
          </p>
          <p>Reporter sur la fiche de maintenance le couple (U1, U2) à voie libre et le couple de rail cassé le plus défavorable (le plus proche du seuil oblique).</p>
          {!vne ? <p>Retirer tous les pontages posés sur les ID et DPPo avant de restituer l’installation (bonne pratique : un ID laissé ponté perd sa fonction de protection).</p> : null}
        </>
      ) : (
        <>
          <p>
            <strong>Essai non valide</strong> : un point n’est pas en zone 3 et le relais est resté haut.
          </p>
          {vne ? (
            <p>Voie non électrifiée : il n’existe pas de procédure de recherche, la détection étant normalement systématique. Solliciter l’expertise de la section technique CdV-RCT.</p>
          ) : (
            <p>
              Appliquer la <strong>procédure de recherche {dc ? 'D' : 'A (puis A bis)'}</strong> de l’annexe Q. Les essais de capacité et de résistance peuvent se faire avec le boîtier RKC (7.952.1593), vérifié avant et après usage.
            </p>
          )}
          {!vne ? <p>Retirer tous les pontages posés sur les ID et DPPo avant de restituer l’installation (bonne pratique).</p> : null}
          <p>Au-delà de 60 km/h, le CdV ne peut pas être mis en service sans détection. À 60 km/h ou moins, la non-détection est tolérée mais mentionnée sur la fiche de maintenance et le cahier de VT.</p>
        </>
      );
  }
}

function CutText({ cut, settings }: { cut: Cut; settings: Settings }) {
  const deviation = deviationLine(settings, cut);
  return (
    <>
      <p>
        {settings.mounting === 'cit' ? (
          <>
            <strong>{`Débrancher la connexion ${cut.id}`}</strong>
            {` — ${cut.where}. `}
            {cut.id > 1 ? 'La connexion précédente est reconnectée.' : null}
          </>
        ) : (
          <>
            <strong>Réaliser la discontinuité</strong>
            {` : ${cut.where.toLowerCase()}.`}
          </>
        )}
      </p>
      <p>Relever l’état du relais, puis (U1, U2) en situation de rail cassé, et placer le point sur le diagramme.</p>
      {cut.shuntTest ? (
        <p className="trainer-warning">
          <strong>Relais haut</strong> : appliquer puis retirer un shunt nul. Le relais redevient haut : la détection du rail cassé est <strong>non acquise</strong>.
        </p>
      ) : null}
      {deviation ? <p className={deviation.includes('supérieur') ? 'trainer-deviation is-over' : 'trainer-deviation'}>{deviation}</p> : null}
    </>
  );
}

function RelayPanel({ step }: { step: Step }) {
  let state = 'Haut';
  let note: string | undefined;
  let tone = 'haut';
  if (step.kind === 'checks' || step.kind === 'bridging') {
    state = '—';
    tone = 'none';
  } else if (step.kind === 'cut') {
    const up = step.cut.relay === 'haut';
    state = up ? 'Haut' : 'Bas';
    note = up ? 'Toujours excité' : 'Désexcité : discontinuité détectée';
    tone = step.cut.relay;
  }
  return (
    <div className={`trainer-relay is-${tone}`}>
      <div className="trainer-relay-head">
        <strong>Relais de voie</strong>
      </div>
      <span className="trainer-relay-state">{state}</span>
      {note ? <span className="trainer-relay-note">{note}</span> : null}
    </div>
  );
}

function ReadingsTable({ readings }: { readings: Reading[] }) {
  return (
    <div className="trainer-readings-scroll">
    <table className="trainer-readings">
      <thead>
        <tr>
          <th>Point</th>
          <th>U1 (V)</th>
          <th>U2 (V)</th>
          <th>Relais</th>
          <th>Zone</th>
        </tr>
      </thead>
      <tbody>
        {readings.length === 0 ? (
          <tr>
            <td colSpan={5} className="trainer-readings-empty">
              Aucun relevé
            </td>
          </tr>
        ) : (
          readings.map((reading) => (
            <tr key={reading.key}>
              <td>{reading.name}</td>
              <td>{frenchNumber(reading.u1)}</td>
              <td>{frenchNumber(reading.u2)}</td>
              <td>{reading.relay === 'haut' ? 'Haut' : 'Bas'}</td>
              <td className={reading.correct ? 'is-correct' : 'is-wrong'}>{`${ZONE_LABELS[reading.zone]} ${reading.correct ? '✓' : '✗'}`}</td>
            </tr>
          ))
        )}
      </tbody>
    </table>
    </div>
  );
}

const TICKS_U1 = [0, 10, 20, 30, 40, 50, 60];
const TICKS_U2 = [0, 10, 20, 30, 40, 50, 60, 70];

function VDiagram({ readings, current }: { readings: Reading[]; current: Step }) {
  const currentKey = current.kind === 'free' ? 'VL' : current.kind === 'cut' ? `cut-${current.cut.id}` : undefined;
  const dotClass = (reading: Reading) => (reading.free ? 'is-free' : reading.zone === 'zone3' ? 'is-correct' : 'is-wrong');
  return (
    <figure className="trainer-diagram">
      <figcaption>Diagramme en V du récepteur N.S1-RUTA</figcaption>
      <svg viewBox={`0 0 ${DIAGRAM.width} ${DIAGRAM.height}`} role="img" aria-label="Diagramme en V du récepteur N.S1-RUTA">
        {(['zone3', 'zone2', 'zone1'] as const).map((zone) => (
          <polygon key={zone} points={toDiagram(DIAGRAM_AREAS[zone])} className={`trainer-area is-${zone}`} />
        ))}
        {(Object.keys(DIAGRAM_LINES) as Array<keyof typeof DIAGRAM_LINES>).map((line) => (
          <polyline key={line} points={toDiagram(DIAGRAM_LINES[line])} className={`trainer-line is-${line}`} />
        ))}
        <line x1={diagramX(0)} y1={diagramY(0)} x2={diagramX(DIAGRAM.u1Max)} y2={diagramY(0)} className="trainer-axis" />
        <line x1={diagramX(0)} y1={diagramY(0)} x2={diagramX(0)} y2={diagramY(DIAGRAM.u2Max)} className="trainer-axis" />
        {TICKS_U1.map((u1) => (
          <g key={`x${u1}`}>
            <line x1={diagramX(u1)} y1={diagramY(0)} x2={diagramX(u1)} y2={diagramY(0) + 4} className="trainer-axis" />
            <text x={diagramX(u1)} y={diagramY(0) + 14} textAnchor="middle" className="trainer-tick">{u1}</text>
          </g>
        ))}
        {TICKS_U2.map((u2) => (
          <g key={`y${u2}`}>
            <line x1={diagramX(0) - 4} y1={diagramY(u2)} x2={diagramX(0)} y2={diagramY(u2)} className="trainer-axis" />
            <text x={diagramX(0) - 7} y={diagramY(u2) + 3} textAnchor="end" className="trainer-tick">{u2}</text>
          </g>
        ))}
        <text x={diagramX(DIAGRAM.u1Max)} y={diagramY(0) + 28} textAnchor="end" className="trainer-svg-label">U1 (V)</text>
        <text x={diagramX(7)} y={diagramY(67)} className="trainer-svg-label">U2 (V)</text>
        <text x={diagramX(40)} y={diagramY(16)} className="trainer-zone-label">zone 3</text>
        <text x={diagramX(12)} y={diagramY(52)} className="trainer-zone-label">excitation</text>
        {readings.map((reading) => (
          <g key={reading.key} className={`trainer-dot ${dotClass(reading)}${reading.key === currentKey ? ' is-current' : ''}`}>
            <circle cx={diagramX(reading.u1)} cy={diagramY(reading.u2)} r={reading.key === currentKey ? 6 : 4} />
            <text x={diagramX(reading.u1) + 8} y={diagramY(reading.u2) - 6}>{reading.label}</text>
          </g>
        ))}
      </svg>
    </figure>
  );
}

const R1 = 70;
const R2 = 120;
const JOINT_LEFT = 40;
const JOINT_RIGHT = 520;
const BOX_TOP = 150;
// Connection points of the CIT setting: reception rail 1 and 2, emission rail 1 and 2.
const CIT_POINTS: Record<number, [number, number]> = { 1: [100, R1], 2: [150, R2], 3: [410, R1], 4: [460, R2] };

function RailTrack({ settings, step, bridged }: { settings: Settings; step: Step; bridged: boolean }) {
  const cit = settings.mounting === 'cit';
  const box = cit ? 'CIT' : 'TV';
  const cutId = step.kind === 'cut' ? step.cut.id : undefined;
  const points: Array<[number, [number, number]]> = cit ? Object.entries(CIT_POINTS).map(([id, point]) => [Number(id), point]) : [[1, [100, R1]]];
  const notes: string[] = [];
  if (!cit) notes.push('Discontinuité : une liaison à la voie, à la boîte de desserte');
  if (cutsOf(settings).length > 1) notes.push('Reconnecter chaque connexion avant la suivante');
  return (
    <figure className="trainer-picture">
      <svg viewBox="0 0 560 230" role="img" aria-label={`CdV concerné, ${step.title}`}>
        <text x={280} y={26} textAnchor="middle" className="trainer-svg-title">CdV concerné</text>
        {[R1, R2].map((y) => (
          <g key={y}>
            <line x1={20} y1={y} x2={540} y2={y} className="trainer-rail" />
            <line x1={JOINT_LEFT + 6} y1={y} x2={JOINT_RIGHT - 6} y2={y} className={cutId !== undefined ? 'trainer-current is-x is-cut' : 'trainer-current is-x'} />
          </g>
        ))}
        {[JOINT_LEFT, JOINT_RIGHT].map((x) => (
          <g key={x}>
            <rect x={x - 3} y={R1 - 8} width={6} height={16} className="trainer-joint" />
            <rect x={x - 3} y={R2 - 8} width={6} height={16} className="trainer-joint" />
          </g>
        ))}
        <text x={JOINT_LEFT + 10} y={R1 - 12} className="trainer-svg-label">File 1 (+)</text>
        <text x={JOINT_LEFT + 10} y={R2 + 20} className="trainer-svg-label">File 2 (−)</text>
        {cutId !== undefined ? <text x={280} y={(R1 + R2) / 2 + 4} textAnchor="middle" className="trainer-cut-mark">╳</text> : null}
        {[
          [70, 'Réception'],
          [380, 'Émission'],
        ].map(([x, name]) => (
          <g key={name}>
            <rect x={Number(x)} y={BOX_TOP} width={110} height={40} rx={4} className="trainer-box" />
            <text x={Number(x) + 55} y={BOX_TOP + 17} textAnchor="middle" className="trainer-svg-label">{box}</text>
            <text x={Number(x) + 55} y={BOX_TOP + 32} textAnchor="middle" className="trainer-svg-label">{name}</text>
          </g>
        ))}
        {points.map(([id, [x, y]]) => {
          const open = id === cutId;
          return (
            <g key={id} className={open ? 'trainer-lead is-open' : 'trainer-lead'}>
              <line x1={x} y1={BOX_TOP} x2={x} y2={open ? y + 14 : y} />
              {open ? <text x={x} y={y + 22} textAnchor="middle" className="trainer-cut-mark">✕</text> : null}
              <circle cx={x} cy={y} r={8} />
              <text x={x} y={y + 4} textAnchor="middle">{cit ? id : '×'}</text>
            </g>
          );
        })}
        {bridged ? <text x={540} y={26} textAnchor="end" className="trainer-tag">Liaisons isolées pontées</text> : null}
        {notes.map((note, index) => (
          <text key={note} x={20} y={208 + index * 16} className="trainer-svg-note">{note}</text>
        ))}
      </svg>
    </figure>
  );
}

function BridgingPicture({ settings }: { settings: Settings }) {
  const dc = settings.electrification === '1500V';
  const bonds: Array<{ x: number; lines: string[]; gap: string }> = [{ x: 230, lines: ['Poteau caténaire'], gap: 'ID' }];
  if (dc) bonds.push({ x: 360, lines: ['Poste de protection', 'cathodique'], gap: 'DPPo' });
  return (
    <figure className="trainer-picture">
      <figcaption>Où ponter ?</figcaption>
      <svg viewBox="0 0 560 260" role="img" aria-label="Où ponter ?">
        {[
          [110, 'Voie 1'],
          [170, 'Voie 2'],
        ].map(([y, name]) => (
          <g key={name}>
            <line x1={20} y1={Number(y)} x2={540} y2={Number(y)} className="trainer-rail" />
            <line x1={20} y1={Number(y) + 14} x2={540} y2={Number(y) + 14} className="trainer-rail" />
            <text x={20} y={Number(y) - 6} className="trainer-svg-label">{name}</text>
          </g>
        ))}
        <text x={300} y={104} textAnchor="middle" className="trainer-svg-title">CdV testé</text>
        {[90, 490].map((x) => (
          <g key={x}>
            <line x1={x} y1={117} x2={x} y2={177} className="trainer-bond" />
            <rect x={x - 16} y={132} width={32} height={30} rx={3} className="trainer-box" />
            <text x={x} y={151} textAnchor="middle" className="trainer-svg-label">CIT</text>
            <text x={x} y={206} textAnchor="middle" className="trainer-svg-label">LT</text>
          </g>
        ))}
        {bonds.map(({ x, lines, gap }) => (
          <g key={gap}>
            <rect x={x - 6} y={28} width={12} height={24} className="trainer-box" />
            {lines.map((line, index) => (
              <text key={line} x={x} y={22 - (lines.length - 1 - index) * 12} textAnchor="middle" className="trainer-svg-label">{line}</text>
            ))}
            <line x1={x} y1={52} x2={x} y2={66} className="trainer-bond" />
            <rect x={x - 14} y={66} width={28} height={14} rx={2} className="trainer-gap" />
            <text x={x} y={77} textAnchor="middle" className="trainer-gap-label">{gap}</text>
            <line x1={x} y1={80} x2={x} y2={110} className="trainer-bond" />
            <path d={`M${x} 58 C${x + 30} 62 ${x + 30} 88 ${x} 96`} className="trainer-bridge" />
          </g>
        ))}
        <g className="trainer-legend" transform="translate(20 232)">
          <line x1={0} y1={0} x2={26} y2={0} className="trainer-bridge" />
          <text x={34} y={4}>Câble de pontage</text>
        </g>
        <text x={20} y={252} className="trainer-svg-note">{`Ponter tous les ${dc ? 'ID et DPPo' : 'ID'} situés entre les deux LT encadrantes`}</text>
      </svg>
    </figure>
  );
}
