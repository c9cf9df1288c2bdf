// What a print of the ITE workspace adds to its results: the company logo,
// the project and company, the viewed version or whose draft it is, and the
// filled fields of each form section with their units.

import type { IteVersion } from '../api/ite';
import { LogoImage } from '../companies/LogoImage';
import { iteFormSections } from './formSections';
import { frenchDateTime } from './IteVersions';

/** `user` is the signed-in user's name, the author of a draft. */
type Props = { inputs: Record<string, string>; version: IteVersion | null; user: string };

export function PrintedSummary({ inputs, version, user }: Props) {
  const filled = (key: string) => (inputs[key] ?? '').trim();
  const sections = iteFormSections
    .map((section) => ({ section, fields: section.fields.filter((field) => filled(field.key)) }))
    .filter(({ fields }) => fields.length > 0);
  return (
    <section className="ite-print" aria-hidden="true">
      <header>
        <LogoImage hash={filled('companyLogo') || null} label="Logo de l’entreprise" size={48} />
        <p>{[filled('projectNumber'), filled('projectName'), filled('companyName')].join(' · ')}</p>
      </header>
      <h2>Données de la fiche</h2>
      <p>{version ? `Version ${version.version} · ${frenchDateTime(version.createdAt)} · ${version.author}` : `Brouillon · ${user}`}</p>
      {sections.map(({ section, fields }) => (
        <div key={section.title}>
          <h3>{section.title}</h3>
          <dl>
            {fields.map((field) => (
              <div key={field.key}>
                <dt>{field.label}</dt>
                <dd>
                  {filled(field.key)}
                  {field.unit ? ` ${field.unit}` : ''}
                </dd>
              </div>
            ))}
          </dl>
        </div>
      ))}
    </section>
  );
}
