// The whole-notebook export lent to the project deletion dialog: the
// notebook as listed, saved as a PDF or a workbook through its commands.

import type { NotebookExport } from '../../pages/projects/notebookExport';
import type { Notebook } from '../model';
import { exportNotebook } from './exportNotebook';

export const saveWholeNotebook: NotebookExport = (answer, project, scope, format) => exportNotebook(answer, answer.cahier as Notebook, project, { scope }, format);
