// A material row of a survey fiche as the screens read and write it, and a
// catalogue entry of the NS1 catalogue that a row's marker resolves to.

import { newShortId } from '../words';

export type MaterialRow = {
  id: string;
  designation: string;
  symbol: string;
  maker: string;
  seriesLetter: string;
  seriesNumber: string;
  manufactured: string;
  functionDate: string;
  function: string;
  line: string;
  pk: string;
  repere: string;
  ns1Marker?: string;
  origin?: string;
  scan?: string;
  scanSource?: string;
};

export type Ns1Match = { marker: string; family: string; label: string; designation: string; symbol: string; symbolNote: string };

export const newMaterialRow = (): MaterialRow => ({
  id: newShortId(),
  designation: '',
  symbol: '',
  maker: '',
  seriesLetter: '',
  seriesNumber: '',
  manufactured: '',
  functionDate: '',
  function: '',
  line: '',
  pk: '',
  repere: '',
});

/** Whether a label reading was kept on the row. */
export const hasReading = (row: Pick<MaterialRow, 'scan'>) => (row.scan ?? '') !== '';

/** The material rows of a fiche; a member that is not a list reads as none. */
export const materialOf = (fiche: { [member: string]: unknown }): MaterialRow[] => (Array.isArray(fiche.material) ? (fiche.material as MaterialRow[]) : []);
