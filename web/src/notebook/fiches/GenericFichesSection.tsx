// Pièce 3: the generic fiches, catalogue checklists copied once per type of
// equipment and configured for the notebook (operations struck NA,
// tolerances, points added), which the group fiches point row by row.

import { useState } from 'react';
import { PlusIcon, TrashIcon } from '../../components/icons';
import type { TabScreenProps } from '../editorTabs';
import { counted, operationsOf, type Fiche, type Notebook } from '../model';
import { newShortId } from '../words';
import { CahierConfirmDialog } from '../widgets';
import { catalogueOf, ficheFromEntry, genericLabel } from './catalogue';
import { FicheCatalogue } from './FicheCatalogue';

export const usageOf = (generic: Fiche, notebook: Pick<Notebook, 'fiches'>) =>
  notebook.fiches.filter((fiche) => fiche.kind === 'group' && fiche.genericId === generic.id).length;

export function GenericFichesSection({ notebook, change, rights }: TabScreenProps) {
  const editable = rights.configure;
  const [open, setOpen] = useState<string | null>(notebook.generics[0]?.id ?? null);
  const [picking, setPicking] = useState(false);
  const [removing, setRemoving] = useState<Fiche | null>(null);

  const changeGeneric = (id: string, apply: (generic: Fiche) => void) =>
    change((copy) => {
      const target = copy.generics.find((generic) => generic.id === id);
      if (target) apply(target);
    });

  return (
    <section className="cvf-directory" aria-labelledby="cvf-generics-title">
      <header className="cvf-head">
        <div>
          <p className="cvt-eyebrow">PIÈCE 3</p>
          <h2 id="cvf-generics-title">Fiches types génériques</h2>
          <p className="cvt-muted">
            Fiches du catalogue configurées une fois pour un type d’équipement, puis utilisées par les fiches de regroupement (fiche 100). Rayez les
            opérations non applicables : elles seront pointées NA.
          </p>
        </div>
        {editable ? (
          <button type="button" className="button button-primary" onClick={() => setPicking(true)}>
            <PlusIcon size={16} /> Ajouter une fiche générique
          </button>
        ) : null}
      </header>
      {notebook.generics.length === 0 ? (
        <p className="cvt-empty">Aucune fiche générique. Elles sont aussi créées automatiquement lorsque vous ajoutez un regroupement en pièce 4.</p>
      ) : null}
      {notebook.generics.map((generic) => {
        const operations = operationsOf(generic);
        const struck = operations.filter((operation) => !operation.applicable).length;
        const usage = usageOf(generic, notebook);
        const unfolded = open === generic.id;
        let position = 0;
        return (
          <article key={generic.id} className="cvf-fiche cvf-generic" aria-label={`${genericLabel(generic.template)} ${generic.templateTitle}`}>
            <button type="button" className="cvf-generic-head" aria-expanded={unfolded} onClick={() => setOpen(unfolded ? null : generic.id)}>
              <strong>{genericLabel(generic.template)}</strong>
              <span>{generic.templateTitle}</span>
              <span className="cvf-counts">
                <span>{counted(operations.length, 'opération', 'opérations')}</span>
                <span data-highlight={struck > 0 ? '' : undefined}>{struck} NA</span>
                <span data-highlight={usage > 0 ? '' : undefined}>{counted(usage, 'regroupement', 'regroupements')}</span>
              </span>
            </button>
            {unfolded ? (
              <>
                <table className="cvf-table">
                  <thead>
                    <tr>
                      <th scope="col">N°</th>
                      <th scope="col">Vérifications</th>
                      <th scope="col">Tolérance / valeur limite</th>
                      <th scope="col">Applicabilité</th>
                      {editable ? (
                        <th scope="col">
                          <span className="cvf-hidden">Actions</span>
                        </th>
                      ) : null}
                    </tr>
                  </thead>
                  <tbody>
                    {generic.sections.map((section, sectionIndex) => [
                      <tr key={`s${sectionIndex}`} className="cvf-section-row">
                        <th colSpan={editable ? 5 : 4} scope="colgroup">
                          {section.title}
                        </th>
                      </tr>,
                      ...section.operations.map((operation, operationIndex) => {
                        position += 1;
                        const number = position;
                        const edit = (apply: (target: (typeof section.operations)[number]) => void) =>
                          changeGeneric(generic.id, (target) => apply(target.sections[sectionIndex].operations[operationIndex]));
                        return (
                          <tr key={operation.id} data-applicable={operation.applicable ? undefined : 'no'}>
                            <td className="cvf-number">{number}</td>
                            <td>
                              {operation.added && editable ? (
                                <input
                                  className="cvt-input"
                                  aria-label={`Libellé de l’opération ${number}`}
                                  value={operation.label}
                                  onChange={(event) => edit((target) => void (target.label = event.target.value))}
                                />
                              ) : (
                                <>
                                  {operation.label}
                                  {operation.value ? ' · valeur à relever' : ''}
                                  {operation.added ? <span className="tag cvt-tag cvf-added">Ajouté</span> : null}
                                </>
                              )}
                            </td>
                            <td>
                              <input
                                className="cvt-input"
                                placeholder="—"
                                aria-label={`Tolérance de l’opération ${number}`}
                                value={operation.tolerance}
                                disabled={!editable}
                                onChange={(event) => edit((target) => void (target.tolerance = event.target.value))}
                              />
                            </td>
                            <td>
                              <span className="cvf-segmented" role="radiogroup" aria-label={`Applicabilité de l’opération ${number}`}>
                                <button
                                  type="button"
                                  role="radio"
                                  aria-checked={operation.applicable}
                                  title="Applicable : à pointer sur chaque regroupement"
                                  disabled={!editable}
                                  onClick={() => edit((target) => void (target.applicable = true))}
                                >
                                  Applicable
                                </button>
                                <button
                                  type="button"
                                  role="radio"
                                  aria-checked={!operation.applicable}
                                  title="Non applicable : rayée et pointée NA sur tous les regroupements"
                                  disabled={!editable}
                                  onClick={() => edit((target) => void (target.applicable = false))}
                                >
                                  NA
                                </button>
                              </span>
                            </td>
                            {editable ? (
                              <td>
                                {operation.added && usage === 0 ? (
                                  <button
                                    type="button"
                                    className="icon-button"
                                    aria-label="Supprimer le point ajouté"
                                    onClick={() => changeGeneric(generic.id, (target) => void target.sections[sectionIndex].operations.splice(operationIndex, 1))}
                                  >
                                    <TrashIcon size={16} />
                                  </button>
                                ) : null}
                              </td>
                            ) : null}
                          </tr>
                        );
                      }),
                      editable ? (
                        <tr key={`a${sectionIndex}`}>
                          <td colSpan={5}>
                            <button
                              type="button"
                              className="button button-ghost is-small"
                              onClick={() =>
                                changeGeneric(generic.id, (target) =>
                                  target.sections[sectionIndex].operations.push({ id: newShortId(), label: 'Nouveau point', value: false, applicable: true, tolerance: '', added: true }),
                                )
                              }
                            >
                              <PlusIcon size={14} /> Ajouter un point dans « {section.title} »
                            </button>
                          </td>
                        </tr>
                      ) : null,
                    ])}
                  </tbody>
                </table>
                <label className="cvt-field cvt-field-wide">
                  <span className="cvt-field-label">Observations (références de documentation, modes opératoires…)</span>
                  <textarea
                    className="cvt-input"
                    rows={2}
                    value={String(generic.observations ?? '')}
                    disabled={!editable}
                    onChange={(event) => changeGeneric(generic.id, (target) => void (target.observations = event.target.value))}
                  />
                </label>
                {editable ? (
                  <div>
                    <button
                      type="button"
                      className="button button-outline"
                      disabled={usage > 0}
                      title={usage > 0 ? 'Utilisée par des regroupements' : undefined}
                      onClick={() => setRemoving(generic)}
                    >
                      <TrashIcon size={16} /> Retirer cette fiche générique
                    </button>
                  </div>
                ) : null}
              </>
            ) : null}
          </article>
        );
      })}
      {picking ? (
        <FicheCatalogue
          title="Ajouter une fiche type générique"
          intro="La fiche est copiée dans le cahier : vous pourrez rayer des opérations et ajouter des points sans modifier le catalogue."
          catalogue={catalogueOf(notebook)}
          excluded={new Set(notebook.generics.map((generic) => generic.template))}
          onClose={() => setPicking(false)}
          onPick={(entry) => {
            const generic = ficheFromEntry(entry, 'generic', '');
            setPicking(false);
            change((copy) => void copy.generics.push(generic));
            setOpen(generic.id);
          }}
        />
      ) : null}
      {removing ? (
        <CahierConfirmDialog
          title="Retirer cette fiche générique ?"
          confirmLabel="Retirer"
          danger
          onClose={() => setRemoving(null)}
          onConfirm={() => {
            const id = removing.id;
            setRemoving(null);
            change((copy) => void (copy.generics = copy.generics.filter((generic) => generic.id !== id)));
          }}
        >
          <p>Sa configuration (points rayés, tolérances, points ajoutés) sera perdue.</p>
        </CahierConfirmDialog>
      ) : null}
    </section>
  );
}
