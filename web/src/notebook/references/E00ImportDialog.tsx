// The import of piece 1 from the PDF of the execution drawings: the user
// picks the directory page (E00) among the first pages, the OCR reads it and
// then the footers of every sheet, and the documents found are proposed for
// review. Nothing reaches the notebook before "Ajouter".

import { useEffect, useRef, useState } from 'react';
import type { PDFDocumentProxy } from 'pdfjs-dist';
import { cahierVtClient } from '../../api/cahierVt';
import { InvokeError } from '../../api/transport';
import { DatePicker } from '../../components/DatePicker';
import { valueToDisplay } from '../../components/dates';
import { errorText } from '../../api/errorText';
import { CahierError, CahierModal } from '../widgets';
import { annotationOf, e00Candidates, footerBatches, readDirectory, readFooters, type E00Candidate } from './e00Import';
import type { FooterLine } from './pasted';
import { PdfDropZone } from './PdfDropZone';
import { directoryImage, footerMosaic, footerStrip, jpegBytes, looksLikePdf, openPdf, thumbnail, THUMBNAIL_PAGES } from './pdfImages';

const steps = [
  { title: 'Répertoire des bordereaux', text: 'Vous indiquez la page E00 parmi les premières pages du dossier.' },
  { title: 'Lecture automatique', text: 'Seuls les dossiers dont le numéro précède le folio (ex. V23.33.226.026 E02) sont retenus.' },
  { title: 'Vérification', text: 'Dates reprises en pied de page des bordereaux, à valider avant l’ajout.' },
];

// PDF.js names its failures in English: the user reads them in French.
function unreadable(error: unknown): string {
  const name = error instanceof Error ? error.name : '';
  if (name === 'PasswordException') return 'PDF illisible : le fichier est protégé par un mot de passe.';
  if (name === 'InvalidPDFException') return 'PDF illisible : sa structure est invalide.';
  return 'PDF illisible : le fichier n’a pas pu être lu.';
}

// A refusal of the native side in its own words; a drawing failure of ours.
function readingFailure(error: unknown): string {
  if (error instanceof InvokeError) return errorText(error);
  return 'La lecture a échoué : l’image de la page n’a pas pu être préparée.';
}

type Opened = { name: string; pdf: PDFDocumentProxy };

export function E00ImportDialog({
  projectId,
  existing,
  onAdd,
  onClose,
}: {
  projectId: string;
  existing: readonly { document: string }[];
  onAdd: (candidates: E00Candidate[]) => void;
  onClose: () => void;
}) {
  const [opening, setOpening] = useState<string | null>(null);
  const [opened, setOpened] = useState<Opened | null>(null);
  const [thumbnails, setThumbnails] = useState<{ page: number; url: string }[]>([]);
  const [selected, setSelected] = useState(1);
  const [progress, setProgress] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [candidates, setCandidates] = useState<E00Candidate[] | null>(null);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  useEffect(() => () => void opened?.pdf.destroy(), [opened]);

  // Thumbnails of the first pages, one after the other.
  useEffect(() => {
    if (!opened) return;
    let stopped = false;
    void (async () => {
      for (let page = 1; page <= Math.min(THUMBNAIL_PAGES, opened.pdf.numPages) && !stopped; page += 1) {
        try {
          const url = await thumbnail(opened.pdf, page);
          if (!stopped) setThumbnails((shown) => [...shown, { page, url }]);
        } catch (error) {
          if (!stopped) setFailure(unreadable(error));
          return;
        }
      }
    })();
    return () => {
      stopped = true;
    };
  }, [opened]);

  const busy = opening !== null || progress !== null;

  async function open(file: File) {
    setFailure(null);
    setOpening(file.name);
    try {
      if (!(await looksLikePdf(file))) throw new Error('not a PDF');
      const pdf = await openPdf(new Uint8Array(await file.arrayBuffer()));
      if (!alive.current) return void pdf.destroy();
      setThumbnails([]);
      setCandidates(null);
      setSelected(pdf.numPages > 1 ? 2 : 1);
      setOpened({ name: file.name, pdf });
    } catch (error) {
      if (alive.current) setFailure(unreadable(error));
    } finally {
      if (alive.current) setOpening(null);
    }
  }

  async function read({ name, pdf }: Opened) {
    setFailure(null);
    try {
      setProgress('Lecture du répertoire des bordereaux (E00)…');
      const directoryAnswer = await cahierVtClient.ocr(projectId, 'bordereau', {
        name: `${name} p${selected}`,
        mime: 'image/jpeg',
        bytes: await directoryImage(pdf, selected),
      });
      const directory = readDirectory(annotationOf(directoryAnswer));
      if (!directory.own && directory.lines.length === 0) {
        setFailure('Aucun document émis lu sur cette page : vérifiez qu’il s’agit bien du E00.');
        return;
      }
      const footers: FooterLine[] = [];
      for (const [first, last] of footerBatches(pdf.numPages)) {
        if (!alive.current) return;
        setProgress(`Lecture des dates de bordereau : pages ${first} à ${last} / ${pdf.numPages}…`);
        const strips = [];
        for (let page = first; page <= last; page += 1) strips.push({ page, strip: await footerStrip(pdf, page) });
        const mosaic = footerMosaic(strips);
        const bytes = await jpegBytes(mosaic);
        mosaic.width = 0;
        const answer = await cahierVtClient.ocr(projectId, 'footers', { name: `${name} pieds ${first}-${last}`, mime: 'image/jpeg', bytes });
        footers.push(...readFooters(annotationOf(answer)));
      }
      if (alive.current) setCandidates(e00Candidates(directory, footers, existing, selected));
    } catch (error) {
      if (alive.current) setFailure(readingFailure(error));
    } finally {
      if (alive.current) setProgress(null);
    }
  }

  const edit = (at: number, change: Partial<E00Candidate>) =>
    setCandidates((list) => list && list.map((candidate, index) => (index === at ? { ...candidate, ...change } : candidate)));
  const kept = candidates?.filter((candidate) => candidate.keep) ?? [];
  const firstDate = candidates?.find((candidate) => candidate.editionDate)?.editionDate;

  return (
    <CahierModal title="Import depuis le schéma (E00)" className="cvt-e00-dialog" locked={busy} onClose={onClose}>
      <div className="cvt-dialog-body cvt-e00-body">
        {!opened ? (
          <PdfDropZone
            title="Déposez le dossier de schémas d’exécution"
            steps={steps}
            note="Pas de version dématérialisée ? Saisissez les documents de référence à la main ou collez-les depuis Excel."
            loading={opening ? `Ouverture de ${opening}` : undefined}
            onFile={(file) => void open(file)}
          />
        ) : (
          <>
            <p>
              {opened.name} · {opened.pdf.numPages} pages. Sélectionnez la page du répertoire des bordereaux (E00).
            </p>
            <div className="cvt-e00-pages" role="group" aria-label="Premières pages du dossier">
              {thumbnails.map(({ page, url }) => (
                <button
                  key={page}
                  type="button"
                  className="cvt-e00-page"
                  aria-pressed={page === selected}
                  disabled={busy}
                  onClick={() => setSelected(page)}
                >
                  <img src={url} alt="" />
                  <span>Page {page}</span>
                </button>
              ))}
            </div>
            {progress ? (
              <p className="cvt-e00-progress" role="status">
                <span className="central-spinner" aria-hidden="true" />
                {progress}
              </p>
            ) : null}
          </>
        )}
        <CahierError message={failure} />
        {candidates ? (
          <>
            <div className="cvt-table-frame">
              <table className="cvt-table cvt-e00-review" aria-label="Documents lus">
                <thead>
                  <tr>
                    <th className="cvt-col-keep" aria-label="Garder" />
                    <th>Document</th>
                    <th>Désignation</th>
                    <th className="cvt-col-date">Date d’édition</th>
                    <th className="cvt-col-index">Indice</th>
                    <th className="cvt-col-sheet">Bordereau</th>
                  </tr>
                </thead>
                <tbody>
                  {candidates.map((candidate, at) => (
                    <tr key={candidate.folio}>
                      <td>
                        <input
                          type="checkbox"
                          aria-label={`Garder ${candidate.document}`}
                          checked={candidate.keep}
                          onChange={(event) => edit(at, { keep: event.target.checked })}
                        />
                      </td>
                      <td className="cvt-e00-document">{candidate.document}</td>
                      <td>{candidate.designation}</td>
                      <td>
                        <DatePicker
                          aria-label={`Date d’édition de ${candidate.document}`}
                          value={candidate.editionDate}
                          onChange={(event) => edit(at, { editionDate: event.target.value })}
                        />
                        {candidate.editionDate ? null : <small className="cvt-e00-warning">Date à saisir</small>}
                      </td>
                      <td>
                        <input
                          className="cvt-input"
                          aria-label={`Indice de ${candidate.document}`}
                          value={candidate.index}
                          onChange={(event) => edit(at, { index: event.target.value })}
                        />
                      </td>
                      <td>{candidate.page === null ? '—' : `p. ${candidate.page}`}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
            <p className="cvt-muted">
              Dates lues en pied de page des bordereaux (ex. {firstDate ? valueToDisplay(firstDate) : '—'}). Un document déjà présent en
              pièce 1 est décoché.
            </p>
          </>
        ) : null}
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" disabled={busy} onClick={onClose}>
          Annuler
        </button>
        {candidates ? (
          <button
            type="button"
            className="button button-primary"
            disabled={kept.length === 0}
            onClick={() => {
              onAdd(kept);
              onClose();
            }}
          >
            Ajouter {kept.length} document(s) à la pièce 1
          </button>
        ) : opened ? (
          <button type="button" className="button button-primary" disabled={busy} onClick={() => void read(opened)}>
            {progress ? 'Lecture en cours…' : `Lire le E00 (page ${selected}) et les dates`}
          </button>
        ) : null}
      </footer>
    </CahierModal>
  );
}
