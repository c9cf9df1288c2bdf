// The project form: creates ("génère") or changes a project with its company,
// contacts, notebook header, railway location and notes. Its own checks run
// before anything is sent; the browser's validation is off.

import { useState, type FormEvent, type ReactNode } from 'react';
import countries from 'virtual:countries';
import type { User } from '../../api/authClient';
import { projectsClient, type Company, type Project, type ProjectInput } from '../../api/projects';
import { AlertBanner } from '../../components/AlertBanner';
import { Button } from '../../components/Button';
import { DatePicker } from '../../components/DatePicker';
import { errorText } from '../../api/errorText';
import { FieldRefusal } from '../../components/FieldRefusal';
import { refuseField } from '../../components/formFieldError';
import { CompanyEditor, chooseLogo } from '../../companies/CompanyEditor';
import { useRecoveredState } from '../../recovery/useRecoveredState';
import { LogoImage } from '../../companies/LogoImage';
import { ProjectTeamPanel } from '../../team/ProjectTeamPanel';
import {
  canManageCompany,
  companyOptions,
  holderIds,
  LINE_TYPES,
  projectFormError,
  type ProjectFormRefusal,
  STATUS_LABELS,
  STATUSES,
  toggleHolder,
} from './projectRules';

type Props = {
  user: User;
  initial: ProjectInput;
  /** The project being changed, whose team the form shows; none while creating. */
  project?: Project;
  companies: Company[];
  onCompaniesChanged: () => Promise<Company[]>;
  onSaved: (id: string) => void;
  onCancel: () => void;
};

const CONTACT_ROWS = [
  { key: 'client', person: 'Client / maître d’ouvrage / Maîtrise d\'œuvre', phone: 'Téléphone du client', company: 'Entreprise du client / MOE' },
  { key: 'projectManager', person: 'Chef de projet', phone: 'Téléphone du chef de projet', company: 'Entreprise du chef de projet' },
  {
    key: 'manager',
    person: 'Responsable du chantier / Responsable VT',
    phone: 'Téléphone du responsable du chantier',
    company: 'Entreprise du responsable du chantier',
  },
] as const;

function Section({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="form-section">
      <header>
        <h3>{title}</h3>
        <p>{hint}</p>
      </header>
      {children}
    </section>
  );
}

function CompanySelect({ id, label, value, companies, onChange }: { id: string; label: string; value: string | null | undefined; companies: Company[]; onChange: (id: string) => void }) {
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      <select id={id} value={value ?? ''} onChange={(event) => onChange(event.target.value)}>
        <option value="">Sélectionner une entreprise…</option>
        {companyOptions(companies, value).map((option) => (
          <option key={option.value} value={option.value}>
            {option.label}
          </option>
        ))}
      </select>
    </div>
  );
}

export function ProjectForm({ user, initial, project, companies, onCompaniesChanged, onSaved, onCancel }: Props) {
  const [input, setInput, recoveryCard] = useRecoveredState<ProjectInput>(initial, 'project', initial.id ?? 'new-project');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [refusal, setRefusal] = useState<ProjectFormRefusal>();
  const [editor, setEditor] = useState<{ company?: Company }>();
  const creating = input.id === null;
  const details = input.details;
  const detail = (key: string) => details[key] ?? '';
  const setDetail = (key: string, value: string) => setInput((current) => ({ ...current, details: { ...current.details, [key]: value } }));
  const company = companies.find((entry) => entry.id === input.companyId);
  const holders = holderIds(details.holderCompanyIds);
  const holderChoices = companies.filter((entry) => !entry.deletedAt || holders.includes(entry.id));

  const importProjectLogo = async () => {
    try {
      const hash = await chooseLogo('Choisir le logo du chantier');
      if (hash) setDetail('logoHash', hash);
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const refused = projectFormError(input);
    setRefusal(refused);
    if (refused) {
      const field = document.getElementById(`project-${refused.field}`);
      if (field instanceof HTMLInputElement) refuseField(field);
      return;
    }
    setBusy(true);
    setError('');
    try {
      onSaved(await projectsClient.save(input));
    } catch (failure) {
      setError(errorText(failure));
      setBusy(false);
    }
  };

  const companySaved = async (saved: Company) => {
    setEditor(undefined);
    await onCompaniesChanged().catch(() => undefined);
    setInput((current) => ({ ...current, companyId: saved.id }));
  };

  const logoShown = detail('logoHash') || company?.logoHash || '';
  const logoNote = detail('logoHash')
    ? ['Logo personnalisé', 'Ce logo est utilisé uniquement pour ce chantier.']
    : company?.logoHash
      ? ['Logo de l’entreprise', 'Le logo de l’entreprise est utilisé par défaut.']
      : ['Aucun logo', 'Importez un PNG si ce chantier possède son propre logo.'];

  return (
    <>
    <form className="card project-form" noValidate onSubmit={submit} aria-labelledby="project-form-title">
      <header className="form-heading">
        <span className="eyebrow">{creating ? 'NOUVEAU CHANTIER' : 'MODIFICATION DU CHANTIER'}</span>
        <h2 id="project-form-title">{creating ? 'Créer un chantier' : 'Modifier le chantier'}</h2>
        <p>
          Le nom et la référence sont obligatoires. Les autres informations peuvent être complétées plus tard. <span className="badge">2 champs requis</span>
        </p>
      </header>
      {error ? <AlertBanner message={error} onClose={() => setError('')} /> : null}
      {recoveryCard}
      <fieldset className="form-group" disabled={busy || editor !== undefined}>
        <Section title="Identification du chantier" hint="Référence, entreprise, statut et identité visuelle du chantier.">
          <div className="field-row">
            <div className="field">
              <label htmlFor="project-name">Nom du projet *</label>
              <input id="project-name" maxLength={200} value={input.name} onChange={(event) => {
                  setInput({ ...input, name: event.target.value });
                  setRefusal(undefined);
                }}
              />
              <FieldRefusal message={refusal?.field === 'name' ? refusal.message : undefined} />
            </div>
            <div className="field">
              <label htmlFor="project-number">Numéro / référence du projet *</label>
              <input id="project-number" maxLength={100} value={input.number} onChange={(event) => {
                  setInput({ ...input, number: event.target.value });
                  setRefusal(undefined);
                }}
              />
              <FieldRefusal message={refusal?.field === 'number' ? refusal.message : undefined} />
            </div>
          </div>
          <div className="field-row">
            <div className="field">
              <label htmlFor="project-company">Entreprise du chantier</label>
              <div className="company-choice">
                <LogoImage hash={company?.logoHash} label={company?.name ?? 'Entreprise'} size={36} />
                <select id="project-company" value={input.companyId ?? ''} onChange={(event) => setInput({ ...input, companyId: event.target.value || null })}>
                  <option value="">Sélectionner une entreprise…</option>
                  {companyOptions(companies, input.companyId).map((option) => (
                    <option key={option.value} value={option.value}>
                      {option.label}
                    </option>
                  ))}
                </select>
              </div>
              <div className="row">
                <Button type="button" variant="outline" className="is-small" onClick={() => setEditor({})}>
                  Ajouter une entreprise
                </Button>
                {canManageCompany(user, company) ? (
                  <Button type="button" variant="ghost" className="is-small" onClick={() => setEditor({ company })}>
                    Modifier
                  </Button>
                ) : null}
              </div>
            </div>
            <div className="field">
              <label htmlFor="project-status">Statut du chantier</label>
              <select id="project-status" value={input.status} onChange={(event) => setInput({ ...input, status: event.target.value as ProjectInput['status'] })}>
                {STATUSES.map((status) => (
                  <option key={status} value={status}>
                    {STATUS_LABELS[status]}
                  </option>
                ))}
              </select>
            </div>
          </div>
          <div className="logo-panel">
            <LogoImage hash={logoShown} label="Logo du chantier" size={64} />
            <div>
              <span className="field-label">
                Logo du chantier <span className="muted">Facultatif</span>
              </span>
              <strong>{logoNote[0]}</strong>
              <p className="field-hint">{logoNote[1]}</p>
            </div>
            <div className="logo-actions">
              <Button type="button" variant="outline" onClick={() => void importProjectLogo()}>
                {detail('logoHash') ? 'Remplacer le logo' : 'Importer un logo'}
              </Button>
              {detail('logoHash') ? (
                <Button type="button" variant="ghost" onClick={() => setDetail('logoHash', '')}>
                  Retirer
                </Button>
              ) : null}
            </div>
          </div>
        </Section>

        <Section title="Contacts et intervenants" hint="Responsables, téléphones et entreprises associées au chantier.">
          {CONTACT_ROWS.map((row) => (
            <div className="field-row is-three" key={row.key}>
              <div className="field">
                <label htmlFor={`project-${row.key}`}>{row.person}</label>
                <input id={`project-${row.key}`} maxLength={4000} placeholder="Nom et Prénom" value={detail(row.key)} onChange={(event) => setDetail(row.key, event.target.value)} />
              </div>
              <div className="field">
                <label htmlFor={`project-${row.key}-phone`}>{row.phone}</label>
                <input
                  id={`project-${row.key}-phone`}
                  type="tel"
                  maxLength={50}
                  placeholder="+33612345678"
                  value={detail(`${row.key}Phone`)}
                  onChange={(event) => setDetail(`${row.key}Phone`, event.target.value)}
                />
              </div>
              <CompanySelect
                id={`project-${row.key}-company`}
                label={row.company}
                value={detail(`${row.key}CompanyId`)}
                companies={companies}
                onChange={(id) => setDetail(`${row.key}CompanyId`, id)}
              />
            </div>
          ))}
          {creating ? (
            <div className="notice is-info project-note">
              <strong>Agents VT</strong>
              <p>
                Vous serez responsable VT de ce chantier. Une fois le chantier généré, vous proposerez vos agents VT parmi les techniciens Corvantile
                Studio (ou par e-mail s’ils n’ont pas encore de compte) ; l’administrateur valide chaque ajout.
              </p>
            </div>
          ) : project ? (
            <ProjectTeamPanel project={project} embedded />
          ) : null}
        </Section>

        <Section
          title="En-tête des cahiers VT et contrôles"
          hint="Valeurs proposées à la création d’un cahier au modèle marché : le client est l’entreprise du client / MOE ci-dessus ; le titulaire peut être une entreprise seule ou un groupement."
        >
          <div className="field">
            <label htmlFor="project-market">Marché N°</label>
            <input id="project-market" maxLength={4000} value={detail('marketNumber')} onChange={(event) => setDetail('marketNumber', event.target.value)} />
          </div>
          <div className="field" role="group" aria-labelledby="project-holders">
            <span id="project-holders" className="field-label">
              Titulaire / groupement {holders.length > 1 ? `(${holders.length} entreprises)` : ''}
            </span>
            {holderChoices.length === 0 ? (
              <p className="field-hint">Ajoutez d’abord les entreprises dans le répertoire Entreprises.</p>
            ) : (
              <div className="holder-picker">
                {holderChoices.map((entry) => {
                  const rank = holders.indexOf(entry.id) + 1;
                  return (
                    <button
                      key={entry.id}
                      type="button"
                      className="holder-toggle"
                      aria-pressed={rank > 0}
                      onClick={() => setDetail('holderCompanyIds', toggleHolder(details.holderCompanyIds, entry.id))}
                    >
                      {rank > 0 ? <span className="holder-rank">{rank}</span> : null}
                      <LogoImage hash={entry.logoHash} label={entry.name} size={28} />
                      <span>{entry.name}</span>
                    </button>
                  );
                })}
              </div>
            )}
            <p className="field-hint">Cliquez dans l’ordre d’impression des logos ; une seule entreprise pour un titulaire seul.</p>
          </div>
        </Section>

        <Section title="Localisation ferroviaire" hint="Pays, région, type de ligne, ligne et période.">
          <div className="field-row">
            <div className="field">
              <label htmlFor="project-country">Pays</label>
              <select id="project-country" value={detail('country')} onChange={(event) => setDetail('country', event.target.value)}>
                <option value="">Sélectionner un pays…</option>
                {countries.map((country) => (
                  <option key={country.code} value={country.code}>
                    {country.name}
                  </option>
                ))}
              </select>
            </div>
            <div className="field">
              <label htmlFor="project-region">Région</label>
              <input id="project-region" maxLength={4000} value={detail('region')} onChange={(event) => setDetail('region', event.target.value)} />
            </div>
          </div>
          <div className="field-row">
            <div className="field">
              <label htmlFor="project-line-type">Type de ligne</label>
              <select id="project-line-type" value={detail('lineType')} onChange={(event) => setDetail('lineType', event.target.value)}>
                <option value="">Sélectionner un type de ligne…</option>
                {LINE_TYPES.map((type) => (
                  <option key={type.value} value={type.value}>
                    {type.label}
                  </option>
                ))}
              </select>
            </div>
            <div className="field">
              <label htmlFor="project-line">Ligne</label>
              <input id="project-line" maxLength={4000} placeholder="Gonesse à Lille-Frontière" value={detail('line')} onChange={(event) => setDetail('line', event.target.value)} />
            </div>
          </div>
          <div className="field-row">
            <div className="field">
              <label htmlFor="project-start">Date de début</label>
              <DatePicker id="project-start" aria-label="Date de début" value={detail('startDate')} max={detail('endDate') || undefined} onChange={(event) => setDetail('startDate', event.target.value)} />
            </div>
            <div className="field">
              <label htmlFor="project-end">Date de fin</label>
              <DatePicker id="project-end" aria-label="Date de fin" value={detail('endDate')} min={detail('startDate') || undefined} onChange={(event) => setDetail('endDate', event.target.value)} />
            </div>
          </div>
        </Section>

        <Section title="Informations complémentaires" hint="Description du chantier et notes internes.">
          <div className="field">
            <label htmlFor="project-description">Description</label>
            <textarea id="project-description" rows={3} maxLength={4000} value={detail('description')} onChange={(event) => setDetail('description', event.target.value)} />
          </div>
          <div className="field">
            <label htmlFor="project-notes">Notes</label>
            <textarea id="project-notes" rows={3} maxLength={4000} value={detail('notes')} onChange={(event) => setDetail('notes', event.target.value)} />
          </div>
        </Section>
      </fieldset>
      <div className="form-actions">
        <Button type="button" variant="ghost" disabled={busy} onClick={onCancel}>
          Annuler
        </Button>
        <Button type="submit" disabled={busy || editor !== undefined}>
          {busy ? (creating ? 'Génération…' : 'Enregistrement…') : creating ? 'Générer le chantier' : 'Enregistrer le chantier'}
        </Button>
      </div>
    </form>
    {editor ? <CompanyEditor company={editor.company} onSaved={(saved) => void companySaved(saved)} onCancel={() => setEditor(undefined)} /> : null}
    </>
  );
}
