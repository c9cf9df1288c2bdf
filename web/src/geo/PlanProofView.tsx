// The spot of a source that one proof of a plan object comes from: the cells
// around a workbook cell, or the neighbourhood of the proof's box drawn from
// the PDF page or picture with the box highlighted.

import { useEffect, useRef, useState } from 'react';
import { geoErrorText, proofMethodLabel } from './helpers';
import type { GeoEvidence } from './model';
import { decodePicture, openPlanSource, type Inspection } from './planSources';
import type { Box, GeoSourceDescriptor } from './reconstruction';
import './planProof.css';

type Props = { projectId: string; source: GeoSourceDescriptor | null; evidence: GeoEvidence | null };

export const PROOF_FILL = '#ffbf472b';
export const PROOF_OUTLINE = '#f39721';
export const SCORE_NOTICE = 'Le score OCR concerne les caractères, pas la validité du raccordement.';

export type ProofWindow = { x: number; y: number; width: number; height: number; zoom: number };

/** The part of the page drawn around a proof's box: centred on it, kept inside the page. */
export function proofWindow(pageWidth: number, pageHeight: number, box: Box): ProofWindow {
  const width = Math.min(pageWidth, Math.max(450, 2.5 * (box[2] - box[0])));
  const height = Math.min(pageHeight, Math.max(300, 3 * (box[3] - box[1])));
  const place = (centre: number, size: number, page: number) => Math.max(0, Math.min(page - size, centre - size / 2));
  return { x: place((box[0] + box[2]) / 2, width, pageWidth), y: place((box[1] + box[3]) / 2, height, pageHeight), width, height, zoom: Math.min(2, 1100 / width) };
}

const proofBox = (evidence: GeoEvidence): Box | null =>
  Array.isArray(evidence.box) && evidence.box.length === 4 && evidence.box.every(Number.isFinite) ? (evidence.box as Box) : null;

const sourceComplete = (source: GeoSourceDescriptor) =>
  [source.id, source.name, source.hash, source.kind].every((value) => typeof value === 'string' && value !== '') && Number.isFinite(source.size);

/** The proof panel; a new source or proof starts a new panel. */
export function PlanProofView({ projectId, source, evidence }: Props) {
  if (!source || !evidence) return <p className="plan-proof plan-proof-empty">Sélectionnez un objet généré pour retrouver sa preuve documentaire.</p>;
  const key = JSON.stringify([projectId, source.id, source.name, source.hash, source.kind, source.size, evidence]);
  return <ProofPanel key={key} projectId={projectId} source={source} evidence={evidence} />;
}

function ProofPanel({ projectId, source, evidence }: { projectId: string; source: GeoSourceDescriptor; evidence: GeoEvidence }) {
  const [inspection, setInspection] = useState<Inspection | null>(null);
  const [error, setError] = useState('');
  const canvas = useRef<HTMLCanvasElement>(null);
  const cellProof = typeof evidence.sheet === 'string' && !evidence.image;

  useEffect(() => {
    if (!sourceComplete(source)) return;
    let opened: Inspection | null = null;
    let current = true;
    openPlanSource(projectId, source, false).then(
      (result) => {
        opened = result;
        if (current) setInspection(result);
        else void result.dispose?.();
      },
      (failure: unknown) => current && setError(geoErrorText(failure)),
    );
    return () => {
      current = false;
      void opened?.dispose?.();
    };
  }, [projectId, source]);

  useEffect(() => {
    const target = canvas.current;
    const box = proofBox(evidence);
    if (!inspection || cellProof || !target || !box) return;
    let cancelled = false;
    let cancelRender = () => {};
    drawNeighbourhood(inspection, evidence, box, target, (cancel) => (cancelRender = cancel), () => cancelled).catch(
      (failure: unknown) => !cancelled && setError(geoErrorText(failure)),
    );
    return () => {
      cancelled = true;
      cancelRender();
    };
  }, [inspection, evidence, cellProof]);

  const place = typeof evidence.sheet === 'string' ? `${evidence.sheet} · ${evidence.cell ?? 'image intégrée'}` : `Page physique ${evidence.page ?? 1}`;
  const score = typeof evidence.confidence === 'number' && Number.isFinite(evidence.confidence) ? ` · score OCR ${Math.round(evidence.confidence)} %` : '';
  return (
    <div className="plan-proof">
      <p className="plan-proof-place">
        <strong>{source.name}</strong> · {place}
        {evidence.method ? ` · ${proofMethodLabel(evidence.method)}` : ''}
        {score}
      </p>
      {evidence.raw ? <p className="plan-proof-raw">{evidence.raw}</p> : null}
      {error ? (
        <p className="plan-proof-error" role="alert">
          {error}
        </p>
      ) : cellProof ? (
        <pre className="plan-proof-cells">{nearbyCells(inspection, evidence)}</pre>
      ) : (
        <canvas ref={canvas} className="plan-proof-canvas" aria-label="Extrait de la source" />
      )}
      <p className="plan-proof-notice">{SCORE_NOTICE}</p>
    </div>
  );
}

/** The cells of the proof's sheet within 2 rows of it, as "B12  text" lines. */
function nearbyCells(inspection: Inspection | null, evidence: GeoEvidence): string {
  const sheet = inspection?.sheets?.find((candidate) => candidate.name === evidence.sheet);
  const row = proofBox(evidence)?.[1];
  if (!sheet || row === undefined) return '';
  return sheet.cells
    .filter((cell) => Math.abs(cell.row - row) <= 2)
    .map((cell) => `${cell.cell}  ${cell.text}`)
    .join('\n');
}

async function drawNeighbourhood(inspection: Inspection, evidence: GeoEvidence, box: Box, target: HTMLCanvasElement, onCancel: (cancel: () => void) => void, cancelled: () => boolean) {
  const context = target.getContext('2d');
  if (!context) return;
  const highlight = (view: ProofWindow) => {
    const rect = [(box[0] - view.x) * view.zoom, (box[1] - view.y) * view.zoom, (box[2] - box[0]) * view.zoom, (box[3] - box[1]) * view.zoom] as const;
    context.fillStyle = PROOF_FILL;
    context.fillRect(...rect);
    context.strokeStyle = PROOF_OUTLINE;
    context.lineWidth = 3;
    context.strokeRect(...rect);
  };
  const size = (view: ProofWindow) => {
    target.width = Math.max(1, Math.round(view.width * view.zoom));
    target.height = Math.max(1, Math.round(view.height * view.zoom));
  };
  if (inspection.pdf) {
    const { AnnotationMode } = await import('pdfjs-dist/legacy/build/pdf.mjs');
    const page = await inspection.pdf.getPage(evidence.page ?? 1);
    const whole = page.getViewport({ scale: 1 });
    const view = proofWindow(whole.width, whole.height, box);
    if (cancelled()) return;
    size(view);
    const viewport = page.getViewport({ scale: view.zoom, offsetX: -view.x * view.zoom, offsetY: -view.y * view.zoom });
    const task = page.render({ canvas: target, canvasContext: context, viewport, annotationMode: AnnotationMode.DISABLE });
    onCancel(() => task.cancel());
    try {
      await task.promise;
    } catch (failure) {
      if (cancelled()) return;
      throw failure;
    }
    if (!cancelled()) highlight(view);
    return;
  }
  const picture = evidence.image ? inspection.sheets?.flatMap((sheet) => sheet.images).find((image) => image.path === evidence.image) : undefined;
  const image = picture ? await decodePicture(picture.data) : inspection.image;
  if (!image || cancelled()) return;
  const view = proofWindow(image.naturalWidth, image.naturalHeight, box);
  size(view);
  context.drawImage(image, view.x, view.y, view.width, view.height, 0, 0, target.width, target.height);
  highlight(view);
}
