// Test support: a catalogue row of the active version with the given cells,
// qualified, of kind material and family "Relais".
import type { Ns1Row } from './board';
import type { CatalogueRow } from '../api/ns1';

export const catalogueRow = (id: string, cells: Record<number, string> = {}, extra: Partial<Ns1Row> = {}, version = 'v1'): CatalogueRow => ({
  id,
  version,
  material: `m-${id}`,
  row: {
    key: `2:${id}`,
    page: 2,
    board: 2,
    box: null,
    cells: Array.from({ length: 13 }, (_, index) => cells[index] ?? ''),
    states: Array.from({ length: 13 }, () => 'value' as const),
    raw: [],
    marks: [],
    anomalies: [],
    kind: 'material',
    qualified: true,
    review_note: '',
    family: 'Relais',
    identity: null,
    ...extra,
  },
});
