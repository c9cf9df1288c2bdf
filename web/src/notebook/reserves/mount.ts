// The reserves screen as a tab of the notebook editor page.

import { tabScreens } from '../editorTabs';
import { ReservesPanel } from './ReservesPanel';
import './reserves.css';

tabScreens.reserves = ReservesPanel;
