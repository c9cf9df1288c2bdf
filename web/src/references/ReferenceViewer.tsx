// The reference reader, its code loaded on first use; `waiting` is said while it loads.

import { lazy, Suspense } from 'react';
import type { ReaderDocument } from './pdfViewer/PdfReader';
import type { PdfHighlight } from './pdfViewer/frames';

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

type Props = { pdf: ReaderDocument; initialPage?: number; initialQuery?: string; initialPdfHighlight?: PdfHighlight; waiting: string; onClose: () => void };

export function ReferenceViewer({ pdf, initialPage, initialQuery, initialPdfHighlight, waiting, onClose }: Props) {
  return (
    <Suspense fallback={<Waiting text={waiting} />}>
      <ReferencePdfViewer pdf={pdf} initialPage={initialPage} initialQuery={initialQuery} initialPdfHighlight={initialPdfHighlight} onClose={onClose} />
    </Suspense>
  );
}
