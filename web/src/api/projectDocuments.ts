// Client of the private document pages of a project (project_knowledge_documents):
// the inventory of the files cited by the active plans with their prepared
// pages, the saving of one page prepared on this workstation, the blocks found
// for a question and a found block's proof.

import { invoke } from './transport';

/** A source file of a geo plan, as the plan cites it. */
export type GeoSourceDescriptor = { id: string; name: string; kind: string; size: number; hash: string; document?: { id?: string; versionId?: string; indice?: string | null } };

export type PrivateDocumentSource = GeoSourceDescriptor & { preparedPages: number[]; totalPages: number | null };
export type PrivateDocumentInventory = { partial: boolean; pipeline: string; sources: PrivateDocumentSource[] };
export type PrivateDocumentBlock = { text: string; bounds: [number, number, number, number]; method: 'ocr' | 'native'; confidence: number | null };
export type PrivateDocumentPage = {
  sourceId: string;
  sourceSha: string;
  page: number;
  totalPages: number;
  width: number;
  height: number;
  blocks: PrivateDocumentBlock[];
  partial: boolean;
};

const COMMAND = 'project_knowledge_documents';

export type PrivateDocumentProofRequest = { sourceId?: string; sourceSha?: string; extractionSha?: string; page?: number; blockIndex?: number };
export type PrivateDocumentProof = {
  evidence: { box: number[]; confidence: number | null; method: string; page: number; pipeline: string; raw: string; sourceId: string };
  partial: boolean;
  source: { id: string; name: string; hash: string; kind: string; size: number };
};

export const projectDocumentsClient = {
  inventory: (projectId: string) => invoke<PrivateDocumentInventory>(COMMAND, { projectId, action: 'inventory', input: null }),
  /** The page kept; the answer carries the SHA-256 of its stored text. */
  savePage: (projectId: string, input: PrivateDocumentPage) => invoke<{ extractionSha: string; saved: true }>(COMMAND, { projectId, action: 'save', input }),
  search: (projectId: string, query: string) => invoke<unknown>(COMMAND, { projectId, action: 'search', input: { query } }),
  proof: (projectId: string, input: PrivateDocumentProofRequest) => invoke<PrivateDocumentProof>(COMMAND, { projectId, action: 'proof', input }),
};
