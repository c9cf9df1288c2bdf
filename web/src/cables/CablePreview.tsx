// The whole "Dossier de vie" of the open sheet in the PDF viewer, over the page.

import { useCallback } from 'react';
import { PdfPreviewDialog } from '../references/pdfViewer/PdfPreviewDialog';
import { useDialogFrame } from './dialogFrame';

export type CablePreviewDocument = { key: string; title: string; subtitle: string; bytes: Uint8Array };

export function CablePreview({ preview, onClose }: { preview: CablePreviewDocument; onClose: () => void }) {
  // The preview holds the focus itself: only the page's scroll is held here.
  useDialogFrame(onClose);
  const { bytes } = preview;
  const load = useCallback(() => Promise.resolve(bytes), [bytes]);
  return <PdfPreviewDialog key={preview.key} title={preview.title} subtitle={preview.subtitle} load={load} onClose={onClose} />;
}
