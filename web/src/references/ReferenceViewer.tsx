// The reference reader, its code loaded on first use; `waiting` is said while it loads.

import { lazy, Suspense } from 'react';
import type { ReferencePdfViewerProps } from './ReferencePdfViewer';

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

type Props = ReferencePdfViewerProps & { waiting: string };

export function ReferenceViewer({ waiting, ...viewer }: Props) {
  return (
    <Suspense fallback={<Waiting text={waiting} />}>
      <ReferencePdfViewer {...viewer} />
    </Suspense>
  );
}
