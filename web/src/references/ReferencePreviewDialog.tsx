// The PDF of a reference, opened at once from a code recognised elsewhere.
// Without a matching notice, a readable file or the library itself, the code
// goes to the library page instead.

import { useEffect, useRef, useState } from 'react';
import { referenceLibraryClient } from '../api/references';
import { previewTarget, type PdfDescriptor } from '../api/libraryModel';
import { ReferenceViewer, Waiting } from './ReferenceViewer';

export type ReferencePreviewDialogProps = { code: string; onClose: () => void; onLibrary: (code: string) => void };

export function ReferencePreviewDialog({ code, onClose, onLibrary }: ReferencePreviewDialogProps) {
  const [pdf, setPdf] = useState<PdfDescriptor>();
  const handOver = useRef(onLibrary);
  useEffect(() => {
    handOver.current = onLibrary;
  });

  useEffect(() => {
    let current = true;
    setPdf(undefined);
    referenceLibraryClient
      .list()
      .then((view) => previewTarget(view.documents, code))
      .catch(() => undefined)
      .then((found) => {
        if (!current) return;
        if (found) setPdf(found);
        else handOver.current(code);
      });
    return () => {
      current = false;
    };
  }, [code]);

  const waiting = `Ouverture de ${code}…`;
  return pdf ? <ReferenceViewer pdf={pdf} waiting={waiting} onClose={onClose} /> : <Waiting text={waiting} />;
}
