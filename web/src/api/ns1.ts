// Client of the NS1 library commands, one method per command, and the
// records the catalogue page reads through it.

import { invoke } from './transport';
import type { Ns1Row } from '../ns1/board';

/** The manual symbols document as received: only "revision" and "entries" are read. */
export type SymbolsDocument = { revision?: unknown; entries?: unknown; [member: string]: unknown };

export type CatalogueRow = { id: string; version: string; material: string | null; row: Ns1Row };

export type Ns1Policy = { organization?: string; expires?: string; external_forbidden?: boolean; provenance?: string };

export type Ns1Version = {
  id: string;
  edition: string;
  file: string;
  sha: string;
  revision: number;
  extractionRevision: number;
  status: 'draft' | 'cancelled' | 'published' | string;
  created: string;
  policy: Ns1Policy | null;
  source: Record<string, unknown> | null;
};

export type Ns1Overview = { versions: Ns1Version[]; active: string | null; canValidate: boolean; families: string[] };

export type Ns1Line = {
  row_id: string;
  installation_id?: string | null;
  quantity: number;
  destination: string;
  note: string;
  supply_reference: string;
  supply_source: string;
};

export type Ns1Request = {
  id: string;
  revision: number;
  reference: string;
  project_id: string | null;
  company_id: string | null;
  project: string;
  company: string;
  author: string;
  post: string;
  recipient: string;
  delivery: string;
  comment: string;
  organization: string;
  usage_context: string;
  lines: Ns1Line[];
  columns: number[];
  landscape: boolean;
};

export type ArchivedPdf = { id: string; request: string; revision: number; created: string; sha: string; status: string };

export type ExportAnswer = { id: string; bytes: number[] };

/** Whether the central service offers the catalogue, and a newer one than the installed. */
export type Ns1Check = { available: boolean; update: boolean };

export const ns1Client = {
  read: <T>(action: string, data: Record<string, unknown> = {}) => invoke<T>('ns1_read', { action, data }),
  change: <T>(action: string, data: unknown) => invoke<T>('ns1_change', { action, data }),
  export: (id: string, draft: boolean, archive: string | null = null) => invoke<ExportAnswer>('ns1_export', { id, draft, archive }),
  version: (id: string) => invoke<{ extraction: unknown; revision: number }>('ns1_read', { action: 'version', data: { id } }),
  check: () => invoke<Ns1Check>('ns1_remote_check'),
  syncCatalogue: () => invoke<unknown>('ns1_catalogue_sync'),
  /** The manual symbols document; `change` null reads it (the stored copy when `cached`), else sends the change. */
  symbols: (change: Record<string, unknown> | null, cached: boolean) => invoke<SymbolsDocument>('ns1_symbols_request', { change, cached }),
};
