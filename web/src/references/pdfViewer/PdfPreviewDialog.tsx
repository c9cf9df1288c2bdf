// A PDF another screen holds, shown in the modal PDF reader; the reader's code
// loads with the first preview.

import { lazy, Suspense } from 'react';

const PdfReader = lazy(() => import('./PdfReader'));

type Props = { title: string; subtitle: string; initialPage?: number; load: () => Promise<Uint8Array>; onClose: () => void };

export function PdfPreviewDialog({ title, subtitle, initialPage, load, onClose }: Props) {
  return (
    <Suspense
      fallback={
        <div className="modal-overlay">
          <div className="modal" role="status">
            Ouverture du lecteur PDF…
          </div>
        </div>
      }
    >
      <PdfReader file={{ key: title, title, subtitle, load }} initialPage={initialPage} onClose={onClose} />
    </Suspense>
  );
}
