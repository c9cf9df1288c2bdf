// One photo at a time over the whole window: zoom from 1 to 6 by keys,
// buttons, wheel, pinch and double tap, panning when zoomed, and moving
// between the photos by keys, side buttons and swipes.

import { useEffect, useLayoutEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { cahierVtClient } from '../../api/cahierVt';
import { ChevronLeftIcon, ChevronRightIcon, CloseIcon } from '../../components/icons';
import { clampView, DOUBLE_TAP_ZOOM, fittedSize, MAX_ZOOM, MIN_ZOOM, RESET_VIEW, ZOOM_STEP, zoomAbout, type Point, type Size, type View } from './viewerView';
import { useModalFocus } from '../../components/modalFocus';

type Photo = { id: string; name: string };

type Props = {
  photos: Photo[];
  start: number;
  onClose: () => void;
  onAnnotate?: (photo: Photo, source: string) => void;
  /** The displayable address of a photo; the notebook photos by default. */
  load?: (id: string) => Promise<string | null>;
};

type Gesture = { view: View; distance: number; middle: Point; start: Point; moved: boolean; pointers: number };

const SWIPE = 60;
const MOVE = 4;
const DOUBLE_TAP_MS = 320;

function spread(points: Point[]): { distance: number; middle: Point } {
  if (points.length < 2) return { distance: 0, middle: points[0] };
  const [a, b] = points;
  return { distance: Math.hypot(a.x - b.x, a.y - b.y), middle: { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 } };
}

export function PhotoViewer({ photos, start, onClose, onAnnotate, load = cahierVtClient.photo }: Props) {
  const [index, setIndex] = useState(start);
  const [sources, setSources] = useState<Record<string, string | null>>({});
  const [natural, setNatural] = useState<Size | null>(null);
  const [stage, setStage] = useState<Size>({ width: 0, height: 0 });
  const [view, setView] = useState<View>(RESET_VIEW);
  const stageRef = useRef<HTMLDivElement>(null);
  // Escape is one of the viewer's own keys.
  const dialogRef = useModalFocus({ focusDialog: true });
  const requested = useRef(new Set<string>());
  const pointers = useRef(new Map<number, Point>());
  const gesture = useRef<Gesture | null>(null);
  const lastTap = useRef(0);
  const photo = photos[index];
  const source = sources[photo.id];
  const fitted = natural && stage.width > 0 ? fittedSize(stage, natural) : null;
  const shown = fitted ? clampView(view, stage, fitted) : view;

  useEffect(() => {
    for (const wanted of [index, index + 1, index - 1]) {
      const candidate = photos[wanted];
      if (!candidate || requested.current.has(candidate.id)) continue;
      requested.current.add(candidate.id);
      load(candidate.id).then(
        (url) => setSources((known) => ({ ...known, [candidate.id]: url })),
        () => setSources((known) => ({ ...known, [candidate.id]: null })),
      );
    }
  }, [index, photos, load]);

  useLayoutEffect(() => {
    const element = stageRef.current;
    if (!element) return;
    const measure = () => setStage({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const move = (step: number) => {
    const next = Math.min(photos.length - 1, Math.max(0, index + step));
    if (next === index) return;
    setIndex(next);
    setNatural(null);
    setView(RESET_VIEW);
  };

  const centre = (): Point => ({ x: stage.width / 2, y: stage.height / 2 });
  const zoom = (k: number, about: Point = centre()) => fitted && setView(zoomAbout(shown, k, about, stage, fitted));

  const keys = (event: React.KeyboardEvent) => {
    const actions: Record<string, () => void> = {
      '+': () => zoom(shown.k * ZOOM_STEP),
      '=': () => zoom(shown.k * ZOOM_STEP),
      '-': () => zoom(shown.k / ZOOM_STEP),
      '0': () => setView(RESET_VIEW),
      ArrowRight: () => move(1),
      ArrowLeft: () => move(-1),
      Escape: onClose,
    };
    const action = actions[event.key];
    if (!action) return;
    event.preventDefault();
    event.stopPropagation();
    action();
  };

  const local = (event: { clientX: number; clientY: number }): Point => {
    const box = stageRef.current!.getBoundingClientRect();
    return { x: event.clientX - box.left, y: event.clientY - box.top };
  };

  const begin = (moved: boolean) => {
    const points = [...pointers.current.values()];
    const { distance, middle } = spread(points);
    gesture.current = { view: shown, distance, middle, start: middle, moved, pointers: points.length };
  };

  const down = (event: ReactPointerEvent) => {
    if (event.button !== 0 || (event.target as HTMLElement).closest('button')) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    pointers.current.set(event.pointerId, local(event));
    begin(false);
  };

  const drag = (event: ReactPointerEvent) => {
    const current = gesture.current;
    if (!current || !pointers.current.has(event.pointerId) || !fitted) return;
    pointers.current.set(event.pointerId, local(event));
    const points = [...pointers.current.values()];
    if (points.length >= 2 && current.distance > 0) {
      const { distance, middle } = spread(points);
      const k = Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, (current.view.k * distance) / current.distance));
      const x = middle.x - ((current.middle.x - current.view.x) * k) / current.view.k;
      const y = middle.y - ((current.middle.y - current.view.y) * k) / current.view.k;
      setView(clampView({ k, x, y }, stage, fitted));
      current.moved = true;
      return;
    }
    const dx = points[0].x - current.start.x;
    const dy = points[0].y - current.start.y;
    if (Math.hypot(dx, dy) > MOVE) current.moved = true;
    if (current.view.k > 1) setView(clampView({ ...current.view, x: current.view.x + dx, y: current.view.y + dy }, stage, fitted));
  };

  const up = (event: ReactPointerEvent) => {
    const current = gesture.current;
    if (!pointers.current.has(event.pointerId) || !current) return;
    const end = local(event);
    pointers.current.delete(event.pointerId);
    if (pointers.current.size > 0) {
      begin(true);
      return;
    }
    gesture.current = null;
    if (current.pointers !== 1) return;
    const dx = end.x - current.start.x;
    const dy = end.y - current.start.y;
    if (shown.k === 1 && Math.abs(dx) > SWIPE && Math.abs(dx) > Math.abs(dy)) {
      move(dx < 0 ? 1 : -1);
      return;
    }
    if (current.moved) return;
    const now = performance.now();
    if (now - lastTap.current < DOUBLE_TAP_MS) {
      lastTap.current = 0;
      if (shown.k > 1) setView(RESET_VIEW);
      else zoom(DOUBLE_TAP_ZOOM, end);
    } else lastTap.current = now;
  };

  const wheel = (event: React.WheelEvent) => {
    const factor = Math.exp(-event.deltaY * (event.ctrlKey ? 0.01 : 0.0025));
    zoom(shown.k * factor, local(event));
  };

  return (
    <div className="cvr-viewer" role="dialog" aria-modal="true" aria-label={`Photo « ${photo.name} »`} tabIndex={-1} onKeyDown={keys} ref={dialogRef}>
      <header className="cvr-viewer-bar">
        <strong title={photo.name}>{photo.name}</strong>
        {photos.length > 1 ? <span>{`${index + 1} / ${photos.length}`}</span> : null}
        <div className="cvr-viewer-tools">
          <button type="button" className="button button-ghost is-small" title="Dézoomer (−)" disabled={shown.k <= MIN_ZOOM} onClick={() => zoom(shown.k / ZOOM_STEP)}>
            Dézoomer
          </button>
          <button type="button" className="button button-ghost is-small" aria-label="Taille réelle à l’écran" title="Ajuster à l’écran (0)" onClick={() => setView(RESET_VIEW)}>
            {Math.round(shown.k * 100)} %
          </button>
          <button type="button" className="button button-ghost is-small" title="Zoomer (+)" disabled={shown.k >= MAX_ZOOM} onClick={() => zoom(shown.k * ZOOM_STEP)}>
            Zoomer
          </button>
          <button type="button" className="button button-ghost is-small" disabled={shown.k <= MIN_ZOOM} onClick={() => setView(RESET_VIEW)}>
            Ajuster à l’écran
          </button>
          {onAnnotate && source ? (
            <button type="button" className="button button-outline is-small" title="Annoter" onClick={() => onAnnotate(photo, source)}>
              Annoter cette photo
            </button>
          ) : null}
          <button type="button" className="icon-button" aria-label="Fermer la photo" title="Fermer (Échap)" onClick={onClose}>
            <CloseIcon size={18} />
          </button>
        </div>
      </header>
      <div
        ref={stageRef}
        className="cvr-viewer-stage"
        data-zoomed={shown.k > 1 ? '' : undefined}
        onPointerDown={down}
        onPointerMove={drag}
        onPointerUp={up}
        onPointerCancel={up}
        onWheel={wheel}
      >
        {source === undefined ? <p className="cvr-viewer-note">Chargement…</p> : null}
        {source === null ? <p className="cvr-viewer-note">Photo non synchronisée sur ce poste.</p> : null}
        {source ? (
          <img
            src={source}
            alt={photo.name}
            draggable={false}
            hidden={!fitted}
            onLoad={(event) => setNatural({ width: event.currentTarget.naturalWidth, height: event.currentTarget.naturalHeight })}
            style={fitted ? { width: fitted.width * shown.k, height: fitted.height * shown.k, left: shown.x, top: shown.y } : undefined}
          />
        ) : null}
        {photos.length > 1 ? (
          <>
            <button type="button" className="cvr-viewer-side" data-side="previous" aria-label="Photo précédente" disabled={index === 0} onClick={() => move(-1)}>
              <ChevronLeftIcon size={22} />
            </button>
            <button type="button" className="cvr-viewer-side" data-side="next" aria-label="Photo suivante" disabled={index === photos.length - 1} onClick={() => move(1)}>
              <ChevronRightIcon size={22} />
            </button>
          </>
        ) : null}
      </div>
    </div>
  );
}
