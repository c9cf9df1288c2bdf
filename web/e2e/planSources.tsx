// A test page for the plan sources (not shipped): the proof view of one proof
// against a scripted bridge that serves the walk's files as `geo_source` and
// `geo_xlsx` answers, and the canvas passes of the plan reading run on real
// canvases. window.__plan exposes them to the walk.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/index.css';
import type { GeoEvidence } from '../src/geo/model';
import { PlanProofView } from '../src/geo/PlanProofView';
import { cleanForSecondPass, pictureObliqueLines } from '../src/geo/pictureStrokes';
import type { GeoSourceDescriptor } from '../src/geo/reconstruction';

type Served = { bytes?: string; parts?: Record<string, string>; refusal?: string };
type Shown = { source: GeoSourceDescriptor | null; evidence: GeoEvidence | null };

declare global {
  interface Window {
    __plan: { serve: (id: string, served: Served) => void; show: (shown: Shown) => void; canvasPasses: () => unknown };
  }
}

const served = new Map<string, Served>();
const json = (value: unknown, status = 200) => new Response(JSON.stringify(value), { status, headers: { 'Content-Type': 'application/json' } });
window.__CORVANTILE_BRIDGE__ = {
  host: 'window',
  invoke: async (command, body) => {
    const { id } = JSON.parse(String(body)) as { id: string };
    const answer = served.get(id);
    if (!answer || answer.refusal) return json({ code: 'Validation', message: answer?.refusal ?? 'Source introuvable.' }, 400);
    if (command === 'geo_xlsx') return json(answer.parts);
    return new Response(Uint8Array.from(atob(answer.bytes ?? ''), (character) => character.charCodeAt(0)), { headers: { 'Content-Type': 'application/octet-stream' } });
  },
};

/** The oblique stroke of a drawn picture, and a blue band's light text turned dark with a long rule erased. */
function canvasPasses() {
  const canvas = document.createElement('canvas');
  [canvas.width, canvas.height] = [400, 400];
  const context = canvas.getContext('2d', { willReadFrequently: true })!;
  context.fillStyle = '#fff';
  context.fillRect(0, 0, 400, 400);
  context.strokeStyle = '#000';
  context.lineWidth = 3;
  context.beginPath();
  context.moveTo(50, 50);
  context.lineTo(250, 350);
  context.moveTo(20, 380);
  context.lineTo(390, 380);
  context.stroke();
  const lines = pictureObliqueLines(canvas, 2, 10, 0);
  context.fillStyle = '#fff';
  context.fillRect(0, 0, 400, 400);
  context.fillStyle = 'rgb(20, 80, 200)';
  context.fillRect(10, 10, 200, 40);
  context.fillStyle = '#fff';
  context.fillRect(60, 25, 4, 10);
  context.fillStyle = '#000';
  context.fillRect(10, 300, 300, 2);
  cleanForSecondPass(canvas);
  const pixel = (x: number, y: number) => context.getImageData(x, y, 1, 1).data[0];
  return { lines, text: pixel(61, 30), band: pixel(100, 30), rule: pixel(150, 300) };
}

function App() {
  const [shown, setShown] = useState<Shown>({ source: null, evidence: null });
  window.__plan = { serve: (id, answer) => served.set(id, answer), show: setShown, canvasPasses };
  return (
    <main style={{ padding: 24, maxWidth: 1200 }}>
      <h1>Sources de plan</h1>
      <section aria-label="Preuve documentaire" style={{ border: '1px solid #d5dadd', padding: 16 }}>
        <PlanProofView projectId="projet-essai" source={shown.source} evidence={shown.evidence} />
      </section>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<App />);
