// Client of the anomaly sheet commands. Each method makes one command call
// and returns its promise unchanged: its answer, or the refusal that
// errorText turns into French. PDF bytes travel on the byte road.

import { invoke } from './transport';

export type FaStatus = 'a_envoyer' | 'envoyee' | 'ar_moe' | 'cloturee' | 'annulee';
export type FaRegister = 'vt' | 'controles';

export type FaSignature = { name: string; function: string; date: string; account?: string };
export type FaReserveLink = { cahierId: string; reserveId: string; reserveNumber: number; cahierTitle?: string };
export type FaDecision = { studyRequired: boolean | null; studyDate: string; studyBy: string; observations: string; decision: string };
export type FaClosure = { observation: string; signature: FaSignature };

/** An anomaly sheet as the record's JSON form carries it. */
export type AnomalySheet = {
  number: number;
  status: FaStatus;
  origin: string;
  orderNumber: string;
  poste: string;
  centre: string;
  installation: string;
  installationName: string;
  referenceDocs: string;
  indice: string;
  subject: string;
  description: string;
  proposals: string;
  blocking: boolean;
  reprise: boolean;
  reserve: FaReserveLink | null;
  photos: string[];
  createdBy: string;
  createdAt: string;
  sent: FaSignature | null;
  acknowledged: FaSignature | null;
  decision: FaDecision | null;
  closure: FaClosure | null;
  cancelReason: string;
};

/** A sheet as the commands hand it over. */
export type AnomalySheetView = { id: string; revision: number; fa: AnomalySheet; sync: string | null };

export type FaSettings = { recipients: string; orderNumber: string };

export type FaListing = {
  items: AnomalySheetView[];
  reprises: { id: string; fa: AnomalySheet }[];
  company: string;
  me: string;
  role: 'agent' | 'responsable' | 'admin';
  canManage: boolean;
  nextNumber: number;
  nextNumbers?: Partial<Record<FaRegister, number>>;
  settings: FaSettings;
};

export type FaImportSummary = { imported: number; skipped: number; invalid: number };

export type NamedBytes = { name: string; bytes: Uint8Array };

// The record leaves out empty optional members; the screens read them as null or empty.
function withDefaults(fa: Partial<AnomalySheet>): AnomalySheet {
  return {
    number: 0, status: 'a_envoyer', origin: 'VT', orderNumber: '', poste: '', centre: '', installation: '', installationName: '',
    referenceDocs: '', indice: '', subject: '', description: '', proposals: '', blocking: false, reprise: false, createdBy: '',
    createdAt: '', cancelReason: '',
    ...fa,
    reserve: fa.reserve ?? null,
    photos: fa.photos ?? [],
    sent: fa.sent ?? null,
    acknowledged: fa.acknowledged ?? null,
    decision: fa.decision ? { studyRequired: null, studyDate: '', studyBy: '', observations: '', decision: '', ...(fa.decision as Partial<FaDecision>) } : null,
    closure: fa.closure ?? null,
  };
}

const readView = (view: AnomalySheetView): AnomalySheetView => ({ ...view, fa: withDefaults(view.fa) });

export const anomalyClient = {
  list: (projectId: string) =>
    invoke<FaListing>('fa_list', { projectId }).then((listing) => ({
      ...listing,
      items: listing.items.map(readView),
      reprises: listing.reprises.map((entry) => ({ ...entry, fa: withDefaults(entry.fa) })),
    })),
  save: (projectId: string, id: string | null, revision: number, fa: AnomalySheet) =>
    invoke<AnomalySheetView>('fa_save', { projectId, id, expectedRevision: revision, fa }).then(readView),
  settings: (projectId: string, recipients: string, orderNumber: string) =>
    invoke<null>('fa_settings_save', { projectId, recipients, orderNumber }),
  mailDraft: (id: string, pdf: Uint8Array, fileName: string, signer: string) => invoke<string>('fa_mail_draft', { id, pdf, fileName, signer }),
  mailBatch: (projectId: string, files: NamedBytes[], subject: string, body: string) =>
    invoke<string[]>('fa_mail_batch', { projectId, files, subject, body }),
  savePdf: (id: string, pdf: Uint8Array, fileName: string) => invoke<string | null>('fa_save_pdf', { id, pdf, fileName }),
  importExcel: (projectId: string, path: string) => invoke<FaImportSummary>('fa_import_excel', { projectId, path }),
  exportExcel: (projectId: string, register: FaRegister) => invoke<string | null>('fa_export_excel', { projectId, register }),
};

/** Dispatched after every sheet save made from the screens. */
export const FA_CHANGED = 'corvantile-fa-changed';
