// The built-in reader of one reference PDF, loaded on first use: the verified
// bytes of `read_reference_pdf` in the inline viewer, over the screen.

import { useCallback } from 'react';
import { authClient } from '../api/authClient';
import { PdfPreviewDialog } from '../components/PdfPreviewDialog';
import type { PdfDescriptor } from './libraryModel';

export type ReferencePdfViewerProps = { pdf: PdfDescriptor; onClose: () => void };

export default function ReferencePdfViewer({ pdf, onClose }: ReferencePdfViewerProps) {
  const load = useCallback(() => authClient.referencePdf<Uint8Array>(pdf.id), [pdf.id]);
  const title = [pdf.number, pdf.title].filter(Boolean).join(' · ');
  const subtitle = [pdf.version ? `Édition ${pdf.version}` : '', pdf.originalName].filter(Boolean).join(' · ');
  return <PdfPreviewDialog title={title} subtitle={subtitle} load={load} onClose={onClose} />;
}
