// The reference reader, its code loaded on first use; `waiting` is said while it loads.

import { lazy, Suspense } from 'react';
import type { PdfDescriptor } from './libraryModel';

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

export function ReferenceViewer({ pdf, waiting, onClose }: { pdf: PdfDescriptor; waiting: string; onClose: () => void }) {
  return (
    <Suspense fallback={<Waiting text={waiting} />}>
      <ReferencePdfViewer pdf={pdf} onClose={onClose} />
    </Suspense>
  );
}
