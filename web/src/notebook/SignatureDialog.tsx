// The signature of a trigram: drawn with the pointer, typed in a script
// style, or the trigram as an initial with a flourish; kept as the PNG data
// URL of a 480 × 160 canvas of at most 40,000 characters.

import { useCallback, useEffect, useRef, useState } from 'react';
import { CahierError, CahierModal } from './widgets';

export const SIGNATURE_WIDTH = 480;
export const SIGNATURE_HEIGHT = 160;
export const SIGNATURE_LIMIT = 40_000;
export const SIGNATURE_TOO_DETAILED = 'Signature trop détaillée : effacez et signez plus simplement.';
const INK = '#13293d';

export type SignatureMode = 'draw' | 'type' | 'visa';

// Script fonts tried in order, then the browser's cursive. The Part's fonts
// come with macOS; elsewhere the OFL script fonts of Debian's
// fonts-dancingscript and fonts-kaushanscript, served from our own assets
// (notebook.css), stand in before cursive.
export const bundledScriptFonts = ['Dancing Script', 'Kaushan Script'] as const;
export const writingStyles = [
  { id: 'snell', label: 'Élégant', fonts: "'Snell Roundhand', 'Savoye LET', 'Dancing Script', cursive" },
  { id: 'savoye', label: 'Fin', fonts: "'Savoye LET', 'Snell Roundhand', 'Dancing Script', cursive" },
  { id: 'bradley', label: 'Naturel', fonts: "'Bradley Hand', 'Noteworthy', 'Kaushan Script', cursive" },
  { id: 'chancery', label: 'Classique', fonts: "'Apple Chancery', 'Snell Roundhand', 'Dancing Script', cursive" },
] as const;

type Context = Pick<CanvasRenderingContext2D, 'clearRect' | 'measureText' | 'fillText' | 'beginPath' | 'moveTo' | 'bezierCurveTo' | 'stroke'> & {
  font: string;
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  lineCap: CanvasLineCap;
  lineJoin?: CanvasLineJoin;
  textAlign: CanvasTextAlign;
  textBaseline: CanvasTextBaseline;
};

/** Writes `text` centred in the canvas, at the largest size from 84 px down to 20 px that fits 424 px; the visa gets a flourish. */
export function renderText(context: Context, text: string, fonts: string, mode: 'type' | 'visa'): number | null {
  context.clearRect(0, 0, SIGNATURE_WIDTH, SIGNATURE_HEIGHT);
  if (text.trim() === '') return null;
  let size = 84;
  context.font = `${size}px ${fonts}`;
  while (size - 2 > 18 && context.measureText(text).width > 424) {
    size -= 2;
    context.font = `${size}px ${fonts}`;
  }
  context.fillStyle = INK;
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.fillText(text, 240, mode === 'type' ? 84 : 74);
  if (mode === 'visa') {
    const w = Math.min(context.measureText(text).width + 40, 420);
    context.beginPath();
    context.moveTo(240 - w / 2, 118);
    context.bezierCurveTo(240 - w / 6, 130, 240 + w / 6, 106, 240 + w / 2, 116);
    context.lineWidth = 2.4;
    context.lineCap = 'round';
    context.strokeStyle = INK;
    context.stroke();
  }
  return size;
}

type Props = { trigram: string; current: string | null; name?: string; onSave: (image: string | null) => void; onClose: () => void };

export function SignatureDialog({ trigram, current, name = '', onSave, onClose }: Props) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const drawing = useRef(false);
  const [mode, setMode] = useState<SignatureMode>('draw');
  const [typed, setTyped] = useState(name.slice(0, 60));
  const [style, setStyle] = useState<(typeof writingStyles)[number]['id']>('snell');
  const [drawn, setDrawn] = useState(false);
  const [error, setError] = useState('');
  const [fontsReady, setFontsReady] = useState(0);
  const visa = trigram.trim();
  const fonts = writingStyles.find((entry) => entry.id === style)!.fonts;

  useEffect(() => {
    let live = true;
    const redraw = () => live && setFontsReady((n) => n + 1);
    document.fonts?.ready.then(redraw);
    // A canvas does not ask for a face: load the bundled ones, then redraw.
    if (document.fonts?.load) {
      Promise.all(bundledScriptFonts.map((family) => document.fonts.load(`84px '${family}'`))).then(redraw, () => undefined);
    }
    return () => {
      live = false;
    };
  }, []);

  const context = useCallback(() => canvas.current?.getContext('2d') ?? null, []);

  useEffect(() => {
    const ink = context();
    if (!ink) return;
    if (mode === 'draw') return;
    renderText(ink, mode === 'type' ? typed : visa, fonts, mode);
  }, [mode, typed, visa, fonts, fontsReady, context]);

  const switchMode = (next: SignatureMode) => {
    context()?.clearRect(0, 0, SIGNATURE_WIDTH, SIGNATURE_HEIGHT);
    setDrawn(false);
    setError('');
    setMode(next);
  };

  const point = (event: React.PointerEvent<HTMLCanvasElement>) => {
    const box = event.currentTarget.getBoundingClientRect();
    return [((event.clientX - box.left) * SIGNATURE_WIDTH) / (box.width || SIGNATURE_WIDTH), ((event.clientY - box.top) * SIGNATURE_HEIGHT) / (box.height || SIGNATURE_HEIGHT)];
  };

  const canSave = mode === 'draw' ? drawn : mode === 'type' ? typed.trim() !== '' : visa !== '';

  const save = () => {
    const image = canvas.current?.toDataURL('image/png') ?? '';
    if (image.length > SIGNATURE_LIMIT) {
      setError(SIGNATURE_TOO_DETAILED);
      return;
    }
    onSave(image);
  };

  return (
    <CahierModal title={`Ma signature · visa ${trigram}`} className="cvt-signature" onClose={onClose}>
      <p className="cvt-dialog-sub">Imprimée dans les cases visa portant « {trigram} » des fiches et du PDF.</p>
      <div className="cvt-tabs" role="tablist" aria-label="Façon de signer">
        {(
          [
            ['draw', 'Dessiner'],
            ['type', 'Taper mon nom'],
            ['visa', `Paraphe ${trigram}`.trim()],
          ] as const
        ).map(([id, label]) => (
          <button key={id} type="button" role="tab" aria-selected={mode === id} className="cvt-tab" onClick={() => switchMode(id)}>
            {label}
          </button>
        ))}
      </div>
      {mode === 'type' ? (
        <input
          className="cvt-input"
          aria-label="Nom à écrire en signature"
          placeholder="Prénom NOM"
          maxLength={60}
          value={typed}
          onChange={(event) => setTyped(event.target.value)}
        />
      ) : null}
      {mode !== 'draw' ? (
        <div className="cvt-styles" role="radiogroup" aria-label="Style d’écriture">
          {writingStyles.map((entry) => (
            <button key={entry.id} type="button" role="radio" aria-checked={style === entry.id} className="cvt-style" onClick={() => setStyle(entry.id)}>
              <span style={{ fontFamily: entry.fonts }}>{(mode === 'type' ? typed.trim() : visa) || 'Signature'}</span>
              <small>{entry.label}</small>
            </button>
          ))}
        </div>
      ) : null}
      <div className="cvt-signature-pad">
        <canvas
          ref={canvas}
          width={SIGNATURE_WIDTH}
          height={SIGNATURE_HEIGHT}
          role="img"
          aria-label={mode === 'draw' ? 'Zone de signature : signez ici' : 'Aperçu de la signature'}
          onPointerDown={(event) => {
            if (mode !== 'draw') return;
            const ink = context();
            if (!ink) return;
            event.currentTarget.setPointerCapture?.(event.pointerId);
            drawing.current = true;
            const [x, y] = point(event);
            ink.beginPath();
            ink.lineWidth = 2.6;
            ink.lineCap = 'round';
            ink.lineJoin = 'round';
            ink.strokeStyle = INK;
            ink.moveTo(x, y);
          }}
          onPointerMove={(event) => {
            if (mode !== 'draw' || !drawing.current) return;
            const ink = context();
            if (!ink) return;
            const [x, y] = point(event);
            ink.lineTo(x, y);
            ink.stroke();
            setDrawn(true);
          }}
          onPointerUp={() => {
            drawing.current = false;
          }}
        />
        {mode === 'draw' && !drawn ? (
          <span className="cvt-signature-hint">
            {current ? 'Signez ici pour remplacer la signature actuelle' : 'Signez ici avec la souris, le pavé tactile ou le stylet'}
          </span>
        ) : null}
      </div>
      {current ? (
        <figure className="cvt-signature-current">
          <figcaption>Signature actuelle</figcaption>
          <img src={current} alt={`Signature actuelle du visa ${trigram}`} />
        </figure>
      ) : null}
      <CahierError message={error} />
      <footer className="cvt-dialog-actions">
        {current ? (
          <button type="button" className="button button-ghost" onClick={() => onSave(null)}>
            Supprimer
          </button>
        ) : null}
        {mode === 'draw' ? (
          <button
            type="button"
            className="button button-ghost"
            disabled={!drawn}
            onClick={() => {
              context()?.clearRect(0, 0, SIGNATURE_WIDTH, SIGNATURE_HEIGHT);
              setDrawn(false);
            }}
          >
            Effacer
          </button>
        ) : null}
        <span className="cvt-spacer" />
        <button type="button" className="button button-outline" onClick={onClose}>
          Annuler
        </button>
        <button type="button" className="button button-primary" disabled={!canSave} onClick={save}>
          Enregistrer
        </button>
      </footer>
    </CahierModal>
  );
}
