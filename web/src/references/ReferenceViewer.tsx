// The reference reader, its code loaded on first use; `waiting` is said while it loads.

import { lazy, Suspense } from 'react';
import type { ReaderDocument } from './pdfViewer/PdfReader';

const ReferencePdfViewer = lazy(() => import('./ReferencePdfViewer'));

export function Waiting({ text }: { text: string }) {
  return (
    <div className="modal-overlay">
      <div className="modal reference-waiting" role="status">
        {text}
      </div>
    </div>
  );
}

type Props = { pdf: ReaderDocument; initialPage?: number; initialQuery?: string; waiting: string; onClose: () => void };

export function ReferenceViewer({ pdf, initialPage, initialQuery, waiting, onClose }: Props) {
  return (
    <Suspense fallback={<Waiting text={waiting} />}>
      <ReferencePdfViewer pdf={pdf} initialPage={initialPage} initialQuery={initialQuery} onClose={onClose} />
    </Suspense>
  );
}
