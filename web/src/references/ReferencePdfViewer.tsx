// The reader of one reference PDF, loaded on first use: the verified bytes of
// `read_reference_pdf` in the modal reader, over the screen.

import PdfReader, { type ReaderDocument } from './pdfViewer/PdfReader';
import type { PdfHighlight } from './pdfViewer/frames';

export type ReferencePdfViewerProps = {
  pdf: ReaderDocument;
  initialPage?: number;
  initialQuery?: string;
  initialPdfHighlight?: PdfHighlight;
  /** A cited passage: its bounds on the page, its text and how the text was read. */
  initialBounds?: readonly number[];
  initialCitationText?: string;
  initialCitationMethod?: string;
  onClose: () => void;
};

export default function ReferencePdfViewer({ pdf, ...reader }: ReferencePdfViewerProps) {
  return <PdfReader document={pdf} {...reader} />;
}
