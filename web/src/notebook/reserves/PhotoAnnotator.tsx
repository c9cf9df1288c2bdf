// A full-screen editor drawing over a reserve photo: strokes, arrows, lines,
// frames, ellipses and texts that stay editable (selected, moved, resized,
// restyled, erased, undone) until "Valider" burns them into a new JPEG.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactElement, type ReactNode } from 'react';
import {
  amendStep,
  COLORS,
  contextMeasure,
  drawShape,
  emptyHistory,
  fontOf,
  handleCursor,
  handlesOf,
  hitShape,
  insideBox,
  keptDrawing,
  movedShape,
  pushStep,
  redo,
  renderAnnotated,
  resizedShape,
  selectionMargin,
  shapeBox,
  squared,
  TEXT_SIZES,
  TOOLS,
  topmostHit,
  undo,
  unitOf,
  WIDTHS,
  type Box,
  type DrawingTool,
  type Handle,
  type History,
  type Measure,
  type PenShape,
  type Point,
  type Shape,
  type TextShape,
  type Tool,
  type TwoPointShape,
} from './annotation';
import { shownError } from './photoPreparation';
import { useModalFocus } from '../../components/modalFocus';

type Props = { src: string; name: string; onCancel: () => void; onSave: (bytes: Uint8Array) => Promise<void> };

type Typing = { at: Point; value: string; color: string; size: number; index: number | null };

type Gesture =
  | { kind: 'move'; index: number; start: Shape; from: Point; stepped: boolean; moving: boolean }
  | { kind: 'resize'; index: number; start: Shape; box: Box; handle: Handle; stepped: boolean }
  | { kind: 'erase'; stepped: boolean }
  | { kind: 'draw'; shape: PenShape | TwoPointShape };

const apple = typeof navigator !== 'undefined' && /Mac|iPhone|iPad/.test(navigator.platform);
const UNDO_TIP = `Annuler (${apple ? '⌘' : 'Ctrl+'}Z)`;
const REDO_TIP = `Rétablir (${apple ? '⇧⌘Z' : 'Ctrl+Maj+Z'})`;

// A press that must not take the focus from the text being typed.
const keepFocus = (event: React.SyntheticEvent) => event.preventDefault();

const toolKeys = new Map(TOOLS.map((entry) => [entry.key.toLowerCase(), entry.tool]));

function withShape(shapes: readonly Shape[], index: number, shape: Shape): Shape[] {
  return shapes.map((current, at) => (at === index ? shape : current));
}

/** The shapes to burn: the present with the text being typed, appended when new, in place of the edited one (removed when blank). */
function withTyping(shapes: Shape[], typing: Typing | null): Shape[] {
  if (!typing) return shapes;
  const value = typing.value.trimEnd();
  const text: TextShape = { kind: 'text', color: typing.color, size: typing.size, at: typing.at, text: value };
  if (typing.index === null) return value.trim() ? [...shapes, text] : shapes;
  return value.trim() ? withShape(shapes, typing.index, text) : shapes.filter((_, at) => at !== typing.index);
}

export function PhotoAnnotator({ src, name, onCancel, onSave }: Props) {
  const [picture, setPicture] = useState<HTMLImageElement | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [tool, setTool] = useState<Tool>('arrow');
  const [color, setColor] = useState(COLORS[0].value);
  const [width, setWidth] = useState(6);
  const [textSize, setTextSize] = useState(28);
  const [history, setHistory] = useState<History>(emptyHistory);
  const [drawing, setDrawing] = useState<PenShape | TwoPointShape | null>(null);
  const [typing, setTyping] = useState<Typing | null>(null);
  const [selected, setSelected] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const [confirmLeave, setConfirmLeave] = useState(false);
  const [display, setDisplay] = useState({ width: 0, height: 0 });
  const stageRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const textRef = useRef<HTMLTextAreaElement>(null);
  const stayRef = useRef<HTMLButtonElement>(null);
  // Escape is one of the annotator's own keys, its question's included.
  const annotator = useModalFocus({ focusDialog: true });
  const leaveQuestion = useModalFocus({ initialFocus: stayRef });
  const gesture = useRef<Gesture | null>(null);
  const typingRef = useRef<Typing | null>(null);
  typingRef.current = typing;

  const shapes = history.present;
  const natural = picture ? { width: picture.naturalWidth, height: picture.naturalHeight } : null;
  const u = natural ? unitOf(natural.width, natural.height) : 1;
  const s = natural && display.width > 0 ? display.width / natural.width : 1;
  const e = 1 / s;
  const measure = useMemo<Measure>(() => contextMeasure(document.createElement('canvas').getContext('2d')!), []);
  const selectedShape = selected !== null ? shapes[selected] ?? null : null;
  const textStyles = tool === 'text' || typing !== null || selectedShape?.kind === 'text';
  const canSave = Boolean(picture) && !saving && (shapes.length > 0 || Boolean(typing?.value.trim()));

  useEffect(() => {
    let live = true;
    const image = new Image();
    image.onload = () => live && setPicture(image);
    image.onerror = () => live && setLoadFailed(true);
    image.src = src;
    return () => {
      live = false;
    };
  }, [src]);

  // The display size: the picture fitted in the stage less 24 pixels, refitted on resize.
  useLayoutEffect(() => {
    const stage = stageRef.current;
    if (!stage || !natural) return;
    const fit = () => {
      const scale = Math.min((stage.clientWidth - 24) / natural.width, (stage.clientHeight - 24) / natural.height);
      const shown = Math.max(1, Math.floor(natural.width * scale));
      setDisplay({ width: shown, height: Math.max(1, Math.floor(natural.height * scale)) });
    };
    fit();
    const observer = new ResizeObserver(fit);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [natural?.width, natural?.height]);

  // The canvas at the picture's natural size: picture, shapes, then the selection.
  useEffect(() => {
    const canvas = canvasRef.current;
    const context = canvas?.getContext('2d');
    if (!canvas || !context || !picture) return;
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(picture, 0, 0);
    shapes.forEach((shape, index) => {
      if (typing?.index !== index) drawShape(context, shape, u);
    });
    if (drawing) drawShape(context, drawing, u);
    if (selectedShape && typing?.index !== selected) drawSelection(context, selectedShape);
  });

  function drawSelection(context: CanvasRenderingContext2D, shape: Shape) {
    context.save();
    if (shape.kind !== 'arrow' && shape.kind !== 'line') {
      const box = shapeBox(shape, u, measure);
      const m = selectionMargin(shape, u, e);
      context.setLineDash([6 * e, 4 * e]);
      context.lineWidth = 1.5 * e;
      context.strokeStyle = 'rgb(255 255 255 / 95%)';
      context.strokeRect(box.x - m, box.y - m, box.w + 2 * m, box.h + 2 * m);
      context.lineDashOffset = 5 * e;
      context.strokeStyle = 'rgb(8 127 131 / 95%)';
      context.strokeRect(box.x - m, box.y - m, box.w + 2 * m, box.h + 2 * m);
      context.setLineDash([]);
    }
    for (const { at } of handlesOf(shape, u, e, measure)) {
      context.beginPath();
      context.arc(at.x, at.y, 6.5 * e, 0, Math.PI * 2);
      context.shadowColor = 'rgb(0 0 0 / 40%)';
      context.shadowBlur = 4 * e;
      context.fillStyle = '#ffffff';
      context.fill();
      context.shadowColor = 'transparent';
      context.lineWidth = 2 * e;
      context.strokeStyle = '#087f83';
      context.stroke();
    }
    context.restore();
  }

  const step = (next: Shape[]) => setHistory((current) => pushStep(current, next));

  // One step per gesture: the first change pushes it, later ones amend it.
  // The change applies to the latest shapes: pointer events may come faster than the renders.
  const gestureStep = (next: (present: Shape[]) => Shape[], current: { stepped: boolean }) => {
    const first = !current.stepped;
    current.stepped = true;
    setHistory((known) => (first ? pushStep(known, next(known.present)) : amendStep(known, next(known.present))));
  };

  const endTyping = useCallback(() => {
    const current = typingRef.current;
    if (!current) return;
    typingRef.current = null;
    setTyping(null);
    const value = current.value.trimEnd();
    setHistory((known) => {
      if (current.index === null) return value.trim() ? pushStep(known, withTyping(known.present, current)) : known;
      const edited = known.present[current.index];
      if (!edited || edited.kind !== 'text') return known;
      if (!value.trim()) return pushStep(known, withTyping(known.present, current));
      const same = edited.text === value && edited.color === current.color && edited.size === current.size;
      return same ? known : pushStep(known, withTyping(known.present, current));
    });
    if (current.index === null) setSelected(value.trim() ? shapesCount.current : null);
    else if (!value.trim()) setSelected(null);
  }, []);
  const shapesCount = useRef(0);
  shapesCount.current = shapes.length;

  const dropTyping = () => {
    typingRef.current = null;
    setTyping(null);
  };

  const editText = (index: number) => {
    const shape = shapes[index];
    if (shape?.kind !== 'text') return;
    setSelected(index);
    setTyping({ at: shape.at, value: shape.text, color: shape.color, size: shape.size, index });
  };

  const toPhoto = (event: { clientX: number; clientY: number }): Point => {
    const rect = canvasRef.current!.getBoundingClientRect();
    return { x: ((event.clientX - rect.left) / rect.width) * natural!.width, y: ((event.clientY - rect.top) / rect.height) * natural!.height };
  };

  const handleAt = (shape: Shape, p: Point, touch: boolean) =>
    handlesOf(shape, u, e, measure).find(({ at }) => Math.hypot(p.x - at.x, p.y - at.y) <= (touch ? 24 : 12) / s)?.handle ?? null;

  const onBody = (shape: Shape, p: Point, touch: boolean) =>
    tool === 'select' || shape.kind === 'text'
      ? insideBox(p, shapeBox(shape, u, measure), selectionMargin(shape, u, e))
      : hitShape(shape, p, (touch ? 24 : 12) / s, false, u, measure);

  const eraseAt = (p: Point, current: { stepped: boolean }) => {
    const hit = (present: Shape[]) => topmostHit(present, p, 11 * u, false, u, measure);
    if (hit(shapes) === null) return;
    gestureStep((present) => {
      const index = hit(present);
      return index === null ? present : present.filter((_, at) => at !== index);
    }, current);
    setSelected(null);
  };

  const down = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (event.button !== 0 || saving || !picture || gesture.current) return;
    if (typingRef.current) {
      event.preventDefault();
      endTyping();
      return;
    }
    const p = toPhoto(event);
    const touch = event.pointerType === 'touch';
    event.currentTarget.setPointerCapture(event.pointerId);
    if (tool !== 'eraser' && selectedShape && selected !== null) {
      const handle = handleAt(selectedShape, p, touch);
      if (handle) {
        gesture.current = { kind: 'resize', index: selected, start: selectedShape, box: shapeBox(selectedShape, u, measure), handle, stepped: false };
        return;
      }
      if (onBody(selectedShape, p, touch)) {
        gesture.current = { kind: 'move', index: selected, start: selectedShape, from: p, stepped: false, moving: false };
        return;
      }
    }
    if (tool === 'select') {
      const index = topmostHit(shapes, p, (touch ? 20 : 10) / s, true, u, measure);
      setSelected(index);
      if (index !== null) gesture.current = { kind: 'move', index, start: shapes[index], from: p, stepped: false, moving: false };
      return;
    }
    setSelected(null);
    if (tool === 'text') {
      event.preventDefault();
      const index = topmostHit(shapes, p, 4 / s, true, u, measure, 'text');
      if (index !== null) editText(index);
      else setTyping({ at: p, value: '', color, size: textSize, index: null });
      return;
    }
    if (tool === 'eraser') {
      const current = { kind: 'erase' as const, stepped: false };
      gesture.current = current;
      eraseAt(p, current);
      return;
    }
    const shape: PenShape | TwoPointShape = tool === 'pen' ? { kind: 'pen', color, width, points: [p] } : { kind: tool as Exclude<DrawingTool, 'pen'>, color, width, a: p, b: p };
    gesture.current = { kind: 'draw', shape };
    setDrawing(shape);
  };

  const hoverCursor = (p: Point, touch: boolean): string => {
    if (tool !== 'eraser' && selectedShape) {
      const handle = handleAt(selectedShape, p, touch);
      if (handle) return handleCursor[handle];
      if (onBody(selectedShape, p, touch)) return 'move';
    }
    if (tool === 'select') return topmostHit(shapes, p, 10 / s, true, u, measure) !== null ? 'pointer' : 'default';
    if (tool === 'text') return 'text';
    if (tool === 'eraser') return 'cell';
    return 'crosshair';
  };

  const move = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    if (!picture) return;
    const p = toPhoto(event);
    const current = gesture.current;
    if (!current) {
      if (event.pointerType === 'mouse') event.currentTarget.style.cursor = hoverCursor(p, false);
      return;
    }
    if (current.kind === 'move') {
      const dx = p.x - current.from.x;
      const dy = p.y - current.from.y;
      if (!current.moving && Math.hypot(dx, dy) < 2 / s) return;
      current.moving = true;
      gestureStep((present) => withShape(present, current.index, movedShape(current.start, dx, dy)), current);
    } else if (current.kind === 'resize') {
      const resized = resizedShape(current.start, current.box, current.handle, p, event.shiftKey);
      gestureStep((present) => withShape(present, current.index, resized), current);
    } else if (current.kind === 'erase') {
      eraseAt(p, current);
    } else {
      const shape = current.shape;
      if (shape.kind === 'pen') {
        const last = shape.points[shape.points.length - 1];
        if (Math.hypot(p.x - last.x, p.y - last.y) < 1.5 * u) return;
        current.shape = { ...shape, points: [...shape.points, p] };
      } else {
        const square = event.shiftKey && (shape.kind === 'rect' || shape.kind === 'ellipse');
        current.shape = { ...shape, b: square ? squared(shape.a, p) : p };
      }
      setDrawing(current.shape);
    }
  };

  const up = (event: ReactPointerEvent<HTMLCanvasElement>) => {
    const current = gesture.current;
    gesture.current = null;
    if (event.currentTarget.hasPointerCapture(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    if (current?.kind !== 'draw') return;
    setDrawing(null);
    if (!keptDrawing(current.shape, u)) return;
    setHistory((known) => pushStep(known, [...known.present, current.shape]));
    setSelected(shapes.length);
  };

  const doubleClick = (event: React.MouseEvent<HTMLCanvasElement>) => {
    if (!picture || !(tool === 'select' || tool === 'text' || selectedShape?.kind === 'text')) return;
    const index = topmostHit(shapes, toPhoto(event), 4 / s, true, u, measure, 'text');
    if (index !== null) editText(index);
  };

  const restyle = (change: { color?: string; width?: number; size?: number }) => {
    if (change.color) setColor(change.color);
    if (change.width) setWidth(change.width);
    if (change.size) setTextSize(change.size);
    if (typing) {
      setTyping({ ...typing, color: change.color ?? typing.color, size: change.size ?? typing.size });
      return;
    }
    if (!selectedShape || selected === null) return;
    const restyled: Shape =
      selectedShape.kind === 'text'
        ? { ...selectedShape, color: change.color ?? selectedShape.color, size: change.size ?? selectedShape.size }
        : { ...selectedShape, color: change.color ?? selectedShape.color, width: change.width ?? selectedShape.width };
    if (JSON.stringify(restyled) !== JSON.stringify(selectedShape)) step(withShape(shapes, selected, restyled));
  };

  const deleteSelected = () => {
    if (selected === null) return;
    step(shapes.filter((_, at) => at !== selected));
    setSelected(null);
  };

  const clearAll = () => {
    step([]);
    setSelected(null);
  };

  const travel = (move: (history: History) => History) => {
    setHistory(move);
    setSelected(null);
  };

  const leave = () => {
    if (history.past.length > 0 || history.present.length > 0) setConfirmLeave(true);
    else onCancel();
  };

  const save = async () => {
    if (!picture || !natural) return;
    setSaving(true);
    setError('');
    const burnt = withTyping(shapes, typingRef.current);
    try {
      await onSave(await renderAnnotated(picture, natural.width, natural.height, burnt));
    } catch (failure) {
      setError(shownError(failure));
      setSaving(false);
    }
  };

  useEffect(() => {
    const keys = (event: KeyboardEvent) => {
      if (saving || typingRef.current) return;
      const command = event.ctrlKey || event.metaKey;
      const key = event.key.toLowerCase();
      if (command && key === 'z') {
        event.preventDefault();
        travel(event.shiftKey ? redo : undo);
        return;
      }
      if (command && key === 'y') {
        event.preventDefault();
        travel(redo);
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        if (confirmLeave) setConfirmLeave(false);
        else if (selected !== null) setSelected(null);
        else leave();
        return;
      }
      if (command || event.altKey || confirmLeave) return;
      if (event.key === 'Delete' || event.key === 'Backspace') {
        event.preventDefault();
        deleteSelected();
        return;
      }
      const chosen = toolKeys.get(key);
      if (chosen) setTool(chosen);
    };
    window.addEventListener('keydown', keys);
    return () => window.removeEventListener('keydown', keys);
  });

  useEffect(() => {
    if (typing) textRef.current?.focus();
  }, [typing !== null]);

  useEffect(() => {
    if (confirmLeave) stayRef.current?.focus();
  }, [confirmLeave]);

  const typedPixels = typing ? Math.max(1, Math.round(typing.size * u * s)) : 16;
  const selectionBox = selectedShape ? shapeBox(selectedShape, u, measure) : null;

  return (
    <div ref={annotator} className="cvr-annotator" role="dialog" aria-modal="true" aria-label={`Annoter « ${name} »`}>
      <header className="cvr-annotator-bar">
        <div className="cvr-annotator-title">
          <strong>Annoter la photo</strong>
          <small title={name}>{name}</small>
        </div>
        <div className="cvr-annotator-tools" role="toolbar" aria-label="Outils d’annotation">
          <div role="group" aria-label="Outil">
            {TOOLS.map((entry) => (
              <button
                key={entry.tool}
                type="button"
                className="cvr-tool"
                aria-label={entry.label}
                title={`${entry.label} (${entry.key})`}
                aria-pressed={tool === entry.tool}
                onClick={() => setTool(entry.tool)}
              >
                <ToolGlyph tool={entry.tool} />
              </button>
            ))}
          </div>
          <div role="group" aria-label="Couleur">
            {COLORS.map((entry) => (
              <StyleButton
                key={entry.value}
                className="cvr-swatch"
                label={`Couleur ${entry.label.toLowerCase()}`}
                title={entry.label}
                pressed={color === entry.value}
                style={{ background: entry.value }}
                onChoose={() => restyle({ color: entry.value })}
              />
            ))}
          </div>
          {textStyles ? (
            <div role="group" aria-label="Taille du texte">
              {TEXT_SIZES.map((entry, index) => (
                <StyleButton
                  key={entry.value}
                  label={`Texte ${entry.label.toLowerCase()}`}
                  pressed={(typing?.size ?? (selectedShape?.kind === 'text' ? selectedShape.size : textSize)) === entry.value}
                  onChoose={() => restyle({ size: entry.value })}
                >
                  <span style={{ fontSize: 11 + 3.5 * index, fontWeight: 700 }}>A</span>
                </StyleButton>
              ))}
            </div>
          ) : (
            <div role="group" aria-label="Épaisseur">
              {WIDTHS.map((entry) => (
                <StyleButton
                  key={entry.value}
                  label={`Épaisseur ${entry.label.toLowerCase()}`}
                  pressed={(selectedShape?.width ?? width) === entry.value}
                  onChoose={() => restyle({ width: entry.value })}
                >
                  <span className="cvr-width-bar" style={{ height: Math.round(2 + 0.7 * entry.value), background: color }} />
                </StyleButton>
              ))}
            </div>
          )}
          <div role="group" aria-label="Historique">
            <button type="button" className="button button-ghost is-small" title={UNDO_TIP} disabled={history.past.length === 0} onClick={() => travel(undo)}>
              Annuler la dernière action
            </button>
            <button type="button" className="button button-ghost is-small" title={REDO_TIP} disabled={history.future.length === 0} onClick={() => travel(redo)}>
              Rétablir
            </button>
            <button type="button" className="button button-ghost is-small" title="Supprimer la sélection (Suppr)" disabled={selected === null} onClick={deleteSelected}>
              Supprimer l’élément sélectionné
            </button>
            <button type="button" className="button button-ghost is-small" disabled={shapes.length === 0} onClick={clearAll}>
              Tout effacer
            </button>
          </div>
        </div>
      </header>
      <div ref={stageRef} className="cvr-annotator-stage">
        {loadFailed ? <p className="cvr-viewer-note">Photo illisible sur ce poste.</p> : null}
        {!loadFailed && !picture ? <p className="cvr-viewer-note">Chargement…</p> : null}
        {picture && natural ? (
          <div className="cvr-annotator-sheet" style={{ width: display.width, height: display.height }}>
            <canvas
              ref={canvasRef}
              width={natural.width}
              height={natural.height}
              aria-label="Photo à annoter"
              data-shapes={shapes.length}
              data-selection={selectionBox ? [selectionBox.x, selectionBox.y, selectionBox.w, selectionBox.h].map(Math.round).join(',') : ''}
              style={{ width: display.width, height: display.height }}
              onPointerDown={down}
              onPointerMove={move}
              onPointerUp={up}
              onPointerCancel={up}
              onDoubleClick={doubleClick}
            />
            {typing ? (
              <textarea
                ref={textRef}
                className="cvr-annotator-text"
                aria-label="Texte de l’annotation"
                placeholder="Texte…"
                value={typing.value}
                rows={Math.max(1, typing.value.split('\n').length)}
                style={{
                  left: typing.at.x * s - 4,
                  top: typing.at.y * s - 1.5,
                  color: typing.color,
                  font: fontOf(Math.max(typedPixels, 16)),
                  transform: typedPixels < 16 ? `scale(${typedPixels / 16})` : undefined,
                }}
                onChange={(event) => setTyping({ ...typing, value: event.target.value })}
                onBlur={endTyping}
                onKeyDown={(event) => {
                  if (event.key === 'Enter' && !event.shiftKey) {
                    event.preventDefault();
                    event.currentTarget.blur();
                  } else if (event.key === 'Escape') {
                    event.preventDefault();
                    event.stopPropagation();
                    dropTyping();
                  }
                }}
              />
            ) : null}
          </div>
        ) : null}
      </div>
      <footer className="cvr-annotator-foot">
        <p className="cvt-muted">
          {selected === null ? '« Valider » remplace la photo par sa version annotée.' : 'Glissez l’élément pour le déplacer, ses poignées pour l’ajuster · Suppr pour l’effacer'}
        </p>
        {error ? (
          <p className="cvr-annotator-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="cvr-actions">
          <button type="button" className="button button-outline" disabled={saving} onClick={leave}>
            Annuler
          </button>
          <button type="button" className="button button-primary" disabled={!canSave} onPointerDown={keepFocus} onMouseDown={keepFocus} onClick={() => void save()}>
            {saving ? 'Enregistrement…' : 'Valider'}
          </button>
        </div>
      </footer>
      {confirmLeave ? (
        <div className="modal-overlay cvt-overlay">
          <div ref={leaveQuestion} className="modal cvt-dialog" role="alertdialog" aria-modal="true" aria-labelledby="cvr-leave-title" aria-describedby="cvr-leave-text">
            <header className="cvt-dialog-head">
              <h2 id="cvr-leave-title">Abandonner les annotations ?</h2>
            </header>
            <div className="cvt-dialog-body">
              <p id="cvr-leave-text">Les traits ajoutés ne seront pas enregistrés. La photo d’origine reste inchangée.</p>
            </div>
            <footer className="cvt-dialog-actions">
              <button ref={stayRef} type="button" className="button button-outline" onClick={() => setConfirmLeave(false)}>
                Continuer l’annotation
              </button>
              <button type="button" className="button button-danger" onClick={onCancel}>
                Abandonner
              </button>
            </footer>
          </div>
        </div>
      ) : null}
    </div>
  );
}

type StyleProps = { label: string; title?: string; pressed: boolean; className?: string; style?: CSSProperties; onChoose: () => void; children?: ReactNode };

/** A colour, width or text size; pressing it leaves the focus on the text being typed. */
function StyleButton({ label, title = label, pressed, className = 'cvr-tool', style, onChoose, children }: StyleProps) {
  return (
    <button type="button" className={className} aria-label={label} title={title} aria-pressed={pressed} style={style} onPointerDown={keepFocus} onMouseDown={keepFocus} onClick={onChoose}>
      {children}
    </button>
  );
}

/** The small drawing of a tool on its button. */
function ToolGlyph({ tool }: { tool: Tool }) {
  const common = { fill: 'none', stroke: 'currentColor', strokeWidth: 2, strokeLinecap: 'round' as const, strokeLinejoin: 'round' as const };
  const paths: Record<Tool, ReactElement> = {
    select: <path {...common} d="M5 3l12 8-6 1.5L8 18z" />,
    pen: <path {...common} d="M3 17c3-6 5 2 8-4s5-4 7-8" />,
    arrow: <path {...common} d="M4 16L16 4M9 4h7v7" />,
    line: <path {...common} d="M4 16L16 4" />,
    rect: <rect {...common} x="3.5" y="5" width="13" height="10" />,
    ellipse: <ellipse {...common} cx="10" cy="10" rx="7" ry="5" />,
    text: <path {...common} d="M4 5h12M10 5v11" />,
    eraser: <path {...common} d="M7 16h9M4 12l6-7 6 5-5 6H8z" />,
  };
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      {paths[tool]}
    </svg>
  );
}
