// The crop dialog of the profile photo: the picture under a circle that can be
// dragged, zoom and position sliders, and the validation that makes the
// 384 × 384 avatar.

import { useRef, useState, type PointerEvent } from 'react';
import { Button } from '../../components/Button';
import { CloseIcon, InfoIcon, RefreshIcon } from '../../components/icons';
import type { CropSettings } from '../../platform/profilePhoto';
import { cropSquare, DEFAULT_CROP, draggedCrop, positionText, ZOOM_MAX, ZOOM_MIN, zoomText } from './photoCrop';
import { useModalFocus } from '../../components/modalFocus';

export type CropPicture = { url: string; width: number; height: number };

type Props = {
  picture: CropPicture;
  initial: CropSettings;
  /** Shown above the picture, such as the warning of a photo without its original edges. */
  notice: string;
  /** The failure of the last validation. */
  error: string;
  onConfirm: (settings: CropSettings) => void;
  onClose: () => void;
};

type Drag = { pointer: number; start: CropSettings; clientX: number; clientY: number; stageWidth: number };

export function PhotoCropDialog({ picture, initial, notice, error, onConfirm, onClose }: Props) {
  const [settings, setSettings] = useState(initial);
  const drag = useRef<Drag | null>(null);
  const dialog = useModalFocus({ focusDialog: true, onEscape: onClose });

  const { width, height } = picture;
  const square = cropSquare(width, height, settings);
  // The picture placed so that the crop square fills the stage exactly.
  const placement = {
    width: `${(width / square.side) * 100}%`,
    height: `${(height / square.side) * 100}%`,
    left: `${(-square.left / square.side) * 100}%`,
    top: `${(-square.top / square.side) * 100}%`,
  };

  const startDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = {
      pointer: event.pointerId,
      start: settings,
      clientX: event.clientX,
      clientY: event.clientY,
      stageWidth: event.currentTarget.getBoundingClientRect().width,
    };
  };
  const moveDrag = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current || current.pointer !== event.pointerId) return;
    setSettings(draggedCrop(current.start, width, height, current.stageWidth, event.clientX - current.clientX, event.clientY - current.clientY));
  };
  const endDrag = (event: PointerEvent<HTMLDivElement>) => {
    if (drag.current?.pointer === event.pointerId) drag.current = null;
  };

  const slider = (name: keyof CropSettings, value: number) => setSettings((current) => ({ ...current, [name]: value }));

  return (
    <div className="modal-overlay photo-crop-overlay">
      <div
        ref={dialog}
        className="modal photo-crop-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="photo-crop-title"
        tabIndex={-1}
      >
        <header className="modal-header photo-crop-header">
          <div>
            <span className="eyebrow">Photo de profil</span>
            <h2 id="photo-crop-title">Recadrer votre photo</h2>
            <p className="muted">Placez votre visage dans le cercle puis ajustez le zoom si nécessaire.</p>
          </div>
          <button type="button" className="icon-button" aria-label="Fermer" title="Fermer" onClick={onClose}>
            <CloseIcon />
          </button>
        </header>
        {notice ? (
          <p className="notice is-warning" role="status">
            <InfoIcon size={18} />
            <span>{notice}</span>
          </p>
        ) : null}
        {error ? (
          <p className="notice is-error" role="alert">
            {error}
          </p>
        ) : null}
        <div className="photo-crop-body">
          <section className="photo-crop-preview" aria-labelledby="photo-crop-preview-title">
            <div className="photo-crop-caption">
              <span className="eyebrow">Aperçu</span>
              <h3 id="photo-crop-preview-title">Cadrage de l’avatar</h3>
              <span className="muted">Glissez pour déplacer</span>
            </div>
            <div
              className="photo-crop-stage"
              data-testid="photo-crop-stage"
              onPointerDown={startDrag}
              onPointerMove={moveDrag}
              onPointerUp={endDrag}
              onPointerCancel={endDrag}
            >
              <img src={picture.url} alt="Aperçu du cadrage" draggable={false} style={placement} />
              <span className="photo-crop-circle" aria-hidden="true" />
            </div>
            <div className="photo-crop-format">
              <span>Format carré</span>
              <span>384 × 384 px</span>
            </div>
          </section>
          <section className="photo-crop-adjustments" aria-labelledby="photo-crop-adjust-title">
            <div className="photo-crop-caption">
              <span className="eyebrow">Ajustements</span>
              <h3 id="photo-crop-adjust-title">Affinez le cadrage</h3>
              <span className="muted">Le cercle blanc correspond exactement à la zone utilisée pour votre avatar.</span>
            </div>
            <CropSlider
              label="Zoom"
              name="Zoom de la photo"
              min={ZOOM_MIN}
              max={ZOOM_MAX}
              value={settings.zoom}
              text={zoomText(settings.zoom)}
              onChange={(value) => slider('zoom', value)}
            />
            <CropSlider
              label="Horizontal"
              name="Position horizontale"
              min={-1}
              max={1}
              value={settings.x}
              text={positionText(settings.x)}
              onChange={(value) => slider('x', value)}
            />
            <CropSlider
              label="Vertical"
              name="Position verticale"
              min={-1}
              max={1}
              value={settings.y}
              text={positionText(settings.y)}
              onChange={(value) => slider('y', value)}
            />
            <Button type="button" variant="outline" className="photo-crop-reset" onClick={() => setSettings(DEFAULT_CROP)}>
              <RefreshIcon size={16} />
              Recentrer la photo
            </Button>
            <div className="photo-crop-tip">
              <strong>Conseil</strong>
              <p>Gardez un peu d’espace autour du visage pour un rendu plus propre dans les avatars de petite taille.</p>
            </div>
          </section>
        </div>
        <div className="modal-actions">
          <Button type="button" variant="outline" onClick={onClose}>
            Annuler
          </Button>
          <Button type="button" onClick={() => onConfirm(settings)}>
            Valider le cadrage
          </Button>
        </div>
      </div>
    </div>
  );
}

type SliderProps = { label: string; name: string; min: number; max: number; value: number; text: string; onChange: (value: number) => void };

function CropSlider({ label, name, min, max, value, text, onChange }: SliderProps) {
  return (
    <label className="photo-crop-slider">
      <span className="photo-crop-slider-head">
        <span>{label}</span>
        <output>{text}</output>
      </span>
      <input
        type="range"
        aria-label={name}
        min={min}
        max={max}
        step={0.01}
        value={value}
        onChange={(event) => onChange(Number(event.target.value))}
      />
    </label>
  );
}
