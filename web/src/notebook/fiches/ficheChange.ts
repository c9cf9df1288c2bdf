// The change a fiche view hands to its grids and line controls.

import type { Fiche, Notebook } from '../model';

/** A change of one fiche: the notebook copy and that fiche inside it. */
export type FicheChange = (apply: (copy: Notebook, fiche: Fiche) => void) => void;
