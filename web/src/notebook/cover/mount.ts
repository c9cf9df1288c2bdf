// Mounts the cover page and pieces 1 and 2 as tabs of the editor page.
import './cover.css';

import { CoverPageEditor } from './CoverPageEditor';
import { tabScreens } from '../editorTabs';
import { AideMemoireEditor, ReferenceDocumentsEditor } from '../references/ReferenceEditors';

tabScreens.cover = CoverPageEditor;
tabScreens.references = ReferenceDocumentsEditor;
tabScreens.aide = AideMemoireEditor;
