// The editors of the notice "Installation en service" and of the isolation
// tracking sheet, each with a live miniature of what it prints.

import { Button } from '../components/Button';
import { PlusIcon } from '../components/icons';
import { Card, DateField, TextField, updated } from './fields';
import { SuggestCombobox } from '../worksheets/widgets';
import { MAX_BATTERIES, MAX_ISOLATION_CONTACTS, MAX_NOTICE_CONTACTS, newId, ROLES, showDate, type Contact, type Isolation, type Notice } from './model';

type FormProps<T> = { doc: T; readOnly: boolean; onChange: (doc: T) => void; onError: (text: string) => void };

function ContactRows({ contacts, least, most, readOnly, onChange, addLabel }: { contacts: Contact[]; least: number; most: number; readOnly: boolean; onChange: (contacts: Contact[]) => void; addLabel: string }) {
  return (
    <>
      <ul className="safety-rows">
        {contacts.map((contact, index) => (
          <li key={contact.id} className="row">
            <TextField label="Nom" value={contact.nom} disabled={readOnly} onChange={(nom) => onChange(updated(contacts, index, (entry) => ({ ...entry, nom })))} />
            <SuggestCombobox label="Fonction" value={contact.fonction} options={ROLES} disabled={readOnly} onChange={(fonction) => onChange(updated(contacts, index, (entry) => ({ ...entry, fonction })))} />
            <TextField label="Téléphone" value={contact.telephone} disabled={readOnly} onChange={(telephone) => onChange(updated(contacts, index, (entry) => ({ ...entry, telephone })))} />
            <Button type="button" variant="ghost" className="is-small" disabled={readOnly || contacts.length <= least} aria-label={`Retirer ${contact.nom || 'cette personne'}`} onClick={() => onChange(contacts.filter((_, k) => k !== index))}>
              Retirer
            </Button>
          </li>
        ))}
      </ul>
      {contacts.length < most ? (
        <Button type="button" variant="outline" disabled={readOnly} onClick={() => onChange([...contacts, { id: newId(), nom: '', fonction: '', telephone: '' }])}>
          <PlusIcon size={16} /> {addLabel}
        </Button>
      ) : null}
    </>
  );
}

export function NoticeForm({ doc, readOnly, onChange }: FormProps<Notice>) {
  return (
    <div className="safety-sheet">
      <div className="stack">
        <Card title="Affiche">
          <div className="safety-fields">
            <TextField label="Installation concernée" value={doc.installation} disabled={readOnly} onChange={(installation) => onChange({ ...doc, installation })} />
            <DateField label="Affiché le" value={doc.date} disabled={readOnly} onChange={(date) => onChange({ ...doc, date })} />
          </div>
        </Card>
        <Card title="Personnes à joindre">
          <ContactRows contacts={doc.contacts} least={1} most={MAX_NOTICE_CONTACTS} readOnly={readOnly} addLabel="Ajouter une personne" onChange={(contacts) => onChange({ ...doc, contacts })} />
        </Card>
        <Card title="Mention en bas d’affiche">
          <TextField label="Mention en bas d’affiche" value={doc.mention} disabled={readOnly} onChange={(mention) => onChange({ ...doc, mention })} />
        </Card>
      </div>
      <aside className="card safety-side" aria-label="Miniature de l’affiche">
        <div className="safety-mini is-notice">
          <div className="safety-mini-panel">
            <span className="safety-mini-date">AFFICHÉ LE {showDate(doc.date)}</span>
            <strong className="is-navy">INSTALLATION</strong>
            <strong className="is-red">EN SERVICE</strong>
            <span className="safety-mini-installation">{doc.installation}</span>
            <span className="safety-mini-band">NE PAS INTERVENIR SANS AVOIR L’AUTORISATION PRÉALABLE DE :</span>
            <span className="safety-mini-cards">
              {doc.contacts.map((contact) => (
                <span key={contact.id}>
                  <b>{contact.nom || '……'}</b>
                  <i>{contact.fonction || '……'}</i>
                  <em>{contact.telephone || '……'}</em>
                </span>
              ))}
            </span>
            <span className="safety-mini-mention">{doc.mention}</span>
          </div>
        </div>
      </aside>
    </div>
  );
}

export function IsolationForm({ doc, readOnly, onChange }: FormProps<Isolation>) {
  const batteries = doc.batteries;
  return (
    <div className="safety-sheet">
      <div className="stack">
        <Card title="Feuille">
          <div className="safety-fields">
            <TextField label="Centre ou poste" value={doc.poste} disabled={readOnly} onChange={(poste) => onChange({ ...doc, poste })} />
            <DateField label="Édité le" value={doc.date} disabled={readOnly} onChange={(date) => onChange({ ...doc, date })} />
            <div className="field">
              <span className="field-label">Format d’impression</span>
              <span className="safety-choice" role="radiogroup" aria-label="Format d’impression">
                {(['A4', 'A3'] as const).map((format) => (
                  <button key={format} type="button" role="radio" aria-checked={doc.format === format} disabled={readOnly} onClick={() => onChange({ ...doc, format })}>
                    {format} paysage
                  </button>
                ))}
              </span>
            </div>
          </div>
        </Card>
        <Card title="Batteries">
          <ul className="safety-rows">
            {batteries.map((battery, index) => (
              <li key={battery.id} className="row">
                <TextField label="Batterie" value={battery.label} disabled={readOnly} onChange={(label) => onChange({ ...doc, batteries: updated(batteries, index, (entry) => ({ ...entry, label })) })} />
                <TextField label="Emplacement" value={battery.emplacement} disabled={readOnly} onChange={(emplacement) => onChange({ ...doc, batteries: updated(batteries, index, (entry) => ({ ...entry, emplacement })) })} />
                <TextField label="Moyenne (MΩ)" value={battery.moyenne} disabled={readOnly} onChange={(moyenne) => onChange({ ...doc, batteries: updated(batteries, index, (entry) => ({ ...entry, moyenne })) })} />
                <Button type="button" variant="ghost" className="is-small" disabled={readOnly || batteries.length <= 1} aria-label={`Retirer ${battery.label || 'cette batterie'}`} onClick={() => onChange({ ...doc, batteries: batteries.filter((_, k) => k !== index) })}>
                  Retirer
                </Button>
              </li>
            ))}
          </ul>
          {batteries.length < MAX_BATTERIES ? (
            <Button type="button" variant="outline" disabled={readOnly} onClick={() => onChange({ ...doc, batteries: [...batteries, { id: newId(), label: '', emplacement: '', moyenne: '' }] })}>
              <PlusIcon size={16} /> Ajouter une batterie
            </Button>
          ) : null}
        </Card>
        <Card title="Couleurs des indices ou phase provisoire">
          <div className="safety-indices">
            {doc.indices.map((text, index) => (
              <TextField key={index} label={`Case ${index + 1}`} value={text} disabled={readOnly} onChange={(value) => onChange({ ...doc, indices: updated(doc.indices, index, () => value) })} />
            ))}
          </div>
        </Card>
        <Card title="Personnes à prévenir">
          <ContactRows contacts={doc.contacts} least={1} most={MAX_ISOLATION_CONTACTS} readOnly={readOnly} addLabel="Ajouter une personne" onChange={(contacts) => onChange({ ...doc, contacts })} />
        </Card>
      </div>
      <aside className="card safety-side" aria-label="Miniature de la feuille">
        <div className={`safety-mini is-isolation${doc.format === 'A3' ? ' is-a3' : ''}`}>
          <span className="safety-mini-head">
            FEUILLE DE SUIVI DE L’ISOLEMENT <b>{doc.poste || 'N° ______'}</b>
          </span>
          <span className="safety-mini-table">
            {batteries.map((battery) => (
              <span key={battery.id}>
                <b>{battery.label || '…'}</b>
                <i>{battery.moyenne ? `${battery.moyenne} MΩ` : '—'}</i>
              </span>
            ))}
          </span>
          <span className="muted">
            {doc.format} paysage · édité le {showDate(doc.date)}
          </span>
        </div>
      </aside>
    </div>
  );
}
