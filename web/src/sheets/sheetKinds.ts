// The sheet types drawn without a template filler: ITE track circuits (the
// native ITE renderer), DCV detectors and the MT476 battery sheets (drawers
// of their own), with the page sizes those drawers use.

export const ITE_TYPE = 'cdv-ite';
export const DCV_TYPE = 'dcv';

/** A3 landscape, in points. */
export const DCV_PAGE: [number, number] = [1190.55, 841.89];

export const MT476 = {
  scp: 'batterie-scp',
  scpe: 'batterie-scp-scpe-scpeg',
  scpeg24: 'batterie-scpeg-24v',
  decharges: 'decharges',
  legacy: 'batterie-accu-in0476',
} as const;

const BATTERY_TYPES = new Set<string>(Object.values(MT476));

export const isMt476 = (typeId: string) => BATTERY_TYPES.has(typeId);

export const isScpSheet = (typeId: string) => typeId === MT476.scp || typeId === MT476.legacy;

/** A4 in points: landscape for the SCP layouts, portrait otherwise. */
export function mt476PageSize(typeId: string): { w: number; h: number } {
  return isScpSheet(typeId) ? { w: 841.89, h: 595.28 } : { w: 595.28, h: 841.89 };
}
