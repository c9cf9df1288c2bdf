// The records the plan readers pass between them, and the pipeline names their
// proofs carry. Boxes, tokens, lines and page readings live with the generic
// track reading; they are named here with the records built around them.

import { OCR_INPUT_PIPELINE } from './catalogue';
import type { GeoEvidence, GeoObject } from './model';
import type { Box, GeoSourceDescriptor, PageLine, PageReading, PageToken, Region } from './reconstruction';
import { GEO_PIPELINE } from './reconstruction';

export type { Box, GeoEvidence, GeoSourceDescriptor, PageLine, PageReading, PageToken, Region };

export const PIPELINES = {
  generic: GEO_PIPELINE,
  reusedWords: OCR_INPUT_PIPELINE,
  workbook: 'geo-3',
  cantonDiagram: 'geo-telv-1',
  tickDiagram: 'geo-qorn-1',
} as const;

export type CoverageEntry = {
  sourceId: string;
  page: number;
  sheet?: string;
  region: Region;
  method: string;
  count: number;
  milliseconds: number;
};

export type AnalysisResult = { objects: GeoObject[]; coverage: CoverageEntry[]; warnings: string[] };

/** A box from two corners given in any order. */
export function orderedBox(x0: number, y0: number, x1: number, y1: number): Box {
  return [Math.min(x0, x1), Math.min(y0, y1), Math.max(x0, x1), Math.max(y0, y1)];
}
