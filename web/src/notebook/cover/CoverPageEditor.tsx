// The cover page ("Page de garde"): the form of the notebook's header, its
// A4 preview as printed, the three signatories and who may do what.

import type { ReactNode } from 'react';
import type { TabScreenProps } from '../editorTabs';
import type { Notebook } from '../model';
import { PanelHead } from '../references/ReferenceEditors';
import { DatePicker } from '../../components/DatePicker';
import { LogoImage } from '../../companies/LogoImage';
import { CahierField } from '../widgets';
import { displayDate, emptySignatory, fullNumber, kindOf, lowerFirst, modelOf, notebookWording, type CoverPage, type Signatory } from '../words';
import { establishmentChoice, headerBanner, phaseLabels, selectableCompanies, withHolders, zoneLabels } from './coverRules';
import { ClientPicker, HeaderPreview, HolderPicker, SignatoryBlock, SiteLocationPicker } from './CoverPickers';

function CoverCard({ title, hint, children }: { title: string; hint: string; children: ReactNode }) {
  return (
    <section className="cvt-cover-card" aria-label={title}>
      <h3>{title}</h3>
      <p className="cvt-muted">{hint}</p>
      <div className="cvt-form-grid">{children}</div>
    </section>
  );
}

function SignatureTable({ notebook, title, value }: { notebook: Notebook; title: string; value: Signatory }) {
  const image = value.visa ? notebook.signatures?.[value.visa] : undefined;
  return (
    <table className="cvt-preview-signature">
      <thead>
        <tr>
          <th colSpan={2}>{title}</th>
        </tr>
      </thead>
      <tbody>
        <tr>
          <td>Nom : {value.name}</td>
          <td rowSpan={3}>{image && image.startsWith('data:image/') ? <img src={image} alt={`Visa ${value.visa}`} /> : `Visa : ${value.visa}`}</td>
        </tr>
        <tr>
          <td>Fonction : {value.function}</td>
        </tr>
        <tr>
          <td>Date : {displayDate(value.date)}</td>
        </tr>
      </tbody>
    </table>
  );
}

export function CoverPreview({ notebook }: { notebook: Notebook }) {
  const words = notebookWording(notebook);
  const header = notebook.header;
  const centre = header.centre.trim();
  const place = centre && !header.location.includes(centre) ? [header.location.trim(), centre].filter(Boolean).join(' - ') : header.location;
  const pieces = (texts: string[]) => (
    <ol className="cvt-preview-pieces">
      {texts.map((text, at) => (
        <li key={text}>
          Pièce {at + 1} : {text}
        </li>
      ))}
    </ol>
  );
  const preparationTitle = `Préparation du ${lowerFirst(words.cahierOf)}`;
  const phase = header.phase ? ` · phase ${phaseLabels.find(([value]) => value === header.phase)?.[1] ?? header.phase}` : '';
  return (
    <aside className="cvt-cover-preview" aria-label="Aperçu de l’export">
      <h3>Aperçu de l’export</h3>
      <div className="cvt-a4">
        {modelOf(notebook) === 'marche' ? (
          <>
            <HeaderPreview
              client={header.client}
              holders={header.holders ?? []}
              title={headerBanner(kindOf(notebook))}
              lines={[`${words.cahierOf} n° : ${fullNumber(header)}`, `Edition du : ${displayDate(header.editionDate)}`]}
            />
            <p>MARCHÉ N° : {header.market?.trim() || '—'}</p>
            <p>
              ZONE : {header.zone === 'campagne' ? 'Campagne' : 'Poste'}
              {phase}
            </p>
            <p>POSTE : {place || '—'}</p>
            <h4>SOMMAIRE</h4>
            {pieces(['Documents de référence', `Répertoire des ${words.fiches}`, 'Réserves associées'])}
            <SignatureTable notebook={notebook} title={preparationTitle} value={header.preparation} />
            <SignatureTable notebook={notebook} title="Responsable des contrôles et VT" value={header.responsible} />
          </>
        ) : (
          <>
            {header.logoHash ? <LogoImage hash={header.logoHash} label={header.establishment || 'Logo'} size={56} /> : null}
            <strong className="cvt-preview-title">{words.CAHIER_OF}</strong>
            <strong>{header.title}</strong>
            <table className="cvt-preview-identity">
              <tbody>
                <tr>
                  <td>Etablissement :</td>
                  <td>{header.establishment}</td>
                  <td>{words.cahierOf} n° :</td>
                  <td>{fullNumber(header)}</td>
                </tr>
                <tr>
                  <td>UO :</td>
                  <td>{header.uo}</td>
                  <td>Edition du :</td>
                  <td>{displayDate(header.editionDate)}</td>
                </tr>
              </tbody>
            </table>
            <p>CHANTIER : {header.chantier || '—'}</p>
            <p>LIGNE : {header.line || '—'}</p>
            <p>GARE - POSTE - CENTRE : {place || '—'}</p>
            {header.perimeter ? <p>PÉRIMÈTRE : {header.perimeter}</p> : null}
            <h4>SOMMAIRE</h4>
            {pieces(['Liste des documents de référence', 'Liste des documents aide-mémoire', 'Répertoire et fiches types génériques', `Répertoire et ${words.fiches}`, 'Liste des réserves et écarts'])}
            <SignatureTable notebook={notebook} title={preparationTitle} value={header.preparation} />
            <SignatureTable notebook={notebook} title={`Responsable ${words.ofWork}`} value={header.responsible} />
            {header.moe ? <SignatureTable notebook={notebook} title={`Contresignature du responsable ${words.ofWork} de la MOE`} value={header.moe} /> : null}
            <footer className="cvt-preview-foot">
              <span>{words.footer}</span>
              <span>Page 1 / 1</span>
            </footer>
          </>
        )}
      </div>
    </aside>
  );
}

export function CoverPageEditor({ notebook, change, rights, companies, people, project, placeFocus }: TabScreenProps) {
  const words = notebookWording(notebook);
  const market = modelOf(notebook) === 'marche';
  const header = notebook.header;
  const locked = !rights.configure;
  const setHeader = (apply: (cover: CoverPage) => CoverPage) => change((copy) => void (copy.header = apply(copy.header)));
  const text = (key: 'title' | 'number' | 'indice' | 'market' | 'uo' | 'chantier' | 'line' | 'perimeter') => ({
    value: header[key] ?? '',
    disabled: locked,
    onChange: (event: { target: { value: string } }) => setHeader((cover) => ({ ...cover, [key]: event.target.value })),
  });
  const establishments = selectableCompanies(companies, [header.establishmentId]);
  const establishment = establishmentChoice(header, establishments);
  const logoCompanies = companies.filter((company) => company.logoHash && !company.deletedAt);
  const control = kindOf(notebook) === 'controles';
  const editableState = notebook.state === 'preparation' || notebook.state === 'execution';
  const creatorName = notebook.creatorName || '—';
  const others = people.filter((person) => person.id !== notebook.creator);
  return (
    <div className="cvt-cover">
      <PanelHead title="Page de garde" intro={`Entité en charge ${words.ofWork}, numérotation, chantier, installations et signataires.`} />
      <div className="cvt-cover-layout">
        <div className="cvt-cover-form">
          <CoverCard title="Identification" hint="Nom, numéro et indice du cahier">
            <CahierField label="Nom du cahier dans le chantier" wide>
              <input className="cvt-input" {...text('title')} />
            </CahierField>
            <CahierField label={`${words.cahierOf} n°`}>
              <input className="cvt-input" {...text('number')} />
            </CahierField>
            <CahierField label="Indice">
              <input className="cvt-input" {...text('indice')} />
            </CahierField>
            <CahierField label="Édition du">
              <DatePicker aria-label="Édition du" value={header.editionDate} disabled={locked} onChange={(event) => setHeader((cover) => ({ ...cover, editionDate: event.target.value }))} />
            </CahierField>
            {market ? (
              <CahierField label="Marché N°">
                <input className="cvt-input" {...text('market')} />
              </CahierField>
            ) : null}
          </CoverCard>
          {market ? (
            <>
              <CoverCard title="Client et titulaire" hint="Logos imprimés en haut de chaque page">
                <ClientPicker companies={companies} value={header.client ?? null} disabled={locked} onChange={(client) => setHeader((cover) => ({ ...cover, client: client ?? undefined }))} />
                <HolderPicker companies={companies} value={header.holders ?? []} disabled={locked} required onChange={(holders) => setHeader((cover) => withHolders(cover, holders))} />
              </CoverCard>
              <CoverCard title="Zone et poste" hint="Où s’appliquent les vérifications">
                <CahierField label="Zone">
                  <select className="cvt-input" value={header.zone || 'poste'} disabled={locked} onChange={(event) => setHeader((cover) => ({ ...cover, zone: event.target.value }))}>
                    {zoneLabels.map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </CahierField>
                <CahierField label="Phase">
                  <select className="cvt-input" value={control ? '2.1' : header.phase || '2.1'} disabled={locked || control} onChange={(event) => setHeader((cover) => ({ ...cover, phase: event.target.value }))}>
                    {phaseLabels.map(([value, label]) => (
                      <option key={value} value={value}>
                        {label}
                      </option>
                    ))}
                  </select>
                </CahierField>
                <SiteLocationPicker projectId={project.id} location={header.location} centre={header.centre} disabled={locked} onChange={(location, centre) => setHeader((cover) => ({ ...cover, location, centre }))} />
              </CoverCard>
            </>
          ) : (
            <>
              <CoverCard title={`Entité en charge ${words.ofWork}`} hint="Établissement, unité opérationnelle et logo imprimé">
                <CahierField label="Établissement">
                  <select
                    className="cvt-input"
                    value={establishment.value}
                    disabled={locked}
                    onChange={(event) => {
                      const company = establishments.find((candidate) => candidate.id === event.target.value);
                      setHeader((cover) =>
                        company
                          ? { ...cover, establishmentId: company.id, establishment: company.name, logoHash: cover.logoHash ?? company.logoHash ?? null }
                          : { ...cover, establishmentId: null },
                      );
                    }}
                  >
                    <option value="">{establishment.emptyLabel}</option>
                    {establishments.map((company) => (
                      <option key={company.id} value={company.id}>
                        {company.name}
                      </option>
                    ))}
                  </select>
                </CahierField>
                <CahierField label="UO">
                  <input className="cvt-input" {...text('uo')} />
                </CahierField>
                <fieldset className="cvt-logo-choice cvt-field-wide" disabled={locked}>
                  <legend>Logo</legend>
                  <label className="cvt-check">
                    <input type="radio" name="cover-logo" checked={!header.logoHash} onChange={() => setHeader((cover) => ({ ...cover, logoHash: null }))} />
                    <span>Sans logo</span>
                  </label>
                  {logoCompanies.map((company) => (
                    <label key={company.id} className="cvt-check">
                      <input type="radio" name="cover-logo" checked={header.logoHash === company.logoHash} onChange={() => setHeader((cover) => ({ ...cover, logoHash: company.logoHash }))} />
                      <LogoImage hash={company.logoHash} label="Logo de l’entreprise" size={28} />
                      <span>{company.name}</span>
                    </label>
                  ))}
                </fieldset>
              </CoverCard>
              <CoverCard title="Chantier et installations" hint="Où s’appliquent les vérifications">
                <CahierField label="Chantier">
                  <input className="cvt-input" {...text('chantier')} />
                </CahierField>
                <CahierField label="Ligne">
                  <input className="cvt-input" {...text('line')} />
                </CahierField>
                <SiteLocationPicker projectId={project.id} location={header.location} centre={header.centre} disabled={locked} onChange={(location, centre) => setHeader((cover) => ({ ...cover, location, centre }))} />
                <CahierField label="Périmètre et limites d’intervention" wide>
                  <textarea className="cvt-input" rows={3} placeholder="Ex. du carré C413 au signal S417, voies 1 et 2" {...text('perimeter')} />
                </CahierField>
                <label className="cvt-check cvt-field-wide">
                  <input type="checkbox" role="switch" checked={header.externalControl} disabled={locked} onChange={(event) => setHeader((cover) => ({ ...cover, externalControl: event.target.checked }))} />
                  <span>
                    Cahier de contrôle extérieur MOE (échantillonnage)
                    <small className="cvt-field-hint">Le MOE vérifie par sondage les {words.work} réalisés par l’entreprise.</small>
                  </span>
                </label>
              </CoverCard>
            </>
          )}
        </div>
        <CoverPreview notebook={notebook} />
      </div>
      <section className="cvt-cover-card" aria-label="Signataires">
        <h3>Signataires</h3>
        <p className="cvt-muted">{market ? 'Préparation et responsable des contrôles et VT' : `Préparation, ${words.responsibleOf} et contresignature éventuelle du MOE`}</p>
        <div className="cvt-signatories">
          <SignatoryBlock title={`Préparation du ${lowerFirst(words.cahierOf)}`} value={header.preparation} disabled={locked} onChange={(preparation) => setHeader((cover) => ({ ...cover, preparation }))} />
          <SignatoryBlock
            title={market ? 'Responsable des contrôles et VT' : `Responsable ${words.ofWork}`}
            value={header.responsible}
            focused={Boolean(placeFocus)}
            disabled={!(rights.manage && editableState)}
            onChange={(responsible) => setHeader((cover) => ({ ...cover, responsible }))}
          />
          {!market && header.moe ? (
            <SignatoryBlock
              title="Contresignature MOE (externalisation)"
              value={header.moe}
              disabled={locked}
              onChange={(moe) => setHeader((cover) => ({ ...cover, moe }))}
              action={
                rights.configure ? (
                  <button type="button" className="button button-ghost" onClick={() => setHeader((cover) => ({ ...cover, moe: null }))}>
                    Retirer la contresignature
                  </button>
                ) : null
              }
            />
          ) : null}
          {!market && !header.moe && rights.configure ? (
            <button type="button" className="button button-outline cvt-add-signatory" onClick={() => setHeader((cover) => ({ ...cover, moe: emptySignatory() }))}>
              Contresignature MOE
              <small>Pour des {words.work} externalisés</small>
            </button>
          ) : null}
        </div>
      </section>
      <section className="cvt-cover-card" aria-label="Droits sur ce cahier">
        <h3>Droits sur ce cahier</h3>
        <p className="cvt-muted">Qui peut faire quoi, de la préparation à la clôture.</p>
        <div className="cvt-rights">
          <div className="cvt-right">
            <strong>Créateur</strong>
            <span>{creatorName}</span>
            <ul>
              <li>Met le cahier à la corbeille</li>
              <li>Désigne le {words.responsibleOf}</li>
            </ul>
          </div>
          <div className="cvt-right">
            <strong>Responsable {words.ofWork}</strong>
            <select
              className="cvt-input"
              aria-label={`Compte du ${words.responsibleOf}`}
              value={notebook.responsible ?? ''}
              disabled={!(rights.creator && rights.manage)}
              onChange={(event) => change((copy) => void (copy.responsible = event.target.value || null))}
            >
              <option value="">Le créateur ({creatorName})</option>
              {others.map((person) => (
                <option key={person.id} value={person.id}>
                  {person.name}
                </option>
              ))}
            </select>
            <ul>
              <li>Configure le cahier</li>
              <li>Lève les réserves</li>
              <li>Clôture le cahier</li>
            </ul>
          </div>
          <div className="cvt-right">
            <strong>Membres du chantier</strong>
            <span>{words.agent.replace(/^Agent/, 'Agents')}</span>
            <ul>
              <li>Pointent les opérations</li>
              <li>Visent leurs pointages</li>
              <li>Déclarent des réserves</li>
            </ul>
          </div>
        </div>
      </section>
    </div>
  );
}
