// The fiche screens as tabs of the notebook editor page.

import { tabScreens } from '../editorTabs';
import './fiches.css';
import { FichesTab } from './FichesTab';
import { GenericFichesSection } from './GenericFichesSection';

tabScreens.fiches = FichesTab;
tabScreens.generics = GenericFichesSection;
