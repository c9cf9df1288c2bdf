// The memo "Signaux": the signals with their drawings and meanings, the
// signal frames, the priority wiring, the animated automatic block and the
// equipment of a light panel.

import { useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { searchFolded } from '../lib/text';
import { BalTab } from './BalTab';
import { MemoSearch } from './MemoSearch';
import { FrameDrawing, SchematicSymbol, SignalHead } from './SignalDrawings';
import {
  BLOCK_FORMULAS,
  COLOUR_NAMES,
  EQUIPMENT_CARDS,
  EYELET_ROW,
  eyeletLit,
  familyLabel,
  frameById,
  frameForSignal,
  framesShowing,
  HIERARCHY_CLEAR,
  HIERARCHY_COMMANDS,
  HIERARCHY_FACTS,
  hierarchyIndication,
  INSTALLATION_FIGURES,
  SIGNAL_FAMILIES,
  SIGNAL_FRAMES,
  signalById,
  SIGNALS,
  SUPPLY_CHAIN,
  type Aspect,
  type FrameId,
  type SignalFamily,
} from './signalsData';
import { useScreenHeading } from '../components/screenFocus';

type TabId = 'signals' | 'chassis' | 'hierarchy' | 'bal' | 'equipment';

const TABS: readonly { id: TabId; label: string }[] = [
  { id: 'signals', label: 'Signaux' },
  { id: 'chassis', label: 'Châssis' },
  { id: 'hierarchy', label: 'Hiérarchie' },
  { id: 'bal', label: 'BAL' },
  { id: 'equipment', label: 'Matériel' },
];

/** "A", "A et B", "A, B et C". */
const frenchList = (items: readonly string[]) => (items.length <= 1 ? items.join('') : `${items.slice(0, -1).join(', ')} et ${items.at(-1)}`);

/** The drawing stage, day or night, with the blinking label. */
function Stage({ night, onNight, blinking, children }: { night: boolean; onNight: (night: boolean) => void; blinking: boolean; children: ReactNode }) {
  return (
    <div className="signal-stage" data-night={night ? 'true' : undefined}>
      <div className="signal-stage-bar">
        <div className="memo-segmented" role="group" aria-label="Éclairage de la scène">
          <button type="button" aria-pressed={!night} onClick={() => onNight(false)}>
            Jour
          </button>
          <button type="button" aria-pressed={night} onClick={() => onNight(true)}>
            Nuit
          </button>
        </div>
        {blinking ? <span className="signal-blink-label">Clignotant</span> : null}
      </div>
      <div className="signal-stage-drawing">{children}</div>
    </div>
  );
}

type FrameChoice = { frame: FrameId; aspect?: string };

function SignalsTab({ night, onNight, onFrame }: { night: boolean; onNight: (night: boolean) => void; onFrame: (choice: FrameChoice) => void }) {
  const [query, setQuery] = useState('');
  const [family, setFamily] = useState<SignalFamily>();
  const [selected, setSelected] = useState('c');
  const grid = useRef<HTMLDivElement>(null);

  const wanted = searchFolded(query);
  const shown = SIGNALS.filter(
    (signal) =>
      searchFolded([signal.name, signal.code, signal.meaning, familyLabel(signal.family)].join(' ')).includes(wanted) && (!family || signal.family === family),
  );

  // The selected tile stands in the middle of a grid that overflows sideways.
  useLayoutEffect(() => {
    const element = grid.current;
    const tile = element?.querySelector<HTMLElement>(`[data-signal="${selected}"]`);
    if (!element || !tile || element.scrollWidth <= element.clientWidth) return;
    element.scrollLeft = tile.offsetLeft - element.offsetLeft - (element.clientWidth - tile.offsetWidth) / 2;
  }, [selected, shown.length]);

  const signal = signalById(selected)!;
  const frame = frameForSignal(signal.id);
  const aspect = frame?.aspects.find((entry) => entry.signalId === signal.id);
  return (
    <div className="signals-tab">
      <MemoSearch label="Rechercher un signal" placeholder="Nom, code (VL, RR…), signification…" value={query} onChange={setQuery} />
      <div className="memo-chips" role="group" aria-label="Familles de signaux">
        <button type="button" className="memo-chip" aria-pressed={!family} onClick={() => setFamily(undefined)}>
          Tous <span className="memo-chip-count">{SIGNALS.length}</span>
        </button>
        {SIGNAL_FAMILIES.map((entry) => (
          <button
            key={entry.id}
            type="button"
            className="memo-chip"
            aria-pressed={family === entry.id}
            onClick={() => setFamily((current) => (current === entry.id ? undefined : entry.id))}
          >
            {entry.label} <span className="memo-chip-count">{SIGNALS.filter((candidate) => candidate.family === entry.id).length}</span>
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <p className="memo-empty" role="status">
          Aucun signal ne correspond.
        </p>
      ) : (
        <div className="signal-tiles" ref={grid} role="list" aria-label="Signaux">
          {shown.map((entry) => (
            <div role="listitem" key={entry.id}>
              <button type="button" className="signal-tile" data-signal={entry.id} aria-pressed={entry.id === selected} onClick={() => setSelected(entry.id)}>
                <SignalHead signal={entry} className="signal-tile-head" />
                <span className="signal-tile-name">{entry.name}</span>
                <span className="signal-tile-code">{entry.code}</span>
              </button>
            </div>
          ))}
        </div>
      )}
      <article className="signal-detail" aria-label={`Signal ${signal.name}`}>
        <Stage night={night} onNight={onNight} blinking={signal.blink}>
          <SignalHead signal={signal} className="signal-stage-head" label={`${signal.name} (${signal.code})`} />
        </Stage>
        <div className="signal-detail-text">
          <span className="eyebrow">{familyLabel(signal.family)}</span>
          <h2>
            {signal.name} <span className="signal-code">{signal.code}</span>
          </h2>
          <p className="signal-action">
            <strong>À retenir</strong> {signal.action}
          </p>
          <p>{signal.meaning}</p>
          {signal.note ? <p className="muted">{signal.note}</p> : null}
          <h3>Représentation schématique</h3>
          <SchematicSymbol signal={signal} />
          {frame && aspect ? (
            <div className="signal-on-frame">
              <FrameDrawing
                frame={frame}
                lit={aspect.lit}
                eyeletOn={eyeletLit(frame, aspect.id, true)}
                label={`${frame.title} : ${aspect.code}`}
                className="frame-drawing is-small"
              />
              <div>
                <h3>Sur châssis-écran</h3>
                <p>Affichable sur les châssis {frenchList(framesShowing(signal.id).map((entry) => entry.id))}.</p>
                <button type="button" className="button button-secondary is-small" onClick={() => onFrame({ frame: frame.id, aspect: aspect.id })}>
                  Voir sur le châssis {frame.id}
                </button>
              </div>
            </div>
          ) : null}
          <h3>Voir aussi</h3>
          <div className="signal-related">
            {signal.related.map((id) => {
              const related = signalById(id)!;
              return (
                <button key={id} type="button" className="signal-related-button" onClick={() => setSelected(id)}>
                  <SignalHead signal={related} className="signal-related-head" />
                  <span>{related.name}</span>
                </button>
              );
            })}
          </div>
        </div>
      </article>
    </div>
  );
}

function ChassisTab({ night, onNight, choice, onChoice }: { night: boolean; onNight: (night: boolean) => void; choice: FrameChoice; onChoice: (choice: FrameChoice) => void }) {
  const [nfPlate, setNfPlate] = useState(true);
  const [colourDots, setColourDots] = useState(true);
  const frame = frameById(choice.frame);
  const aspect: Aspect | undefined = frame.aspects.find((entry) => entry.id === choice.aspect);
  const lit = aspect?.lit ?? [];
  const eyeletOn = aspect ? eyeletLit(frame, aspect.id, nfPlate) : false;
  const pickFrame = (id: FrameId) => {
    const next = frameById(id);
    onChoice({ frame: id, aspect: next.aspects.some((entry) => entry.id === choice.aspect) ? choice.aspect : next.aspects[0]?.id });
  };
  const withSignal = frame.aspects.filter((entry) => entry.signalId);
  const combinations = frame.aspects.filter((entry) => !entry.signalId);
  const meaning = aspect ? (aspect.meaning ?? signalById(aspect.signalId!)!.meaning) : undefined;
  const outputs = frame.positions.some((position) => position.output !== undefined);
  const aspectButtons = (list: readonly Aspect[]) => (
    <div className="memo-chips">
      {list.map((entry) => (
        <button key={entry.id} type="button" className="memo-chip" aria-pressed={entry.id === aspect?.id} onClick={() => onChoice({ frame: frame.id, aspect: entry.id })}>
          <strong>{entry.code}</strong> {entry.label}
        </button>
      ))}
    </div>
  );
  return (
    <div className="chassis-tab">
      <div className="frame-chooser" role="radiogroup" aria-label="Châssis-écran">
        {SIGNAL_FRAMES.map((entry) => (
          <button key={entry.id} type="button" role="radio" aria-checked={entry.id === frame.id} className="frame-choice" onClick={() => pickFrame(entry.id)}>
            <FrameDrawing frame={entry} lit={[]} eyeletOn={false} label="" className="frame-thumbnail" />
            <strong>{entry.id}</strong>
            <span>{entry.shape}</span>
          </button>
        ))}
      </div>
      <div className="chassis-body">
        <div>
          <Stage night={night} onNight={onNight} blinking={lit.some((entry) => entry.blink)}>
            <FrameDrawing
              frame={frame}
              lit={lit}
              eyeletOn={eyeletOn}
              colourDots={colourDots && !night}
              label={aspect ? `${frame.title} : ${aspect.code} · ${aspect.label}` : frame.title}
            />
          </Stage>
          <div className="memo-switches">
            {frame.eyelet ? (
              <label className="memo-switch">
                <input type="checkbox" role="switch" checked={nfPlate} onChange={(event) => setNfPlate(event.target.checked)} />
                <span>Panneau à plaque Nf avec œilleton</span>
              </label>
            ) : null}
            <label className="memo-switch">
              <input type="checkbox" role="switch" checked={colourDots} onChange={(event) => setColourDots(event.target.checked)} />
              <span>Couleurs possibles par position</span>
            </label>
          </div>
        </div>
        <div className="chassis-text">
          <span className="eyebrow">{frame.shape}</span>
          <h2>{frame.title}</h2>
          <p>{frame.summary}</p>
          <p className="muted">{frame.dimensions}</p>
          {frame.aspects.length === 0 ? (
            <p>Ce châssis est présenté avec ses positions et les couleurs qu'elles peuvent recevoir.</p>
          ) : (
            <>
              <h3>Aspects</h3>
              {aspectButtons(withSignal)}
              {combinations.length > 0 ? (
                <>
                  <h3>Combinaisons</h3>
                  {aspectButtons(combinations)}
                </>
              ) : null}
            </>
          )}
          {aspect ? (
            <div className="chassis-aspect" role="status">
              <strong>
                {aspect.code} · {aspect.label}
              </strong>
              <p>{meaning}</p>
            </div>
          ) : null}
          {frame.eyelet ? (
            <p className="chassis-eyelet">
              {eyeletOn ? 'Œilleton allumé' : 'Œilleton éteint'}
              {!nfPlate ? " : panneau sans plaque Nf." : !eyeletOn && aspect ? " : il s'éteint avec C, Cv, M et (M)." : ''}
            </p>
          ) : null}
        </div>
      </div>
      <table className="table memo-table chassis-positions">
        <caption>Positions du {frame.title.toLowerCase()}</caption>
        <thead>
          <tr>
            <th scope="col">Position</th>
            <th scope="col">Couleurs possibles</th>
            {outputs ? <th scope="col">Sortie CFH</th> : null}
          </tr>
        </thead>
        <tbody>
          {frame.positions.map((position, index) => {
            const on = lit.some((entry) => entry.position === position.id);
            return (
              <tr key={position.id} data-lit={on ? 'true' : undefined}>
                <th scope="row">
                  {index + 1}
                  {on ? <span className="chassis-lit"> · allumé</span> : null}
                </th>
                <td>{position.colours.map((colour) => COLOUR_NAMES[colour]).join(', ')}</td>
                {outputs ? <td>{position.output ?? '—'}</td> : null}
              </tr>
            );
          })}
          {frame.eyelet ? (
            <tr data-lit={eyeletOn ? 'true' : undefined}>
              <th scope="row">
                {EYELET_ROW.id}
                {eyeletOn ? <span className="chassis-lit"> · allumé</span> : null}
              </th>
              <td>
                {EYELET_ROW.colour} · {EYELET_ROW.label}
              </td>
              {outputs ? <td>{EYELET_ROW.output}</td> : null}
            </tr>
          ) : null}
        </tbody>
      </table>
    </div>
  );
}

function HierarchyTab() {
  const [pressed, setPressed] = useState<ReadonlySet<string>>(() => new Set(['s']));
  const indication = hierarchyIndication(pressed);
  const frame = frameById('H');
  const first = HIERARCHY_COMMANDS.findIndex((command) => pressed.has(command.id));
  const toggle = (id: string) =>
    setPressed((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  return (
    <div className="hierarchy-tab">
      <div className="memo-chips" role="group" aria-label="Commandes">
        {HIERARCHY_COMMANDS.map((command) => (
          <button key={command.id} type="button" className="memo-chip" data-tone={command.tone} aria-pressed={pressed.has(command.id)} onClick={() => toggle(command.id)}>
            <strong>{command.code}</strong> {command.label}
          </button>
        ))}
        <button type="button" className="button button-ghost is-small" onClick={() => setPressed(new Set())}>
          Tout ouvrir
        </button>
      </div>
      <div className="hierarchy-body">
        <div className="signal-stage">
          <div className="signal-stage-drawing">
            <FrameDrawing frame={frame} lit={indication.lit} eyeletOn={indication.id !== 'c'} label={`Châssis H : ${indication.code}`} />
          </div>
        </div>
        <div className="hierarchy-text" role="status">
          <span className="eyebrow">Indication présentée</span>
          <h2>
            {indication.code} · {indication.label}
          </h2>
          <p>
            {indication === HIERARCHY_CLEAR
              ? 'Aucune commande : le courant traverse tous les contacts et allume la voie libre.'
              : `La commande ${indication.code} coupe l'alimentation des indications moins impératives.`}
          </p>
          <svg className="hierarchy-wiring" viewBox="0 0 560 150" role="img" aria-label="Câblage de hiérarchie">
            <text x={4} y={40} className="wiring-label">
              Alimentation
            </text>
            {HIERARCHY_COMMANDS.map((command, index) => {
              const x = 110 + index * 84;
              const on = pressed.has(command.id);
              const live = first === -1 || index <= first;
              const wire = (isLive: boolean) => (isLive ? 'wire is-live' : 'wire');
              return (
                <g key={command.id}>
                  <line x1={x - 40} y1={52} x2={x} y2={52} className={wire(live)} />
                  <line x1={x} y1={52} x2={x + 34} y2={on ? 72 : 52} className={wire(live)} />
                  {on ? <line x1={x + 34} y1={72} x2={x + 34} y2={118} className={wire(index === first)} /> : null}
                  {on ? (
                    <text x={x + 34} y={136} textAnchor="middle" className="wiring-code">
                      {command.code}
                    </text>
                  ) : null}
                  <text x={x + 17} y={20} textAnchor="middle" className="wiring-code">
                    {command.code}
                  </text>
                  <text x={x + 17} y={38} textAnchor="middle" className="wiring-state">
                    {on ? 'commandé' : 'ouvert'}
                  </text>
                </g>
              );
            })}
            <line x1={110 + 4 * 84 + 34} y1={52} x2={540} y2={52} className={first === -1 ? 'wire is-live' : 'wire'} />
            <line x1={540} y1={52} x2={540} y2={118} className={first === -1 ? 'wire is-live' : 'wire'} />
            <text x={540} y={136} textAnchor="middle" className="wiring-code">
              {HIERARCHY_CLEAR.code}
            </text>
          </svg>
        </div>
      </div>
      <div className="memo-facts">
        {HIERARCHY_FACTS.map((fact) => (
          <section key={fact.title} className="memo-fact">
            <h3>{fact.title}</h3>
            <p>{fact.text}</p>
          </section>
        ))}
      </div>
    </div>
  );
}

function EquipmentTab() {
  return (
    <div className="equipment-tab">
      <h2>Chaîne d’alimentation</h2>
      <ol className="supply-chain">
        {SUPPLY_CHAIN.map((link) => (
          <li key={link.code}>
            <span className="supply-code">{link.code}</span>
            <strong>{link.title}</strong>
            <span>{link.detail}</span>
          </li>
        ))}
      </ol>
      <div className="memo-facts">
        {EQUIPMENT_CARDS.map((card) => (
          <section key={card.title} className="memo-fact">
            <h3>{card.title}</h3>
            <ul>
              {card.items.map((item) => (
                <li key={item}>{item}</li>
              ))}
            </ul>
          </section>
        ))}
      </div>
      <h2>Implantation</h2>
      <dl className="installation-figures">
        {INSTALLATION_FIGURES.map((entry) => (
          <div key={entry.label}>
            <dt>{entry.figure}</dt>
            <dd>{entry.label}</dd>
          </div>
        ))}
      </dl>
      <h2>Formules de block</h2>
      <ol className="block-formulas">
        {BLOCK_FORMULAS.filter((formula) => formula.sentence).map((formula) => (
          <li key={formula.name}>
            <strong>{formula.name}</strong> {formula.sentence}
          </li>
        ))}
      </ol>
    </div>
  );
}

export function SignalsMemo() {
  const screenHeading = useScreenHeading();
  const [tab, setTab] = useState<TabId>('signals');
  const [night, setNight] = useState(false);
  const [frameChoice, setFrameChoice] = useState<FrameChoice>({ frame: 'C', aspect: 's' });
  const openFrame = (choice: FrameChoice) => {
    setFrameChoice(choice);
    setTab('chassis');
  };
  return (
    <section className="memo signals-memo">
      <header className="memo-head">
        <span className="eyebrow">Signalisation latérale</span>
        <h1 {...screenHeading}>Signaux</h1>
        <p>Indications, châssis-écrans, hiérarchie des feux, fonctionnement du BAL et matériel : tout le panneau lumineux, de la lampe au mécanicien.</p>
      </header>
      <div className="memo-tabs" role="tablist" aria-label="Parties du mémo">
        {TABS.map((entry) => (
          <button key={entry.id} type="button" role="tab" id={`signals-tab-${entry.id}`} aria-selected={entry.id === tab} aria-controls="signals-panel" onClick={() => setTab(entry.id)}>
            {entry.label}
          </button>
        ))}
      </div>
      <div role="tabpanel" id="signals-panel" aria-labelledby={`signals-tab-${tab}`}>
        {tab === 'signals' ? <SignalsTab night={night} onNight={setNight} onFrame={openFrame} /> : null}
        {tab === 'chassis' ? <ChassisTab night={night} onNight={setNight} choice={frameChoice} onChoice={setFrameChoice} /> : null}
        {tab === 'hierarchy' ? <HierarchyTab /> : null}
        {tab === 'bal' ? <BalTab /> : null}
        {tab === 'equipment' ? <EquipmentTab /> : null}
      </div>
      <p className="memo-footer">Aide-mémoire qui ne remplace pas les textes réglementaires en vigueur.</p>
    </section>
  );
}
