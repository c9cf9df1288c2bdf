// Field mode's full-screen label scanner: the rear camera's frames are read
// for barcodes until a symbol and its manufacturing date are in, or a photo
// is read instead; the label goes back with a frame for the OCR service.

import { useEffect, useRef, useState } from 'react';
import { ArrowLeftIcon } from '../components/icons';
import { decodeBarcodes, fitToCanvas, scanBitmap } from '../notebook/labels/barcodes';
import { emptyReading, labelFromCodes, mergeLabels, type LabelReading } from '../notebook/labels/labelParsers';

export const SCAN_FIRST_MS = 250;
export const SCAN_EVERY_MS = 220;
export const DATE_WAIT_MS = 1200;
const FRAME_SIDE = 1600;
/** A photo larger than this is refused before it is decoded. */
const PHOTO_BYTES = 40 * 1024 * 1024;
const HANDOVER_SIDE = 2400;

export const NO_CAMERA = 'Caméra indisponible. Autorisez-la pour Corvantile Studio dans les réglages du téléphone, ou prenez une photo de l’étiquette.';
const AIM = 'Placez les codes-barres dans le cadre : la lecture est automatique.';

export type ScannedLabel = { reading: LabelReading; frame: HTMLCanvasElement };

const hasTorch = (track: MediaStreamTrack) => Boolean((track.getCapabilities?.() as { torch?: boolean } | undefined)?.torch);

async function decodedPhoto(file: File): Promise<ImageBitmap> {
  try {
    return await createImageBitmap(file);
  } catch {
    throw new Error('Image illisible.');
  }
}

export function FieldScanner(props: { onLabel: (label: ScannedLabel) => void; onClose: () => void }) {
  const video = useRef<HTMLVideoElement>(null);
  const track = useRef<MediaStreamTrack | null>(null);
  const handed = useRef(false);
  const [status, setStatus] = useState('Ouverture de la caméra…');
  const [camera, setCamera] = useState(true);
  const [torch, setTorch] = useState<boolean | null>(null);
  const [busy, setBusy] = useState(false);
  const onLabel = useRef(props.onLabel);
  onLabel.current = props.onLabel;

  const handOver = (reading: LabelReading, frame: HTMLCanvasElement) => {
    if (handed.current) return;
    handed.current = true;
    navigator.vibrate?.(60);
    onLabel.current({ reading, frame });
  };

  useEffect(() => {
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    let reading = emptyReading();
    let symbolAt = 0;

    const examine = async () => {
      const view = video.current;
      if (view && view.videoWidth > 0 && view.videoHeight > 0) {
        try {
          const frame = fitToCanvas(view, view.videoWidth, view.videoHeight, FRAME_SIDE);
          reading = mergeLabels(reading, labelFromCodes((await decodeBarcodes(frame.pixels)).map((hit) => hit.text)));
        } catch {
          // An unreadable frame gives nothing.
        }
        if (stopped) return;
        if (reading.symbol && symbolAt === 0) {
          symbolAt = Date.now();
          setStatus(`Symbole ${reading.symbol} lu, lecture de la date…`);
        }
        if (reading.symbol && (reading.manufactured || Date.now() - symbolAt >= DATE_WAIT_MS)) {
          return handOver(reading, fitToCanvas(view, view.videoWidth, view.videoHeight, HANDOVER_SIDE).canvas);
        }
      }
      if (!stopped) timer = setTimeout(examine, SCAN_EVERY_MS);
    };

    (async () => {
      const media = navigator.mediaDevices;
      if (!media?.getUserMedia) throw new Error('no camera');
      stream = await media.getUserMedia({ audio: false, video: { facingMode: { ideal: 'environment' }, width: { ideal: 1920 }, height: { ideal: 1080 } } });
      if (stopped) return;
      track.current = stream.getVideoTracks()[0] ?? null;
      if (track.current && hasTorch(track.current)) setTorch(false);
      if (video.current) {
        video.current.srcObject = stream;
        await video.current.play().catch(() => undefined);
      }
      setStatus(AIM);
      timer = setTimeout(examine, SCAN_FIRST_MS);
    })().catch(() => {
      if (stopped) return;
      setCamera(false);
      setStatus(NO_CAMERA);
    });
    return () => {
      stopped = true;
      clearTimeout(timer);
      stream?.getTracks().forEach((item) => item.stop());
      track.current = null;
    };
  }, []);

  const switchTorch = () => {
    const on = !torch;
    track.current
      ?.applyConstraints({ advanced: [{ torch: on } as MediaTrackConstraintSet] })
      .then(() => setTorch(on))
      .catch(() => setTorch(null));
  };

  const readPhoto = async (file: File) => {
    setBusy(true);
    setStatus('Lecture des codes-barres…');
    try {
      if (file.size > PHOTO_BYTES) throw new Error('photo trop volumineuse (40 Mo maximum).');
      const bitmap = await decodedPhoto(file);
      const scan = await scanBitmap(bitmap, bitmap.width, bitmap.height);
      bitmap.close();
      handOver(scan.reading, scan.canvas);
    } catch (failure) {
      setStatus(`Photo illisible : ${failure instanceof Error ? failure.message : String(failure)}`);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="field-scanner" role="dialog" aria-label="Scanner une étiquette">
      <header className="field-scanner-head">
        <button type="button" className="button button-outline field-back" data-terrain-back="" onClick={props.onClose}>
          <ArrowLeftIcon size={16} /> Retour
        </button>
        <h3>Scanner l’étiquette</h3>
        {torch !== null ? (
          <button type="button" className="button button-outline" onClick={switchTorch}>
            {torch ? 'Éteindre la lampe' : 'Allumer la lampe'}
          </button>
        ) : null}
      </header>
      {camera ? (
        <div className="field-scanner-view">
          <video ref={video} muted playsInline />
          <span className="field-scanner-frame" aria-hidden="true" />
        </div>
      ) : null}
      <p className="field-scanner-status" role="status">
        {status}
      </p>
      <label className="button button-primary field-scanner-photo" aria-disabled={busy}>
        {camera ? 'Ça ne lit pas ? Prendre une photo' : 'Prendre une photo'}
        <input
          type="file"
          accept="image/*"
          capture="environment"
          hidden
          disabled={busy}
          onChange={(event) => {
            const file = event.target.files?.[0];
            event.target.value = '';
            if (file) void readPhoto(file);
          }}
        />
      </label>
    </div>
  );
}
