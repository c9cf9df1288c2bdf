// A test page for the geo plan editor's components (not shipped): a plan
// canvas with a few actions of the geo page's kind around it, the symbol
// picker, the checks before save, full screen and the import preview of a
// PDF handed in by the walk. window.__geo exposes the state to the walk.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import '../src/styles/index.css';
import { PDF_RESOURCES, loadPdfLibrary } from '../src/components/pdfLibrary';
import { shapeOf } from '../src/geo/catalogue';
import { FULL_SCREEN_CONTROL, useGeoFullScreen } from '../src/geo/fullScreen';
import { GeoObjectPicker } from '../src/geo/GeoObjectPicker';
import { GeoPageSelector } from '../src/geo/GeoPageSelector';
import { GeoPlanDrawing } from '../src/geo/GeoPlanDrawing';
import { geoErrorText, newTrackY } from '../src/geo/helpers';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from '../src/geo/model';
import type { GeoInspection, PreviewPdf } from '../src/geo/pageView';
import { applyPendingEdits, checkGeoPlanBeforeSave, noPendingEdits, type PendingEdits } from '../src/geo/planChecks';
import type { Region } from '../src/geo/reconstruction';

declare global {
  interface Window {
    __geo: { plan: () => GeoPlan; zones: () => Record<number, Region[]>; openPdf: (base64: string, name: string) => Promise<void> };
  }
}

function placed(key: string, plan: GeoPlan): GeoObject {
  const track = plan.objects.find((object) => object.kind === 'track');
  const [x, y] = track ? [(track.x + track.x2) / 2, track.y] : [400, 180];
  if (!key.startsWith('shape:')) return newGeoObject(key as GeoObject['kind'], key === 'joint' ? 'Joint' : key, { trackId: track?.id ?? null, x, y, x2: x, y2: y });
  const shape = shapeOf(key.slice(6))!;
  const onTrack = shape.kind !== 'annotation';
  return newGeoObject(shape.kind, shape.label, { shape: shape.id, trackId: onTrack ? (track?.id ?? null) : null, x: x + 200, y: onTrack ? y : y + 60, x2: x + 200, y2: y });
}

function App() {
  const [plan, setPlan] = useState(() => ({ ...newGeoPlan('projet-essai', 'Anne Martin'), name: 'Gare de Lyon — plan d’essai' }));
  const [selected, setSelected] = useState<string[]>([]);
  const [picking, setPicking] = useState(false);
  const [edits, setEdits] = useState<PendingEdits>(noPendingEdits());
  const [message, setMessage] = useState('');
  const [editor, setEditor] = useState<HTMLElement | null>(null);
  const [inspection, setInspection] = useState<GeoInspection | null>(null);
  const [pages, setPages] = useState<number[]>([1]);
  const [zones, setZones] = useState<Record<number, Region[]>>({});
  const screen = useGeoFullScreen(editor, setMessage);
  window.__geo = {
    plan: () => plan,
    zones: () => zones,
    openPdf: async (base64, name) => {
      const bytes = Uint8Array.from(atob(base64), (character) => character.charCodeAt(0));
      const { pdfjs } = await loadPdfLibrary();
      const pdf = await pdfjs.getDocument({ data: bytes, ...PDF_RESOURCES, isEvalSupported: false }).promise;
      const list = [];
      for (let number = 1; number <= pdf.numPages; number++) {
        const viewport = (await pdf.getPage(number)).getViewport({ scale: 1 });
        list.push({ number, width: viewport.width, height: viewport.height });
      }
      setInspection({ source: { id: 'source-1', name, kind: 'pdf', size: bytes.length, hash: '' }, pages: list, pdf: pdf as unknown as PreviewPdf, ocrPages: [], dispose: () => pdf.destroy() });
    },
  };
  const add = (object: GeoObject) => {
    setPlan({ ...plan, objects: [...plan.objects, object] });
    setSelected([object.id]);
  };
  const one = selected.length === 1 ? plan.objects.find((object) => object.id === selected[0]) : undefined;
  const save = () => {
    try {
      const checked = checkGeoPlanBeforeSave(applyPendingEdits(plan, edits));
      setPlan(checked);
      setEdits(noPendingEdits());
      setMessage(`Plan vérifié : ${checked.objects.length} objets prêts à enregistrer.`);
    } catch (error) {
      setMessage(geoErrorText(error));
    }
  };
  return (
    <main className="content" style={{ padding: 16, display: 'grid', gap: 12 }}>
      <h1>Composants du plan géographique</h1>
      <section ref={setEditor} className="geo-editor" style={{ display: 'grid', gap: 8, background: 'var(--surface)', padding: 8 }} aria-label="Éditeur">
        <div style={{ display: 'flex', gap: 8, flexWrap: 'wrap', alignItems: 'end' }}>
          <button type="button" className="button" onClick={() => add(newGeoObject('track', `V${plan.objects.filter((object) => object.kind === 'track').length + 1}`, { x: 100 + 60 * plan.objects.filter((object) => object.kind === 'track').length, x2: 1100, y: newTrackY(plan.objects), y2: newTrackY(plan.objects) }))}>
            Ajouter une voie
          </button>
          <button type="button" className="button" onClick={() => setPicking(true)}>
            Ajouter un objet
          </button>
          <label style={{ display: 'grid' }}>
            Libellé
            <input value={one ? (edits.objects[one.id]?.label ?? one.label) : ''} disabled={!one} onChange={(event) => one && setEdits({ ...edits, objects: { ...edits.objects, [one.id]: { ...edits.objects[one.id], label: event.target.value } } })} />
          </label>
          <button type="button" className="button" onClick={save}>
            Enregistrer
          </button>
          <button type="button" className="button" {...{ [FULL_SCREEN_CONTROL]: '' }} aria-pressed={screen.fullscreen} onClick={() => void screen.toggle()}>
            {screen.fullscreen ? 'Quitter le plein écran' : 'Plein écran'}
          </button>
        </div>
        <p role="status" className="geo-message">
          {message}
        </p>
        <GeoPlanDrawing plan={plan} selected={selected} onSelect={setSelected} onChange={setPlan} />
      </section>
      {inspection ? (
        <GeoPageSelector inspection={inspection} selectedPages={pages} zones={zones} onPages={setPages} onZones={(page, list) => setZones((current) => ({ ...current, [page]: list }))} onRemove={() => setInspection(null)} />
      ) : null}
      {picking ? (
        <GeoObjectPicker
          onClose={() => setPicking(false)}
          onPick={(key) => {
            setPicking(false);
            add(placed(key, plan));
          }}
        />
      ) : null}
    </main>
  );
}

createRoot(document.getElementById('root')!).render(<App />);
