// The rules the project screens share: status labels, who may change what,
// the list's search and status filter, the company choices of a select, the
// holder order and the counters' wording.

import type { User } from '../../api/authClient';
import type { Company, Project, ProjectInput, ProjectStatus } from '../../api/projects';
import { plural } from '../../lib/text';

export const STATUS_LABELS: Record<ProjectStatus, string> = {
  preparation: 'Préparation',
  active: 'En cours',
  completed: 'Terminé',
  archived: 'Archivé',
};

export const STATUSES = Object.keys(STATUS_LABELS) as ProjectStatus[];

export const isOpen = (status: ProjectStatus) => status === 'preparation' || status === 'active';

/** The right that `manage_company` enforces: a live company, and an administrator or its creator who is not a reader. */
export function canManageCompany(user: User, company: Company | undefined): boolean {
  if (!company || company.deletedAt) return false;
  return user.role === 'admin' || (user.role !== 'reader' && company.createdBy === user.id);
}

export function canEditProject(user: Pick<User, 'role'>, project: Pick<Project, 'role'>): boolean {
  return user.role !== 'reader' && project.role !== 'agent';
}

export type StatusFilter = 'open' | 'all' | ProjectStatus;

export const STATUS_FILTERS: readonly { value: StatusFilter; label: string }[] = [
  { value: 'open', label: 'Préparation et en cours' },
  { value: 'all', label: 'Tous les chantiers' },
  ...STATUSES.map((status) => ({ value: status, label: STATUS_LABELS[status] })),
];

export function companyName(companies: readonly Company[], id: string | null | undefined): string | undefined {
  return id ? companies.find((company) => company.id === id)?.name : undefined;
}

/** The projects whose name, number, line and company name hold the search, in the given status filter. */
export function filterProjects(projects: readonly Project[], companies: readonly Company[], search: string, filter: StatusFilter): Project[] {
  const wanted = search.trim().toLowerCase();
  return projects.filter((project) => {
    if (filter === 'open' ? !isOpen(project.status) : filter !== 'all' && project.status !== filter) return false;
    if (!wanted) return true;
    const haystack = [project.name, project.number, project.details.line ?? '', companyName(companies, project.companyId) ?? '']
      .join(' ')
      .toLowerCase();
    return haystack.includes(wanted);
  });
}

export type CompanyOption = { value: string; label: string };

/** The choices of a company select: the live companies and the chosen one, even deleted or unknown. */
export function companyOptions(companies: readonly Company[], chosen: string | null | undefined): CompanyOption[] {
  const options = companies.filter((company) => !company.deletedAt).map((company) => ({ value: company.id, label: company.name }));
  if (chosen && !options.some((option) => option.value === chosen)) {
    const company = companies.find((entry) => entry.id === chosen);
    options.push({ value: chosen, label: company ? `${company.name} (retirée de la liste)` : 'Entreprise indisponible' });
  }
  return options;
}

/** The holder ids in their printing order. */
export const holderIds = (stored: string | undefined) => (stored ?? '').split(',').filter(Boolean);

/** A click on a holder: appended at the end of the order, or removed when already chosen. */
export function toggleHolder(stored: string | undefined, id: string): string {
  const ids = holderIds(stored);
  return (ids.includes(id) ? ids.filter((entry) => entry !== id) : [...ids, id]).join(',');
}

/** The reserves line of a project card. */
export function reservesText(lifted: number, open: number): string {
  if (lifted + open === 0) return 'Aucune réserve';
  return `${lifted}${plural(lifted, ' levée')} · ${open}${plural(open, ' ouverte')}`;
}

/** The form state of a new project. */
export function newProjectInput(): ProjectInput {
  return { id: null, revision: null, name: '', number: '', companyId: null, status: 'preparation', details: {} };
}

/** The form state of a listed project: the command ignores the counters it does not know. */
export function projectInput(project: Project): ProjectInput {
  return { ...project, details: { ...project.details } };
}

const utf8 = new TextEncoder();

// The native side's bounds, in UTF-8 bytes of the text as typed.
export const PROJECT_NAME_MAX_BYTES = 200;
export const PROJECT_NUMBER_MAX_BYTES = 100;

export type ProjectFormRefusal = { field: 'name' | 'number'; message: string };

const tooLong = (what: string, bytes: number) =>
  `${what} est trop long (${bytes} caractères maximum, une lettre accentuée en compte deux).`;

/** The refusal of the form before any call, and the field it is about; none when the command may be called. */
export function projectFormError(input: ProjectInput): ProjectFormRefusal | undefined {
  const empty = !input.name.trim() ? 'name' : !input.number.trim() ? 'number' : undefined;
  if (empty) return { field: empty, message: 'Renseignez le nom et le numéro du projet.' };
  if (utf8.encode(input.name).length > PROJECT_NAME_MAX_BYTES) return { field: 'name', message: tooLong('Le nom du projet', PROJECT_NAME_MAX_BYTES) };
  if (utf8.encode(input.number).length > PROJECT_NUMBER_MAX_BYTES)
    return { field: 'number', message: tooLong('Le numéro du projet', PROJECT_NUMBER_MAX_BYTES) };
  return undefined;
}

export const LINE_TYPES: readonly { value: string; label: string }[] = [
  { value: 'classic', label: 'Ligne classique' },
  { value: 'high_speed', label: 'Ligne à grande vitesse (LGV)' },
  { value: 'mixed', label: 'Ligne classique et LGV' },
];

/** The location shown for a project, or none. */
export const projectPlace = (project: Pick<Project, 'details'>) => project.details.location || project.details.line || '';
