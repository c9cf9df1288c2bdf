// The dialog "Nouvelle fiche de travail": the type of readings, the place,
// then the equipment of the reference to read.

import { useId, useMemo, useState } from 'react';
import type { Station } from '../platform/projectLoading';
import { Button } from '../components/Button';
import { candidateRows, FAMILIES, isNamedRow, newSheet, referenceRows, SHEET_TYPES, sheetType, type FamilyId, type Reference, type SheetTypeId, type WorkSheet } from './model';
import { centresOf, installations } from './sheetActions';
import { SuggestCombobox } from './widgets';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  reference: Reference | null;
  stations: Station[];
  defaultPoste: string;
  author: string;
  onCancel: () => void;
  onEditReference: () => void;
  onCreate: (sheet: WorkSheet) => void;
};

// Said beside a row of the reference that has no name: it cannot be read on a sheet.
const NAMELESS_HINTS: Record<FamilyId, string> = {
  cdv: 'Sans zone : nommez ce CDV dans le référentiel pour le relever.',
  bsp: 'Sans nom : nommez cette BSP dans le référentiel pour la relever.',
  dcv: 'Sans nom : nommez ce DCV dans le référentiel pour le relever.',
};

const withHertz = (text: string | undefined) => {
  const trimmed = (text ?? '').trim();
  return /^\d+$/.test(trimmed) ? `${trimmed} Hz` : trimmed;
};

export function NewSheetDialog({ reference, stations, defaultPoste, author, onCancel, onEditReference, onCreate }: Props) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const titleId = useId();
  const [typeId, setTypeId] = useState<SheetTypeId>('cdv-voie');
  const [poste, setPoste] = useState(defaultPoste || referenceRows(reference, 'cdv')[0]?.poste || '');
  const [centre, setCentre] = useState('');
  const [voie, setVoie] = useState('');
  const type = sheetType(typeId);
  const family = type.family;
  const familyLabel = FAMILIES[family].label;
  const candidates = useMemo(() => candidateRows(reference, typeId, { poste, centre, voie }), [reference, typeId, poste, centre, voie]);
  const [unticked, setUnticked] = useState<Set<string>>(new Set());
  const selectable = candidates.filter(isNamedRow);
  const chosen = selectable.filter((row) => !unticked.has(row.id));
  const centres = centresOf(stations, poste);
  const tracks = [...new Set(candidateRows(reference, typeId, { poste, centre, voie: '' }).map((row) => (row.voie ?? '').trim()).filter(Boolean))];
  const retick = () => setUnticked(new Set());
  const toggle = (id: string) =>
    setUnticked((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  const create = () => onCreate(newSheet({ typeId, poste, centre, voie, rows: chosen, author, uuid: () => crypto.randomUUID() }));
  const none = referenceRows(reference, family).length === 0;

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal worksheet-new" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>Nouvelle fiche de travail</h2>
        <p className="muted">Choisissez le relevé, le lieu, puis les équipements.</p>
        <fieldset className="worksheet-step">
          <legend>1. Type de relevé</legend>
          <div className="worksheet-types">
            {SHEET_TYPES.filter((entry) => entry.offered).map((entry) => (
              <label key={entry.id} className="worksheet-type" data-chosen={entry.id === typeId}>
                <input
                  type="radio"
                  name="worksheet-type"
                  checked={entry.id === typeId}
                  onChange={() => {
                    setTypeId(entry.id);
                    retick();
                  }}
                />
                <strong>{entry.label}</strong>
                <span className="muted">{entry.description}</span>
              </label>
            ))}
          </div>
        </fieldset>
        <fieldset className="worksheet-step">
          <legend>2. Lieu</legend>
          <div className="field-grid">
            <SuggestCombobox
              label="Poste"
              value={poste}
              options={installations(stations, reference)}
              placeholder="SEI 76"
              onChange={(value) => {
                setPoste(value);
                setCentre('');
                retick();
              }}
            />
            {centres.length ? (
              <label className="field">
                <span className="field-label">Centre</span>
                <select
                  value={centre}
                  onChange={(event) => {
                    setCentre(event.target.value);
                    retick();
                  }}
                >
                  <option value="">Tous les centres</option>
                  {centres.map((name) => (
                    <option key={name} value={name}>
                      {name}
                    </option>
                  ))}
                </select>
              </label>
            ) : null}
            {typeId === 'cdv-voie' ? (
              <SuggestCombobox
                label="Voie"
                value={voie}
                options={tracks}
                placeholder="2 bis"
                onChange={(value) => {
                  setVoie(value);
                  retick();
                }}
              />
            ) : null}
          </div>
        </fieldset>
        <fieldset className="worksheet-step">
          <legend>3. {familyLabel} à relever</legend>
          {none ? (
            <p className="muted">
              Aucun {familyLabel} dans le référentiel.{' '}
              <button type="button" className="link-button" onClick={onEditReference}>
                Le compléter
              </button>
            </p>
          ) : candidates.length === 0 ? (
            <p className="muted">
              Aucun {familyLabel} du référentiel pour ce poste{typeId === 'cdv-voie' ? ' et cette voie' : ''}.
            </p>
          ) : (
            <>
              <div className="row is-between">
                <span className="muted">
                  {chosen.length} / {selectable.length} {familyLabel} · ordre du référentiel
                </span>
                {selectable.length > 0 ? (
                  <Button type="button" variant="ghost" className="is-small" onClick={() => setUnticked(chosen.length === selectable.length ? new Set(selectable.map((row) => row.id)) : new Set())}>
                    {chosen.length === selectable.length ? 'Tout décocher' : 'Tout cocher'}
                  </Button>
                ) : null}
              </div>
              <ul className="worksheet-candidates">
                {candidates.map((row) => {
                  const facts = [
                    withHertz(row.frequence),
                    row.message?.trim() ? `message ${row.message.trim()}` : '',
                    typeId === 'cdv-voie' && !voie.trim() ? row.voie?.trim() : '',
                    !centre ? row.centre?.trim() : '',
                    row.pkDebut?.trim() || row.pkFin?.trim() ? `PK ${row.pkDebut?.trim() || '?'} → ${row.pkFin?.trim() || '?'}` : '',
                  ].filter(Boolean);
                  const named = isNamedRow(row);
                  return (
                    <li key={row.id}>
                      <label className="toggle-chip" data-nameless={named ? undefined : 'true'}>
                        <input
                          type="checkbox"
                          checked={named && !unticked.has(row.id)}
                          disabled={!named}
                          aria-describedby={named ? undefined : `${titleId}-${row.id}`}
                          onChange={() => toggle(row.id)}
                        />
                        <strong>{named ? row.zone : '—'}</strong>
                        <span className="muted">{facts.join(' · ')}</span>
                        {named ? null : (
                          <span id={`${titleId}-${row.id}`} className="worksheet-nameless">
                            {NAMELESS_HINTS[family]}
                          </span>
                        )}
                      </label>
                    </li>
                  );
                })}
              </ul>
            </>
          )}
        </fieldset>
        <div className="row is-between">
          <span className="muted">
            {type.label} · {poste.trim() || 'Poste'} · {chosen.length} {familyLabel}
          </span>
          <span className="row">
            <Button type="button" variant="outline" onClick={onCancel}>
              Annuler
            </Button>
            <Button type="button" disabled={chosen.length === 0} onClick={create}>
              Créer la fiche
            </Button>
          </span>
        </div>
      </div>
    </div>
  );
}
