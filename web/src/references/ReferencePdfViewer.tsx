// The reader of one reference PDF, loaded on first use: the verified bytes of
// `read_reference_pdf` in the modal reader, over the screen.

import PdfReader, { type ReaderDocument } from './pdfViewer/PdfReader';

export type ReferencePdfViewerProps = { pdf: ReaderDocument; initialPage?: number; initialQuery?: string; onClose: () => void };

export default function ReferencePdfViewer({ pdf, initialPage, initialQuery, onClose }: ReferencePdfViewerProps) {
  return <PdfReader document={pdf} initialPage={initialPage} initialQuery={initialQuery} onClose={onClose} />;
}
