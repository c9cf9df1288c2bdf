// The pickers of the cover page: client, holders, station and centre, the
// header preview and one signatory block.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { projectsClient, type Company, type ProjectRecord } from '../../api/projects';
import { DatePicker } from '../../components/DatePicker';
import { readCentres } from '../../lib/centres';
import { LogoImage } from '../../companies/LogoImage';
import { CahierField } from '../widgets';
import type { Party, Signatory } from '../words';
import { FREE_ENTRY, initials, partyFromCompany, selectableCompanies } from './coverRules';

export function ClientPicker({ companies, value, onChange, disabled, className }: { companies: Company[]; value: Party | null; onChange: (party: Party | null) => void; disabled: boolean; className?: string }) {
  const offered = selectableCompanies(companies, [value?.companyId]);
  const stored = value?.companyId && !offered.some((company) => company.id === value.companyId) ? value : null;
  return (
    <CahierField label="Client" hint="Logo du haut de l’en-tête, choisi dans le répertoire Entreprises." wide={!className} className={className}>
      <select
        className="cvt-input"
        value={value?.companyId ?? ''}
        disabled={disabled}
        onChange={(event) => {
          const company = offered.find((candidate) => candidate.id === event.target.value);
          onChange(company ? partyFromCompany(company) : event.target.value && stored ? stored : null);
        }}
      >
        <option value="">Sans client</option>
        {stored ? <option value={stored.companyId ?? ''}>{stored.name}</option> : null}
        {offered.map((company) => (
          <option key={company.id} value={company.id}>
            {company.name}
          </option>
        ))}
      </select>
    </CahierField>
  );
}

export function HolderPicker({ companies, value, onChange, disabled, required }: { companies: Company[]; value: Party[]; onChange: (parties: Party[]) => void; disabled: boolean; required?: boolean }) {
  const offered = selectableCompanies(
    companies,
    value.map((party) => party.companyId),
  );
  const rank = (id: string) => value.findIndex((party) => party.companyId === id);
  return (
    <div className="cvt-field cvt-field-wide">
      <span className="cvt-field-label">
        Titulaire / groupement{required ? ' *' : ''}
        {value.length > 1 ? ` · ${value.length} entreprises` : ''}
      </span>
      <div className="cvt-holder-grid" role="group" aria-label="Entreprises du titulaire">
        {offered.map((company) => {
          const at = rank(company.id);
          return (
            <button
              key={company.id}
              type="button"
              className="cvt-holder"
              aria-pressed={at >= 0}
              disabled={disabled}
              onClick={() => onChange(at >= 0 ? value.filter((party) => party.companyId !== company.id) : [...value, partyFromCompany(company)])}
            >
              {at >= 0 ? <span className="cvt-holder-rank">{at + 1}</span> : null}
              <LogoImage hash={company.logoHash} label="Logo de l’entreprise" size={32} />
              <span>{company.name}</span>
            </button>
          );
        })}
      </div>
      <small className="cvt-field-hint">Une entreprise pour un titulaire seul, plusieurs pour un groupement : cliquez dans l’ordre d’impression des logos.</small>
    </div>
  );
}

const partyMark = (party: Party | null | undefined, fallback: string) =>
  party?.logoHash ? <LogoImage hash={party.logoHash} label={party.name || 'Logo'} size={40} /> : <span className="cvt-preview-party">{party?.name || fallback}</span>;

export function HeaderPreview({ client, holders, title, lines }: { client: Party | null | undefined; holders: Party[]; title: string; lines: string[] }) {
  return (
    <div className="cvt-cover-header">
      <div className="cvt-cover-logos">
        {partyMark(client, 'Sans client')}
        {holders.length > 0 ? holders.map((holder, at) => <span key={`${holder.companyId}-${at}`}>{partyMark(holder, holder.name)}</span>) : <span className="cvt-preview-party">Titulaire à choisir</span>}
      </div>
      <strong>{title}</strong>
      {lines.map((line) => (
        <small key={line}>{line}</small>
      ))}
    </div>
  );
}

type Installation = { id: string; name: string; commune: string; centres: ReturnType<typeof readCentres> };

function installationsOf(records: ProjectRecord[]): Installation[] {
  return records
    .filter((record) => record.kind === 'installation' && record.id && String(record.fields.name ?? '').trim())
    .map((record) => ({
      id: record.id as string,
      name: String(record.fields.name).trim(),
      commune: String(record.fields.commune ?? '').trim(),
      centres: readCentres(typeof record.fields.centres === 'string' ? record.fields.centres : null),
    }));
}

export function SiteLocationPicker({ projectId, location, centre, disabled, onChange }: { projectId: string; location: string; centre: string; disabled: boolean; onChange: (location: string, centre: string) => void }) {
  const [installations, setInstallations] = useState<Installation[]>([]);
  const [chosenFree, setChosenFree] = useState(false);
  useEffect(() => {
    let current = true;
    // A failed load, however it fails, counts as no installation.
    Promise.resolve()
      .then(() => projectsClient.records(projectId))
      .then((records) => current && setInstallations(installationsOf(records ?? [])))
      .catch(() => current && setInstallations([]));
    return () => {
      current = false;
    };
  }, [projectId]);
  const installation = installations.find((candidate) => candidate.name === location.trim());
  const free = chosenFree || installations.length === 0 || (location.trim() !== '' && !installation);
  const centres = installation?.centres ?? [];
  return (
    <>
      <CahierField
        label="Poste"
        hint={free ? (installations.length > 0 ? 'Saisie libre : hors des postes du chantier.' : 'Aucun poste dans les Données d’entrée : saisie libre.') : undefined}
      >
        {free ? (
          <input className="cvt-input" value={location} placeholder="Poste 77 / CAI 26 CAMPAGNE" disabled={disabled} onChange={(event) => onChange(event.target.value, centre)} />
        ) : (
          <select
            className="cvt-input"
            value={installation?.id ?? ''}
            disabled={disabled}
            onChange={(event) => {
              if (event.target.value === FREE_ENTRY) return setChosenFree(true);
              const chosen = installations.find((candidate) => candidate.id === event.target.value);
              onChange(chosen?.name ?? '', '');
            }}
          >
            <option value="">Choisir un poste du chantier…</option>
            {installations.map((candidate) => (
              <option key={candidate.id} value={candidate.id}>
                {candidate.commune ? `${candidate.name} · ${candidate.commune}` : candidate.name}
              </option>
            ))}
            <option value={FREE_ENTRY}>Autre (saisie libre)…</option>
          </select>
        )}
      </CahierField>
      {!free && centres.length > 0 ? (
        <CahierField label="Centre">
          <select className="cvt-input" value={centre} disabled={disabled} onChange={(event) => onChange(location, event.target.value)}>
            <option value="">Tout le poste</option>
            {centres.map((entry) => (
              <option key={entry.id || entry.name} value={entry.name}>
                {entry.from && entry.to ? `${entry.name} · ${entry.from} → ${entry.to}` : entry.name}
              </option>
            ))}
            {centre && !centres.some((entry) => entry.name === centre) ? <option value={centre}>{centre}</option> : null}
          </select>
        </CahierField>
      ) : null}
    </>
  );
}

type SignatoryProps = { title: string; value: Signatory; disabled: boolean; onChange: (value: Signatory) => void; action?: ReactNode; focused?: boolean };

export function SignatoryBlock({ title, value, disabled, onChange, action, focused }: SignatoryProps) {
  const set = (key: keyof Signatory, text: string) => onChange({ ...value, [key]: text });
  const box = useRef<HTMLFieldSetElement>(null);
  // Opened on this box (a missing item of the closure): in view, its first field to fill focused.
  useEffect(() => {
    if (!focused || !box.current) return;
    box.current.scrollIntoView({ block: 'center' });
    box.current.querySelector<HTMLInputElement>('input:not(:disabled)')?.focus({ preventScroll: true });
  }, [focused]);
  return (
    <fieldset ref={box} className="cvt-signatory" aria-label={title}>
      <legend className="cvt-signatory-head">
        <span className="cvt-pointer-mark">{initials(value.name)}</span>
        <span>
          <strong>{title}</strong>
          <small>{value.name.trim() || 'À désigner'}</small>
        </span>
        {value.visa.trim() ? (
          <span className="cvt-badge" title="Visa">
            {value.visa}
          </span>
        ) : null}
        {action}
      </legend>
      <div className="cvt-form-grid">
        <CahierField label="Nom">
          <input className="cvt-input" value={value.name} disabled={disabled} onChange={(event) => set('name', event.target.value)} />
        </CahierField>
        <CahierField label="Fonction">
          <input className="cvt-input" value={value.function} disabled={disabled} onChange={(event) => set('function', event.target.value)} />
        </CahierField>
        <CahierField label="Date">
          <DatePicker aria-label={`Date — ${title}`} value={value.date} disabled={disabled} onChange={(event) => set('date', event.target.value)} />
        </CahierField>
        <CahierField label="Visa">
          <input className="cvt-input" value={value.visa} maxLength={12} disabled={disabled} onChange={(event) => set('visa', event.target.value)} />
        </CahierField>
      </div>
    </fieldset>
  );
}
