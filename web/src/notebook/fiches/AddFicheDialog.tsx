// The add dialog of the directory: a unit fiche picked from the catalogue
// with its linked fiches, a group fiche on a generic fiche, or a material
// survey.

import { useState } from 'react';
import type { Fiche, Notebook } from '../model';
import { materialKindLabels, modelOf } from '../words';
import { CahierDialogActions, CahierError, CahierField, CahierModal } from '../widgets';
import { groupFiches, surveyFiches, unitFiches } from './adding';
import { ficheCode } from './blocks';
import {
  catalogueOf,
  entryShown,
  ficheFromEntry,
  genericLabel,
  isTranscribed,
  linkedEntries,
  materialFamilies,
  NOT_TRANSCRIBED,
  type CatalogueEntry,
  type SurveyKind,
} from './catalogue';
import { CatalogueList } from './FicheCatalogue';

type Choice = 'unit' | 'group' | 'releve';
const NEW_GENERIC = '';

export type Added = { fiches: Fiche[]; generic: Fiche | null };

type Props = { notebook: Notebook; createdBy: string; onAdd: (added: Added) => void; onClose: () => void };

export function AddFicheDialog({ notebook, createdBy, onAdd, onClose }: Props) {
  const catalogue = catalogueOf(notebook);
  const market = modelOf(notebook) === 'marche';
  const [choice, setChoice] = useState<Choice>('unit');
  const [entry, setEntry] = useState<CatalogueEntry | null>(null);
  const [identification, setIdentification] = useState('');
  const [centre, setCentre] = useState('');
  const [unticked, setUnticked] = useState<ReadonlySet<number>>(new Set());
  const [genericId, setGenericId] = useState(notebook.generics[0]?.id ?? NEW_GENERIC);
  const [installations, setInstallations] = useState('');
  const [surveyKind, setSurveyKind] = useState<SurveyKind>('new');
  const [family, setFamily] = useState<string>(materialFamilies[0]);
  const [error, setError] = useState('');

  const context = { notebook, centre, createdBy };
  const linked = entry ? linkedEntries(entry, catalogue) : [];
  const generic = notebook.generics.find((candidate) => candidate.id === genericId) ?? null;
  const excluded = new Set(notebook.generics.map((candidate) => candidate.template));
  const choices: { id: Choice; label: string; detail: string }[] = [
    { id: 'unit', label: 'Fiche unitaire', detail: notebook.kind === 'controles' ? 'F1–56 · F200' : 'F1–117 · F200' },
    { id: 'group', label: 'Regroupement', detail: 'F100 · plusieurs installations' },
    { id: 'releve', label: 'Relevé du matériel', detail: 'F39' },
  ];

  const ready = choice === 'releve' || (choice === 'unit' ? entry !== null : generic !== null || entry !== null);

  const add = () => {
    setError('');
    try {
      if (choice === 'unit' && entry) {
        const ticked = new Set(linked.filter((other) => isTranscribed(other) && !unticked.has(other.number)).map((other) => other.number));
        onAdd({ fiches: unitFiches(entry, identification, ticked, context), generic: null });
      } else if (choice === 'group') {
        const made = generic ?? (entry ? ficheFromEntry(entry, 'generic', '') : null);
        if (!made) return;
        onAdd({ fiches: groupFiches(made, identification, installations, context), generic: generic ? null : made });
      } else if (choice === 'releve') {
        onAdd({ fiches: surveyFiches(identification, surveyKind, family, context), generic: null });
      }
    } catch (failure) {
      setError(failure instanceof Error ? failure.message : String(failure));
    }
  };

  const pick = (picked: CatalogueEntry) => {
    setEntry(picked);
    setUnticked(new Set());
  };

  return (
    <CahierModal title="Ajouter une fiche" className="cvf-add-dialog" onClose={onClose}>
      <div className="cvt-dialog-body cvf-add-body">
        <div className="cvf-choices" role="radiogroup" aria-label="Sorte de fiche">
          {choices.map((item) => (
            <button
              key={item.id}
              type="button"
              role="radio"
              aria-checked={choice === item.id}
              onClick={() => {
                setChoice(item.id);
                setEntry(null);
              }}
            >
              <strong>{item.label}</strong>
              <small>{item.detail}</small>
            </button>
          ))}
        </div>

        {choice === 'group' ? (
          <CahierField label="Fiche générique">
            <select className="cvt-input" value={genericId} onChange={(event) => setGenericId(event.target.value)}>
              {notebook.generics.map((candidate) => (
                <option key={candidate.id} value={candidate.id}>
                  {genericLabel(candidate.template)} · {candidate.templateTitle}
                </option>
              ))}
              <option value={NEW_GENERIC}>Nouvelle fiche générique tirée du catalogue</option>
            </select>
          </CahierField>
        ) : null}

        {choice === 'unit' || (choice === 'group' && generic === null) ? (
          <CatalogueList catalogue={catalogue} excluded={choice === 'group' ? excluded : undefined} chosen={entry?.number ?? null} onPick={pick} />
        ) : null}

        {choice === 'releve' ? (
          <div className="cvf-row">
            <CahierField label="Nature du relevé">
              <select className="cvt-input" value={surveyKind} onChange={(event) => setSurveyKind(event.target.value as SurveyKind)}>
                {materialKindLabels.map((item) => (
                  <option key={item.kind} value={item.kind}>
                    {item.label}
                  </option>
                ))}
              </select>
            </CahierField>
            <CahierField label="Famille de matériel">
              <select className="cvt-input" value={family} onChange={(event) => setFamily(event.target.value)}>
                {materialFamilies.map((item) => (
                  <option key={item}>{item}</option>
                ))}
              </select>
            </CahierField>
          </div>
        ) : null}

        <div className="cvf-row">
          <CahierField label={choice === 'group' ? 'Nom du regroupement' : 'Équipement'}>
            <input
              className="cvt-input"
              value={identification}
              placeholder={choice === 'releve' ? family : choice === 'group' ? (generic?.templateTitle ?? entry?.title ?? '') : (entry?.title ?? '')}
              onChange={(event) => setIdentification(event.target.value)}
            />
          </CahierField>
          {market ? (
            <CahierField label="Centre de l’équipement">
              <input className="cvt-input" value={centre} onChange={(event) => setCentre(event.target.value)} />
            </CahierField>
          ) : null}
        </div>

        {choice === 'group' ? (
          <CahierField label="Installations" hint="Une par ligne, ou séparées par « ; » ou « , »" wide>
            <textarea className="cvt-input" rows={3} value={installations} onChange={(event) => setInstallations(event.target.value)} />
          </CahierField>
        ) : null}

        {choice === 'unit' && linked.length > 0 ? (
          <fieldset className="cvf-linked">
            <legend>Créer aussi les fiches liées</legend>
            {linked.map((other) => (
              <label key={other.number}>
                <input
                  type="checkbox"
                  disabled={!isTranscribed(other)}
                  checked={isTranscribed(other) && !unticked.has(other.number)}
                  onChange={(event) => {
                    const next = new Set(unticked);
                    if (event.target.checked) next.delete(other.number);
                    else next.add(other.number);
                    setUnticked(next);
                  }}
                />
                <span>
                  {ficheCode({ kind: 'unit', template: other.number } as Fiche, notebook)} {other.title}
                  {isTranscribed(other) ? '' : ` · ${NOT_TRANSCRIBED}`}
                </span>
              </label>
            ))}
          </fieldset>
        ) : null}
        {entry && choice === 'unit' ? <p className="cvt-muted">Fiche choisie : {entryShown(entry)} {entry.title}</p> : null}
        <CahierError message={error} />
      </div>
      <CahierDialogActions confirmLabel="Ajouter" onCancel={onClose} onConfirm={() => (ready ? add() : setError('Choisissez une fiche du catalogue.'))} />
    </CahierModal>
  );
}
