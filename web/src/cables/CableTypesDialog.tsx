// The workstation's cable type catalogue: listed in the order received,
// edited one type at a time in a form under the table.

import { useEffect, useId, useRef, useState } from 'react';
import { cableClient, type CableType } from '../api/cables';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { cableKindLabels, formatDecimal, labelOf } from './cableModel';
import { DialogHead } from './DialogHead';
import { useDialogFrame } from './dialogFrame';

const COUNT_MAX = 224;

export const newCableType = (): CableType => ({ id: '', name: '', kind: 'paire', count: 1, sectionMm2: null, symbol: '' });

/** What the count field keeps of a typed number: its whole part, 0 for a negative one. */
export const typedCount = (text: string) => {
  const value = Math.trunc(Number(text));
  return Number.isFinite(value) ? Math.max(0, value) : 0;
};

/** The section typed with a comma or a point; none when blank or not a number. */
export const typedSection = (text: string): number | null => {
  const compact = text.trim().replace(',', '.');
  if (!compact) return null;
  const value = Number(compact);
  return Number.isFinite(value) ? value : null;
};

const sectionText = (section: number | null) => (section === null ? '' : String(section).replace('.', ','));

type Props = {
  types: readonly CableType[];
  editable: boolean;
  onTypes: (types: CableType[]) => void;
  onClose: () => void;
};

function TypeForm({ initial, onCancel, onSaved }: { initial: CableType; onCancel: () => void; onSaved: (type: CableType) => Promise<void> }) {
  const [form, setForm] = useState(initial);
  const [sectionTyped, setSectionTyped] = useState(sectionText(initial.sectionMm2));
  const [busy, setBusy] = useState(false);
  const nameRef = useRef<HTMLInputElement>(null);
  const ids = { name: useId(), kind: useId(), count: useId(), section: useId(), symbol: useId() };
  useEffect(() => nameRef.current?.focus(), []);
  const set = (change: Partial<CableType>) => setForm((current) => ({ ...current, ...change }));
  const submit = () => {
    setBusy(true);
    void onSaved(form).finally(() => setBusy(false));
  };
  return (
    <form
      className="fvc-type-form"
      aria-label={form.id ? `Modifier ${initial.name}` : 'Nouveau type'}
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <div className="field fvc-wide">
        <label htmlFor={ids.name}>Nom</label>
        <input ref={nameRef} id={ids.name} value={form.name} maxLength={120} placeholder="ZPAU 14P 1 mm²" onChange={(event) => set({ name: event.target.value })} />
      </div>
      <div className="field">
        <label htmlFor={ids.kind}>Fils</label>
        <select id={ids.kind} value={form.kind} onChange={(event) => set({ kind: event.target.value })}>
          {cableKindLabels.map(([kind, label]) => (
            <option key={kind} value={kind}>
              {label}
            </option>
          ))}
        </select>
      </div>
      <div className="field">
        <label htmlFor={ids.count}>Nombre</label>
        <input id={ids.count} type="number" min={1} max={COUNT_MAX} step={1} value={form.count} onChange={(event) => set({ count: typedCount(event.target.value) })} />
      </div>
      <div className="field">
        <label htmlFor={ids.section}>Section (mm²)</label>
        <input
          id={ids.section}
          inputMode="decimal"
          placeholder="1"
          value={sectionTyped}
          onChange={(event) => {
            setSectionTyped(event.target.value);
            set({ sectionMm2: typedSection(event.target.value) });
          }}
        />
      </div>
      <div className="field">
        <label htmlFor={ids.symbol}>Symbole</label>
        <input id={ids.symbol} value={form.symbol} maxLength={40} placeholder="7.843.4094" onChange={(event) => set({ symbol: event.target.value })} />
      </div>
      <div className="form-actions is-end fvc-dialog-actions">
        <Button type="button" variant="outline" onClick={onCancel}>
          Annuler
        </Button>
        <Button type="submit" disabled={busy || !form.name.trim() || form.count < 1}>
          {form.id ? 'Enregistrer' : 'Ajouter'}
        </Button>
      </div>
    </form>
  );
}

export function CableTypesDialog({ types, editable, onTypes, onClose }: Props) {
  const dialog = useDialogFrame(onClose);
  const [editing, setEditing] = useState<CableType | null>(null);
  const [error, setError] = useState('');
  const apply = async (request: Promise<CableType[]>, closeForm: boolean) => {
    try {
      onTypes(await request);
      if (closeForm) {
        setEditing(null);
        setError('');
      }
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal fvc-panel fvc-types" role="dialog" aria-modal="true" aria-labelledby="fvc-types-title">
        <DialogHead id="fvc-types-title" title="Types de câble" subtitle="Catalogue de ce poste. Une fiche garde le type choisi même s’il change ici ensuite." onClose={onClose} />
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="table-wrap">
          <table className="table fvc-types-table">
            <thead>
              <tr>
                <th>Type</th>
                <th>Fils</th>
                <th>Nombre</th>
                <th>Section</th>
                <th>Symbole</th>
                {editable ? <th aria-label="Actions" /> : null}
              </tr>
            </thead>
            <tbody>
              {types.map((type) => (
                <tr key={type.id}>
                  <td>{type.name}</td>
                  <td>{labelOf(cableKindLabels, type.kind)}</td>
                  <td>{type.count}</td>
                  <td>{type.sectionMm2 === null ? '—' : `${formatDecimal(type.sectionMm2, 3)} mm²`}</td>
                  <td>{type.symbol || '—'}</td>
                  {editable ? (
                    <td className="fvc-type-actions">
                      <Button type="button" variant="ghost" className="is-small" aria-label={`Modifier ${type.name}`} onClick={() => setEditing({ ...type })}>
                        Modifier
                      </Button>
                      <Button
                        type="button"
                        variant="ghost"
                        className="is-small"
                        aria-label={`Retirer ${type.name} du catalogue`}
                        onClick={() => void apply(cableClient.removeType(type.id), false)}
                      >
                        Retirer
                      </Button>
                    </td>
                  ) : null}
                </tr>
              ))}
              {types.length === 0 ? (
                <tr>
                  <td colSpan={editable ? 6 : 5} className="muted">
                    Aucun type dans le catalogue.
                  </td>
                </tr>
              ) : null}
            </tbody>
          </table>
        </div>
        {editable && editing ? (
          <TypeForm key={editing.id || 'new'} initial={editing} onCancel={() => setEditing(null)} onSaved={(type) => apply(cableClient.saveType(type), true)} />
        ) : null}
        {editable && !editing ? (
          <div className="form-actions">
            <Button type="button" variant="outline" onClick={() => setEditing(newCableType())}>
              Ajouter un type
            </Button>
          </div>
        ) : null}
      </div>
    </div>
  );
}
