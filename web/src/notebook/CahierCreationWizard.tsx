// The three steps of a new notebook — identity, location, people — drafted
// from the project and the user, then created through `cahier_vt_create`.

import { useState } from 'react';
import { cahierVtClient, type CahierAnswer, type CahierRecord } from '../api/cahierVt';
import type { Company, Project } from '../api/projects';
import { DatePicker } from '../components/DatePicker';
import { errorText } from '../api/errorText';
import { CheckIcon, ChevronLeftIcon, ChevronRightIcon } from '../components/icons';
import { ChoiceCards } from './ChoiceCards';
import { CahierError, CahierField } from './widgets';
import {
  aideMemoireBase,
  emptySignatory,
  fullNumber,
  modelForCountry,
  newNotebook,
  newShortId,
  notebookModels,
  upperFirst,
  wordingFor,
  type CoverPage,
  type NotebookKind,
  type NotebookModel,
  type Party,
} from './words';

export type WizardUser = { firstName: string; lastName: string };

export type WizardDraft = {
  header: CoverPage;
  template: NotebookModel;
  client: Company | null;
  holders: Company[];
  market: string;
  zone: 'poste' | 'campagne';
  phase: '2.1' | '2.2';
  manager: string;
  prefill: boolean;
};

const STEPS = ['Identité', 'Localisation', 'Responsables'] as const;

const liveCompanies = (companies: readonly Company[]) => companies.filter((company) => !company.deletedAt);

/** The first draft, taken from the project, its company and the user. */
export function initialDraft(kind: NotebookKind, user: WizardUser, project: Project, companies: readonly Company[], actorId: string): WizardDraft {
  const details = project.details ?? {};
  const detail = (key: string) => (details[key] ?? '').trim();
  const company = companies.find((entry) => entry.id === project.companyId);
  const byId = (id: string) => companies.find((entry) => entry.id === id.trim());
  const header = newNotebook({
    chantier: project.name,
    uo: detail('client'),
    line: detail('line'),
    location: [detail('location'), detail('post')].filter(Boolean).join(' - '),
    establishmentId: company?.id ?? null,
    establishment: company?.name ?? '',
    logoHash: company?.logoHash ?? null,
    preparation: { ...emptySignatory(), name: `${user.firstName} ${user.lastName}`.trim().toUpperCase() },
    responsible: { ...emptySignatory(), name: detail('manager').toUpperCase(), function: wordingFor(kind).responsible },
  }).header;
  return {
    header,
    template: modelForCountry(details.country),
    client: byId(detail('clientCompanyId')) ?? null,
    holders: detail('holderCompanyIds')
      .split(',')
      .map(byId)
      .filter((entry): entry is Company => Boolean(entry)),
    market: detail('marketNumber'),
    zone: 'poste',
    phase: '2.1',
    manager: actorId,
    prefill: true,
  };
}

export function stepComplete(step: number, draft: WizardDraft): boolean {
  const filled = (text: string) => text.trim() !== '';
  if (step === 0) {
    const identity = filled(draft.header.title) && filled(draft.header.number);
    return identity && (draft.template === 'marche' ? draft.holders.length > 0 : filled(draft.header.establishment));
  }
  if (step === 1) return filled(draft.header.chantier);
  return true;
}

const party = (company: Company): Party => ({ companyId: company.id, name: company.name, logoHash: company.logoHash });

/** The new notebook record of a finished draft. */
export function draftRecord(kind: NotebookKind, draft: WizardDraft, actorId: string): CahierRecord {
  const record: Record<string, unknown> = { ...newNotebook(draft.header) };
  const header: CoverPage = { ...draft.header };
  if (kind === 'controles') record.kind = 'controles';
  if (draft.template === 'marche') {
    record.template = 'marche';
    const [first] = draft.holders;
    header.holders = draft.holders.map(party);
    header.establishmentId = first?.id ?? null;
    header.establishment = draft.holders.map((holder) => holder.name).join(' / ');
    header.logoHash = null;
    if (draft.client) header.client = party(draft.client);
    header.market = draft.market.trim();
    header.zone = draft.zone;
    header.phase = kind === 'controles' ? '2.1' : draft.phase;
  }
  record.header = header;
  record.responsible = draft.manager === actorId ? null : draft.manager;
  if (draft.template === 'ig' && draft.prefill) record.aideMemoire = aideMemoireBase.map((text) => ({ id: newShortId(), ...text }));
  return record as CahierRecord;
}

type Props = {
  kind: NotebookKind;
  user: WizardUser;
  project: Project;
  companies: Company[];
  people: { id: string; name: string }[];
  actorId: string;
  onCancel: () => void;
  onCreated: (answer: CahierAnswer) => void;
};

export function CahierCreationWizard({ kind, user, project, companies, people, actorId, onCancel, onCreated }: Props) {
  const words = wordingFor(kind);
  const [draft, setDraft] = useState(() => initialDraft(kind, user, project, companies, actorId));
  const [step, setStep] = useState(0);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const proposed = modelForCountry(project.details?.country);
  const market = draft.template === 'marche';
  const header = draft.header;
  const setHeader = (patch: Partial<CoverPage>) => setDraft((current) => ({ ...current, header: { ...current.header, ...patch } }));
  const set = (patch: Partial<WizardDraft>) => setDraft((current) => ({ ...current, ...patch }));
  const live = liveCompanies(companies);
  const ready = stepComplete(0, draft) && stepComplete(1, draft);

  const create = async () => {
    if (!ready || busy) return;
    setBusy(true);
    setError('');
    try {
      onCreated(await cahierVtClient.create(project.id, draftRecord(kind, draft, actorId)));
    } catch (refusal) {
      setError(errorText(refusal));
      setBusy(false);
    }
  };

  const head = `NOUVEAU ${words.CAHIER_OF === 'CAHIER DE VT' ? 'CAHIER VT' : words.CAHIER_OF}`;
  return (
    <section className="cvt-wizard" aria-label="Création du cahier">
      <header className="cvt-wizard-head">
        <p className="cvt-eyebrow">{head}</p>
        <h2>{header.title.trim() ? `${words.cahier} ${header.title}` : 'Page de garde du cahier'}</h2>
        <ol className="cvt-wizard-steps">
          {STEPS.map((label, index) => (
            <li key={label} data-state={index === step ? 'current' : index < step ? 'done' : 'later'} aria-current={index === step ? 'step' : undefined}>
              <span className="cvt-step-mark">{index < step ? <CheckIcon size={13} /> : index + 1}</span>
              {label}
            </li>
          ))}
        </ol>
      </header>

      <div className="cvt-wizard-body">
        {step === 0 ? (
          <>
            <ChoiceCards
              label="Modèle du cahier"
              value={draft.template}
              onChange={(template) => set({ template })}
              options={(['ig', 'marche'] as const).map((model) => ({
                value: model,
                title: notebookModels[model].label,
                text: (
                  <>
                    {notebookModels[model].pieces}
                    {model === proposed ? <em className="cvt-proposed">Proposé pour ce chantier</em> : null}
                  </>
                ),
              }))}
            />
            <div className="cvt-form-grid">
              <CahierField label="Nom du cahier dans le chantier *" hint="Poste, campagne ou sous-chantier : « Poste 77 », « Campagne 76 »…" wide>
                <input className="cvt-input" placeholder="Poste 77" value={header.title} onChange={(event) => setHeader({ title: event.target.value })} />
              </CahierField>
              <CahierField label={`${words.cahierOf} n° *`} hint="Sans l’indice : il est ajouté automatiquement (…-0).">
                <input className="cvt-input" value={header.number} onChange={(event) => setHeader({ number: event.target.value })} />
              </CahierField>
              <CahierField label="Indice">
                <input className="cvt-input" value={header.indice} onChange={(event) => setHeader({ indice: event.target.value })} />
              </CahierField>
              <CahierField label="Édition du">
                <DatePicker aria-label="Édition du" value={header.editionDate} onChange={(event) => setHeader({ editionDate: event.target.value })} />
              </CahierField>
              {market ? (
                <MarketCoverPieces
                  kind={kind}
                  companies={live}
                  market={draft.market}
                  client={draft.client}
                  holders={draft.holders}
                  number={fullNumber(header)}
                  onMarket={(value) => set({ market: value })}
                  onClient={(client) => set({ client })}
                  onHolders={(holders) => set({ holders })}
                />
              ) : (
                <>
                  <CahierField label="Établissement *" hint={`Entreprise qui réalise les ${words.work}.`}>
                    <select
                      className="cvt-input"
                      value={header.establishmentId ?? ''}
                      onChange={(event) => {
                        const chosen = live.find((company) => company.id === event.target.value);
                        if (!chosen) return setHeader({ establishmentId: null });
                        setHeader({
                          establishmentId: chosen.id,
                          establishment: chosen.name || header.establishment,
                          logoHash: chosen.logoHash ?? header.logoHash,
                        });
                      }}
                    >
                      <option value="">{header.establishment && !header.establishmentId ? header.establishment : 'Choisir dans le répertoire Entreprises…'}</option>
                      {live.map((company) => (
                        <option key={company.id} value={company.id}>
                          {company.name}
                        </option>
                      ))}
                    </select>
                  </CahierField>
                  <CahierField label="UO / Client" hint="Repris du client du chantier.">
                    <input className="cvt-input" value={header.uo} onChange={(event) => setHeader({ uo: event.target.value })} />
                  </CahierField>
                  <CahierField label="Logo de la page de garde" hint="Les logos proviennent du répertoire Entreprises." wide>
                    <select className="cvt-input" value={header.logoHash ?? ''} onChange={(event) => setHeader({ logoHash: event.target.value || null })}>
                      <option value="">Sans logo</option>
                      {live
                        .filter((company) => company.logoHash)
                        .map((company) => (
                          <option key={company.id} value={company.logoHash!}>
                            {company.name}
                          </option>
                        ))}
                    </select>
                  </CahierField>
                </>
              )}
            </div>
          </>
        ) : null}

        {step === 1 ? (
          <div className="cvt-form-grid">
            <CahierField label="Chantier *" wide>
              <input className="cvt-input" value={header.chantier} onChange={(event) => setHeader({ chantier: event.target.value })} />
            </CahierField>
            {!market ? (
              <CahierField label="Ligne">
                <input className="cvt-input" value={header.line} onChange={(event) => setHeader({ line: event.target.value })} />
              </CahierField>
            ) : null}
            <CahierField label="Poste" hint="Poste, gare ou centre du cahier.">
              <input
                className="cvt-input"
                placeholder="Poste 77 / CAI 26 CAMPAGNE"
                value={header.location}
                onChange={(event) => setHeader({ location: event.target.value })}
              />
            </CahierField>
            {market ? (
              <>
                <div className="cvt-field-wide">
                  <span className="cvt-field-label">Zone</span>
                  <ChoiceCards
                    label="Zone"
                    value={draft.zone}
                    onChange={(zone) => set({ zone })}
                    options={[
                      { value: 'poste', title: 'Poste', text: 'Équipements du poste : châssis, baies, armoires, alimentations.' },
                      { value: 'campagne', title: 'Campagne', text: 'Équipements le long de la voie : signaux, aiguilles, circuits de voie.' },
                    ]}
                  />
                </div>
                <div className="cvt-field-wide">
                  <span className="cvt-field-label">Phase</span>
                  <ChoiceCards
                    label="Phase"
                    value={kind === 'controles' ? '2.1' : draft.phase}
                    onChange={(phase) => set({ phase })}
                    options={[
                      { value: '2.1', title: '2.1 — Hors tension', text: 'Pose, câblage et vérifications sans énergie.' },
                      {
                        value: '2.2',
                        title: '2.2 — Sous tension',
                        text: kind === 'controles' ? 'Les contrôles se font hors tension.' : 'Vérifications et essais avec l’installation alimentée.',
                        disabled: kind === 'controles',
                      },
                    ]}
                  />
                </div>
              </>
            ) : (
              <>
                <CahierField
                  label="Périmètre et limites d’intervention"
                  hint={`Précisez les limites de ce sous-chantier pour garantir l’exhaustivité ${words.ofWork}.`}
                  wide
                >
                  <textarea className="cvt-input" rows={3} value={header.perimeter} onChange={(event) => setHeader({ perimeter: event.target.value })} />
                </CahierField>
                <label className="cvt-check cvt-field-wide">
                  <input type="checkbox" checked={header.externalControl} onChange={(event) => setHeader({ externalControl: event.target.checked })} />
                  <span>
                    <strong>Cahier de contrôle extérieur MOE</strong>
                    <small>{words.cahier} relatif à l’échantillonnage de la maîtrise d’œuvre.</small>
                  </span>
                </label>
              </>
            )}
          </div>
        ) : null}

        {step === 2 ? (
          <div className="cvt-form-grid">
            <CahierField label="Préparation du cahier — Nom">
              <input
                className="cvt-input"
                value={header.preparation.name}
                onChange={(event) => setHeader({ preparation: { ...header.preparation, name: event.target.value } })}
              />
            </CahierField>
            <CahierField label="Fonction">
              <input
                className="cvt-input"
                aria-label="Fonction de la préparation"
                placeholder={kind === 'controles' ? 'Resp contrôles, TO…' : 'Resp VT, TO…'}
                value={header.preparation.function}
                onChange={(event) => setHeader({ preparation: { ...header.preparation, function: event.target.value } })}
              />
            </CahierField>
            <CahierField label={`${upperFirst(words.responsibleOf)} — Nom`} hint="Repris du responsable du chantier.">
              <input
                className="cvt-input"
                value={header.responsible.name}
                onChange={(event) => setHeader({ responsible: { ...header.responsible, name: event.target.value } })}
              />
            </CahierField>
            <CahierField label="Fonction">
              <input
                className="cvt-input"
                aria-label={`Fonction du ${words.responsibleOf}`}
                value={header.responsible.function}
                onChange={(event) => setHeader({ responsible: { ...header.responsible, function: event.target.value } })}
              />
            </CahierField>
            <CahierField
              label={`Compte du ${words.responsibleOf}`}
              hint="Ce compte pourra configurer, clôturer et lever les réserves. Vous pouvez être à la fois créateur et responsable."
              wide
            >
              <select className="cvt-input" value={draft.manager} onChange={(event) => set({ manager: event.target.value })}>
                {(people.some((person) => person.id === actorId) ? people : [{ id: actorId, name: `${user.firstName} ${user.lastName}`.trim() }, ...people]).map(
                  (person) => (
                    <option key={person.id} value={person.id}>
                      {person.id === actorId ? `${person.name} (moi, créateur)` : person.name}
                    </option>
                  ),
                )}
              </select>
            </CahierField>
            {!market ? (
              <label className="cvt-check cvt-field-wide">
                <input type="checkbox" checked={draft.prefill} onChange={(event) => set({ prefill: event.target.checked })} />
                <span>
                  <strong>Pré-remplir la pièce 2 avec le socle signalisation</strong>
                  <small>23 textes : DTS 1 à 16, IN 03220/03221, IG 93222/93223/93224, IN 03225, IG 97121. Modifiables ensuite.</small>
                </span>
              </label>
            ) : null}
            <div className="cvt-summary cvt-field-wide">
              <strong>
                {header.title.trim() || '—'} · {fullNumber(header) || '—'} ·{' '}
                {(market ? draft.holders.map((holder) => holder.name).join(' / ') : header.establishment) || '—'}
              </strong>
              <p>Seul vous pourrez mettre ce cahier à la corbeille. Les techniciens du chantier pourront pointer les fiches et déclarer des réserves.</p>
            </div>
          </div>
        ) : null}

        <CahierError message={error} />
      </div>

      <footer className="cvt-wizard-actions">
        <button type="button" className="button button-ghost" onClick={onCancel}>
          Annuler
        </button>
        <span className="cvt-spacer" />
        {step > 0 ? (
          <button type="button" className="button button-outline" onClick={() => setStep(step - 1)}>
            <ChevronLeftIcon size={16} /> Précédent
          </button>
        ) : null}
        {step < STEPS.length - 1 ? (
          <button type="button" className="button button-outline" disabled={!stepComplete(step, draft)} onClick={() => setStep(step + 1)}>
            Suivant <ChevronRightIcon size={16} />
          </button>
        ) : null}
        <button type="button" className="button button-primary" disabled={!ready || busy} onClick={() => void create()}>
          {busy ? 'Création…' : 'Créer le cahier'}
        </button>
      </footer>
    </section>
  );
}

type MarketProps = {
  kind: NotebookKind;
  companies: Company[];
  market: string;
  client: Company | null;
  holders: Company[];
  number: string;
  onMarket: (market: string) => void;
  onClient: (client: Company | null) => void;
  onHolders: (holders: Company[]) => void;
};

/** The market cover's pieces: market number, client, holders (at least one) and the header preview. */
export function MarketCoverPieces({ kind, companies, market, client, holders, number, onMarket, onClient, onHolders }: MarketProps) {
  const words = wordingFor(kind);
  const held = new Set(holders.map((holder) => holder.id));
  return (
    <>
      <CahierField label="Marché N°" hint="Repris du chantier.">
        <input className="cvt-input" value={market} onChange={(event) => onMarket(event.target.value)} />
      </CahierField>
      <CahierField label="Client">
        <select className="cvt-input" value={client?.id ?? ''} onChange={(event) => onClient(companies.find((company) => company.id === event.target.value) ?? null)}>
          <option value="">Aucun client</option>
          {companies.map((company) => (
            <option key={company.id} value={company.id}>
              {company.name}
            </option>
          ))}
        </select>
      </CahierField>
      <fieldset className="cvt-holders cvt-field-wide">
        <legend>Titulaires du marché *</legend>
        {companies.map((company) => (
          <label key={company.id} className="cvt-check">
            <input
              type="checkbox"
              checked={held.has(company.id)}
              onChange={(event) => onHolders(event.target.checked ? [...holders, company] : holders.filter((holder) => holder.id !== company.id))}
            />
            <span>{company.name}</span>
          </label>
        ))}
      </fieldset>
      <div className="cvt-header-preview cvt-field-wide" aria-label="Aperçu de l’en-tête">
        <span className="cvt-field-label">Aperçu de l’en-tête</span>
        <p>
          {words.cahierOf} n° : {number || '—'}
        </p>
        <p>Marché N° : {market.trim() || '—'}</p>
      </div>
    </>
  );
}
