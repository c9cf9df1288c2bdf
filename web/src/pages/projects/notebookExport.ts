// The notebook export that the notebook screens lend to the project screens:
// it builds a whole notebook as a PDF ("save") or as a workbook ("excel") and
// has the user save the file. Without it the deletion dialog offers no copy.

import { createContext } from 'react';
import type { CahierAnswer } from '../../api/cahierVt';
import type { Project } from '../../api/projects';

export type NotebookFormat = 'save' | 'excel';

/** Answers the notice of the file written, or null when the save was cancelled. */
export type NotebookExport = (notebook: CahierAnswer, project: Project, scope: 'all', format: NotebookFormat) => Promise<string | null>;

export const NotebookExportContext = createContext<NotebookExport | null>(null);
