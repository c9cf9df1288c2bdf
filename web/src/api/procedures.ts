// Client of the procedure cache commands and the shapes of what they answer.
// Images and the source PDF arrive as raw bytes (an array buffer).

import { invoke, listen } from './transport';

export type Run = {
  text: string;
  bold?: boolean;
  italic?: boolean;
  underline?: boolean;
  href?: string;
  fontFamily?: string;
  fontSize?: number;
  color?: string;
  highlight?: string;
};
export type RichText = Run[][];

export type ImageAsset = {
  behindText?: boolean;
  pagePosition?: [number, number];
  widthPt?: number;
  heightPt?: number;
  sha256?: string;
  mime?: string;
  data?: string;
  name?: string;
};

export type TableRich = {
  row: number;
  column: number;
  header?: boolean;
  align?: string;
  background?: string;
  rich?: RichText;
  image?: ImageAsset;
};

export type TextFormat = { level?: number; align?: string; list?: string; start?: number };
export type CellSpan = { row: number; column: number; rows: number; columns: number };
export type Annotation = { id: string; x: number; y: number; text: string };
export type Measurement = { unit?: string; lower?: string | number | null; upper?: string | number | null; approved?: boolean };

export type Block = {
  id: string;
  kind: string;
  text?: string;
  format?: TextFormat;
  rich?: RichText;
  rows?: string[][];
  spans?: CellSpan[];
  columnWidths?: number[];
  rowHeights?: number[];
  tableRich?: TableRich[];
  layout?: { topPt?: number; leftPt?: number; widthPt?: number; spaceBeforePt?: number; lineHeightPt?: number };
  image?: ImageAsset;
  source?: { page?: number; bounds?: [number, number, number, number] };
  condition?: { blockId: string; choice: string };
  annotations?: Annotation[];
  measurement?: Measurement;
};

export type Section = { id: string; title: string; blocks: Block[] };

export type ProcedureDocument = {
  procedureId: string;
  revisionId?: string;
  reference: string;
  title: string;
  version: string;
  owner?: string;
  family?: string;
  effectiveAt?: string | null;
  rightsVerified?: boolean;
  publicationMode?: string | null;
  source?: { sha256: string; pages: number; name?: string } | null;
  sections?: Section[];
};

export type CatalogueItem = {
  id: string;
  sha256: string;
  state: string;
  available: boolean;
  pinned: boolean;
  document: ProcedureDocument;
};

export type Catalogue = { checkedAt: string | null; items: CatalogueItem[]; warning?: string };

export type OpenedEntry = { id: string; document: ProcedureDocument; pinned: boolean; state: string; sourceDeleted?: boolean };

export type DownloadProgress = { revisionId: string; done: number; total: number };

export const DOWNLOAD_EVENT = 'procedures:download';

export const procedureClient = {
  catalogue: () => invoke<Catalogue>('procedure_catalog'),
  sync: () => invoke<Catalogue>('procedure_sync'),
  open: (revisionId: string) => invoke<OpenedEntry>('procedure_open', { revisionId }),
  pin: (revisionId: string, pinned: boolean) => invoke<OpenedEntry>('procedure_pin', { revisionId, pinned }),
  image: (revisionId: string, sha256: string) => invoke<Uint8Array>('procedure_image', { revisionId, sha256 }),
  source: (revisionId: string) => invoke<Uint8Array>('procedure_source', { revisionId }),
  onProgress: (listener: (progress: DownloadProgress) => void) => listen<DownloadProgress>(DOWNLOAD_EVENT, listener),
};
