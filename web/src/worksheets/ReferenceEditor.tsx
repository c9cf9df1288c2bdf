// The reference editor "Référentiel": the CDV, BSP and DCV rows of each
// installation with their fields and min/max ranges, typed, reordered,
// removed or pasted from a spreadsheet, saved as one document.

import { Fragment, useEffect, useMemo, useState } from 'react';
import type { Station } from '../platform/projectLoading';
import type { Project } from '../api/projects';
import { AlertBanner } from '../components/AlertBanner';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { ArrowLeftIcon, PlusIcon } from '../components/icons';
import { useEditorGuard } from '../components/leaveGuard';
import { WORK_SHEETS_CHANGED, workSheetsClient } from '../api/worksheets';
import { EMPTY_REFERENCE, FAMILIES, isNamedRow, namelessRow, normaliseNumber, quantity, readNumber, referenceRows, type FamilyId, type QuantityId, type Reference, type ReferenceRow } from './model';
import { PasteDialog } from './PasteDialog';
import { mergePasted, shownAt, type PastedRow } from './referencePaste';
import { centresOf, installations } from './sheetActions';
import { SuggestCombobox } from './widgets';
import { useScreenHeading } from '../components/screenFocus';

export type StoredReference = { id: string; revision: number; doc: Reference } | null;

type Props = { project: Project; stations: Station[]; stored: StoredReference; editable: boolean; onClose: (notice?: string) => void };

const NOTES: Record<FamilyId, string> = {
  cdv: 'Un CDV par ligne, dans l’ordre de parcours de la voie (PK croissants ou décroissants). Les plages sont imprimées sur les fiches ; Icc n’a qu’un seuil bas (A).',
  bsp: 'Une BSP par ligne. Plages : UA= (V=), UA~ (88–117 ou 133–177 selon la BSP), UB~, UTB~ (V~).',
  dcv: 'Un DCV par ligne. Plages facultatives : une grandeur sans plage est seulement relevée ; l’isolement n’a qu’un seuil bas (MΩ).',
};
const NAME_PLACEHOLDERS: Record<FamilyId, string> = { cdv: '7603', bsp: 'BSP.NF7603', dcv: 'DCV16,8' };
type TextField = 'voie' | 'frequence' | 'lfEmission' | 'lfReception' | 'pkDebut' | 'pkFin' | 'message';
const CDV_FIELDS: Array<[TextField, string, string]> = [
  ['voie', 'Voie', '1 bis'],
  ['frequence', 'Fréquence', '2300 Hz'],
  ['lfEmission', 'Émission', 'Z0.R0.7/8'],
  ['lfReception', 'Réception', 'Z0.R0.1/2'],
  ['pkDebut', 'Début', '20,856'],
  ['pkFin', 'Fin', '19,437'],
];
const BSP_POSITIONS = [
  ['A-SG', 'A SG'],
  ['A-SD', 'A SD'],
] as const;

const inverted = (min: string | undefined, max: string | undefined) => {
  const low = readNumber(min);
  const high = readNumber(max);
  return low !== null && high !== null && low > high;
};

export function ReferenceEditor({ project, stations, stored, editable, onClose }: Props) {
  const screenHeading = useScreenHeading();
  const loaded = stored?.doc ?? EMPTY_REFERENCE;
  const [draft, setDraft] = useState<Reference>(loaded);
  const [family, setFamily] = useState<FamilyId>('cdv');
  const offered = useMemo(() => installations(stations, loaded), [stations, loaded]);
  const [poste, setPoste] = useState(project.details.post?.trim() || offered[0] || '');
  const [centre, setCentre] = useState('');
  const [pasteNotice, setPasteNotice] = useState('');
  const [pasting, setPasting] = useState(false);
  const [openPoints, setOpenPoints] = useState<string | null>(null);
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  // The row a refused save named, until it has a name.
  const [nameless, setNameless] = useState<string | null>(null);
  const modified = JSON.stringify(draft) !== JSON.stringify(loaded);
  const readOnly = !editable;
  const place = { poste: poste.trim(), centre };
  const centres = centresOf(stations, place.poste);
  const { label, rows: key, ranged, column } = FAMILIES[family];
  const all = referenceRows(draft, family);
  const shown = place.poste ? shownAt(all, place) : [];
  const countShown = (id: FamilyId) => (place.poste ? shownAt(referenceRows(draft, id), place).length : 0);

  const choosePlace = (next: { poste?: string; centre?: string }) => {
    if (next.poste !== undefined) {
      setPoste(next.poste);
      setCentre('');
    }
    if (next.centre !== undefined) setCentre(next.centre);
    setPasteNotice('');
  };
  const setRows = (change: (rows: ReferenceRow[]) => ReferenceRow[]) => setDraft((current) => ({ ...current, [key]: change(referenceRows(current, family)) }));
  const updateRow = (id: string, change: (row: ReferenceRow) => ReferenceRow) => setRows((rows) => rows.map((row) => (row.id === id ? change(row) : row)));
  const setBound = (row: ReferenceRow, id: QuantityId, bound: 'min' | 'max', value: string) =>
    updateRow(row.id, (current) => ({ ...current, plages: { ...current.plages, [id]: { ...current.plages?.[id], [bound]: normaliseNumber(value) } } }));
  // Moving swaps a row with its neighbour among those shown; rows of other places keep their place.
  const move = (row: ReferenceRow, step: -1 | 1) => {
    const neighbour = shown[shown.indexOf(row) + step];
    if (!neighbour) return;
    setRows((rows) => rows.map((entry) => (entry.id === row.id ? neighbour : entry.id === neighbour.id ? row : entry)));
  };
  const add = () => {
    const last = shown[shown.length - 1];
    const row: ReferenceRow = { id: crypto.randomUUID(), zone: '', poste: place.poste, centre, plages: {} };
    if (family === 'cdv') Object.assign(row, { voie: last?.voie ?? '', pkDebut: last?.pkFin ?? '' });
    setRows((rows) => [...rows, row]);
  };
  const paste = (pasted: PastedRow[]) => {
    const merged = mergePasted(draft, family, pasted, place, () => crypto.randomUUID());
    setDraft(merged.reference);
    setPasteNotice(merged.notice);
    setPasting(false);
  };

  useEffect(() => {
    if (nameless) document.querySelector<HTMLInputElement>('[data-nameless="true"]')?.focus();
  }, [nameless]);

  /** Whether the reference is stored: a row without its name, or a refused save, keeps it as typed. */
  const save = async (): Promise<boolean> => {
    const missing = namelessRow(draft);
    if (missing) {
      setError(missing.message);
      setFamily(missing.family);
      if (missing.row.poste?.trim()) choosePlace({ poste: missing.row.poste.trim() });
      else setCentre('');
      setNameless(missing.row.id);
      return false;
    }
    setBusy(true);
    try {
      await workSheetsClient.save(project.id, stored?.id ?? null, stored?.revision ?? 0, draft);
      window.dispatchEvent(new Event(WORK_SHEETS_CHANGED));
      onClose('Référentiel enregistré.');
      return true;
    } catch (failure) {
      setError(errorText(failure));
      return false;
    } finally {
      setBusy(false);
    }
  };
  const leaveEditor = useEditorGuard({ unsaved: editable && modified, message: 'Les modifications du référentiel seront perdues.', save });
  const leave = () => leaveEditor(() => onClose());

  const showCentre = centres.length > 0 && !centre;
  const boundInputs = (row: ReferenceRow) =>
    ranged.map((id) => {
      const range = row.plages?.[id];
      const flagged = inverted(range?.min, range?.max);
      const input = (bound: 'min' | 'max') => (
        <td key={bound} className="is-bound" data-flagged={flagged ? 'true' : undefined} title={flagged ? 'Le min est supérieur au max' : undefined}>
          <input
            aria-label={`${quantity(id).label} ${bound}, ${row.zone || 'nouvelle ligne'}`}
            value={range?.[bound] ?? ''}
            disabled={readOnly}
            inputMode="decimal"
            onChange={(event) => setBound(row, id, bound, event.target.value)}
          />
        </td>
      );
      return (
        <Fragment key={id}>
          {input('min')}
          {quantity(id).minOnly ? null : input('max')}
        </Fragment>
      );
    });
  const textInput = (row: ReferenceRow, field: TextField | 'zone', name: string, placeholder: string) => (
    <td>
      <input
        aria-label={`${name}, ${row.zone || 'nouvelle ligne'}`}
        {...(field === 'zone' && row.id === nameless && !isNamedRow(row) ? { 'aria-invalid': true, 'data-nameless': 'true' } : {})}
        value={(row[field] as string | undefined) ?? ''}
        placeholder={readOnly ? undefined : placeholder}
        disabled={readOnly}
        onChange={(event) => updateRow(row.id, (current) => ({ ...current, [field]: event.target.value }))}
      />
    </td>
  );
  const filledSides = (row: ReferenceRow) => BSP_POSITIONS.filter(([id]) => row.points?.[id]?.plus?.trim() || row.points?.[id]?.moins?.trim()).length;
  const columns = 1 + (showCentre ? 1 : 0) + (family === 'cdv' ? 6 : family === 'bsp' ? 2 : 0) + ranged.reduce((sum, id) => sum + (quantity(id).minOnly ? 1 : 2), 0) + 1;

  return (
    <div className="worksheet-reference stack">
      <div className="detail-toolbar">
        <Button type="button" variant="ghost" onClick={leave}>
          <ArrowLeftIcon size={16} /> Fiches de travail
        </Button>
        {editable ? (
          <Button type="button" disabled={!modified || busy} onClick={() => void save()}>
            Enregistrer
          </Button>
        ) : null}
      </div>
      <header className="battery-title">
        <span className="eyebrow">Fiches de travail</span>
        <h1 {...screenHeading}>Référentiel {editable && modified ? <span className="tag">Modifié</span> : null}</h1>
        <p className="muted">
          {project.name} · {project.number}
        </p>
      </header>
      {!editable ? <p className="notice is-info">Consultation seule : le chantier n’est pas modifiable avec ce compte.</p> : null}
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {pasteNotice ? (
        <p className="notice is-success" role="status">
          {pasteNotice}
        </p>
      ) : null}
      <div className="battery-tabs" role="tablist" aria-label="Familles du référentiel">
        {(Object.keys(FAMILIES) as FamilyId[]).map((id) => (
          <button key={id} type="button" role="tab" aria-selected={family === id} onClick={() => setFamily(id)}>
            {FAMILIES[id].label} <span className="muted">{countShown(id)}</span>
          </button>
        ))}
      </div>
      <section className="card stack">
        <div className="row worksheet-reference-place">
          <SuggestCombobox label="Poste" value={poste} options={offered} placeholder="SEI 13" onChange={(value) => choosePlace({ poste: value })} />
          {centres.length > 0 ? (
            <div className="field">
              <label className="field-label" htmlFor="reference-centre">
                Centre
              </label>
              <select id="reference-centre" value={centre} onChange={(event) => choosePlace({ centre: event.target.value })}>
                <option value="">Tous les centres</option>
                {centres.map((name) => (
                  <option key={name} value={name}>
                    {name}
                  </option>
                ))}
              </select>
            </div>
          ) : null}
          <span className="muted">
            {shown.length} {label} affiché(s)
          </span>
        </div>
        <p className="muted">{NOTES[family]}</p>
        {!place.poste ? (
          <p className="muted">Choisissez d’abord le poste : ses équipements s’affichent ici.</p>
        ) : (
          <div className="worksheet-reference-scroll">
            <table className="data-table worksheet-reference-table">
              <thead>
                <tr>
                  <th rowSpan={2}>{column}</th>
                  {showCentre ? <th rowSpan={2}>Centre</th> : null}
                  {family === 'cdv' ? (
                    <>
                      <th rowSpan={2}>Voie</th>
                      <th rowSpan={2}>Fréquence</th>
                      <th colSpan={2}>Points de mesure LF</th>
                      <th colSpan={2}>PK des joints</th>
                    </>
                  ) : null}
                  {family === 'bsp' ? (
                    <>
                      <th rowSpan={2}>N° message</th>
                      <th rowSpan={2}>Points de mesure (A)</th>
                    </>
                  ) : null}
                  {ranged.map((id) => (
                    <th key={id} colSpan={quantity(id).minOnly ? 1 : 2}>
                      {quantity(id).label} <span className="muted">({quantity(id).unit})</span>
                    </th>
                  ))}
                  <th rowSpan={2} />
                </tr>
                <tr>
                  {family === 'cdv' ? (
                    <>
                      <th>Émission</th>
                      <th>Réception</th>
                      <th>Début</th>
                      <th>Fin</th>
                    </>
                  ) : null}
                  {ranged.map((id) => (
                    <Fragment key={id}>
                      <th>Min</th>
                      {quantity(id).minOnly ? null : <th>Max</th>}
                    </Fragment>
                  ))}
                </tr>
              </thead>
              <tbody>
                {shown.map((row, index) => (
                  <Fragment key={row.id}>
                    <tr>
                      {textInput(row, 'zone', column, NAME_PLACEHOLDERS[family])}
                      {showCentre ? <td>{row.centre || '—'}</td> : null}
                      {family === 'cdv' ? CDV_FIELDS.map(([field, name, placeholder]) => <Fragment key={field}>{textInput(row, field, name, placeholder)}</Fragment>) : null}
                      {family === 'bsp' ? (
                        <>
                          {textInput(row, 'message', 'N° message', '11')}
                          <td>
                            <Button type="button" variant="outline" className="is-small" onClick={() => setOpenPoints(openPoints === row.id ? null : row.id)}>
                              {filledSides(row) > 0 ? `${filledSides(row)} / 2 côtés` : 'Renseigner'}
                            </Button>
                          </td>
                        </>
                      ) : null}
                      {boundInputs(row)}
                      <td className="worksheet-reference-actions">
                        {!readOnly ? (
                          <>
                            <Button type="button" variant="ghost" className="is-small" aria-label="Monter" title="Monter" disabled={index === 0} onClick={() => move(row, -1)}>
                              ↑
                            </Button>
                            <Button type="button" variant="ghost" className="is-small" aria-label="Descendre" title="Descendre" disabled={index === shown.length - 1} onClick={() => move(row, 1)}>
                              ↓
                            </Button>
                            <Button type="button" variant="ghost" className="is-small" aria-label="Retirer" title="Retirer" onClick={() => setRows((rows) => rows.filter((entry) => entry.id !== row.id))}>
                              ✕
                            </Button>
                          </>
                        ) : null}
                      </td>
                    </tr>
                    {family === 'bsp' && openPoints === row.id ? (
                      <tr className="worksheet-reference-points">
                        <td colSpan={columns}>
                          {BSP_POSITIONS.map(([position, name]) => (
                            <span key={position} className="worksheet-reference-point">
                              <strong>{name}</strong>
                              {(['plus', 'moins'] as const).map((sign) => (
                                <input
                                  key={sign}
                                  aria-label={`${name} ${sign === 'plus' ? '+' : '−'}, ${row.zone || 'nouvelle ligne'}`}
                                  value={row.points?.[position]?.[sign] ?? ''}
                                  placeholder={readOnly ? undefined : sign === 'plus' ? 'Z0.R0.12' : 'Z0.R0.11'}
                                  disabled={readOnly}
                                  onChange={(event) =>
                                    updateRow(row.id, (current) => ({
                                      ...current,
                                      points: { ...current.points, [position]: { ...current.points?.[position], [sign]: event.target.value } },
                                    }))
                                  }
                                />
                              ))}
                            </span>
                          ))}
                        </td>
                      </tr>
                    ) : null}
                  </Fragment>
                ))}
              </tbody>
            </table>
          </div>
        )}
        {!readOnly ? (
          <div className="row">
            <Button type="button" variant="outline" disabled={!place.poste} onClick={add}>
              <PlusIcon size={16} /> Ajouter {family === 'bsp' ? 'une BSP' : `un ${label}`}
            </Button>
            <Button type="button" variant="outline" disabled={!place.poste} onClick={() => setPasting(true)}>
              Coller depuis un tableur
            </Button>
          </div>
        ) : null}
      </section>
      {pasting ? <PasteDialog family={family} onCancel={() => setPasting(false)} onPaste={paste} /> : null}
    </div>
  );
}
