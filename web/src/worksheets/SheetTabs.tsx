// The four tabs of the sheet editor: identification, equipment and joints,
// readings with their range states, and the return with the signed scan.

import { useId, useRef, useState, type ClipboardEvent, type KeyboardEvent } from 'react';
import { faTitle } from '../anomaly/rules';
import type { Station } from '../platform/projectLoading';
import { TextField, DateField } from '../battery/fields';
import { Button } from '../components/Button';
import { errorText } from '../api/errorText';
import { workSheetsClient } from '../api/worksheets';
import {
  AGENT_SEPARATORS,
  agentList,
  CENTRE_KEY,
  cdvZone,
  changedRanges,
  deviation,
  equipmentTitle,
  DEVIATION_LIMIT,
  familyOf,
  normaliseNumber,
  positionLabel,
  quantity,
  rangeOf,
  rangeText,
  refreshFromReference,
  referenceRows,
  sameInstallation,
  scanSize,
  shownRange,
  showDate,
  sheetType,
  sheetZones,
  statistics,
  takeRanges,
  today,
  valueKey,
  valueState,
  zoneLabel,
  type Reference,
  type WorkSheet,
  withAgents,
} from './model';
import { centresOf, installations } from './sheetActions';
import { SuggestCombobox } from './widgets';
import { DeleteConfirmation } from '../components/DeleteConfirmation';
import { useModalFocus } from '../components/modalFocus';

type TabProps = { sheet: WorkSheet; readOnly: boolean; onChange: (update: (sheet: WorkSheet) => WorkSheet) => void };

function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let k = 0; k < binary.length; k += 1) bytes[k] = binary.charCodeAt(k);
  return bytes;
}

const set = (key: keyof WorkSheet, value: unknown) => (sheet: WorkSheet) => ({ ...sheet, [key]: value });

export function IdentificationTab({ sheet, readOnly, onChange, stations, reference, agentsKnown }: TabProps & { stations: Station[]; reference: Reference | null; agentsKnown: string[] }) {
  const field = (label: string, key: keyof WorkSheet, placeholder?: string) => (
    <TextField label={label} value={(sheet[key] as string) ?? ''} disabled={readOnly} placeholder={placeholder} onChange={(value) => onChange(set(key, value))} />
  );
  const centres = centresOf(stations, sheet.poste);
  return (
    <section className="card stack">
      <h2>{sheetType(sheet.type).label}</h2>
      <div className="field-grid">
        {field('Titre', 'titre')}
        <DateField label="Date du relevé" value={sheet.date} disabled={readOnly} onChange={(value) => onChange(set('date', value || today()))} />
        <SuggestCombobox label="Créneau" value={sheet.nuit ?? ''} options={['Jour', 'Nuit']} placeholder="Jour, Nuit 2…" disabled={readOnly} onChange={(value) => onChange(set('nuit', value))} />
        <SuggestCombobox label="Poste" value={sheet.poste ?? ''} options={installations(stations, reference)} disabled={readOnly} onChange={(value) => onChange(set('poste', value))} />
        <SuggestCombobox label="Centre" value={sheet.centre ?? ''} options={centres} placeholder="Facultatif" disabled={readOnly} onChange={(value) => onChange(set('centre', value))} />
        {sheetType(sheet.type).id === 'cdv-voie' ? field('Voie', 'voie') : null}
        {field('Référence', 'reference', 'FT-…')}
        {field('Indice', 'indice')}
        {field('Établie par', 'etabliPar')}
        {field('Appareil de mesure', 'appareil')}
      </div>
      <AgentChips value={sheet.agents ?? ''} known={agentsKnown} disabled={readOnly} onChange={(value) => onChange(set('agents', value))} />
    </section>
  );
}

function AgentChips({ value, known, disabled, onChange }: { value: string; known: string[]; disabled: boolean; onChange: (value: string) => void }) {
  const id = useId();
  const [typed, setTyped] = useState('');
  const chips = agentList(value);
  // Every name of the text becomes a chip at once, each added to those before it.
  const add = (text: string) => {
    setTyped('');
    const next = withAgents(value, text);
    if (next !== chips.join(', ')) onChange(next);
  };
  // A single-line field drops the line breaks of a paste: a pasted list is split before they go.
  const paste = (event: ClipboardEvent<HTMLInputElement>) => {
    const pasted = event.clipboardData.getData('text');
    if (!AGENT_SEPARATORS.test(pasted)) return;
    event.preventDefault();
    const input = event.currentTarget;
    add(typed.slice(0, input.selectionStart ?? typed.length) + pasted + typed.slice(input.selectionEnd ?? typed.length));
  };
  const keyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      add(typed);
    } else if (event.key === 'Backspace' && !typed && chips.length) onChange(chips.slice(0, -1).join(', '));
  };
  return (
    <div className="field">
      <label className="field-label" htmlFor={id}>
        Agent(s)
      </label>
      <div className="worksheet-chips">
        {chips.map((chip) => (
          <span key={chip} className="tag">
            {chip}
          </span>
        ))}
        <input
          id={id}
          type="text"
          list={`${id}-known`}
          value={typed}
          disabled={disabled}
          placeholder={chips.length ? 'Ajouter un agent…' : 'Nom de l’agent, puis Entrée (vide : saisie à la main)'}
          onKeyDown={keyDown}
          onPaste={paste}
          onBlur={() => typed.trim() && add(typed)}
          onChange={(event) => {
            const text = event.target.value;
            if (AGENT_SEPARATORS.test(text)) add(text);
            else if (known.includes(text)) add(text);
            else setTyped(text);
          }}
        />
        <datalist id={`${id}-known`}>
          {known.map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
      </div>
    </div>
  );
}

export function EquipmentTab({ sheet, readOnly, onChange, reference }: TabProps & { reference: Reference | null }) {
  const family = familyOf(sheet.type);
  const cdvVoie = sheetType(sheet.type).id === 'cdv-voie';
  const joints = sheet.joints ?? [];
  const setJoint = (index: number, key: 'pk' | 'gauche' | 'droite', value: string) =>
    onChange((current) => ({ ...current, joints: (current.joints ?? []).map((joint, k) => (k === index ? { ...joint, [key]: value } : joint)) }));
  const side = (index: number, key: 'gauche' | 'droite', label: string) => (
    <select aria-label={`${label}, joint ${index + 1}`} value={joints[index][key]} disabled={readOnly} onChange={(event) => setJoint(index, key, event.target.value)}>
      <option value="">Hors relevé</option>
      {(sheet.cdvs ?? []).map((name) => (
        <option key={name} value={name}>
          {cdvZone(name)}
        </option>
      ))}
    </select>
  );
  return (
    <section className="card stack">
      <h2>{cdvVoie ? 'Joints du parcours' : `${family.label} relevés`}</h2>
      {cdvVoie ? (
        <>
          <table className="data-table worksheet-joints">
            <thead>
              <tr>
                <th>#</th>
                <th>PK du joint</th>
                <th>CDV côté gauche</th>
                <th>CDV côté droit</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {joints.map((joint, index) => (
                <tr key={joint.id}>
                  <td>{index + 1}</td>
                  <td>
                    <input aria-label={`PK du joint ${index + 1}`} value={joint.pk} placeholder="20,856" disabled={readOnly} onChange={(event) => setJoint(index, 'pk', event.target.value)} />
                  </td>
                  <td>{side(index, 'gauche', 'CDV côté gauche')}</td>
                  <td>{side(index, 'droite', 'CDV côté droit')}</td>
                  <td>
                    {!readOnly ? (
                      <Button type="button" variant="ghost" className="is-small" onClick={() => onChange((current) => ({ ...current, joints: (current.joints ?? []).filter((_, k) => k !== index) }))}>
                        Retirer le joint
                      </Button>
                    ) : null}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {!readOnly ? (
            <Button type="button" variant="outline" onClick={() => onChange((current) => ({ ...current, joints: [...(current.joints ?? []), { id: crypto.randomUUID(), pk: '', gauche: '', droite: '' }] }))}>
              Ajouter un joint
            </Button>
          ) : null}
        </>
      ) : (
        <p>{(sheet.cdvs ?? []).join(' · ') || 'Aucun équipement sur cette fiche.'}</p>
      )}
      <div className="row">
        {!readOnly ? (
          <Button type="button" variant="outline" title="Reprendre PK et plages du référentiel" onClick={() => onChange((current) => refreshFromReference(current, reference, () => crypto.randomUUID()))}>
            Reprendre le référentiel
          </Button>
        ) : null}
        <span className="muted">Les plages min/max sont copiées du référentiel à la création : la fiche reste celle imprimée pour le terrain.</span>
      </div>
    </section>
  );
}

export function ReadingsTab({ sheet, readOnly, onChange, reference }: TabProps & { reference: Reference | null }) {
  const type = sheetType(sheet.type);
  const family = familyOf(sheet.type);
  const zones = sheetZones(sheet);
  const stats = statistics(sheet);
  const [chosen, setChosen] = useState(zones[0] ?? '');
  const zone = zones.includes(chosen) ? chosen : (zones[0] ?? '');
  const changed = changedRanges(sheet, reference);
  const setValue = (key: string, value: string) => onChange((current) => ({ ...current, valeurs: { ...current.valeurs, [key]: value } }));
  const rows = referenceRows(reference, family.id).filter((row) => !row.poste?.trim() || sameInstallation(row.poste, sheet.poste));
  const row = rows.find((entry) => entry.zone === zone);
  const hasRange = family.ranged.some((id) => rangeText(id, rangeOf(sheet, zone, id)));
  const joints = (sheet.joints ?? []).filter((joint) => joint.gauche === zone || joint.droite === zone).map((joint) => joint.pk.trim()).filter(Boolean);
  const input = (key: string, id: string, label: string) => {
    const value = sheet.valeurs?.[key] ?? '';
    const state = valueState(id, value, rangeOf(sheet, key.split('|')[0], id));
    return quantity(id).check ? (
      <select aria-label={label} data-state={state} value={value} disabled={readOnly} onChange={(event) => setValue(key, event.target.value)}>
        <option value="">à saisir</option>
        <option value="OK">OK</option>
        <option value="NOK">NOK</option>
      </select>
    ) : (
      <input aria-label={label} data-state={state} inputMode="decimal" value={value} placeholder="à saisir" disabled={readOnly} onChange={(event) => setValue(key, normaliseNumber(event.target.value))} />
    );
  };
  return (
    <div className="stack">
      {changed.length ? (
        <p className="notice is-warning row is-between">
          <span>Les plages du référentiel ont changé depuis la création de la fiche ({changed.join(', ')}).</span>
          {!readOnly ? (
            <Button type="button" variant="outline" className="is-small" onClick={() => onChange((current) => takeRanges(current, reference, changed))}>
              Reprendre les plages
            </Button>
          ) : null}
        </p>
      ) : null}
      {type.id === 'cdv-voie' ? (
        <section className="card worksheet-centre">
          <strong>Alimentation du centre</strong>
          <span className="muted">(V=)</span>
          <span className="muted">{[sheet.centre?.trim(), 'une mesure au poste'].filter(Boolean).join(' · ')}</span>
          {input(CENTRE_KEY, 'ualim', 'Alimentation du centre')}
        </section>
      ) : null}
      {zones.length === 0 ? (
        <p className="muted">Aucun équipement sur cette fiche.</p>
      ) : (
        <>
          <div className="worksheet-zones" role="tablist" aria-label="Équipements de la fiche">
            {zones.map((name) => (
              <button key={name} type="button" role="tab" aria-selected={name === zone} data-out={stats.outZones.includes(name)} data-complete={stats.completeZones.includes(name)} onClick={() => setChosen(name)}>
                {zoneLabel(name, family.id)}
                {stats.outZones.includes(name) ? ' · hors plage' : stats.completeZones.includes(name) ? ' · complet' : ''}
              </button>
            ))}
          </div>
          <section className="card stack">
            <h2>{equipmentTitle(zone, family.id)}</h2>
            <p className="muted">
              {[joints.length ? `PK ${joints.join(' → ')}` : '', row?.lfEmission?.trim() ? `LF E ${row.lfEmission.trim()}` : '', row?.lfReception?.trim() ? `LF R ${row.lfReception.trim()}` : ''].filter(Boolean).join(' · ')}
            </p>
            {!hasRange ? <p className="notice is-info">Aucune plage min/max : valeurs non contrôlées. Complétez le référentiel.</p> : null}
            {type.sections.map((section) => (
              <table key={section.title} className="data-table worksheet-readings">
                <thead>
                  <tr>
                    <th>{section.title}</th>
                    <th>Min</th>
                    <th>Max</th>
                    {section.positions.map((position) => (
                      <th key={position.id}>{position.label}</th>
                    ))}
                    {section.positions.length === 2 ? <th>Écart</th> : null}
                  </tr>
                </thead>
                <tbody>
                  {section.quantities.map((id) => {
                    const q = quantity(id);
                    const range = shownRange(id, rangeOf(sheet, zone, id));
                    const values = section.positions.map((position) => sheet.valeurs?.[valueKey(zone, id, position.id)]);
                    const gap = section.positions.length === 2 && !q.check ? deviation(values[0], values[1]) : null;
                    return (
                      <tr key={id}>
                        <th scope="row">
                          {q.label} <span className="muted">({q.unit})</span>
                        </th>
                        {q.check ? (
                          <td colSpan={2}>OK attendu</td>
                        ) : (
                          <>
                            <td>{range.min}</td>
                            <td>{range.max}</td>
                          </>
                        )}
                        {section.positions.map((position) => (
                          <td key={position.id}>{input(valueKey(zone, id, position.id), id, `${q.label}, ${position.label}`)}</td>
                        ))}
                        {section.positions.length === 2 ? <td data-flagged={gap !== null && gap > DEVIATION_LIMIT}>{gap === null ? '' : `${Math.round(gap)} %`}</td> : null}
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            ))}
          </section>
        </>
      )}
      {zones.length ? <OutOfRange sheet={sheet} zone={zone} /> : null}
    </div>
  );
}

/** The out-of-range values of the sheet with their zones, or those of `zone` alone. */
function OutOfRange({ sheet, zone }: { sheet: WorkSheet; zone?: string }) {
  const type = sheetType(sheet.type);
  const family = familyOf(sheet.type);
  const out = statistics(sheet).out.filter((item) => zone === undefined || item.zone === zone);
  if (!out.length) return null;
  return (
    <section className="card worksheet-out">
      <h2>
        Hors tolérance <span className="muted"> — une case vide reste « à saisir ».</span>
      </h2>
      <ul>
        {out.map((item) => {
          const anomaly = sheet.anomalies?.[item.key];
          return (
            <li key={item.key}>
              {zone === undefined ? `${zoneLabel(item.zone, family.id)} · ` : ''}
              {quantity(item.quantity).label} {positionLabel(type, item.position)} : <strong>{item.value}</strong> (plage {rangeText(item.quantity, rangeOf(sheet, item.zone, item.quantity))})
              {anomaly !== undefined ? ` · ${faTitle({ origin: 'VT', number: Number(anomaly) })}` : ''}
            </li>
          );
        })}
      </ul>
    </section>
  );
}

type ReturnProps = TabProps & {
  projectId: string;
  projectNumber: string;
  onError: (text: string) => void;
  onPreview: (title: string, load: () => Promise<Uint8Array>) => void;
  onSaveWith: (doc: WorkSheet) => Promise<void>;
};

export function ReturnTab({ sheet, readOnly, onChange, projectId, onError, onPreview, onSaveWith }: ReturnProps) {
  const fileRef = useRef<HTMLInputElement>(null);
  const [image, setImage] = useState<{ name: string; url: string } | null>(null);
  const imageDialog = useModalFocus({ onEscape: () => setImage(null) });
  const [dropping, setDropping] = useState(false);
  const stats = statistics(sheet);
  const scan = sheet.scan ?? null;
  const cdv = familyOf(sheet.type).id === 'cdv';
  const pick = async (file: File | undefined) => {
    if (!file) return;
    try {
      const imported = await workSheetsClient.scanImport(projectId, file.name, new Uint8Array(await file.arrayBuffer()));
      await onSaveWith({ ...sheet, scan: imported });
    } catch (failure) {
      onError(errorText(failure));
    }
  };
  const view = async () => {
    if (!scan) return;
    try {
      const { mime, data } = await workSheetsClient.scanFile(projectId, scan.sourceId);
      const bytes = base64ToBytes(data);
      if (mime === 'application/pdf') onPreview(scan.name, () => Promise.resolve(bytes));
      else setImage({ name: scan.name, url: URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime })) });
    } catch (failure) {
      onError(errorText(failure));
    }
  };
  return (
    <div className="worksheet-return">
      <section className="card stack">
        <h2>Retour du terrain</h2>
        <SuggestCombobox label="Météo" value={sheet.meteo ?? ''} options={['Sec', 'Humide', 'Pluie']} disabled={readOnly} onChange={(value) => onChange(set('meteo', value))} />
        {cdv ? <SuggestCombobox label="Shunt d’essai" value={sheet.shunt ?? ''} options={['0,15 Ω', '0,25 Ω', '0,50 Ω']} disabled={readOnly} onChange={(value) => onChange(set('shunt', value))} /> : null}
        <TextField label="Observations" multiline value={sheet.observations} disabled={readOnly} onChange={(value) => onChange(set('observations', value))} />
      </section>
      <section className="card stack">
        <div className="row is-between">
          <h2>Fiche signée scannée</h2>
          {!scan ? <span className="muted">PDF ou photo, 30 Mo au plus</span> : null}
        </div>
        <input ref={fileRef} type="file" hidden accept="application/pdf,image/png,image/jpeg" onChange={(event) => void pick(event.target.files?.[0]).finally(() => (event.target.value = ''))} />
        {scan ? (
          <>
            <p>
              <strong>{scan.name}</strong>
              <br />
              <span className="muted">
                {scanSize(scan.size)} · ajouté par {scan.addedBy} le {showDate((scan.addedAt ?? '').slice(0, 10))}
              </span>
            </p>
            <div className="row">
              <Button type="button" variant="outline" onClick={() => void view()}>
                Voir
              </Button>
              {!readOnly ? (
                <>
                  <Button type="button" variant="outline" onClick={() => fileRef.current?.click()}>
                    Remplacer
                  </Button>
                  <Button type="button" variant="ghost" title="Supprimer définitivement" onClick={() => setDropping(true)}>
                    Supprimer
                  </Button>
                </>
              ) : null}
            </div>
            <p className="muted">Remplacer ou supprimer le scan l’efface définitivement, sur ce poste et sur le serveur.</p>
          </>
        ) : readOnly ? (
          <p className="muted">Aucun scan joint.</p>
        ) : (
          <Button type="button" variant="outline" onClick={() => fileRef.current?.click()}>
            Joindre le scan de la fiche signée
          </Button>
        )}
      </section>
      <section className="card stack">
        <h2>Bilan</h2>
        <p>
          {stats.entered} / {stats.total} valeurs saisies · {stats.out.length} hors plage
          {sheet.imprimeeLe ? ` · imprimée le ${showDate(sheet.imprimeeLe)}` : ''}
        </p>
        <OutOfRange sheet={sheet} />
      </section>
      {dropping && scan ? (
        <DeleteConfirmation
          title="Supprimer définitivement le scan ?"
          message={`${scan.name} — effacé de ce poste, du serveur et de l’historique : il ne peut pas être restauré.`}
          confirm="Supprimer définitivement"
          onCancel={() => setDropping(false)}
          onConfirm={() => {
            setDropping(false);
            void onSaveWith({ ...sheet, scan: null }).catch(() => undefined);
          }}
        />
      ) : null}
      {image ? (
        <div className="modal-overlay">
          <div ref={imageDialog} className="modal worksheet-scan-image" role="dialog" aria-modal="true" aria-label={image.name}>
            <div className="row is-between">
              <h2>{image.name}</h2>
              <Button type="button" variant="outline" onClick={() => setImage(null)}>
                Fermer
              </Button>
            </div>
            <img src={image.url} alt={image.name} />
          </div>
        </div>
      ) : null}
    </div>
  );
}
