// Client of the notebook commands. Each method returns the command's promise
// unchanged: its result, or the refusal that errorText turns into French.

import { invoke } from './transport';

export type CahierKind = 'vt' | 'controles';
export type CahierState = 'preparation' | 'execution' | 'closed' | 'archived';

/** The parts of a notebook record that the screens outside the notebook pages read. */
export type CahierRecord = {
  kind: CahierKind;
  template: 'ig' | 'marche';
  state: CahierState;
  trashedAt?: string | null;
  header: { title: string; number: string; indice: string };
};

/** One notebook as the notebook commands answer it. */
export type CahierAnswer = { id: string; revision: number; cahier: CahierRecord };

/** A project's notebooks: those in use, then the caller's trash. */
export type CahierListing = {
  canCreate: boolean;
  items: CahierAnswer[];
  me: string;
  people: { id: string; name: string }[];
  role: 'agent' | 'responsable' | 'admin';
  trash: CahierAnswer[];
};

export const cahierVtClient = {
  list: (projectId: string) => invoke<CahierListing>('cahier_vt_list', { projectId }),
};
