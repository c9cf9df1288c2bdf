// The whole "Dossier de vie" of the open sheet in the PDF viewer, over the page.

import { useCallback, useEffect } from 'react';
import { PdfPreviewDialog } from '../components/PdfPreviewDialog';
import { useDialogFrame } from './dialogFrame';

export type CablePreviewDocument = { key: string; title: string; subtitle: string; bytes: Uint8Array };

export function CablePreview({ preview, onClose }: { preview: CablePreviewDocument; onClose: () => void }) {
  useDialogFrame(onClose);
  const { bytes } = preview;
  const load = useCallback(() => Promise.resolve(bytes), [bytes]);
  useEffect(() => document.querySelector<HTMLElement>('.pdf-preview-dialog button')?.focus(), []);
  return <PdfPreviewDialog key={preview.key} title={preview.title} subtitle={preview.subtitle} load={load} onClose={onClose} />;
}
