// The fifteen report templates: their worksheets with the rows × columns of
// each printed area, page breaks and paper.

export interface CatalogueSheet {
  name: string;
  rows: number;
  cols: number;
  breaks?: number[];
}

export interface CatalogueEntry {
  model: string;
  sheets: CatalogueSheet[];
  paper: 9 | 8;
  orientation: 'portrait' | 'landscape';
  fit: boolean;
}

export const SHEET_MODELS: CatalogueEntry[] = [
  { model: 'alimentations', sheets: [{ name: 'Alimentation_LGV+', rows: 25, cols: 16 }], paper: 9, orientation: 'landscape', fit: false },
  { model: 'alizet-mca', sheets: [{ name: 'ALIZET_MCA_LGV+', rows: 23, cols: 17 }], paper: 9, orientation: 'landscape', fit: true },
  { model: 'annonce', sheets: [{ name: 'Recto', rows: 139, cols: 18, breaks: [38, 72, 106] }], paper: 9, orientation: 'landscape', fit: false },
  { model: 'bsp', sheets: [{ name: 'MODELE', rows: 117, cols: 105, breaks: [66] }], paper: 8, orientation: 'portrait', fit: false },
  {
    model: 'cdv-um71',
    sheets: [
      { name: 'Fiche de réglages', rows: 115, cols: 81 },
      { name: 'Fiche de mesures', rows: 115, cols: 82 },
    ],
    paper: 8,
    orientation: 'portrait',
    fit: true,
  },
  {
    model: 'cdv-um71-cb',
    sheets: [
      { name: 'Recto', rows: 46, cols: 50 },
      { name: 'Verso', rows: 50, cols: 76 },
    ],
    paper: 8,
    orientation: 'portrait',
    fit: true,
  },
  {
    model: 'cmpt',
    sheets: [
      // its two halves print on two pages, as the filler lays them out
      { name: 'Recto', rows: 54, cols: 23, breaks: [27] },
      { name: 'Verso', rows: 25, cols: 23 },
    ],
    paper: 9,
    orientation: 'landscape',
    fit: false,
  },
  { model: 'dbc', sheets: [{ name: 'Table 1', rows: 22, cols: 16 }], paper: 9, orientation: 'landscape', fit: true },
  {
    model: 'dvl-pm',
    sheets: [
      { name: 'Page 1', rows: 20, cols: 33 },
      { name: 'Page 2', rows: 20, cols: 21 },
      { name: 'Page 3', rows: 15, cols: 19 },
    ],
    paper: 9,
    orientation: 'landscape',
    fit: true,
  },
  { model: 'isolement', sheets: [{ name: 'Feuil1', rows: 165, cols: 21, breaks: [62] }], paper: 9, orientation: 'portrait', fit: false },
  { model: 'lampes', sheets: [{ name: 'Recto', rows: 66, cols: 15, breaks: [37] }], paper: 8, orientation: 'landscape', fit: false },
  { model: 'lampes-datzd', sheets: [{ name: 'Recto', rows: 66, cols: 15, breaks: [38] }], paper: 8, orientation: 'landscape', fit: false },
  { model: 'terre', sheets: [{ name: 'CAI 26', rows: 54, cols: 14, breaks: [26] }], paper: 9, orientation: 'landscape', fit: false },
  { model: 'terre-identification', sheets: [{ name: 'Feuil1', rows: 67, cols: 28 }], paper: 9, orientation: 'portrait', fit: false },
  { model: 'vcm', sheets: [{ name: 'VCM', rows: 46, cols: 13 }], paper: 9, orientation: 'portrait', fit: true },
];
