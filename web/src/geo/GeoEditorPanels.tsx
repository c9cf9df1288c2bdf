// The editing panels of the geo page: the left panel (objects, display,
// sources) and the inspector of the selected object. Typed fields go into the
// page's draft; every other control hands the page a patched situation, which
// it saves at once.

import { useState, type ReactNode } from 'react';
import { isFormShape, isLineShape, isTrackSideShape, GeoShapeCatalogue, LINESIDE_SIGNS, MOBILE_LIT_SHAPES, offersReverse, TRACK_DIRECTIONS } from './catalogue';
import {
  carriedByRail,
  countText,
  coverageOf,
  coverageText,
  DISPLAY_GROUPS,
  evidenceText,
  FREE_COLOUR,
  groupCount,
  groupLocked,
  groupShown,
  hashText,
  insulatedJoint,
  limitChoices,
  objectRowNote,
  patchObject,
  pressedPreset,
  PRIVATE_SOURCES,
  reviewText,
  searchObjects,
  SHARED_SOURCES,
  steppedTextScale,
  trackChoices,
  withGroupLocked,
  withGroupShown,
  type Choice,
} from './editing';
import { geoBridgeRoute } from './geometry';
import { GEO_SWATCHES, LAYER_COLOURS, LAYER_PRESETS, layerLabel, type LayerPreset } from './helpers';
import { breaksOf, type GeoObject, type GeoPlan } from './model';
import type { EditedMember, PendingEdits } from './planChecks';
import { PlanProofView } from './PlanProofView';
import { PlusIcon } from '../components/icons';

export type PanelTab = 'objects' | 'display' | 'sources';

type SideProps = {
  plan: GeoPlan;
  tab: PanelTab;
  onTab: (tab: PanelTab) => void;
  search: string;
  onSearch: (text: string) => void;
  disabled: boolean;
  onPickObject: (id: string) => void;
  /** Saves the situation with new layers or locks, through the unsaved-changes guard. */
  onLayers: (plan: GeoPlan) => void;
  onAnalyseSource: (source: GeoPlan['sources'][number]) => void;
};

const PRESET_BUTTONS: [keyof typeof LAYER_PRESETS, string][] = [
  ['all', 'Tout'],
  ['cdv', 'Voies et joints'],
  ['bsp', '+ BSP'],
  ['safety', '+ Sécurité'],
  ['bspOnly', 'BSP seuls'],
];

export function GeoSidePanel({ plan, tab, onTab, search, onSearch, disabled, onPickObject, onLayers, onAnalyseSource }: SideProps) {
  const tabs: [PanelTab, string, string, string][] = [
    ['objects', '☰', 'Objets', 'Liste des objets du plan'],
    ['display', '◐', 'Affichage', 'Afficher ou masquer les installations'],
    ['sources', '⎘', 'Sources', 'Sources et couverture'],
  ];
  return (
    <aside className="geo-side" aria-label="Panneau du plan">
      <div className="geo-side-tabs" role="tablist">
        {tabs.map(([value, icon, name, hint]) => (
          <button key={value} type="button" role="tab" aria-selected={tab === value} title={hint} onClick={() => onTab(value)}>
            <span aria-hidden="true">{icon}</span> {name}
          </button>
        ))}
      </div>
      <div className="geo-side-body" role="tabpanel">
        {tab === 'objects' ? <ObjectsTab plan={plan} search={search} onSearch={onSearch} onPickObject={onPickObject} /> : null}
        {tab === 'display' ? <DisplayTab plan={plan} disabled={disabled} onLayers={onLayers} /> : null}
        {tab === 'sources' ? <SourcesTab plan={plan} disabled={disabled} onAnalyseSource={onAnalyseSource} /> : null}
      </div>
    </aside>
  );
}

function ObjectsTab({ plan, search, onSearch, onPickObject }: Pick<SideProps, 'plan' | 'search' | 'onSearch' | 'onPickObject'>) {
  const found = searchObjects(plan.objects, search);
  return (
    <>
      <h2>
        Objets du plan <span className="geo-side-count">{plan.objects.length}</span>
      </h2>
      <input type="search" aria-label="Rechercher un objet" placeholder="Rechercher…" value={search} onChange={(event) => onSearch(event.target.value)} />
      <ul className="geo-object-list">
        {found.map((object) => (
          <li key={object.id}>
            <button type="button" onClick={() => onPickObject(object.id)}>
              <span className="geo-object-dot" data-state={object.decision === 'rejected' ? 'rejected' : 'kept'} aria-hidden="true" />
              <span className="geo-object-text">
                <span className="geo-object-label">
                  {object.label}
                  {object.pinned ? <span title="Position verrouillée" aria-label="Position verrouillée"> 🔒</span> : null}
                  {object.keepVisible ? <span title="Toujours affiché" aria-label="Toujours affiché"> 📌</span> : null}
                </span>
                <span className="geo-object-note">{objectRowNote(object)}</span>
              </span>
            </button>
          </li>
        ))}
      </ul>
    </>
  );
}

function DisplayTab({ plan, disabled, onLayers }: Pick<SideProps, 'plan' | 'disabled' | 'onLayers'>) {
  const pressed: LayerPreset = pressedPreset(plan.layers);
  return (
    <>
      <p>Choisissez ce qui apparaît sur le plan.</p>
      <div className="geo-presets" role="group" aria-label="Vue du plan">
        {PRESET_BUTTONS.map(([preset, name]) => (
          <button key={preset} type="button" aria-pressed={pressed === preset} disabled={disabled} onClick={() => onLayers({ ...plan, layers: [...LAYER_PRESETS[preset]] })}>
            {name}
          </button>
        ))}
      </div>
      <ul className="geo-layer-list">
        {DISPLAY_GROUPS.map((kind) => {
          const name = layerLabel(kind);
          const shown = groupShown(plan, kind);
          const locked = groupLocked(plan, kind);
          return (
            <li key={kind}>
              <span className="geo-layer-dot" style={{ background: LAYER_COLOURS[kind] }} aria-hidden="true" />
              <span className="geo-layer-name">
                {name}
                <span className="geo-layer-count">{countText(groupCount(plan, kind))}</span>
              </span>
              <button
                type="button"
                className="geo-layer-switch"
                disabled={disabled || kind === 'track'}
                title={kind === 'track' ? 'Les voies restent toujours affichées' : undefined}
                aria-pressed={shown}
                onClick={() => onLayers({ ...plan, layers: withGroupShown(plan.layers, kind, !shown) })}
              >
                {shown ? 'Masquer' : 'Afficher'} {name}
              </button>
              <button
                type="button"
                className="geo-layer-lock"
                disabled={disabled}
                aria-pressed={locked}
                title={locked ? 'Verrouillé : ni déplacé ni modifié. Cliquer pour déverrouiller.' : 'Verrouiller : empêche de déplacer ou modifier'}
                onClick={() => onLayers({ ...plan, locked: withGroupLocked(plan.locked, kind, !locked) })}
              >
                {locked ? 'Déverrouiller' : 'Verrouiller'} {name}
              </button>
            </li>
          );
        })}
      </ul>
      <p className="geo-side-hint">Pour un seul objet : sélectionnez-le, puis « Masquer ».</p>
    </>
  );
}

function SourcesTab({ plan, disabled, onAnalyseSource }: Pick<SideProps, 'plan' | 'disabled' | 'onAnalyseSource'>) {
  return (
    <>
      <h2>Sources et couverture</h2>
      <ul className="geo-source-list">
        {plan.sources.map((source) => (
          <li key={source.id}>
            <strong>{source.name}</strong>
            <span className="geo-source-hash">{hashText(source.hash)}</span>
            {coverageOf(plan, source.id).map((entry, index) => (
              <span key={index} className="geo-source-coverage">
                {coverageText(entry)}
              </span>
            ))}
            <button type="button" className="button" disabled={disabled} onClick={() => onAnalyseSource(source)}>
              Analyser / reprendre
            </button>
          </li>
        ))}
      </ul>
      <p className="geo-side-hint">{plan.shared ? SHARED_SOURCES : PRIVATE_SOURCES}</p>
    </>
  );
}

// Inspector --------------------------------------------------------------------------------------

type InspectorProps = {
  plan: GeoPlan;
  projectId: string;
  draft: PendingEdits;
  selected: readonly string[];
  /** Read-only or busy. */
  disabled: boolean;
  remoteNotice: boolean;
  onType: (id: string, member: EditedMember, value: string) => void;
  onBlur: () => void;
  /** Saves the situation at once (one revision, one undo step). */
  onPatch: (plan: GeoPlan) => void;
  onSaveProperties: () => void;
  onDelete: () => void;
};

export function GeoInspector(props: InspectorProps) {
  const object = props.plan.objects.find((candidate) => candidate.id === props.selected[0]);
  if (!object)
    return (
      <aside className="geo-inspector" aria-label="Inspecteur">
        <h2>Inspecteur</h2>
        <p>
          <strong>Aucun objet sélectionné</strong>
        </p>
        <p className="geo-side-hint">Cliquez sur un objet du plan pour afficher ses propriétés et sa source.</p>
      </aside>
    );
  // A new selection starts again at the first proof.
  return <ObjectInspector key={object.id} {...props} object={object} />;
}

const COLOUR_DEFAULT = '#253d48';
const FILL_DEFAULT = '#ffffff';
const STROKES: [string, number | undefined][] = [
  ['Fin', 1],
  ['Normal', undefined],
  ['Épais', 3],
  ['Très épais', 5],
];
const POSTE_TYPES = ['PRS', 'PAI', 'SEI', 'CAI'] as const;
const SHAPES_BY_NAME = [...GeoShapeCatalogue.values()].sort((a, b) => a.name.localeCompare(b.name, 'fr'));

function ObjectInspector({ plan, projectId, draft, object, disabled, remoteNotice, onType, onBlur, onPatch, onSaveProperties, onDelete }: InspectorProps & { object: GeoObject }) {
  const [proof, setProof] = useState(0);
  const locked = plan.locked.includes(object.kind);
  const formDisabled = disabled || locked;
  const reviewDisabled = formDisabled || remoteNotice;
  const typed = (member: EditedMember) => {
    const value = draft.objects[object.id]?.[member];
    if (value !== undefined) return value;
    const stored = object[member];
    return stored === null || stored === undefined ? '' : String(stored);
  };
  const field = (member: EditedMember) => ({
    value: typed(member),
    disabled: formDisabled,
    onChange: (event: { target: { value: string } }) => onType(object.id, member, event.target.value),
    onBlur,
  });
  const patch = (changes: Partial<GeoObject>) => {
    if (formDisabled) return;
    onPatch({ ...plan, objects: plan.objects.map((candidate) => (candidate.id === object.id ? patchObject(candidate, changes) : candidate)) });
  };
  const shape = object.shape;
  const onRail = carriedByRail(object, isTrackSideShape);
  const choices = (list: Choice[]) => list.map((choice) => <option key={choice.value} value={choice.value}>{choice.text}</option>);
  const evidence = object.evidence;
  const chosen = evidence[Math.min(proof, evidence.length - 1)] ?? null;
  const review = reviewText(object);
  const breaks = breaksOf(object);
  const routeLength = Array.isArray(object.route) ? object.route.length : 3;

  return (
    <aside className="geo-inspector" aria-label="Inspecteur">
      <h2>Propriétés et revue</h2>
      <form
        className="geo-inspector-form"
        onSubmit={(event) => {
          event.preventDefault();
          onSaveProperties();
        }}
      >
        <fieldset disabled={formDisabled}>
          <label>
            Libellé
            <input maxLength={300} required {...field('label')} />
          </label>
          <label>
            PK
            <input placeholder="ex. 18+733" {...field('pk')} />
          </label>
          <label>
            {onRail ? 'Voie ou aiguille' : 'Voie'}
            <select {...field('trackId')}>{choices(trackChoices(plan, object, onRail))}</select>
          </label>
          {object.kind === 'track' || object.kind === 'zone' || object.kind === 'connection' ? (
            <div className="geo-inspector-pair">
              <label>
                Extrémité X
                <input inputMode="decimal" {...field('x2')} />
              </label>
              <label>
                Extrémité Y
                <input inputMode="decimal" {...field('y2')} />
              </label>
            </div>
          ) : null}
          {object.kind === 'zone' || object.kind === 'connection' ? (
            <div className="geo-inspector-pair">
              <label>
                {object.kind === 'zone' ? 'Frontière de début' : 'Port de départ'}
                <select {...field('from')}>{choices(limitChoices(plan, object, typed('trackId')))}</select>
              </label>
              <label>
                {object.kind === 'zone' ? 'Frontière de fin' : 'Port d’arrivée'}
                <select {...field('to')}>{choices(limitChoices(plan, object, typed('trackId')))}</select>
              </label>
            </div>
          ) : null}
        </fieldset>

        <fieldset disabled={formDisabled} className="geo-inspector-controls">
          {['signal', 'dcv', 'centre', 'bsp', 'annotation'].includes(object.kind) ? (
            <label>
              Forme
              <select
                title="Forme de l’installation"
                value={shape ?? ''}
                onChange={(event) => {
                  const next = event.target.value || undefined;
                  patch(next === 'pont' && shape !== 'pont' ? { shape: next, x2: object.x + 160, y2: object.y + 330 } : { shape: next });
                }}
              >
                <option value="">Symbole d’origine</option>
                {SHAPES_BY_NAME.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.name}
                  </option>
                ))}
              </select>
              {shape ? <span className="geo-side-hint">Une barre « | » dans le libellé passe à la ligne.</span> : null}
            </label>
          ) : null}

          {shape === 'pont' ? (
            <Control name="Traversées des voies">
              <span className="geo-side-hint">
                {Math.ceil(routeLength / 2)} traversée(s). Tirez les poignées carrées sur le plan pour choisir où le DCV coupe chaque voie.
              </span>
              <div className="geo-inspector-row">
                <button type="button" className="button" onClick={() => patch({ route: geoBridgeRoute(object, 1) })}>
                  <PlusIcon size={14} /> Ajouter une traversée
                </button>
                <button type="button" className="button" disabled={routeLength <= 3} onClick={() => patch({ route: geoBridgeRoute(object, -1) })}>
                  Retirer
                </button>
              </div>
            </Control>
          ) : null}

          {shape && LINESIDE_SIGNS.has(shape) ? (
            <Control name="Implantation">
              <Choices
                value={object.mount ?? ''}
                options={[
                  ['', 'Mât'],
                  ['potence', 'Potence'],
                  ['portique', 'Portique'],
                  ['fleche', 'Flèche (implantation à droite)'],
                ]}
                onChoose={(value) => patch({ mount: (value || undefined) as GeoObject['mount'] })}
              />
              {MOBILE_LIT_SHAPES.has(shape) ? <Check label="Mobile lumineux" checked={object.lit === true} onChange={(on) => patch({ lit: on || undefined })} /> : null}
            </Control>
          ) : null}

          {offersReverse(shape) ? (
            <Check label="Sens inverse (symbole retourné, mât de l’autre côté)" checked={object.mirror === true} onChange={(on) => patch({ mirror: on || undefined })} />
          ) : null}
          {shape === 'tension' ? (
            <Check label="Pancarte verticale (comme sur le PT)" checked={object.vertical === true} onChange={(on) => patch({ vertical: on || undefined })} />
          ) : null}

          {object.kind !== 'track' && object.kind !== 'connection' ? (
            <Control name="Taille du texte">
              <div className="geo-inspector-row">
                <button type="button" className="button" aria-label="Réduire le texte" onClick={() => patch({ textScale: steppedTextScale(object.textScale, -1) })}>
                  A−
                </button>
                <span>{Math.round((object.textScale ?? 1) * 100)} %</span>
                <button type="button" className="button" aria-label="Agrandir le texte" onClick={() => patch({ textScale: steppedTextScale(object.textScale, 1) })}>
                  A+
                </button>
                <button type="button" className="button" onClick={() => patch({ textScale: undefined })}>
                  100 %
                </button>
              </div>
            </Control>
          ) : null}

          <Control name="Couleur">
            <Swatches value={object.color} fallback={COLOUR_DEFAULT} onChoose={(color) => patch({ color })} noneLabel="Par défaut" />
          </Control>

          {shape === 'poste' ? (
            <Control name="Type de poste">
              <Choices value={object.posteType ?? 'SEI'} options={POSTE_TYPES.map((type) => [type, type])} onChoose={(value) => patch({ posteType: value as GeoObject['posteType'] })} />
            </Control>
          ) : null}

          {isFormShape(shape) && shape !== 'forme-texte' ? (
            <>
              {!isLineShape(shape) ? (
                <Control name="Remplissage">
                  <Swatches value={object.fill} fallback={FILL_DEFAULT} onChoose={(fill) => patch({ fill })} noneLabel="Sans remplissage" />
                </Control>
              ) : null}
              <Control name="Trait">
                <Choices value={object.dash ? 'dash' : 'solid'} options={[['solid', 'Plein'], ['dash', 'Pointillé']]} onChoose={(value) => patch({ dash: value === 'dash' || undefined })} />
                <Choices
                  value={String(object.strokeWidth ?? '')}
                  options={STROKES.map(([name, width]) => [String(width ?? ''), name])}
                  onChoose={(value) => patch({ strokeWidth: value === '' ? undefined : Number(value) })}
                />
              </Control>
            </>
          ) : null}

          {object.kind === 'track' ? <TrackDirection object={object} patch={patch} /> : null}

          {object.kind === 'joint' || (object.kind === 'connection' && breaks.length > 0) ? (
            <Control name={object.kind === 'joint' ? 'Joint' : 'Joints de l’aiguille'}>
              <Choices
                value={object.jointStyle ?? (object.kind === 'joint' ? 'cross' : 'cut')}
                options={[
                  ['cross', 'JES', 'le trait traverse'],
                  ['cut', 'JIC', 'joint isolant collé'],
                ]}
                onChoose={(value) => patch({ jointStyle: value as 'cross' | 'cut' })}
              />
            </Control>
          ) : null}

          {object.kind === 'joint' && !insulatedJoint(object) ? <Emission object={object} patch={patch} /> : null}

          {object.kind === 'connection' ? (
            <Control name="Joints sur le raccordement">
              {breaks.map((value, index) => (
                <div key={index} className="geo-inspector-row">
                  <input
                    type="range"
                    min={5}
                    max={95}
                    aria-label={`Position du joint ${index + 1}`}
                    defaultValue={Math.round(value * 100)}
                    onPointerUp={(event) => patch({ breaks: breaks.map((entry, at) => (at === index ? Number(event.currentTarget.value) / 100 : entry)) })}
                    onKeyUp={(event) => patch({ breaks: breaks.map((entry, at) => (at === index ? Number(event.currentTarget.value) / 100 : entry)) })}
                  />
                  <button type="button" className="button" onClick={() => patch({ breaks: breaks.filter((_, at) => at !== index) })}>
                    Retirer le joint {index + 1}
                  </button>
                </div>
              ))}
              <button type="button" className="button" onClick={() => patch({ breaks: [...breaks, breaks.length === 0 ? 0.5 : 0.3] })}>
                <PlusIcon size={14} /> Ajouter un joint
              </button>
            </Control>
          ) : null}
        </fieldset>

        <button type="submit" className="button button-primary" disabled={disabled || remoteNotice}>
          <span aria-hidden="true">✓</span> Enregistrer les propriétés
        </button>
      </form>

      <section className="geo-review" aria-label="Revue">
        {review ? <p className="geo-side-hint">{review}</p> : null}
        <fieldset disabled={reviewDisabled} className="geo-inspector-row">
          <button type="button" className="button" aria-pressed={object.pinned === true} onClick={() => patch({ pinned: !object.pinned || undefined })}>
            {object.pinned ? 'Position verrouillée' : 'Verrouiller la position'}
          </button>
          <button type="button" className="button" aria-pressed={object.keepVisible === true} onClick={() => patch({ keepVisible: !object.keepVisible || undefined })}>
            {object.keepVisible ? 'Toujours affiché' : 'Toujours afficher'}
          </button>
          <button type="button" className="button" onClick={() => patch({ hidden: !object.hidden })}>
            {object.hidden ? 'Afficher' : 'Masquer'}
          </button>
          <button type="button" className="button button-danger" onClick={onDelete}>
            <span aria-hidden="true">🗑</span> Supprimer
          </button>
          {evidence.length > 0 ? (
            <button type="button" className="button" onClick={() => patch({ decision: object.decision === 'rejected' ? 'pending' : 'rejected' })}>
              {object.decision === 'rejected' ? 'Remettre dans le plan' : 'Retirer du plan'}
            </button>
          ) : null}
        </fieldset>
      </section>

      {evidence.length > 1 ? (
        <label className="geo-inspector-proofs">
          Preuve documentaire
          <select value={proof} onChange={(event) => setProof(Number(event.target.value))}>
            {evidence.map((entry, index) => (
              <option key={index} value={index}>
                {evidenceText(entry, index)}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {evidence.length > 0 ? (
        <PlanProofView projectId={projectId} source={(chosen && plan.sources.find((source) => source.id === chosen.sourceId)) ?? null} evidence={chosen} />
      ) : null}
    </aside>
  );
}

function Control({ name, children }: { name: string; children: ReactNode }) {
  return (
    <div className="geo-control" role="group" aria-label={name}>
      <span className="geo-control-name">{name}</span>
      {children}
    </div>
  );
}

function Choices({ value, options, onChoose }: { value: string; options: readonly (readonly [string, string, string?])[]; onChoose: (value: string) => void }) {
  return (
    <div className="geo-choices">
      {options.map(([option, name, hint]) => (
        <button key={option} type="button" aria-pressed={value === option} title={hint} onClick={() => value !== option && onChoose(option)}>
          {name}
        </button>
      ))}
    </div>
  );
}

function Check({ label, checked, onChange }: { label: string; checked: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="geo-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

/** The swatches, a free colour taken on leaving its field, and the choice that removes the colour. */
function Swatches({ value, fallback, onChoose, noneLabel }: { value: string | undefined; fallback: string; onChoose: (colour: string | undefined) => void; noneLabel: string }) {
  const [free, setFree] = useState(value ?? fallback);
  return (
    <div className="geo-swatches">
      <button type="button" aria-pressed={value === undefined} onClick={() => value !== undefined && onChoose(undefined)}>
        {noneLabel}
      </button>
      {GEO_SWATCHES.map((swatch) => (
        <button key={swatch} type="button" className="geo-swatch" style={{ background: swatch }} aria-label={swatch} aria-pressed={value === swatch} onClick={() => onChoose(swatch)} />
      ))}
      <input
        type="color"
        aria-label="Couleur libre"
        value={FREE_COLOUR.test(free) ? free : fallback}
        onChange={(event) => setFree(event.target.value)}
        onBlur={() => FREE_COLOUR.test(free) && free !== value && onChoose(free.toLowerCase())}
      />
    </div>
  );
}

function TrackDirection({ object, patch }: { object: GeoObject; patch: (changes: Partial<GeoObject>) => void }) {
  const direction = object.direction === 'unique' ? 'banalisee' : (object.direction ?? '');
  const [text, setText] = useState(object.directionText ?? '');
  const take = () => {
    const trimmed = text.trim();
    if (trimmed !== (object.directionText ?? '')) patch({ directionText: trimmed || undefined });
  };
  return (
    <Control name="Sens de circulation">
      <Choices
        value={direction}
        options={[['', 'Aucun'], ...TRACK_DIRECTIONS.map((entry) => [entry.value, `${entry.name} ${entry.arrow}`] as const)]}
        onChoose={(value) => patch({ direction: (value || undefined) as GeoObject['direction'] })}
      />
      {direction === 'left' || direction === 'right' ? (
        <label>
          Texte entre les flèches
          <input
            maxLength={40}
            placeholder="LGV1, V1bis…"
            value={text}
            onChange={(event) => setText(event.target.value)}
            onBlur={take}
            onKeyDown={(event) => {
              if (event.key === 'Enter') {
                event.preventDefault();
                take();
              }
            }}
          />
        </label>
      ) : null}
    </Control>
  );
}

function Emission({ object, patch }: { object: GeoObject; patch: (changes: Partial<GeoObject>) => void }) {
  const letters = (pair: [string, string]) => (object.emissionSwap ? `${pair[1]} ${pair[0]}` : `${pair[0]} ${pair[1]}`);
  const grey = object.emissionGrey ?? [false, false];
  const setGrey = (side: 0 | 1, on: boolean) => {
    const next: [boolean, boolean] = side === 0 ? [on, grey[1]] : [grey[0], on];
    patch({ emissionGrey: next[0] || next[1] ? next : undefined });
  };
  return (
    <Control name="Émission / réception (E / R)">
      <Choices
        value={object.emission ?? ''}
        options={[
          ['', 'Aucun'],
          ['impair', letters(['R', 'E']), 'Sens impair'],
          ['pair', letters(['E', 'R']), 'Sens pair'],
        ]}
        onChoose={(value) => patch({ emission: (value || undefined) as GeoObject['emission'] })}
      />
      {object.emission ? (
        <>
          <Check label="Inverser E et R" checked={object.emissionSwap === true} onChange={(on) => patch({ emissionSwap: on || undefined })} />
          <Check label="Gauche grisé (hors périmètre)" checked={grey[0]} onChange={(on) => setGrey(0, on)} />
          <Check label="Droite grisé (hors périmètre)" checked={grey[1]} onChange={(on) => setGrey(1, on)} />
        </>
      ) : null}
    </Control>
  );
}

