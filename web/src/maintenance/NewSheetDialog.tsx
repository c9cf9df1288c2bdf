// The dialog that creates a maintenance sheet on a poste: a search over the
// offered types, or the family tabs, and the type chosen.

import { useState } from 'react';
import type { MaintenanceItem } from '../api/maintenance';
import { Button } from '../components/Button';
import { CloseIcon, PlusIcon, SearchIcon } from '../components/icons';
import { FAMILIES, offeredTypes } from './catalogue';
import type { Family, SheetType } from './fields';
import type { MaintenancePoste } from './screen';
import { useModalFocus } from '../components/modalFocus';

/** A type's label without a trailing acronym in parentheses of two or more capitals. */
export const choiceLabel = (type: SheetType) => type.label.replace(/\s*\([A-Z0-9]{2,}\)$/, '');

const folded = (text: string) => text.normalize('NFD').replace(/\p{M}/gu, '').toLocaleLowerCase('fr');

export function matchingTypes(search: string): SheetType[] {
  const needle = folded(search.trim());
  return offeredTypes().filter((type) => [type.label, type.titre, type.symbole ? `Sy ${type.symbole}` : ''].some((text) => folded(text).includes(needle)));
}

type Props = {
  poste: MaintenancePoste;
  items: readonly MaintenanceItem[];
  initialFamily: Family;
  initialTypeId?: string;
  onCancel: () => void;
  onOpen: (item: MaintenanceItem) => void;
  onCreate: (type: SheetType) => void;
};

export function NewSheetDialog({ poste, items, initialFamily, initialTypeId, onCancel, onOpen, onCreate }: Props) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const [search, setSearch] = useState('');
  const [family, setFamily] = useState<Family>(initialFamily);
  const [typeId, setTypeId] = useState(initialTypeId);
  const searching = search.trim() !== '';
  const choices = searching ? matchingTypes(search) : offeredTypes().filter((type) => type.famille === family);
  const chosen = offeredTypes().find((type) => type.id === typeId);
  const existing = chosen && !chosen.repere ? items.find((item) => item.sheet.typeId === chosen.id && item.sheet.posteId === poste.id) : undefined;
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal mt-new-sheet" role="dialog" aria-modal="true" aria-labelledby="mt-new-title">
        <h2 id="mt-new-title">Nouvelle fiche de maintenance</h2>
        <p className="muted">{`${poste.name} · choisissez le type de fiche`}</p>
        <div className="mt-search">
          <SearchIcon size={16} />
          <input
            type="text"
            aria-label="Rechercher un type de fiche"
            placeholder="Rechercher un type de fiche (BSP, lampes, Sy 0.018…)"
            value={search}
            autoFocus
            onChange={(event) => setSearch(event.target.value)}
          />
          {searching ? (
            <button type="button" className="link-button" aria-label="Effacer la recherche" title="Effacer la recherche" onClick={() => setSearch('')}>
              <CloseIcon size={14} />
            </button>
          ) : null}
        </div>
        {searching ? null : (
          <div className="fa-tabs" role="tablist" aria-label="Familles">
            {FAMILIES.map((f) => (
              <button key={f.id} type="button" role="tab" aria-selected={f.id === family} className="fa-tab" onClick={() => setFamily(f.id)}>
                {f.label} <span className="fa-tab-count">{offeredTypes().filter((type) => type.famille === f.id).length}</span>
              </button>
            ))}
          </div>
        )}
        {choices.length === 0 ? (
          <p className="empty-state">{`Aucun type de fiche ne correspond à « ${search.trim()} ».`}</p>
        ) : (
          <div className="mt-type-choices" role="radiogroup" aria-label="Types de fiche">
            {choices.map((type) => (
              <div key={type.id}>
                <label className={`mt-type-choice${type.id === typeId ? ' is-chosen' : ''}`}>
                  <input type="radio" name="mt-type" checked={type.id === typeId} onChange={() => setTypeId(type.id)} />
                  <span>{choiceLabel(type)}</span>
                  {searching ? <span className="muted">{FAMILIES.find((f) => f.id === type.famille)?.label}</span> : null}
                </label>
              </div>
            ))}
          </div>
        )}
        {chosen ? (
          existing ? (
            <p className="mt-hint">
              {` Ce poste a déjà sa fiche « ${chosen.label} ». `}
              <button type="button" className="link-button" onClick={() => onOpen(existing)}>
                L’ouvrir
              </button>
            </p>
          ) : (
            <p className="mt-hint muted">{`${chosen.repere ? `${chosen.repere.label}, voie et PK` : 'Les informations de la fiche'} se renseignent dans la fiche après sa création.`}</p>
          )
        ) : null}
        <div className="modal-actions">
          <Button type="button" variant="outline" onClick={onCancel}>
            Annuler
          </Button>
          <Button type="button" disabled={!chosen || Boolean(existing)} onClick={() => chosen && onCreate(chosen)}>
            <PlusIcon size={16} /> Créer la fiche
          </Button>
        </div>
      </div>
    </div>
  );
}
