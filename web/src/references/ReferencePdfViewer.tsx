// The reader of one reference PDF, loaded on first use: the verified bytes of
// `read_reference_pdf` in the modal reader, over the screen.

import PdfReader, { type ReaderDocument } from './pdfViewer/PdfReader';
import type { PdfHighlight } from './pdfViewer/frames';

export type ReferencePdfViewerProps = { pdf: ReaderDocument; initialPage?: number; initialQuery?: string; initialPdfHighlight?: PdfHighlight; onClose: () => void };

export default function ReferencePdfViewer({ pdf, initialPage, initialQuery, initialPdfHighlight, onClose }: ReferencePdfViewerProps) {
  return <PdfReader document={pdf} initialPage={initialPage} initialQuery={initialQuery} initialPdfHighlight={initialPdfHighlight} onClose={onClose} />;
}
