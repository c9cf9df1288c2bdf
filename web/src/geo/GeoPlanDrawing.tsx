// The plan canvas: the plan drawn as SVG with its tool bar, selection,
// dragging with snapping, handles, zoom and panning, and the arrow keys.
// The plan it is given is never changed in place: a finished drag or a key
// hands the whole changed plan to `onChange`.

import { useCallback, useEffect, useId, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import {
  DRAG_THRESHOLD_PIXELS,
  draggedPlan,
  focusedView,
  framedView,
  handlesOf,
  zoomedView,
  zoomText,
  type DragTarget,
  type Handle,
  type ViewBox,
} from './drawingView';
import { primitiveSvg } from './exports';
import { moveSelection } from './geometry';
import { isLocked, type GeoPlan } from './model';
import type { LinePrimitive, Primitive } from './primitives';
import { renderGeoPlan } from './render';
import './geo.css';

export type GeoView = { x: number; y: number; width: number; height: number };

type Props = {
  plan: GeoPlan;
  selected: readonly string[];
  onSelect: (ids: string[]) => void;
  onChange: (plan: GeoPlan) => void;
  readOnly?: boolean;
  /** Each change reframes the plan. */
  frameRequest?: number;
  /** Each new counter centres the view on the object. */
  focusRequest?: { id: string; counter: number } | null;
  flashing?: readonly string[];
  onView?: (view: GeoView) => void;
};

/** Screen pixels to plan units for the view shown in an element (the view is fitted and centred). */
type ScreenMapping = { left: number; top: number; scale: number; view: ViewBox; offsetX: number; offsetY: number };

function screenMapping(element: Element, view: ViewBox): ScreenMapping {
  const rect = element.getBoundingClientRect();
  if (!(rect.width > 0) || !(rect.height > 0)) return { left: rect.left, top: rect.top, scale: 1, view, offsetX: 0, offsetY: 0 };
  const scale = Math.min(rect.width / view[2], rect.height / view[3]);
  return { left: rect.left, top: rect.top, scale, view, offsetX: (rect.width - view[2] * scale) / 2, offsetY: (rect.height - view[3] * scale) / 2 };
}

const toPlan = (mapping: ScreenMapping, clientX: number, clientY: number): [number, number] => [
  mapping.view[0] + (clientX - mapping.left - mapping.offsetX) / mapping.scale,
  mapping.view[1] + (clientY - mapping.top - mapping.offsetY) / mapping.scale,
];

type Drag = { pointerId: number; clientX: number; clientY: number; mapping: ScreenMapping; plan: GeoPlan; target: DragTarget | null; moved: boolean; result?: { plan: GeoPlan; guides: number[] } };

const HELP = 'Molette / deux doigts : déplacer · Pincer ou Ctrl/Cmd + molette : zoom · Objet : déplacer · Alt : étiquette';
const ARROWS: Readonly<Record<string, [number, number]>> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
const isBehind = (primitive: Primitive): primitive is LinePrimitive => primitive.type === 'line' && primitive.behind;

export function GeoPlanDrawing({ plan, selected, onSelect, onChange, readOnly = false, frameRequest = 0, focusRequest = null, flashing = [], onView }: Props) {
  const svg = useRef<SVGSVGElement | null>(null);
  const [view, setView] = useState<ViewBox>(() => framedView(plan));
  const [panMode, setPanMode] = useState(false);
  const [preview, setPreview] = useState<{ plan: GeoPlan; guides: number[] } | null>(null);
  const [size, setSize] = useState<[number, number]>([0, 0]);
  const drag = useRef<Drag | null>(null);
  const viewRef = useRef(view);
  viewRef.current = view;
  const gridId = `geo-grid-${useId().replace(/[^a-zA-Z0-9-]/g, '')}`;

  const cancelDrag = useCallback(() => {
    drag.current = null;
    setPreview(null);
  }, []);

  // A new plan or another read-only state drops what a drag was showing.
  useEffect(cancelDrag, [plan, readOnly, cancelDrag]);

  useEffect(() => {
    setView(framedView(plan));
    // Reframed on request and for another plan, not on each edit.
  }, [frameRequest, plan.id]);

  const aspect = size[0] > 0 && size[1] > 0 ? size[0] / size[1] : 2;
  useEffect(() => {
    if (!focusRequest) return;
    const object = plan.objects.find((candidate) => candidate.id === focusRequest.id);
    if (object) setView(focusedView(object, aspect));
    // Centred once per request.
  }, [focusRequest?.counter, focusRequest?.id]);

  useEffect(() => onView?.({ x: view[0], y: view[1], width: view[2], height: view[3] }), [view, onView]);

  useEffect(() => {
    const element = svg.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => setSize([entry.contentRect.width, entry.contentRect.height]));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The wheel pans, or with Ctrl or Cmd zooms about the pointer; it must be able to stop the page scrolling.
  useEffect(() => {
    const element = svg.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      event.preventDefault();
      if (drag.current) return;
      const mapping = screenMapping(element, viewRef.current);
      if (event.ctrlKey || event.metaKey) {
        const [px, py] = toPlan(mapping, event.clientX, event.clientY);
        setView(zoomedView(viewRef.current, event.deltaY > 0 ? 1.1 : 0.9, px, py));
        return;
      }
      const unit = event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? element.getBoundingClientRect().height || 1 : 1;
      const [dx, dy] = [(event.deltaX * unit) / mapping.scale, (event.deltaY * unit) / mapping.scale];
      setView(([x, y, width, height]) => [x + dx, y + dy, width, height]);
    };
    element.addEventListener('wheel', onWheel, { passive: false });
    return () => element.removeEventListener('wheel', onWheel);
  }, []);

  const shown = preview?.plan ?? plan;
  const rendered = useMemo(() => renderGeoPlan(shown), [shown]);
  const unitsPerPixel = size[0] > 0 && size[1] > 0 ? Math.max(view[2] / size[0], view[3] / size[1]) : 1;
  const selectedSet = useMemo(() => new Set(selected), [selected]);
  const flashingSet = useMemo(() => new Set(flashing), [flashing]);
  const handles = useMemo(() => handlesOf(shown, rendered, selected, readOnly || panMode), [shown, rendered, selected, readOnly, panMode]);

  const startDrag = (event: ReactPointerEvent<SVGSVGElement>, target: DragTarget | null) => {
    const element = svg.current!;
    drag.current = { pointerId: event.pointerId, clientX: event.clientX, clientY: event.clientY, mapping: screenMapping(element, view), plan, target, moved: false };
    try {
      element.setPointerCapture?.(event.pointerId);
    } catch {
      // A pointer the browser no longer tracks: the drag ends with it.
    }
  };

  const onPointerDown = (event: ReactPointerEvent<SVGSVGElement>) => {
    if (event.button !== 0 && event.button !== 1) return;
    svg.current?.focus();
    const origin = event.target instanceof Element ? event.target : null;
    const handle = origin?.closest<SVGElement>('[data-handle]');
    if (handle && !readOnly && !panMode && selected.length === 1) {
      const found = handles[Number(handle.dataset.handle)];
      if (found) {
        event.preventDefault();
        startDrag(event, handleTarget(found, selected[0]));
        return;
      }
    }
    const id = origin?.closest<SVGElement>('[data-object-id]')?.dataset.objectId;
    if (!id) {
      if (selected.length > 0) onSelect([]);
      startDrag(event, null);
      return;
    }
    if (event.button === 1 || panMode) {
      startDrag(event, null);
      return;
    }
    const next = event.shiftKey ? (selectedSet.has(id) ? selected.filter((other) => other !== id) : [...selected, id]) : selectedSet.has(id) ? [...selected] : [id];
    if (next.length !== selected.length || next.some((other, index) => other !== selected[index])) onSelect(next);
    const object = plan.objects.find((candidate) => candidate.id === id);
    if (!readOnly && object && next.includes(id) && !isLocked(plan, object)) startDrag(event, { type: 'selection', ids: next, labels: event.altKey });
  };

  const onPointerMove = (event: ReactPointerEvent<SVGSVGElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    const [sx, sy] = [event.clientX - current.clientX, event.clientY - current.clientY];
    if (!current.moved && Math.hypot(sx, sy) < DRAG_THRESHOLD_PIXELS) return;
    current.moved = true;
    const [dx, dy] = [sx / current.mapping.scale, sy / current.mapping.scale];
    if (!current.target) {
      const start = current.mapping.view;
      setView([start[0] - dx, start[1] - dy, start[2], start[3]]);
      return;
    }
    current.result = draggedPlan(current.plan, current.target, dx, dy, 1 / current.mapping.scale);
    setPreview(current.result);
  };

  const onPointerUp = (event: ReactPointerEvent<SVGSVGElement>) => {
    const current = drag.current;
    if (!current || current.pointerId !== event.pointerId) return;
    drag.current = null;
    setPreview(null);
    if (current.moved && current.target && !readOnly && !panMode && current.result) onChange(current.result.plan);
  };

  const onKeyDown = (event: KeyboardEvent<SVGSVGElement>) => {
    if (event.key === 'Escape') {
      if (drag.current) {
        event.preventDefault();
        cancelDrag();
      }
      return;
    }
    const arrow = ARROWS[event.key];
    if (!arrow || readOnly || selected.length === 0) return;
    event.preventDefault();
    const step = event.shiftKey ? 10 : 1;
    onChange(moveSelection(plan, selectedSet, arrow[0] * step, arrow[1] * step, event.altKey));
  };

  const tool = (action: () => void) => () => {
    cancelDrag();
    action();
  };
  const zoomAboutCentre = (factor: number) => setView((current) => zoomedView(current, factor, current[0] + current[2] / 2, current[1] + current[3] / 2));

  return (
    <div className="geo-drawing">
      <div className="geo-toolbar" role="toolbar" aria-label="Outils du plan">
        <button type="button" aria-pressed={!panMode} onClick={tool(() => setPanMode(false))}>
          Sélectionner
        </button>
        <button type="button" aria-pressed={panMode} onClick={tool(() => setPanMode(true))}>
          Déplacer la vue
        </button>
        <button type="button" onClick={tool(() => setView(framedView(plan)))}>
          Cadrer le plan
        </button>
        <button type="button" aria-label="Zoom avant" title="Zoom avant" onClick={tool(() => zoomAboutCentre(1 / 1.25))}>
          +
        </button>
        <button type="button" aria-label="Zoom arrière" title="Zoom arrière" onClick={tool(() => zoomAboutCentre(1.25))}>
          −
        </button>
        <output className="geo-zoom" aria-label="Zoom">
          {zoomText(view)}
        </output>
        <span className="geo-help">{HELP}</span>
      </div>
      <svg
        ref={svg}
        className={`geo-canvas${panMode ? ' is-panning' : ''}`}
        role="img"
        aria-label="Situation géographique modifiable"
        tabIndex={0}
        viewBox={view.join(' ')}
        preserveAspectRatio="xMidYMid meet"
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={cancelDrag}
        onLostPointerCapture={(event) => drag.current?.pointerId === event.pointerId && cancelDrag()}
        onBlur={cancelDrag}
        onKeyDown={onKeyDown}
      >
        <defs>
          <pattern id={gridId} width={30} height={30} patternUnits="userSpaceOnUse">
            <circle cx={0} cy={0} r={0.8} fill="#d6e2e7" />
          </pattern>
        </defs>
        <rect x={view[0] - view[2]} y={view[1] - view[3]} width={view[2] * 3} height={view[3] * 3} fill={`url(#${gridId})`} />
        {(preview?.guides ?? []).map((x) => (
          <line
            key={x}
            className="geo-guide"
            x1={x}
            y1={view[1] - view[3]}
            x2={x}
            y2={view[1] + 2 * view[3]}
            stroke="#e0761b"
            strokeWidth={1.2 * unitsPerPixel}
            strokeDasharray={`${6 * unitsPerPixel} ${5 * unitsPerPixel}`}
            pointerEvents="none"
          />
        ))}
        <g pointerEvents="none" dangerouslySetInnerHTML={{ __html: rendered.flatMap((object) => object.primitives.filter(isBehind).map(primitiveSvg)).join('') }} />
        {rendered.map((object) => {
          const front: Primitive[] = object.primitives.filter((primitive) => !(primitive.type === 'line' && primitive.behind));
          const classes = ['geo-object', selectedSet.has(object.id) ? 'is-selected' : '', flashingSet.has(object.id) ? 'is-flashing' : ''].filter(Boolean).join(' ');
          return (
            <g key={object.id} className={classes} data-object-id={object.id}>
              <g className="geo-object-drawing" dangerouslySetInnerHTML={{ __html: front.map(primitiveSvg).join('') }} />
              {front
                .filter((primitive): primitive is LinePrimitive => primitive.type === 'line')
                .map((line, index) => (
                  <line key={index} x1={line.x} y1={line.y} x2={line.x2} y2={line.y2} stroke="transparent" strokeWidth={18} pointerEvents="stroke" />
                ))}
            </g>
          );
        })}
        {handles.map((handle, index) => (
          <HandleMark key={`${handle.type}-${index}`} handle={handle} index={index} unitsPerPixel={unitsPerPixel} />
        ))}
        <text x={view[0] + 10 * unitsPerPixel} y={view[1] + view[3] - 10 * unitsPerPixel} fontSize={12 * unitsPerPixel} fill="#5d6b73" pointerEvents="none">
          Symboles génériques · Non à l’échelle
        </text>
      </svg>
    </div>
  );
}

function handleTarget(handle: Handle, id: string): DragTarget {
  if (handle.type === 'end') return { type: 'end', id, end: handle.end };
  if (handle.type === 'resize') return { type: 'resize', id, width: handle.width, height: handle.height };
  return { type: 'route', id, index: handle.index };
}

function HandleMark({ handle, index, unitsPerPixel }: { handle: Handle; index: number; unitsPerPixel: number }) {
  const common = { className: 'geo-handle', 'data-handle': index, strokeWidth: 1.5 * unitsPerPixel, 'aria-label': handle.label };
  if (handle.type === 'end')
    return (
      <circle {...common} cx={handle.x} cy={handle.y} r={6 * unitsPerPixel}>
        <title>{handle.label}</title>
      </circle>
    );
  const side = handle.type === 'resize' ? 1.6 * 6 * unitsPerPixel : 10 * unitsPerPixel;
  return (
    <rect {...common} x={handle.x - side / 2} y={handle.y - side / 2} width={side} height={side}>
      <title>{handle.label}</title>
    </rect>
  );
}
