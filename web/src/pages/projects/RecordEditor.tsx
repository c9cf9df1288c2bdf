// The modal editor of a site ("Base") or an installation ("Poste") of a
// project; it sends the whole record through `save_project_record`.

import { useState, type FormEvent, type ReactNode } from 'react';
import { projectsClient, type ProjectRecord } from '../../api/projects';
import { Button } from '../../components/Button';
import { errorText } from '../../api/errorText';
import { CloseIcon, PlusIcon, TrashIcon } from '../../components/icons';
import { readCentres, type Centre } from '../../lib/centres';
import { chooseType, editorTitle, freshCentre, kilometrePointInput, moveToSite, recordToSave, typeChips } from './recordEditor';
import { useModalFocus } from '../../components/modalFocus';
import { announceProjectRecords } from '../../platform/projectLoading';
import { AddressSearchField } from '../../maps/AddressSearchField';
import { PositionField } from '../../maps/PositionField';
import type { Area } from '../../maps/places';

type Props = { record: ProjectRecord; records: readonly ProjectRecord[]; area?: Area; onSaved: () => void; onClose: () => void };

/** Where an installation without a position is looked for: its commune in the area, else its site's position or address. */
function fallbackPlace(record: ProjectRecord, records: readonly ProjectRecord[], area: Area | undefined): string {
  const commune = (record.fields.commune ?? '').trim();
  if (commune) return area?.name ? `${commune}, ${area.name}` : commune;
  const site = records.find((entry) => entry.kind === 'site' && entry.id !== null && entry.id === record.parentId);
  return site?.fields.position || site?.fields.location || '';
}

type FieldProps = { id: string; label: string; value: string; onChange: (value: string) => void; placeholder?: string; maxLength?: number; inputMode?: 'numeric' };

function TextField({ id, label, value, onChange, placeholder, maxLength = 4000, inputMode }: FieldProps) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <input id={id} value={value} placeholder={placeholder} maxLength={maxLength} inputMode={inputMode} onChange={(event) => onChange(event.target.value)} />
    </div>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="form-section">
      <header>
        <h3>{title}</h3>
      </header>
      {children}
    </section>
  );
}

export function RecordEditor({ record: initial, records, area, onSaved, onClose }: Props) {
  const [record, setRecord] = useState(initial);
  const [centres, setCentres] = useState<Centre[]>(() => readCentres(initial.fields.centres));
  const [busy, setBusy] = useState(false);
  const dialog = useModalFocus({ onEscape: busy ? null : onClose });
  const [error, setError] = useState('');
  const installation = record.kind === 'installation';
  const field = (key: string) => record.fields[key] ?? '';
  const setField = (key: string, value: string) => setRecord((current) => ({ ...current, fields: { ...current.fields, [key]: value } }));
  const sites = records.filter((entry) => entry.kind === 'site' && entry.id);
  const { title, subtitle } = editorTitle(record, records);
  const setCentre = (index: number, change: Partial<Centre>) =>
    setCentres((current) => current.map((centre, at) => (at === index ? { ...centre, ...change } : centre)));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const outcome = recordToSave(record, installation ? centres : undefined);
    if ('refusal' in outcome) {
      setError(outcome.refusal);
      return;
    }
    setBusy(true);
    setError('');
    try {
      await projectsClient.saveRecord(outcome);
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
      return;
    }
    announceProjectRecords(outcome.projectId);
    onSaved();
  };

  const name = (
    <TextField
      id="record-name"
      label="Désignation *"
      value={field('name')}
      placeholder={installation ? 'Poste SEI 13' : 'Base de Vémars'}
      onChange={(value) => setField('name', value)}
    />
  );

  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal record-editor" role="dialog" aria-modal="true" aria-labelledby="record-editor-title">
      <form className="dialog-form" noValidate onSubmit={submit}>
        <header className="modal-header">
          <div>
            <h2 id="record-editor-title">{title}</h2>
            {subtitle ? <p className="muted">{subtitle}</p> : null}
          </div>
          <button type="button" className="icon-button" aria-label="Fermer" title="Fermer" disabled={busy} onClick={onClose}>
            <CloseIcon />
          </button>
        </header>
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <fieldset className="form-group" disabled={busy}>
          {installation ? (
            <>
              <Section title="Identification">
                {name}
                <div className="field" role="group" aria-labelledby="record-type">
                  <span id="record-type" className="field-label">
                    Type de Poste
                  </span>
                  <div className="chips">
                    {typeChips(record.fields.type).map((chip) => (
                      <button key={chip} type="button" className="chip" aria-pressed={field('type') === chip} onClick={() => setField('type', chooseType(record.fields.type, chip))}>
                        {chip}
                      </button>
                    ))}
                  </div>
                </div>
                <div className="field">
                  <label htmlFor="record-site">Base de rattachement</label>
                  <select id="record-site" value={record.parentId ?? ''} onChange={(event) => setRecord(moveToSite(record, event.target.value || null))}>
                    <option value="">Sans base</option>
                    {sites.map((site) => (
                      <option key={site.id} value={site.id ?? ''}>
                        {site.fields.name}
                      </option>
                    ))}
                  </select>
                </div>
                <TextField id="record-commune" label="Commune / gare" value={field('commune')} placeholder="Moussy, Roissy…" onChange={(value) => setField('commune', value)} />
              </Section>
              <Section title={`Implantation ferroviaire${field('type') ? ` du ${field('type')}` : ''}`}>
                <div className="field-row">
                  <TextField id="record-line-name" label="Nom de la ligne" maxLength={200} value={field('lineName')} placeholder="Gonesse à Lille-Frontière" onChange={(value) => setField('lineName', value)} />
                  <TextField id="record-line" label="N° de ligne" maxLength={40} inputMode="numeric" value={field('line')} placeholder="005 000" onChange={(value) => setField('line', value)} />
                </div>
                <div className="field-row">
                  <TextField id="record-track" label="Voie" maxLength={40} value={field('track')} placeholder="1, 2, V1bis…" onChange={(value) => setField('track', value)} />
                  <TextField id="record-pk" label="PK" maxLength={40} value={field('pk')} placeholder="13+700" onChange={(value) => setField('pk', kilometrePointInput(value))} />
                </div>
              </Section>
              <Section title="Position">
                <PositionField position={field('position')} fallback={fallbackPlace(record, records, area)} area={area} onChange={(value) => setField('position', value)} />
              </Section>
              <section className="form-section" aria-labelledby="record-centres">
                <header>
                  <h3 id="record-centres">
                    Centres du poste <span className="badge">{centres.length}</span>
                  </h3>
                  <p>Facultatif. Pour un poste qui gère plusieurs centres (LGV KM Centre 456…) : les fiches de maintenance s’y rattachent d’après leur PK.</p>
                </header>
                {centres.map((centre, index) => (
                  <div className="centre-row" key={centre.id} role="group" aria-label={`Centre ${index + 1}`}>
                    <span className="centre-number">{index + 1}</span>
                    <div className="field">
                      <label htmlFor={`centre-${centre.id}-name`}>Nom du centre</label>
                      <input id={`centre-${centre.id}-name`} maxLength={60} placeholder="LGV KM Centre 456" value={centre.name} onChange={(event) => setCentre(index, { name: event.target.value })} />
                    </div>
                    <div className="field">
                      <label htmlFor={`centre-${centre.id}-pk`}>PK du centre</label>
                      <input id={`centre-${centre.id}-pk`} maxLength={20} placeholder="456+194" value={centre.pk} onChange={(event) => setCentre(index, { pk: kilometrePointInput(event.target.value) })} />
                    </div>
                    <div className="field">
                      <span className="field-label">Zone d’action</span>
                      <div className="zone-pair">
                        <input aria-label="Zone d’action, début" maxLength={20} placeholder="451+122" value={centre.from} onChange={(event) => setCentre(index, { from: kilometrePointInput(event.target.value) })} />
                        <input aria-label="Zone d’action, fin" maxLength={20} placeholder="463+122" value={centre.to} onChange={(event) => setCentre(index, { to: kilometrePointInput(event.target.value) })} />
                      </div>
                    </div>
                    <button type="button" className="icon-button" aria-label="Retirer le centre" title="Retirer le centre" onClick={() => setCentres((current) => current.filter((_, at) => at !== index))}>
                      <TrashIcon size={16} />
                    </button>
                  </div>
                ))}
                <Button type="button" variant="outline" className="is-small" onClick={() => setCentres((current) => [...current, freshCentre()])}>
                  <PlusIcon size={16} /> Ajouter un centre
                </Button>
              </section>
            </>
          ) : (
            <>
              {name}
              <div className="field">
                <span className="field-label">Adresse</span>
                <AddressSearchField
                  address={field('location')}
                  position={field('position')}
                  area={area}
                  placeholder="Rechercher l’adresse de la base…"
                  onChange={(location, position) => setRecord((current) => ({ ...current, fields: { ...current.fields, location, position } }))}
                />
              </div>
              <TextField id="record-contact" label="Responsable / contact" value={field('contact')} placeholder="Nom, téléphone" onChange={(value) => setField('contact', value)} />
              <TextField id="record-notes" label="Notes" value={field('notes')} placeholder="Accès, horaires…" onChange={(value) => setField('notes', value)} />
            </>
          )}
        </fieldset>
        <div className="modal-actions">
          <Button type="button" variant="ghost" disabled={busy} onClick={onClose}>
            Annuler
          </Button>
          <Button type="submit" disabled={busy}>
            {busy ? 'Enregistrement…' : 'Enregistrer'}
          </Button>
        </div>
      </form>
      </div>
    </div>
  );
}
