// What "Vérifier les saisies" found: the issues as links to their fields, the
// state of the check and, short of "VÉRIFIÉ", what the visa still needs.

import type { IteCalculation } from '../api/iteCalculation';
import type { IteInputs } from '../api/ite';
import { iteFieldLabels } from './formSections';

const MEASURED = ['measured_uvePlus', 'measured_uveMinus', 'measured_uvrPlus', 'measured_uvrMinus', 'measured_u1', 'measured_u2', 'measured_cadence'];
const VALIDATED = 'Validé par agent qualifié';

/** The fields still needed for the visa, each with the text of its link. */
export function visaNeeds(inputs: IteInputs): { field: string; text: string }[] {
  const needs = MEASURED.filter((key) => !(inputs[key] ?? '').trim()).map((key) => ({ field: key, text: iteFieldLabels[key] }));
  if (inputs.technicalVisa !== VALIDATED) needs.push({ field: 'technicalVisa', text: 'Confirmer le visa technique après les dernières modifications' });
  if (!(inputs.visaAgent ?? '').trim()) needs.push({ field: 'visaAgent', text: 'Nom de l’agent' });
  if (!inputs.visaDate) needs.push({ field: 'visaDate', text: 'Date du visa' });
  return needs;
}

export function checkFeedbackText(check: IteCalculation): string {
  return check.issues.length > 0 || check.status === 'NON CONFORME'
    ? 'Vérification terminée : des points nécessitent votre attention.'
    : 'Vérification terminée : aucune anomalie détectée dans les saisies contrôlées.';
}

type Props = { check: IteCalculation; inputs: IteInputs; onField: (key: string) => void };

export function IteCheckFeedback({ check, inputs, onField }: Props) {
  const outOfRange = Object.values(check.values.measurements ?? {}).some((measurement) => measurement.status === 'NON CONFORME');
  return (
    <div className="ite-check">
      {check.issues.length > 0 ? (
        <ul>
          {check.issues.map((issue, index) => (
            <li key={`${issue.field}-${index}`}>
              <button type="button" className="link-button" onClick={() => onField(issue.field)}>
                {iteFieldLabels[issue.field] ?? issue.field}
              </button>
              {' : '}
              {issue.message}
            </li>
          ))}
        </ul>
      ) : null}
      <p>
        État du contrôle : {check.status}.{outOfRange ? ' Les relevés hors plage sont signalés dans la fiche de réglage.' : ''}
      </p>
      {check.status !== 'VÉRIFIÉ' ? (
        <>
          <p>À compléter pour le visa :</p>
          <ul>
            {visaNeeds(inputs).map((need) => (
              <li key={need.field}>
                <button type="button" className="link-button" onClick={() => onField(need.field)}>
                  {need.text}
                </button>
                {' →'}
              </li>
            ))}
          </ul>
          <p className="muted">Le relevé matériel n’est pas obligatoire pour ce statut. Le contrôle automatique ne remplace pas le visa technique.</p>
        </>
      ) : null}
    </div>
  );
}
