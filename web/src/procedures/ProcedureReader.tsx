// The procedure document drawn for reading: the identity header, every
// section in one scrolling page, blocks by kind with rich text, tables with
// merged cells, figures from native images or from the source PDF, numbered
// headings and the links to figures, other procedures and references.

import { createContext, useContext, useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties, type KeyboardEvent, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { useModalFocus } from '../components/modalFocus';
import { PhotoViewer } from '../notebook/reserves/PhotoViewer';
import { openReferencePreview, requestProcedure, useReferencesRight, useReferenceVersions, type VersionLookup } from '../platform/rights';
import type { Block, ImageAsset, ProcedureDocument, RichText, Run, Section, TextFormat } from '../api/procedures';
import { imageAddressOnce, useImageAddress } from './images';
import {
  blockShape,
  figureIndex,
  filteredSections,
  fontFamily,
  frenchDay,
  headingTargets,
  isCheckSheet,
  isFigureKind,
  isFurniture,
  isReadingHeading,
  KIND_LABELS,
  lineRuns,
  linkTarget,
  numberedHeading,
  rowLink,
  statusLabel,
  tableGrid,
  textPieces,
  type FigureEntry,
} from './readerModel';
import { drawPage, type SourcePdf } from './sourcePdf';
import { BrokenRailTrainer } from './trainers/BrokenRailTrainer';
import { BurntJointTrainer } from './trainers/BurntJointTrainer';

type Shared = {
  revisionId: string;
  pdf: SourcePdf;
  figures: Map<string, FigureEntry>;
  targets: Map<string, string>;
  versions?: VersionLookup;
  references: boolean;
  showFigure: (blockId: string) => void;
};

const ReaderContext = createContext<Shared | null>(null);
const useShared = () => useContext(ReaderContext)!;

export type ReaderProps = {
  document: ProcedureDocument;
  revisionId: string;
  search: string;
  status: string;
  pdf: SourcePdf;
  onSource?: (page: number) => void;
  showBlock?: string;
};

function scrollToBlock(blockId: string, block: ScrollLogicalPosition) {
  document.getElementById(`block-${blockId}`)?.scrollIntoView({ block, behavior: 'smooth' });
}

const FIGURE_HIGHLIGHT_MS = 1800;

export function ProcedureReader({ document: procedure, revisionId, search, status, pdf, onSource, showBlock }: ReaderProps) {
  const figures = useMemo(() => figureIndex(procedure), [procedure]);
  const targets = useMemo(() => headingTargets(procedure), [procedure]);
  const versions = useReferenceVersions();
  const references = useReferencesRight();
  const [highlighted, setHighlighted] = useState<string>();
  const shown = useRef(false);

  useEffect(() => {
    if (!highlighted) return;
    const timer = window.setTimeout(() => setHighlighted(undefined), FIGURE_HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [highlighted]);

  // The block asked for is centred once, as soon as it is drawn.
  useLayoutEffect(() => {
    if (!showBlock || shown.current) return;
    if (!document.getElementById(`block-${showBlock}`)) return;
    shown.current = true;
    scrollToBlock(showBlock, 'center');
  });

  const shared: Shared = {
    revisionId,
    pdf,
    figures,
    targets,
    versions,
    references,
    showFigure: (blockId) => {
      if (!document.getElementById(`block-${blockId}`)) return;
      scrollToBlock(blockId, 'center');
      setHighlighted(blockId);
    },
  };
  const sections = filteredSections(procedure, search);
  const editorial = procedure.publicationMode === 'editorial';
  return (
    <ReaderContext.Provider value={shared}>
      <article className="procedure-reader">
        <DocumentHeader document={procedure} status={status} />
        {sections.map((section) => (
          <SectionView key={section.id} section={section} editorial={editorial} onSource={onSource} highlighted={highlighted} />
        ))}
      </article>
    </ReaderContext.Provider>
  );
}


function DocumentHeader({ document: procedure, status }: { document: ProcedureDocument; status: string }) {
  const effective = frenchDay(procedure.effectiveAt);
  return (
    <header className="procedure-document-header">
      <p className="procedure-document-reference">
        {procedure.reference} · VERSION {procedure.version}
      </p>
      <h2>{procedure.title}</h2>
      <p className="procedure-document-status">{statusLabel(status)} · Toute copie imprimée exige un contrôle de validité.</p>
      <p className="procedure-document-owner">
        {procedure.owner?.trim() || 'Propriétaire à renseigner'} · {effective ? `Prise d'effet : ${effective}` : 'Date d’effet non résolue'}
      </p>
      {procedure.rightsVerified === false ? <p className="procedure-document-note">Droits de diffusion non vérifiés — document de travail.</p> : null}
    </header>
  );
}

const PAGE_TITLE = /^Page \d+$/u;

function SectionView({ section, editorial, onSource, highlighted }: { section: Section; editorial: boolean; onSource?: (page: number) => void; highlighted?: string }) {
  const divider = PAGE_TITLE.test(section.title);
  return (
    <section id={`section-${section.id}`} className={divider ? 'procedure-section is-page' : 'procedure-section'}>
      {section.title !== 'Suite' ? <h3 className={divider ? 'procedure-page-divider' : 'procedure-section-title'}>{section.title}</h3> : null}
      {section.blocks.map((block) => (
        <BlockView key={block.id} block={block} editorial={editorial} onSource={onSource} highlighted={highlighted === block.id} />
      ))}
    </section>
  );
}

function criterionLine(block: Block): string | undefined {
  const measurement = block.measurement;
  if (!measurement) return undefined;
  const bound = (value: unknown) => (value === undefined || value === null || value === '' ? '—' : String(value));
  const approval = measurement.approved ? 'transcrit, soumis à validation documentaire' : 'non approuvé';
  return `Unité : ${measurement.unit ?? ''} · Critère ${approval} · ${bound(measurement.lower)} à ${bound(measurement.upper)}`;
}

function BlockView({ block, editorial, onSource, highlighted }: { block: Block; editorial: boolean; onSource?: (page: number) => void; highlighted: boolean }) {
  const shape = blockShape(block);
  const classes = ['procedure-block', `kind-${block.kind}`];
  if (shape.shape) classes.push(`shape-${shape.shape}`);
  if (shape.variant) classes.push(`variant-${shape.variant}`);
  if (isFurniture(block)) classes.push('is-furniture');
  if (isReadingHeading(block)) classes.push('is-heading');
  if (highlighted) classes.push('is-highlighted');
  const style = shape.variant === 'panel' && shape.background ? ({ background: shape.background } as CSSProperties) : undefined;
  const hasRows = (block.rows?.length ?? 0) > 0;
  const page = block.source?.page ?? 1;
  const criterion = criterionLine(block);
  return (
    <div id={`block-${block.id}`} className={classes.join(' ')} data-kind={block.kind} style={style}>
      {!editorial ? <span className="procedure-kind">{KIND_LABELS[block.kind] ?? block.kind}</span> : null}
      {block.condition ? (
        <p className="procedure-condition">
          Condition : branche {block.condition.blockId} réalisée avec le choix « {block.condition.choice} ».
        </p>
      ) : null}
      {isFigureKind(block.kind) && (block.source || block.image) ? (
        block.image ? (
          <ImageFigure image={block.image} caption={block.text} />
        ) : (
          <SourceFigure page={page} bounds={block.source?.bounds} caption={block.text ?? ''} annotations={block.annotations ?? []} />
        )
      ) : null}
      {!block.image && !hasRows ? <RichTextView lines={lineRuns(block)} format={block.format} /> : null}
      {hasRows ? <TableView block={block} /> : null}
      {criterion ? <p className="procedure-criterion">{criterion}</p> : null}
      {block.source ? (
        onSource ? (
          <button type="button" className="button button-ghost is-small procedure-source-button" onClick={() => onSource(page)}>
            PDF source · page {page}
          </button>
        ) : (
          <details className="procedure-source-note">
            <summary>Source</summary>
            Page {page}
          </details>
        )
      ) : null}
    </div>
  );
}

function RichTextView({ lines, format }: { lines: RichText; format?: TextFormat }) {
  const list = format?.list ?? 'none';
  const level = format?.level ?? 0;
  const classes = ['procedure-rich', `align-${format?.align || 'left'}`, `level-${level}`];
  const single = lines.length === 1;
  const items = lines.map((runs, index) => <RichLine key={index} runs={runs} single={single} level={level} />);
  if (list === 'ordered')
    return (
      <ol className={classes.join(' ')} start={format?.start}>
        {items.map((item, k) => (
          <li key={k}>{item}</li>
        ))}
      </ol>
    );
  if (list === 'bullet')
    return (
      <ul className={classes.join(' ')}>
        {items.map((item, k) => (
          <li key={k}>{item}</li>
        ))}
      </ul>
    );
  return <div className={classes.join(' ')}>{items}</div>;
}

function RichLine({ runs, single, level }: { runs: Run[]; single: boolean; level: number }) {
  const text = runs.map((run) => run.text).join('');
  if (text === '') return <br />;
  const drawn = runs.map((run, index) => <RunView key={index} run={run} />);
  if (level < 1 || level > 3) return <p className="procedure-line">{drawn}</p>;
  const Heading = `h${level + 3}` as 'h4' | 'h5' | 'h6';
  const heading = single ? numberedHeading(text.trim()) : undefined;
  const pill = heading && (level === 2 || (level === 3 && heading.control));
  return (
    <Heading className="procedure-line procedure-heading">
      {pill ? (
        <span className="procedure-numbered">
          <span className="procedure-numbered-index">{heading.index}</span>
          <span className="procedure-numbered-title">{heading.title}</span>
        </span>
      ) : (
        drawn
      )}
    </Heading>
  );
}

function Marked({ text }: { text: string }) {
  const pieces = textPieces(text);
  if (pieces.length === 1 && pieces[0].kind === 'text') return text;
  return (
    <>
      {pieces.map((piece, index) =>
        piece.kind === 'text' ? (
          piece.text
        ) : piece.kind === 'mark' ? (
          <span key={index} className="procedure-mark">
            {piece.text}
          </span>
        ) : (
          <BlinkingLight key={index} />
        ),
      )}
    </>
  );
}

function BlinkingLight() {
  const [delay] = useState(() => `-${Date.now() % 1000}ms`);
  return (
    <span className="procedure-blink" role="img" aria-label="feu clignotant" style={{ animationDelay: delay }}>
      ●
    </span>
  );
}

function runStyle(run: Run): CSSProperties {
  return {
    fontFamily: fontFamily(run.fontFamily),
    fontSize: run.fontSize ? `${run.fontSize}pt` : undefined,
    color: run.color,
    background: run.highlight,
    fontWeight: run.bold ? 700 : undefined,
    fontStyle: run.italic ? 'italic' : undefined,
    textDecoration: run.underline ? 'underline' : undefined,
  };
}

function RunView({ run }: { run: Run }) {
  const style = runStyle(run);
  if (!run.href) {
    return (
      <span style={style}>
        <Marked text={run.text} />
      </span>
    );
  }
  return <RunLink run={run} style={style} />;
}

function RunLink({ run, style }: { run: Run; style: CSSProperties }) {
  const shared = useShared();
  const target = linkTarget(run.href!);
  const body = <Marked text={run.text} />;
  if (target.kind === 'figure') {
    const entry = shared.figures.get(target.key);
    if (!entry) return <span style={style}>{body}</span>;
    return <FigureLink entry={entry} style={style}>{body}</FigureLink>;
  }
  if (target.kind === 'procedure') {
    return (
      <a
        href={run.href}
        style={style}
        className="procedure-link"
        title={`Ouvrir ${target.reference}`}
        onClick={(event) => {
          event.preventDefault();
          requestProcedure(target.reference);
        }}
      >
        {body}
      </a>
    );
  }
  if (target.kind === 'reference') {
    if (!shared.references) {
      return (
        <span className="procedure-reserved" title={target.code}>
          Référentiel réservé
        </span>
      );
    }
    return (
      <a
        href={run.href}
        style={style}
        className="procedure-link"
        title={`Aperçu de ${target.code}`}
        onClick={(event) => {
          event.preventDefault();
          openReferencePreview(target.code);
        }}
      >
        {body}
      </a>
    );
  }
  if (target.kind === 'outside') {
    // No command opens an address outside the program yet: the address stays readable as its tooltip.
    return (
      <span style={style} className="procedure-outside" title={target.href}>
        {body}
      </span>
    );
  }
  return <span style={style}>{body}</span>;
}

const PREVIEW_GAP = 10;
const PREVIEW_TOP_ROOM = 300;

function FigureLink({ entry, style, children }: { entry: FigureEntry; style: CSSProperties; children: ReactNode }) {
  const shared = useShared();
  const link = useRef<HTMLAnchorElement>(null);
  const [place, setPlace] = useState<{ x: number; y: number; below: boolean }>();
  const images = entry.images.slice(0, 2);
  const show = () => {
    const box = link.current?.getBoundingClientRect();
    if (!box) return;
    const margin = images.length > 1 ? 256 : 176;
    const centre = Math.min(Math.max(box.left + box.width / 2, margin), window.innerWidth - margin);
    const below = box.top < PREVIEW_TOP_ROOM;
    setPlace({ x: centre, y: below ? box.bottom + PREVIEW_GAP : box.top - PREVIEW_GAP, below });
  };
  return (
    <>
      <a
        ref={link}
        href={`#block-${entry.blockId}`}
        style={style}
        className="procedure-link procedure-figure-link"
        onMouseEnter={show}
        onFocus={show}
        onMouseLeave={() => setPlace(undefined)}
        onBlur={() => setPlace(undefined)}
        onClick={(event) => {
          event.preventDefault();
          setPlace(undefined);
          shared.showFigure(entry.blockId);
        }}
      >
        {children}
      </a>
      {place
        ? createPortal(
            <div
              className={place.below ? 'procedure-figure-preview is-below' : 'procedure-figure-preview'}
              role="tooltip"
              style={{ left: place.x, top: place.y }}
            >
              <div className="procedure-figure-preview-images">
                {images.map((image, index) => (
                  <PreviewImage key={index} image={image} />
                ))}
              </div>
              <p>{entry.caption}</p>
            </div>,
            document.body,
          )
        : null}
    </>
  );
}

function PreviewImage({ image }: { image: ImageAsset }) {
  const { revisionId } = useShared();
  const address = useImageAddress(revisionId, image);
  return address ? <img src={address} alt="" /> : <span className="procedure-image-empty" />;
}

function TableView({ block }: { block: Block }) {
  const shared = useShared();
  const grid = tableGrid(block);
  const widths = block.columnWidths ?? [];
  const total = widths.reduce((sum, width) => sum + width, 0);
  const check = isCheckSheet(block);
  const runsOfRow = (row: number) => (block.tableRich ?? []).filter((cell) => cell.row === row).flatMap((cell) => (cell.rich ?? []).flat());
  return (
    <table className={check ? 'procedure-table is-check-sheet' : 'procedure-table'}>
      {total > 0 ? (
        <colgroup>
          {widths.map((width, index) => (
            <col key={index} style={{ width: `${(width / total) * 100}%` }} />
          ))}
        </colgroup>
      ) : null}
      <tbody>
        {grid.map((cells, row) => {
          const target = check ? rowLink(block.rows![row], shared.targets) : undefined;
          const height = block.rowHeights?.[row];
          const go = () => target && scrollToBlock(target, 'start');
          return (
            <tr
              key={row}
              style={height ? { height: `${height}pt` } : undefined}
              className={target ? 'procedure-row-link' : undefined}
              title={target ? 'Aller au paragraphe' : undefined}
              tabIndex={target ? 0 : undefined}
              onClick={target ? go : undefined}
              onKeyDown={target ? (event: KeyboardEvent) => event.key === 'Enter' && go() : undefined}
            >
              {cells.map((cell) => {
                const Tag = cell.header ? 'th' : 'td';
                const version = versionInForce(cell.text, runsOfRow(row), shared.versions);
                return (
                  <Tag
                    key={cell.column}
                    rowSpan={cell.rowSpan > 1 ? cell.rowSpan : undefined}
                    colSpan={cell.columnSpan > 1 ? cell.columnSpan : undefined}
                    style={{ background: cell.rich?.background, textAlign: (cell.rich?.align as CSSProperties['textAlign']) ?? undefined }}
                  >
                    {version ? (
                      <span title="Version en vigueur dans la bibliothèque des référentiels">{version}</span>
                    ) : (
                      <RichTextView lines={cell.rich?.rich ?? cell.text.split('\n').map((text) => [{ text }])} />
                    )}
                    {cell.rich?.image ? <ImageFigure image={cell.rich.image} /> : null}
                  </Tag>
                );
              })}
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

/** The version in force of the reference linked in the row, for a cell reading "version applicable". */
function versionInForce(text: string, rowRuns: Run[], versions: VersionLookup | undefined): string | undefined {
  if (!versions || text.trim().toLowerCase() !== 'version applicable') return undefined;
  for (const run of rowRuns) {
    const target = run.href ? linkTarget(run.href) : undefined;
    if (target?.kind === 'reference') return versions(target.code);
  }
  return undefined;
}

let coarsePointer: boolean | undefined;
const isCoarse = () => (coarsePointer ??= window.matchMedia?.('(pointer: coarse)').matches ?? false);

const WIDE_RATIO = 1.2;
const PAGE_WIDTH_PT = 538.58;

const TRAINERS: Record<string, () => ReactNode> = {
  'interactif-joint-brule-ite.png': () => <BurntJointTrainer />,
  'interactif-rail-casse-ite.png': () => <BrokenRailTrainer />,
};

/** Two images stand for interactive trainers, which show in their place with the caption under them. */
function ImageFigure({ image, caption }: { image: ImageAsset; caption?: string }) {
  const trainer = TRAINERS[image.name?.split('/').pop() ?? ''];
  if (!trainer) return <PictureFigure image={image} caption={caption} />;
  return (
    <figure className="procedure-figure procedure-trainer">
      {trainer()}
      {caption ? <figcaption>{caption}</figcaption> : null}
    </figure>
  );
}

function PictureFigure({ image, caption }: { image: ImageAsset; caption?: string }) {
  const { revisionId } = useShared();
  const address = useImageAddress(revisionId, image);
  const [open, setOpen] = useState<'dialog' | 'viewer'>();
  const ratio = image.widthPt ? Math.min(1, image.widthPt / PAGE_WIDTH_PT) : undefined;
  const wide = image.widthPt && image.heightPt ? image.widthPt / image.heightPt >= WIDE_RATIO : false;
  const title = caption || 'Image du mode opératoire';
  return (
    <figure className={wide ? 'procedure-figure is-wide' : 'procedure-figure'} style={ratio ? { width: `${ratio * 100}%` } : undefined}>
      <button type="button" className="procedure-figure-button" aria-label="Agrandir l’image" onClick={() => setOpen(isCoarse() ? 'viewer' : 'dialog')}>
        {address ? <img src={address} alt={caption || 'Illustration du document'} loading="lazy" /> : <span className="procedure-image-empty" />}
      </button>
      {caption ? <figcaption>{caption}</figcaption> : null}
      {open === 'dialog' ? <ImageDialog address={address} title={title} onClose={() => setOpen(undefined)} /> : null}
      {open === 'viewer' ? <FullScreenImage image={image} title={title} onClose={() => setOpen(undefined)} /> : null}
    </figure>
  );
}

function FullScreenImage({ image, title, onClose }: { image: ImageAsset; title: string; onClose: () => void }) {
  const { revisionId } = useShared();
  const made = useRef<string[]>([]);
  useEffect(() => () => made.current.forEach((address) => URL.revokeObjectURL(address)), []);
  return createPortal(
    <PhotoViewer photos={[{ id: 'figure', name: title }]} start={0} onClose={onClose} load={() => imageAddressOnce(revisionId, image, made.current)} />,
    document.body,
  );
}

const MIN_ZOOM = 0.5;
const MAX_ZOOM = 4;
const ZOOM_STEP = 0.25;

function ImageDialog({ address, title, onClose }: { address?: string; title: string; onClose: () => void }) {
  const [zoom, setZoom] = useState(1);
  const dialog = useModalFocus({ onEscape: onClose });
  return createPortal(
    <div className="modal-overlay" onClick={onClose}>
      <div className="modal procedure-image-dialog" role="dialog" aria-modal="true" aria-label="Image agrandie" ref={dialog} onClick={(event) => event.stopPropagation()}>
        <header className="procedure-image-dialog-head">
          <h2>{title}</h2>
          <div className="procedure-image-dialog-tools">
            <button type="button" className="button button-ghost is-small" onClick={() => setZoom((value) => Math.max(MIN_ZOOM, value - ZOOM_STEP))}>
              −
            </button>
            <span>{Math.round(zoom * 100)} %</span>
            <button type="button" className="button button-ghost is-small" onClick={() => setZoom((value) => Math.min(MAX_ZOOM, value + ZOOM_STEP))}>
              +
            </button>
            <button type="button" className="button button-ghost is-small" onClick={() => setZoom(1)}>
              Ajuster
            </button>
            <button type="button" className="button is-small" onClick={onClose}>
              Fermer
            </button>
          </div>
        </header>
        <div className="procedure-image-dialog-body">
          {address ? <img src={address} alt={title} style={zoom === 1 ? { maxWidth: '100%', maxHeight: '100%' } : { width: `${zoom * 100}%` }} /> : null}
        </div>
      </div>
    </div>,
    document.body,
  );
}

const FIGURE_ZOOMS = [1, 1.5, 2];

function SourceFigure({ page, bounds, caption, annotations }: { page: number; bounds?: [number, number, number, number]; caption: string; annotations: NonNullable<Block['annotations']> }) {
  const { pdf } = useShared();
  const canvas = useRef<HTMLCanvasElement>(null);
  const [zoom, setZoom] = useState(1);
  const [failed, setFailed] = useState(false);
  const loaded = pdf.document;
  useEffect(() => {
    if (!loaded || !canvas.current) return;
    let live = true;
    setFailed(false);
    drawPage(loaded, page, Math.min(2 * zoom, 4), canvas.current, bounds ?? [0, 0, 1, 1], false).catch(() => {
      if (live) setFailed(true);
    });
    return () => {
      live = false;
    };
  }, [loaded, page, zoom, bounds]);
  if (!loaded) return <p className="procedure-figure-missing">Charger le PDF source pour afficher cette figure.</p>;
  return (
    <figure className="procedure-source-figure">
      <div className="procedure-source-figure-tools">
        <span>Source originale · page {page}</span>
        <label>
          Zoom de la figure
          <select value={zoom} onChange={(event) => setZoom(Number(event.target.value))}>
            {FIGURE_ZOOMS.map((value) => (
              <option key={value} value={value}>
                {Math.round(value * 100)} %
              </option>
            ))}
          </select>
        </label>
      </div>
      {failed ? (
        <p className="procedure-figure-missing">Figure non disponible ; consulter le PDF source.</p>
      ) : (
        <div className="procedure-source-figure-frame">
          <div className="procedure-source-figure-picture" style={{ width: `${zoom * 100}%` }}>
            <canvas ref={canvas} />
            {annotations.map((annotation, index) => (
              <span key={annotation.id} className="procedure-annotation" title={annotation.text} style={{ left: `${annotation.x * 100}%`, top: `${annotation.y * 100}%` }}>
                {index + 1}
              </span>
            ))}
          </div>
        </div>
      )}
      {caption ? <figcaption>{caption}</figcaption> : null}
      {annotations.length > 0 ? (
        <ol className="procedure-annotation-list">
          {annotations.map((annotation) => (
            <li key={annotation.id}>{annotation.text}</li>
          ))}
        </ol>
      ) : null}
    </figure>
  );
}
