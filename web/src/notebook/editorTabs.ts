// The tabs of the editor page: which pieces a notebook shows, their labels,
// piece numbers and counters, and the screen each one draws. A tab is shown
// only once its screen is listed in `tabScreens`.

import type { ComponentType } from 'react';
import type { CahierAnswer } from '../api/cahierVt';
import type { Company, Project } from '../api/projects';
import type { PointerIdentity } from './pointerIdentity';
import { notebookProgress, openReserves, type Notebook } from './model';
import { modelOf, type KindWording } from './words';

export type TabId = 'work' | 'cover' | 'references' | 'aide' | 'generics' | 'fiches' | 'reserves' | 'missions';

/** What the page may do, handed to every tab; the native commands check the same rules. */
export type EditorRights = {
  writable: boolean;
  editableState: boolean;
  configure: boolean;
  point: boolean;
  lift: boolean;
  reopen: boolean;
  manage: boolean;
  creator: boolean;
  addFiche: boolean;
  export: boolean;
  purge: boolean;
};

export type TabScreenProps = {
  notebook: Notebook;
  notebookId: string;
  answer: CahierAnswer;
  change: (apply: (copy: Notebook) => void) => void;
  flush: () => Promise<void>;
  /** Marks the answer as in shared pointing (after an accepted act of the work tab). */
  markShared: () => void;
  rights: EditorRights;
  identity: PointerIdentity;
  project: Project;
  companies: Company[];
  people: { id: string; name: string }[];
  openTab: (tab: TabId) => void;
  /** Opens the reserves tab on a reserve. */
  openReserve: (number: number) => void;
  /** The reserve the reserves tab opens on; each new focus opens the tab anew. */
  reserveFocus?: ReserveFocus | null;
  /** Opens the missions tab on a new mission for the fiche; absent where the user may not entrust fiches. */
  entrustFiche?: (ficheId: string) => void;
  /** The fiche the missions tab's new mission opens on; each new focus opens the tab anew. */
  missionFocus?: MissionFocus | null;
  /** Where a missing item of the closure is: the fiche or the cover's responsible box the tab opens on. */
  placeFocus?: PlaceFocus | null;
};

export type ReserveFocus = { number: number; serial: number };
export type MissionFocus = { ficheId: string; serial: number };
export type PlaceFocus = { tab: 'cover' | 'fiches'; ficheId?: string; serial: number };

/** The screens of the tabs this build holds. */
export const tabScreens: Partial<Record<TabId, ComponentType<TabScreenProps>>> = {};

export type TabEntry = { id: TabId; label: string; piece: string | null; counter: string | null; tone?: 'done' | 'alert' | 'live' };

export type TabContext = { collaboration: boolean; missionsBound: boolean; activeMissions: number };

/** The notebook's tabs in order, with their counters, before the build's screens are taken into account. */
export function notebookTabs(notebook: Notebook, words: KindWording, context: TabContext): TabEntry[] {
  const market = modelOf(notebook) === 'marche';
  const progress = notebookProgress(notebook);
  const open = openReserves(notebook).length;
  const tabs: TabEntry[] = [];
  if (context.collaboration) tabs.push({ id: 'work', label: 'Données partagées conservées', piece: null, counter: null });
  tabs.push({ id: 'cover', label: 'Page de garde', piece: null, counter: null });
  tabs.push({ id: 'references', label: 'Documents de référence', piece: '1', counter: String(notebook.references.length) });
  if (!market) {
    tabs.push({ id: 'aide', label: 'Documents aide-mémoire', piece: '2', counter: String(notebook.aideMemoire.length) });
    tabs.push({ id: 'generics', label: 'Fiches types génériques', piece: '3', counter: String(notebook.generics.length) });
  }
  tabs.push({
    id: 'fiches',
    label: market ? 'Répertoire des fiches' : `Fiches de ${words.work}`,
    piece: market ? '2' : '4',
    counter: progress.total === 0 ? String(notebook.fiches.length) : `${progress.percent} %`,
    tone: progress.total > 0 && progress.pointed === progress.total ? 'done' : undefined,
  });
  tabs.push({
    id: 'reserves',
    label: market ? 'Réserves associées' : 'Réserves et écarts',
    piece: market ? '3' : '5',
    counter: String(open),
    tone: open > 0 ? 'alert' : undefined,
  });
  if (context.missionsBound) {
    tabs.push({ id: 'missions', label: 'Missions', piece: null, counter: String(context.activeMissions), tone: context.activeMissions > 0 ? 'live' : undefined });
  }
  return tabs;
}

/** The tabs whose screen this build holds. */
export const shownTabs = (tabs: readonly TabEntry[]) => tabs.filter((tab) => tabScreens[tab.id] !== undefined);
