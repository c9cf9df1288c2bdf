// The dialogs of generating a situation from the project's documents: the
// form (sources, axis, families, progress), the page and zone choice of one
// source, and the choice among the input documents of the management folder.

import { ANALYSIS_CATEGORIES, type AnalysisCategory } from './catalogue';
import { GeoDialog } from './GeoDialog';
import { GeoPageSelector } from './GeoPageSelector';
import type { OfferedDocument, OfferedGroup } from './importRun';
import type { GeoPlan } from './model';
import type { Inspection } from './planSources';
import type { Region } from './reconstruction';

export type Progress = { text: string; done: number; total: number };

type FormProps = {
  plan: GeoPlan;
  error: string;
  busy: boolean;
  sources: readonly Inspection[];
  choices: Readonly<Record<string, string>>;
  zones: Readonly<Record<string, Record<number, Region[]>>>;
  axis: string;
  onAxis: (axis: string) => void;
  families: ReadonlySet<AnalysisCategory>;
  onFamilies: (families: Set<AnalysisCategory>) => void;
  progress: Progress | null;
  /** The analysis is offered only where the plan reading is present. */
  canAnalyse: boolean;
  onImportFiles: () => void;
  onChooseInputs: () => void;
  onOpenPages: (sourceId: string) => void;
  onAnalyse: () => void;
  onCancelAnalysis: () => void;
  onClose: () => void;
};

const zoneCount = (zones: Record<number, Region[]> | undefined) => Object.values(zones ?? {}).reduce((sum, list) => sum + list.length, 0);

export function GeoImportDialog(props: FormProps) {
  const { plan, error, busy, sources, choices, zones, axis, families, progress } = props;
  const running = progress !== null;
  const ready = sources.some((source) => (choices[source.source.id] ?? '').trim() !== '');
  return (
    <GeoDialog title="Générer depuis un document du chantier" className="geo-import" busy={busy} onClose={props.onClose}>
      <div className="geo-import-body">
        <p className="geo-import-intro">
          <strong>Plan Technique (PT), plan de pose ou plan d’implantation EXE</strong>
          <span>Corvantile Studio analyse uniquement les pages ou feuilles sélectionnées, puis génère une proposition de situation géographique à contrôler avant utilisation.</span>
        </p>
        {error ? (
          <p className="geo-dialog-error" role="alert">
            {error}
          </p>
        ) : null}

        <section className="geo-import-step">
          <h3>1. Document du chantier</h3>
          <p>Importez le Plan Technique (PT), le plan de pose ou le plan d’implantation EXE du chantier à partir duquel la situation géographique doit être générée.</p>
          <div className="geo-dialog-actions geo-import-buttons">
            <button type="button" className="button" disabled={busy} onClick={props.onImportFiles}>
              Importer un document du chantier
            </button>
            <button type="button" className="button" disabled={busy} onClick={props.onChooseInputs}>
              Choisir dans les Données d’entrée
            </button>
          </div>
          <p className="geo-dialog-hint">Formats acceptés : PDF, Excel ou image · PT, plan de pose, plan d’implantation EXE.</p>
          {sources.length === 0 ? (
            <div className="geo-import-empty">
              <strong>Aucun document du chantier sélectionné</strong>
              <span>Importez un PT, un plan de pose ou un plan d’implantation EXE pour sélectionner les pages ou feuilles à analyser.</span>
            </div>
          ) : (
            <ul className="geo-import-sources">
              {sources.map(({ source }) => {
                const choice = (choices[source.id] ?? '').trim();
                const count = zoneCount(zones[source.id]);
                const input = source.document ? `Données d’entrée · indice ${source.document.indice || '?'} · ` : '';
                return (
                  <li key={source.id}>
                    <strong>{source.name}</strong>
                    <span>
                      {input}
                      {choice ? `Pages sélectionnées : ${choice}` : 'Aucune page sélectionnée'}
                      {count > 0 ? ` · ${count} zone(s)` : ''}
                    </span>
                    <button type="button" className="button" disabled={busy} onClick={() => props.onOpenPages(source.id)}>
                      Choisir les pages et les zones
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </section>

        <section className="geo-import-step">
          <h3>2. Informations ferroviaires</h3>
          <p>Les noms de voie sont recherchés dans le document. Complétez l’axe uniquement si vous le connaissez ; les ambiguïtés seront à revoir.</p>
          <div className="geo-import-pair">
            <label>
              Axe de référence des PK
              <input value={axis} disabled={running} placeholder="Facultatif — axe kilométrique connu" onChange={(event) => props.onAxis(event.target.value)} />
              <span className="geo-dialog-hint">Axe ferroviaire auquel seront rattachés les PK identifiés dans le document. Laissez vide si l’axe doit être confirmé pendant la revue.</span>
            </label>
            <label>
              Poste / secteur concerné
              <input value={plan.centre || 'À confirmer'} readOnly />
              <span className="geo-dialog-hint">Information issue de la situation géographique en cours.</span>
            </label>
          </div>
        </section>

        <section className="geo-import-step">
          <h3>3. Éléments à rechercher dans le document</h3>
          <p>Décochez les familles qui ne doivent pas être recherchées pendant cette analyse.</p>
          <div className="geo-import-families">
            {ANALYSIS_CATEGORIES.map((family) => (
              <label key={family.value} className="geo-check">
                <input
                  type="checkbox"
                  disabled={running}
                  checked={families.has(family.value)}
                  onChange={(event) => {
                    const next = new Set(families);
                    if (event.target.checked) next.add(family.value);
                    else next.delete(family.value);
                    props.onFamilies(next);
                  }}
                />
                {family.label}
              </label>
            ))}
          </div>
        </section>

        <div className="geo-import-warning" role="note">
          <strong>Vérification technique requise</strong>
          <span>La génération produit une proposition à contrôler avant utilisation. Un élément non détecté ne signifie pas qu’il est absent du document d’origine.</span>
        </div>

        {progress ? (
          <div className="geo-import-progress">
            <span>{progress.text}</span>
            <progress max={Math.max(1, progress.total)} value={progress.done} aria-label="Progression de l’analyse" />
          </div>
        ) : null}
      </div>
      <div className="geo-dialog-actions">
        <button type="button" className="button" disabled={busy} onClick={props.onClose}>
          Annuler
        </button>
        {running ? (
          <button type="button" className="button button-danger" onClick={props.onCancelAnalysis}>
            Annuler l’analyse
          </button>
        ) : props.canAnalyse ? (
          <button type="button" className="button button-primary" disabled={busy || !ready} onClick={props.onAnalyse}>
            Analyser et générer la situation
          </button>
        ) : null}
      </div>
    </GeoDialog>
  );
}

type PagesProps = {
  inspection: Inspection;
  choice: string;
  /** The pages of the current choice; none when it cannot be read. */
  pages: number[];
  zones: Record<number, Region[]>;
  busy: boolean;
  onPages: (pages: number[]) => void;
  onZones: (page: number, zones: Region[]) => void;
  onRemove: () => void;
  onClose: () => void;
};

export function PageChoiceDialog({ inspection, choice, pages, zones, busy, onPages, onZones, onRemove, onClose }: PagesProps) {
  return (
    <GeoDialog title="Sélectionner les pages et les zones" className="geo-pages" busy={busy} onClose={onClose}>
      <p>Choisissez les pages à inclure. Pour limiter l’analyse, tracez des zones sur chaque page. Vos choix sont conservés en revenant au formulaire.</p>
      <GeoPageSelector inspection={inspection} selectedPages={pages} zones={zones} disabled={busy} onPages={onPages} onZones={onZones} onRemove={onRemove} />
      <div className="geo-dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Retour au formulaire
        </button>
        <button type="button" className="button button-primary" disabled={choice.trim() === ''} onClick={onClose}>
          Valider la sélection
        </button>
      </div>
    </GeoDialog>
  );
}

type InputsProps = {
  groups: readonly OfferedGroup[];
  busy: boolean;
  onChoose: (document: OfferedDocument) => void;
  onOpenInputs?: () => void;
  onClose: () => void;
};

export function InputDocumentsDialog({ groups, busy, onChoose, onOpenInputs, onClose }: InputsProps) {
  return (
    <GeoDialog title="Choisir dans les Données d’entrée" className="geo-inputs" busy={busy} onClose={onClose}>
      <p>PT, DEX et PVI déposés pour chaque poste, dans leur dernier indice. Les pages déjà lues par l’OCR sont reprises telles quelles, sans nouvelle lecture.</p>
      {groups.length === 0 ? (
        <div className="geo-import-empty">
          <span>Aucun PT, DEX ou PVI déposé dans les Données d’entrée de ce chantier.</span>
          {onOpenInputs ? (
            <button type="button" className="button" onClick={onOpenInputs}>
              Ouvrir les Données d’entrée
            </button>
          ) : null}
        </div>
      ) : (
        groups.map((group) => (
          <section key={group.key} className="geo-inputs-group" aria-label={group.name}>
            <h3>
              {group.name} <span className="geo-dialog-hint">{group.count}</span>
              {group.own ? <span className="geo-inputs-own">Poste de la situation</span> : null}
            </h3>
            {group.documents.map((document) => (
              <button
                key={document.id}
                type="button"
                className="geo-inputs-document"
                disabled={busy || document.refusal !== null}
                title={document.refusal ?? undefined}
                onClick={() => onChoose(document)}
              >
                <span className="geo-inputs-section">{document.section.label}</span>
                <span className="geo-inputs-text">
                  <strong>{document.title}</strong>
                  <span>{document.versionLine}</span>
                  <span className="geo-dialog-hint">{document.refusal ?? document.reading}</span>
                </span>
              </button>
            ))}
          </section>
        ))
      )}
    </GeoDialog>
  );
}
