// The reference zone of the ITE calculation, typed into the workspace's form
// field by field: readings inside their ranges and a declared visa.
export const referenceZoneFields = [
  ['zone', 'Z12'],
  ['electrification', '1,5KV', 'select'],
  ['mounting', 'Ligne', 'select'],
  ['technology', 'Birail', 'select'],
  ['termination', 'CIT 1400CT1', 'select'],
  ['betType', 'N.S1-BET-24-CC-4F', 'select'],
  ['frequency', 'F2', 'select'],
  ['shunt', '0,15 Ω', 'select'],
  ['kmStart', '12,000'],
  ['kmEnd', '12,800'],
  ['resistanceEmission', '4'],
  ['resistanceReception', '5'],
  ['measured_uvePlus', '108'],
  ['measured_uveMinus', '13'],
  ['measured_uvrPlus', '20,0'],
  ['measured_uvrMinus', '12'],
  ['measured_u1', '8'],
  ['measured_u2', '41'],
  ['measured_cadence', '189'],
  ['visaAgent', 'J. Martin'],
  ['visaDate', '17/12/2026', 'date'],
  ['technicalVisa', 'Validé par agent qualifié', 'select'],
];

/** Types the reference zone into the form, `field(key)` being the locator of a field. */
export async function typeReferenceZone(field) {
  for (const [key, value, kind] of referenceZoneFields) {
    if (kind === 'select') await field(key).selectOption(value);
    else if (kind === 'date') {
      await field(key).fill(value);
      await field(key).press('Tab');
    } else await field(key).fill(value);
  }
}
