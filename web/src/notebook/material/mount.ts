// The material survey screen as the body of the survey fiches.

import { surveyScreen } from '../fiches/FichesTab';
import '../labels/labels.css';
import './material.css';
import { ReleveMateriel } from './ReleveMateriel';

surveyScreen.body = ReleveMateriel;
