// The import preview of one opened source: its pages or sheets, which of them
// the analysis reads, and the zones drawn on a page to limit the reading.

import { useEffect, useId, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import {
  canAddZone,
  drawnZone,
  filledCells,
  fitHeightZoom,
  inspectionSummary,
  KEYBOARD_ZONE,
  MAX_PREVIEW_ZOOM,
  MAX_SHARP_SIDE,
  MAX_THUMBNAIL_PIXELS,
  MIN_PREVIEW_ZOOM,
  movedZone,
  opensFittedToHeight,
  renderScale,
  resizedZone,
  selectionStatus,
  THUMBNAIL_WIDTH,
  typedZone,
  type Corner,
  type GeoInspection,
  type InspectionPage,
  type InspectionSheet,
} from './pageView';
import { geoErrorText } from './helpers';
import { MAX_SELECTED_PAGES, type Region } from './reconstruction';
import './geo.css';

type Props = {
  inspection: GeoInspection;
  selectedPages: readonly number[];
  zones: Readonly<Record<number, readonly Region[] | undefined>>;
  disabled?: boolean;
  onPages: (pages: number[]) => void;
  onZones: (page: number, zones: Region[]) => void;
  onRemove: () => void;
};

const RERENDER_DELAY = 100;
const SHARP_DELAY = 120;

/** Draws the part of a page that starts at (offsetX, offsetY) pixels, at `scale` pixels per page unit. */
async function drawPage(inspection: GeoInspection, page: number, canvas: HTMLCanvasElement, scale: number, offsetX = 0, offsetY = 0, signal?: { cancelled: boolean }) {
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Aperçu impossible dans ce navigateur.');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  if (inspection.pdf) {
    const pdfPage = await inspection.pdf.getPage(page);
    if (signal?.cancelled) return;
    const viewport = pdfPage.getViewport({ scale });
    await pdfPage.render({ canvasContext: context, canvas, viewport, transform: [1, 0, 0, 1, -offsetX, -offsetY] }).promise;
  } else if (inspection.image) {
    context.setTransform(scale, 0, 0, scale, -offsetX, -offsetY);
    context.drawImage(inspection.image, 0, 0);
    context.setTransform(1, 0, 0, 1, 0, 0);
  }
}

const failureText = (error: unknown) => (error instanceof Error && !(error instanceof TypeError) ? error.message : geoErrorText(error));

function Thumbnail({ inspection, page, root }: { inspection: GeoInspection; page: InspectionPage; root: HTMLElement | null }) {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const [near, setNear] = useState(false);
  useEffect(() => {
    const element = canvas.current;
    if (!element || !root || typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver((entries) => entries.some((entry) => entry.isIntersecting) && setNear(true), { root, rootMargin: '400px' });
    observer.observe(element);
    return () => observer.disconnect();
  }, [root]);
  useEffect(() => {
    const element = canvas.current;
    if (!near || !element) return;
    const scale = renderScale(page, THUMBNAIL_WIDTH, MAX_THUMBNAIL_PIXELS);
    element.width = Math.max(1, Math.floor(page.width * scale));
    element.height = Math.max(1, Math.floor(page.height * scale));
    const signal = { cancelled: false };
    drawPage(inspection, page.number, element, scale, 0, 0, signal).catch(() => undefined);
    return () => {
      signal.cancelled = true;
    };
  }, [near, inspection, page]);
  return <canvas ref={canvas} className="geo-page-thumbnail" aria-hidden="true" />;
}

type ZoneDrag =
  | { type: 'draw'; x: number; y: number; current?: Region }
  | { type: 'move'; index: number; x: number; y: number; start: Region; current?: Region }
  | { type: 'grip'; index: number; corner: Corner; current?: Region }
  | { type: 'pan'; clientX: number; clientY: number; left: number; top: number };

export function GeoPageSelector({ inspection, selectedPages, zones, disabled = false, onPages, onZones, onRemove }: Props) {
  const sheets = inspection.sheets;
  const pages = inspection.pages;
  const [current, setCurrent] = useState(pages[0]?.number ?? 1);
  const page = pages.find((entry) => entry.number === current) ?? pages[0];
  const [zoom, setZoom] = useState(1);
  const [panMode, setPanMode] = useState(false);
  const [zoneMode, setZoneMode] = useState(false);
  const [viewSize, setViewSize] = useState<[number, number]>([0, 0]);
  const [failure, setFailure] = useState<string | null>(null);
  const [drag, setDrag] = useState<ZoneDrag | null>(null);
  const [list, setList] = useState<HTMLElement | null>(null);
  const view = useRef<HTMLDivElement | null>(null);
  const sheet = useRef<HTMLDivElement | null>(null);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const sharp = useRef<HTMLCanvasElement | null>(null);
  const goId = useId();
  const included = page !== undefined && selectedPages.includes(page.number);
  const pageZones = (page && zones[page.number]) || [];
  const unit = sheets ? 'feuille' : 'page';

  // A page much wider than high opens fitted to the view's height.
  useEffect(() => {
    setZoom(page && opensFittedToHeight(page) && viewSize[0] > 0 ? fitHeightZoom(page, viewSize[0], viewSize[1]) : 1);
    setZoneMode(false);
    // Once per page shown, and once the view has its size.
  }, [page?.number, viewSize[0] > 0]);

  useEffect(() => {
    const element = view.current;
    if (!element || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(([entry]) => setViewSize([entry.contentRect.width, entry.contentRect.height]));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const cssWidth = Math.max(0, (viewSize[0] || 800) - 16) * zoom;
  const cssHeight = page ? (cssWidth * page.height) / page.width : 0;

  // The page at screen resolution, 100 ms after the last size change.
  useEffect(() => {
    const element = canvas.current;
    if (sheets || !page || !element || !(cssWidth > 0)) return;
    const signal = { cancelled: false };
    const timer = setTimeout(() => {
      const scale = renderScale(page, cssWidth);
      element.width = Math.max(1, Math.floor(page.width * scale));
      element.height = Math.max(1, Math.floor(page.height * scale));
      setFailure(null);
      drawPage(inspection, page.number, element, scale, 0, 0, signal).catch((error) => !signal.cancelled && setFailure(failureText(error)));
    }, RERENDER_DELAY);
    return () => {
      signal.cancelled = true;
      clearTimeout(timer);
    };
  }, [inspection, page, cssWidth, sheets]);

  // The visible part again at the screen's pixel ratio, 120 ms after the last scroll or resize.
  const [scrolled, setScrolled] = useState(0);
  useEffect(() => {
    const container = view.current;
    const element = sharp.current;
    if (sheets || !page || !container || !element || !(cssWidth > 0)) return;
    const signal = { cancelled: false };
    const timer = setTimeout(() => {
      const ratio = window.devicePixelRatio || 1;
      const left = container.scrollLeft;
      const top = container.scrollTop;
      const width = Math.min(container.clientWidth, cssWidth - left);
      const height = Math.min(container.clientHeight, cssHeight - top);
      if (!(width > 0) || !(height > 0)) return;
      const factor = Math.min(ratio, MAX_SHARP_SIDE / width, MAX_SHARP_SIDE / height);
      element.width = Math.floor(width * factor);
      element.height = Math.floor(height * factor);
      Object.assign(element.style, { left: `${left}px`, top: `${top}px`, width: `${width}px`, height: `${height}px` });
      const scale = (cssWidth / page.width) * factor;
      drawPage(inspection, page.number, element, scale, left * factor, top * factor, signal).catch(() => undefined);
    }, SHARP_DELAY);
    return () => {
      signal.cancelled = true;
      clearTimeout(timer);
    };
  }, [inspection, page, cssWidth, cssHeight, scrolled, sheets]);

  const togglePage = (number: number, on: boolean) => {
    if (on && !selectedPages.includes(number) && selectedPages.length < MAX_SELECTED_PAGES) onPages([...selectedPages, number].sort((a, b) => a - b));
    else if (!on) onPages(selectedPages.filter((other) => other !== number));
  };

  const fraction = (event: { clientX: number; clientY: number }): [number, number] => {
    const rect = sheet.current!.getBoundingClientRect();
    return [rect.width > 0 ? (event.clientX - rect.left) / rect.width : 0, rect.height > 0 ? (event.clientY - rect.top) / rect.height : 0];
  };

  const onSheetDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (disabled || !page || event.button !== 0) return;
    const origin = event.target instanceof Element ? event.target : null;
    if (origin?.closest('button, input')) return;
    if (panMode || !zoneMode) {
      if (panMode && view.current) setDrag({ type: 'pan', clientX: event.clientX, clientY: event.clientY, left: view.current.scrollLeft, top: view.current.scrollTop });
      return;
    }
    const grip = origin?.closest<HTMLElement>('[data-grip]');
    const zone = origin?.closest<HTMLElement>('[data-zone]');
    const [x, y] = fraction(event);
    if (grip) setDrag({ type: 'grip', index: Number(grip.dataset.zone ?? grip.closest<HTMLElement>('[data-zone]')!.dataset.zone), corner: grip.dataset.grip as Corner });
    else if (zone) setDrag({ type: 'move', index: Number(zone.dataset.zone), x, y, start: pageZones[Number(zone.dataset.zone)] });
    else if (canAddZone(pageZones)) setDrag({ type: 'draw', x, y });
    else return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    event.preventDefault();
  };

  const onSheetMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    if (drag.type === 'pan') {
      if (view.current) {
        view.current.scrollLeft = drag.left - (event.clientX - drag.clientX);
        view.current.scrollTop = drag.top - (event.clientY - drag.clientY);
      }
      return;
    }
    const [x, y] = fraction(event);
    if (drag.type === 'draw') setDrag({ ...drag, current: drawnZone(drag.x, drag.y, x, y) });
    else if (drag.type === 'move') setDrag({ ...drag, current: movedZone(drag.start, x - drag.x, y - drag.y) });
    else setDrag({ ...drag, current: resizedZone(pageZones[drag.index], drag.corner, x, y) });
  };

  const onSheetUp = () => {
    if (!drag || !page) return setDrag(null);
    if (drag.type === 'draw' && drag.current && canAddZone(pageZones)) onZones(page.number, [...pageZones, drag.current]);
    else if ((drag.type === 'move' || drag.type === 'grip') && drag.current) onZones(page.number, pageZones.map((zone, index) => (index === drag.index ? drag.current! : zone)));
    setDrag(null);
  };

  const shownZones = pageZones.map((zone, index) => ((drag?.type === 'move' || drag?.type === 'grip') && drag.index === index && drag.current ? drag.current : zone));
  const removeZone = (index: number) => page && onZones(page.number, pageZones.filter((_, at) => at !== index));
  const sheetEntry = sheets && page ? sheets[pages.indexOf(page)] : undefined;

  return (
    <section className="geo-page-selector" aria-label={`Aperçu de ${inspection.source.name}`}>
      <div className="geo-page-head">
        <div>
          <strong>{inspection.source.name}</strong>
          <p className="muted">{inspectionSummary(inspection)}</p>
        </div>
        <button type="button" className="button" onClick={onRemove} disabled={disabled}>
          Retirer de l’analyse
        </button>
      </div>
      <div className="geo-page-body">
        <div className="geo-page-list" ref={setList}>
          <label htmlFor={goId}>{sheets ? 'Aller à la feuille' : 'Aller à la page'}</label>
          <input
            id={goId}
            type="number"
            min={1}
            max={pages.length}
            value={pages.indexOf(page!) + 1}
            onChange={(event) => {
              const wanted = Math.round(Number(event.target.value));
              if (wanted >= 1 && wanted <= pages.length) setCurrent(pages[wanted - 1].number);
            }}
          />
          {pages.map((entry, index) => {
            const chosen = selectedPages.includes(entry.number);
            return (
              <div key={entry.number} className={`geo-page-entry${entry.number === current ? ' is-current' : ''}`}>
                <button type="button" aria-label={`Afficher la ${unit} ${entry.number}`} title={entry.hint} aria-current={entry.number === current || undefined} onClick={() => setCurrent(entry.number)}>
                  {sheets ? null : <Thumbnail inspection={inspection} page={entry} root={list} />}
                  <span>
                    {sheets ? (sheets[index]?.name ?? `Feuille ${entry.number}`) : `Page ${entry.number}`}
                    {inspection.ocrPages.includes(entry.number) ? ' · OCR lu' : ''}
                  </span>
                </button>
                <label>
                  <input type="checkbox" checked={chosen} disabled={disabled || (!chosen && selectedPages.length >= MAX_SELECTED_PAGES)} onChange={(event) => togglePage(entry.number, event.target.checked)} /> Inclure
                  <span className="visually-hidden"> la {unit} {entry.number}</span>
                </label>
              </div>
            );
          })}
        </div>
        <div className="geo-page-main">
          {sheets ? null : (
            <div className="geo-page-tools" role="toolbar" aria-label="Outils de l’aperçu">
              <button type="button" onClick={() => setZoom((value) => Math.max(MIN_PREVIEW_ZOOM, value / 1.3))}>
                Réduire l’aperçu
              </button>
              <output aria-label="Zoom de l’aperçu">{Math.round(zoom * 100)} %</output>
              <button type="button" onClick={() => setZoom((value) => Math.min(MAX_PREVIEW_ZOOM, value * 1.3))}>
                Agrandir l’aperçu
              </button>
              <button type="button" onClick={() => setZoom(1)}>
                Ajuster à la largeur
              </button>
              <button type="button" onClick={() => page && setZoom(fitHeightZoom(page, viewSize[0] || 800, viewSize[1] || 600))}>
                Ajuster à la hauteur
              </button>
              <button type="button" aria-pressed={panMode} onClick={() => (setPanMode(!panMode), setZoneMode(false))}>
                Déplacer
              </button>
              <button
                type="button"
                aria-pressed={zoneMode}
                disabled={disabled || !included}
                onClick={() => {
                  setZoneMode(!zoneMode);
                  setPanMode(false);
                  if (!zoneMode && page && zones[page.number] === undefined) onZones(page.number, []);
                }}
              >
                Sélectionner des zones
              </button>
              <button type="button" disabled={disabled || pageZones.length === 0} onClick={() => page && onZones(page.number, [])}>
                Page entière
              </button>
            </div>
          )}
          <p className="geo-page-status" role="status">
            {selectionStatus(sheets !== undefined, included, pageZones.length, zoneMode && !sheets)}
          </p>
          {sheetEntry ? (
            <SheetPreview sheet={sheetEntry} />
          ) : (
            <div ref={view} className={`geo-page-view${panMode ? ' is-panning' : ''}`} onScroll={() => setScrolled((value) => value + 1)}>
              {failure ? <p className="notice is-error">Aperçu indisponible : {failure}</p> : null}
              <div
                ref={sheet}
                className={`geo-page-sheet${included ? '' : ' is-excluded'}`}
                style={{ width: cssWidth, height: cssHeight }}
                onPointerDown={onSheetDown}
                onPointerMove={onSheetMove}
                onPointerUp={onSheetUp}
                onPointerCancel={() => setDrag(null)}
                data-testid="geo-page-sheet"
              >
                <canvas ref={canvas} style={{ width: cssWidth, height: cssHeight }} aria-hidden="true" />
                <canvas ref={sharp} className="geo-page-sharp" aria-hidden="true" />
                {shownZones.map((zone, index) => (
                  <div key={index} className="geo-zone" data-zone={index} style={zoneStyle(zone)}>
                    <span className="geo-zone-name">Zone {index + 1}</span>
                    <button type="button" className="geo-zone-remove" aria-label={`Retirer la zone ${index + 1}`} disabled={disabled} onClick={() => removeZone(index)}>
                      ×
                    </button>
                    {(['top-left', 'top-right', 'bottom-left', 'bottom-right'] as const).map((corner) => (
                      <span key={corner} className="geo-zone-grip" data-grip={corner} data-zone={index} style={gripStyle(corner)} />
                    ))}
                  </div>
                ))}
                {drag?.type === 'draw' && drag.current ? <div className="geo-zone" style={zoneStyle(drag.current)} /> : null}
              </div>
            </div>
          )}
          {sheets || !included ? null : (
            <ZoneFields zones={pageZones} disabled={disabled} onChange={(changed) => page && onZones(page.number, changed)} />
          )}
        </div>
      </div>
    </section>
  );
}

const percent = (value: number) => `${value * 100}%`;
const zoneStyle = (zone: Region) => ({ left: percent(zone[0]), top: percent(zone[1]), width: percent(zone[2] - zone[0]), height: percent(zone[3] - zone[1]) });
const gripStyle = (corner: Corner) => ({ [corner.startsWith('top') ? 'top' : 'bottom']: -6, [corner.endsWith('left') ? 'left' : 'right']: -6 });

const SIDES = [
  [0, 'Gauche %'],
  [1, 'Haut %'],
  [2, 'Droite %'],
  [3, 'Bas %'],
] as const;

function ZoneFields({ zones, disabled, onChange }: { zones: readonly Region[]; disabled: boolean; onChange: (zones: Region[]) => void }) {
  return (
    <div className="geo-zone-list">
      {zones.map((zone, index) => (
        <fieldset key={index} className="geo-zone-fields" disabled={disabled}>
          <legend>Zone {index + 1}</legend>
          {SIDES.map(([side, label]) => (
            <label key={side}>
              {label}
              <input
                type="number"
                min={0}
                max={100}
                step={0.1}
                defaultValue={Math.round(zone[side] * 1000) / 10}
                key={zone[side]}
                onBlur={(event) => {
                  const changed = typedZone(zone, side, event.target.value);
                  if (changed) onChange(zones.map((other, at) => (at === index ? changed : other)));
                  else event.target.value = String(Math.round(zone[side] * 1000) / 10);
                }}
              />
            </label>
          ))}
          <button type="button" className="button" onClick={() => onChange(zones.filter((_, at) => at !== index))}>
            Retirer la zone {index + 1}
          </button>
        </fieldset>
      ))}
      <button type="button" className="button" disabled={disabled || !canAddZone(zones)} onClick={() => onChange([...zones, [...KEYBOARD_ZONE] as Region])}>
        Ajouter une zone au clavier
      </button>
    </div>
  );
}

/** Only pictures carried in the workbook itself are shown; nothing is fetched from elsewhere. */
const EMBEDDED_PICTURE = /^data:image\/(?:png|jpeg|gif|webp);base64,[A-Za-z0-9+/]+={0,2}$/;

function SheetPreview({ sheet }: { sheet: InspectionSheet }) {
  const cells = filledCells(sheet);
  return (
    <div className="geo-sheet-cells">
      <p>Cellules de la feuille (aperçu des 300 premières cellules renseignées).</p>
      <table className="data-table">
        <thead>
          <tr>
            <th scope="col">Cellule</th>
            <th scope="col">Texte</th>
          </tr>
        </thead>
        <tbody>
          {cells.map((cell) => (
            <tr key={cell.cell}>
              <td>{cell.cell}</td>
              <td>{cell.text}</td>
            </tr>
          ))}
        </tbody>
      </table>
      {sheet.images
        .filter((image) => EMBEDDED_PICTURE.test(image.data))
        .map((image) => (
          <img key={image.path} src={image.data} alt={`Image intégrée à ${sheet.name}`} />
        ))}
    </div>
  );
}
