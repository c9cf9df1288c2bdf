// The pages of the workspace and who may open them.
//
// Pages are known by their French names. A page is offered (sidebar, quick
// navigation) only when the documentary rights allow it and the user's role
// and mode admit it.

import type { LibraryRights, User } from '../api/authClient';
import { pageAllowed } from './rights';

export type Page =
  | 'Z.O.R.V.I.N'
  | 'Mémos'
  | 'Tableau de bord'
  | 'Chantiers'
  | 'Entreprises'
  | 'Outils'
  | 'Situations géographiques'
  | 'Cahiers VT'
  | 'CDV ITE'
  | 'Référentiels'
  | 'Catalogue NS1'
  | 'Glossaire'
  | 'Modes opératoires'
  | 'Historique'
  | 'Sauvegardes'
  | 'Utilisateurs'
  | 'Aide'
  | 'Sécurité'
  | 'Paramètres'
  | 'Mon travail';

/** The quick navigation's order; "Mon travail" belongs to field mode only and is in no list. */
export const PAGE_LIST: readonly Page[] = [
  'Z.O.R.V.I.N',
  'Mémos',
  'Tableau de bord',
  'Chantiers',
  'Entreprises',
  'Outils',
  'Situations géographiques',
  'Cahiers VT',
  'CDV ITE',
  'Référentiels',
  'Catalogue NS1',
  'Glossaire',
  'Modes opératoires',
  'Historique',
  'Sauvegardes',
  'Utilisateurs',
  'Aide',
  'Sécurité',
  'Paramètres',
];

export function pageLabel(page: Page): string {
  return page === 'Cahiers VT' ? 'Cahiers VT / Contrôles' : page;
}

export const SIDEBAR_GROUPS: readonly { label: string; pages: readonly Page[] }[] = [
  { label: 'ESPACE DE TRAVAIL', pages: ['Tableau de bord', 'Chantiers', 'Entreprises'] },
  { label: 'BIBLIOTHÈQUE', pages: ['Référentiels', 'Catalogue NS1', 'Glossaire', 'Mémos', 'Modes opératoires', 'Outils'] },
  { label: 'GESTION', pages: ['Utilisateurs', 'Historique', 'Sauvegardes', 'Aide', 'Sécurité', 'Paramètres'] },
];

export const FIELD_PAGES: readonly Page[] = ['Mon travail', 'Modes opératoires', 'Outils', 'Mémos', 'Paramètres'];

export const FIELD_TABS: readonly { page: Page; label: string }[] = [
  { page: 'Mon travail', label: 'Mon travail' },
  { page: 'Modes opératoires', label: 'Mode OP' },
  { page: 'Outils', label: 'Outils' },
  { page: 'Mémos', label: 'Mémos' },
];

const LOCAL_ADMIN_PAGES: readonly Page[] = ['Utilisateurs', 'Historique', 'Sauvegardes'];

/** Where "Chantiers" opens: a project, one of its panels, a date of its planning, a sheet of its maintenance. */
export type ProjectFocus = { projectId: string; panel?: string; date?: string; sheet?: string };

/** Where "Cahiers VT" opens, and whether it came from a project (it then offers the way back). */
export type NotebookFocus = { projectId: string; notebookId?: string; fromProject: boolean };

/** Said when a focus names a project, panel or notebook that no longer exists. */
export const NOT_FOUND = 'Élément introuvable : il a peut-être été supprimé.';

export type Viewer = { user: User; central: boolean; rights: LibraryRights };

export function isAdministrator(user: User): boolean {
  return user.role === 'admin';
}

export function isLocalAdministrator(viewer: Viewer): boolean {
  return !viewer.central && isAdministrator(viewer.user);
}

/** The role and mode rule of the navigation: local administration pages and the companies page. */
export function roleAdmits(page: Page, viewer: Viewer): boolean {
  if (LOCAL_ADMIN_PAGES.includes(page)) return isLocalAdministrator(viewer);
  if (page === 'Entreprises') return isAdministrator(viewer.user);
  return true;
}

/** A page the navigation may list and open for this viewer. */
export function pageOffered(page: Page, viewer: Viewer): boolean {
  return pageAllowed(page, viewer.rights) && roleAdmits(page, viewer);
}

/** Where a user lands: the dashboard, or field work in field mode. */
export function landingPage(fieldMode: boolean): Page {
  return fieldMode ? 'Mon travail' : 'Tableau de bord';
}

/**
 * The render-time correction: a page the rights refuse, or a page outside the
 * field pages in field mode, is never drawn.
 */
export function shownPage(current: Page, viewer: Viewer, fieldMode: boolean): Page {
  if (!pageAllowed(current, viewer.rights)) return landingPage(fieldMode);
  if (fieldMode && !FIELD_PAGES.includes(current)) return landingPage(true);
  return current;
}

/** The quick navigation's rows: offered pages whose label holds the query, in lower case, accents kept. */
export function quickNavigationRows(query: string, viewer: Viewer): Page[] {
  const wanted = query.toLowerCase();
  return PAGE_LIST.filter((page) => pageOffered(page, viewer) && pageLabel(page).toLowerCase().includes(wanted));
}
