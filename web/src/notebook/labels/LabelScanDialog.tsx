// The scanning dialog of a survey fiche: reads a relay's labels by camera,
// photo, barcode scanner or OCR, checks the reading against the row it
// targets, and hands it back to the screen that opened it.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { cahierVtClient } from '../../api/cahierVt';
import type { MaterialRow, Ns1Match } from '../material/rows';
import { CahierError, CahierModal } from '../widgets';
import { displayDate } from '../words';
import { canvasToJpeg, scanBitmap } from './barcodes';
import { cameraHelp, emptyReading, labelFromCodes, labelFromOcr, phoneHint, trackHits, type LabelReading, type TrackedCode } from './labelParsers';
import { ScanHitsOverlay } from './ScanHitsOverlay';
import type { ScanBeep } from './scanBeep';
import {
  acceptReading,
  expectedEntry,
  isComplete,
  mismatchReserve,
  rowAfter,
  rowChecks,
  rowChoiceLabel,
  startingRow,
  supportOf,
  type Support,
} from './scanRules';

export const CAMERA_KEY = 'cahier-vt-camera';
const CAMERA_ERROR =
  'Caméra indisponible : autorisez la caméra pour Corvantile Studio (Réglages Système › Confidentialité › Caméra), ou importez une photo.';
const CATALOGUE_DOWN = 'Catalogue NS1 indisponible : complétez le repère et la désignation manuellement.';
/** A photo larger than this is refused before it is decoded. */
const PHOTO_BYTES = 40 * 1024 * 1024;

export type ScannedReading = { reading: LabelReading; support: Support };

export type LabelScanDialogProps = {
  projectId: string;
  rows: readonly MaterialRow[];
  /** A row identifier, or "next" for the first row without a reading. */
  start: string;
  markerEntries: ReadonlyMap<string, Ns1Match | null>;
  onApply: (rowId: string, scanned: ScannedReading, reserve: string | null, entry: Ns1Match | undefined) => void;
  onClose: () => void;
  beep: ScanBeep;
  findScanned: (symbol: string, designation: string) => Promise<Ns1Match[]>;
};

function rememberedCamera(): string {
  try {
    return window.localStorage.getItem(CAMERA_KEY)?.slice(0, 512) ?? '';
  } catch {
    return '';
  }
}

function rememberCamera(id: string) {
  try {
    window.localStorage.setItem(CAMERA_KEY, id);
  } catch {
    // The choice holds for the open dialog.
  }
}

const cameraConstraints = (device: string): MediaStreamConstraints => ({
  audio: false,
  video: { width: { ideal: 1920 }, height: { ideal: 1080 }, ...(device ? { deviceId: { exact: device } } : { facingMode: 'environment' }) },
});

const failureText = (error: unknown) => (error instanceof Error ? error.message : String(error));

type Lookup = { key: string; pending: boolean; matches: Ns1Match[]; failed: boolean };

export function LabelScanDialog({ projectId, rows, start, markerEntries, onApply, onClose, beep, findScanned }: LabelScanDialogProps) {
  const [target, setTarget] = useState<string | null>(() => startingRow(rows, start));
  const [reading, setReadingState] = useState<LabelReading>(emptyReading);
  const [mode, setMode] = useState<'camera' | 'scanner'>('camera');
  const [busy, setBusyState] = useState('');
  const [status, setStatus] = useState('');
  const [error, setError] = useState('');
  const [support, setSupport] = useState<Support | null>(null);
  const [tracked, setTracked] = useState<TrackedCode[]>([]);
  const [frame, setFrame] = useState({ width: 0, height: 0 });
  const [cameras, setCameras] = useState<MediaDeviceInfo[]>([]);
  const [device, setDevice] = useState(rememberedCamera);
  const [cameraName, setCameraName] = useState('');
  const [scannerText, setScannerText] = useState('');
  const [scannerFocused, setScannerFocused] = useState(false);
  const [lookup, setLookup] = useState<Lookup>({ key: '', pending: false, matches: [], failed: false });

  const readingRef = useRef(reading);
  const busyRef = useRef('');
  const generation = useRef(0);
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const trackedRef = useRef<TrackedCode[]>([]);
  const video = useRef<HTMLVideoElement>(null);
  const photoInput = useRef<HTMLInputElement>(null);
  const scannerInput = useRef<HTMLInputElement>(null);
  const open = useRef(true);
  useEffect(() => () => void (open.current = false), []);

  const setReading = (next: LabelReading) => {
    readingRef.current = next;
    setReadingState(next);
  };
  const setBusy = (text: string) => {
    busyRef.current = text;
    setBusyState(text);
  };

  const accept = useCallback(
    (incoming: LabelReading) => {
      const outcome = acceptReading(readingRef.current, incoming);
      if (outcome.status !== null) setStatus(outcome.status);
      if (!outcome.accepted) return;
      setReading(outcome.reading);
      beep.play();
    },
    [beep],
  );

  const clear = () => {
    generation.current += 1;
    setReading(emptyReading());
    canvas.current = null;
    setSupport(null);
    trackedRef.current = [];
    setTracked([]);
    setStatus('');
    setError('');
    setScannerText('');
    scannerInput.current?.focus();
  };

  // Cameras: listed again when the devices change, 3 s and 8 s after the mode is entered, and on « Actualiser ».
  const listCameras = useCallback(() => {
    navigator.mediaDevices
      ?.enumerateDevices()
      .then((devices) => open.current && setCameras(devices.filter((item) => item.kind === 'videoinput')))
      .catch(() => undefined);
  }, []);
  useEffect(() => {
    if (mode !== 'camera') return;
    listCameras();
    const timers = [setTimeout(listCameras, 3000), setTimeout(listCameras, 8000)];
    navigator.mediaDevices?.addEventListener?.('devicechange', listCameras);
    return () => {
      timers.forEach(clearTimeout);
      navigator.mediaDevices?.removeEventListener?.('devicechange', listCameras);
    };
  }, [mode, listCameras]);

  // The camera and its reading loop: one timer pending at a time, stopped with the mode or the dialog.
  useEffect(() => {
    if (mode !== 'camera') return;
    let stopped = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const media = navigator.mediaDevices;

    const attempt = async () => {
      timer = undefined;
      const view = video.current;
      if (!busyRef.current && view && view.videoWidth > 0 && view.videoHeight > 0) {
        const started = generation.current;
        try {
          const scan = await scanBitmap(view, view.videoWidth, view.videoHeight);
          if (!stopped && started === generation.current && !busyRef.current) {
            trackedRef.current = trackHits(trackedRef.current, scan.hits, Date.now());
            setTracked(trackedRef.current);
            setFrame({ width: view.videoWidth, height: view.videoHeight });
            canvas.current = scan.canvas;
            if (scan.reading.symbol || scan.reading.manufactured) accept(scan.reading);
          }
        } catch {
          // An unreadable frame gives nothing.
        }
      }
      if (!stopped) timer = setTimeout(attempt, 450);
    };

    const start = async () => {
      if (!media?.getUserMedia) throw new Error(CAMERA_ERROR);
      try {
        stream = await media.getUserMedia(cameraConstraints(device));
      } catch (failure) {
        if (!device) throw failure;
        stream = await media.getUserMedia(cameraConstraints(''));
      }
      if (stopped) return;
      const view = video.current;
      if (view) {
        view.srcObject = stream;
        await view.play().catch(() => undefined);
      }
      setError('');
      setCameraName(stream.getVideoTracks()[0]?.label || 'Caméra');
      listCameras();
      timer = setTimeout(attempt, 300);
    };

    start().catch(() => {
      if (!stopped) setError(CAMERA_ERROR);
    });
    return () => {
      stopped = true;
      clearTimeout(timer);
      stream?.getTracks().forEach((track) => track.stop());
      if (video.current) video.current.srcObject = null;
      setCameraName('');
      trackedRef.current = [];
      setTracked([]);
    };
  }, [mode, device, accept, listCameras]);

  // The catalogue entries matching the reading, asked again when its symbol or designation changes.
  const symbol = reading.symbol ?? '';
  const designation = reading.designation ?? '';
  useEffect(() => {
    const key = `${symbol}\n${designation}`;
    if (!symbol && !designation) {
      setLookup({ key, pending: false, matches: [], failed: false });
      return;
    }
    setLookup({ key, pending: true, matches: [], failed: false });
    let current = true;
    findScanned(symbol, designation).then(
      (matches) => current && setLookup({ key, pending: false, matches, failed: false }),
      () => current && setLookup({ key, pending: false, matches: [], failed: true }),
    );
    return () => void (current = false);
  }, [symbol, designation, findScanned]);

  const row = rows.find((candidate) => candidate.id === target);
  const entry = expectedEntry(row, markerEntries, lookup.pending ? [] : lookup.matches);
  const checks = useMemo(() => rowChecks(reading, row, rows, entry, markerEntries), [reading, row, rows, entry, markerEntries]);
  const chosenSupport = supportOf(reading, support);
  const complete = isComplete(reading);

  const readPhoto = async (file: File) => {
    if (busyRef.current) return;
    setError('');
    if (file.size > PHOTO_BYTES) return setError('Photo trop volumineuse (40 Mo maximum).');
    setBusy('Lecture de la photo…');
    try {
      const bitmap = await createImageBitmap(file);
      const scan = await scanBitmap(bitmap, bitmap.width, bitmap.height);
      bitmap.close();
      if (!open.current) return;
      canvas.current = scan.canvas;
      accept(scan.reading);
      if (!scan.reading.symbol) setError('Aucun code-barres lisible : rapprochez-vous de l’étiquette, ou utilisez la lecture OCR.');
    } catch {
      if (open.current) setError('Image illisible.');
    } finally {
      if (open.current) setBusy('');
    }
  };

  const readOcr = async () => {
    if (busyRef.current) return;
    if (!canvas.current) return setError('Cadrez d’abord l’étiquette (caméra) ou importez une photo.');
    setError('');
    setBusy('Lecture OCR Mistral…');
    try {
      const bytes = await canvasToJpeg(canvas.current, 0.9);
      const answer = await cahierVtClient.ocr(projectId, 'label', { name: 'etiquette.jpg', mime: 'image/jpeg', bytes: Array.from(bytes) });
      if (open.current) accept(labelFromOcr(firstAnnotation(answer)));
    } catch (failure) {
      if (open.current) setError(failureText(failure));
    } finally {
      if (open.current) setBusy('');
    }
  };

  const readScanner = () => {
    const text = scannerText.trim();
    if (!text) return;
    setScannerText('');
    const scanned = labelFromCodes([text]);
    if (!scanned.symbol && !scanned.manufactured) setStatus('Code non reconnu. Scannez le code du relais ou la date à 6 chiffres du carton.');
    else accept(scanned);
  };

  const save = () => {
    if (!row || busyRef.current || lookup.pending || !reading.symbol || checks.duplicate) return;
    const reserve = checks.symbolMismatch ? mismatchReserve(row, reading.symbol, checks.expectedSymbol) : null;
    onApply(row.id, { reading, support: chosenSupport }, reserve, entry);
    clear();
    setTarget(rowAfter(rows, row.id));
  };

  const readyText =
    mode === 'scanner' && !scannerFocused ? 'Cliquez dans le champ pour scanner' : mode === 'camera' && !cameraName ? 'Caméra en préparation' : 'Prêt à scanner';
  const statusLine = `${busy || readyText}${reading.symbol ? ' · Lecture conservée, en attente d’enregistrement' : ''}`;
  const platform = navigator.platform ?? '';
  const agent = navigator.userAgent ?? '';
  const readSomething = Boolean(reading.symbol || reading.manufactured);
  const expectedSymbol = checks.expectedSymbol || '—';

  return (
    <CahierModal title="Scanner l’étiquette du relais" className="cvl-dialog" onClose={onClose}>
      <div className="cvl-body">
        <div className="cvl-modes" role="group" aria-label="Source de lecture">
          {(
            [
              ['camera', 'Caméra / photo'],
              ['scanner', 'Scannette USB / Bluetooth'],
            ] as const
          ).map(([value, label]) => (
            <button
              key={value}
              type="button"
              className={`button ${mode === value ? 'button-primary' : 'button-outline'}`}
              aria-pressed={mode === value}
              disabled={busy !== ''}
              onClick={() => setMode(value)}
            >
              {label}
            </button>
          ))}
        </div>
        <p className="cvl-status" role="status">
          {statusLine}
        </p>
        {status ? <p className="cvl-notice">{status}</p> : null}
        <CahierError message={error} />

        {mode === 'camera' ? (
          <div className="cvl-camera">
            <div className="cvl-view">
              <video ref={video} aria-label="Aperçu caméra" muted playsInline />
              <p className="cvl-viewfinder">Cadrez l’étiquette du carton ou le code-barres du relais</p>
              <ScanHitsOverlay width={frame.width} height={frame.height} codes={tracked} />
            </div>
            <div className="cvl-camera-tools">
              {cameras.length > 1 ? (
                <select
                  className="cvt-input"
                  aria-label="Caméra"
                  value={device}
                  onChange={(event) => {
                    rememberCamera(event.target.value);
                    setDevice(event.target.value);
                  }}
                >
                  <option value="">Caméra par défaut</option>
                  {cameras.map((camera) => (
                    <option key={camera.deviceId} value={camera.deviceId}>
                      {camera.label || 'Caméra'}
                    </option>
                  ))}
                </select>
              ) : null}
              <button type="button" className="button button-outline" title="Rechercher les caméras (iPhone en Continuity Camera…)" onClick={listCameras}>
                Actualiser
              </button>
              <button type="button" className="button button-outline" disabled={busy !== ''} onClick={() => photoInput.current?.click()}>
                Importer une photo
              </button>
              <input
                ref={photoInput}
                type="file"
                accept="image/*"
                hidden
                aria-label="Photo de l’étiquette"
                onChange={(event) => {
                  const file = event.target.files?.[0];
                  event.target.value = '';
                  if (file) void readPhoto(file);
                }}
              />
              <button type="button" className="button button-outline" disabled={busy !== ''} onClick={() => void readOcr()}>
                Lire par OCR
              </button>
            </div>
            <p className="cvt-muted cvl-camera-line">
              {cameraName ? `Caméra : ${cameraName}` : 'Sans caméra : importez une photo de l’étiquette'}
              {' · '}
              <span className="cvl-hint" title={cameraHelp(platform, agent)}>
                {phoneHint(platform, agent)}
              </span>
            </p>
          </div>
        ) : (
          <div className="cvl-scanner">
            <div className="cvl-scanner-row">
              <label className="cvt-field cvt-field-wide">
                <span className="cvt-field-label">Code de la scannette</span>
                <input
                  ref={scannerInput}
                  className="cvt-input"
                  placeholder="Scannez une étiquette…"
                  maxLength={300}
                  value={scannerText}
                  autoFocus
                  onFocus={() => setScannerFocused(true)}
                  onBlur={() => setScannerFocused(false)}
                  onChange={(event) => setScannerText(event.target.value)}
                  onKeyDown={(event) => {
                    if (event.key === 'Enter' || (event.key === 'Tab' && scannerText.trim() !== '')) {
                      event.preventDefault();
                      readScanner();
                    }
                  }}
                />
              </label>
              <button type="button" className="button button-outline" onClick={readScanner}>
                Lire le code
              </button>
            </div>
            <p className="cvt-muted">
              Scannette en mode clavier (USB ou Bluetooth), suffixe Entrée ou Tabulation. Scannez le relais, puis le code date du carton si disponible. Fonctionne sans réseau.
            </p>
          </div>
        )}

        <label className="cvt-field cvt-field-wide">
          <span className="cvt-field-label">Relais concerné</span>
          <select className="cvt-input" value={target ?? ''} onChange={(event) => setTarget(event.target.value || null)}>
            {target === null ? <option value="">—</option> : null}
            {rows.map((item) => (
              <option key={item.id} value={item.id}>
                {rowChoiceLabel(item)}
              </option>
            ))}
          </select>
        </label>
        <p className="cvl-expected">
          Attendu : {row?.designation.trim() || '—'} · symbole {expectedSymbol}
        </p>
        <CatalogueLine entry={entry} reading={reading} lookup={lookup} />

        <dl className="cvl-values">
          <div>
            <dt>Symbole</dt>
            <dd>{reading.symbol || '—'}</dd>
          </div>
          <div>
            <dt>Constructeur</dt>
            <dd>{reading.maker || '—'}</dd>
          </div>
          <div>
            <dt>Série</dt>
            <dd>{`${reading.seriesLetter ?? ''}${reading.seriesNumber ?? ''}` || '—'}</dd>
          </div>
          <div>
            <dt>Fabrication</dt>
            <dd>{reading.manufactured ? displayDate(reading.manufactured) : '—'}</dd>
          </div>
          <div>
            <dt>Support</dt>
            <dd>
              {readSomething ? (
                <select className="cvt-input" aria-label="Support" value={chosenSupport} onChange={(event) => setSupport(event.target.value as Support)}>
                  <option value="relais">Matériel</option>
                  <option value="carton">Carton</option>
                </select>
              ) : (
                '—'
              )}
            </dd>
          </div>
        </dl>

        {reading.symbol && !reading.manufactured ? (
          <p className="cvt-warning">Date de fabrication absente : sur le matériel, elle est sur la vignette « Réception » → « Lire par OCR ».</p>
        ) : null}
        {checks.symbolMismatch ? (
          <p className="cvt-warning">{`Le symbole lu (${reading.symbol}) ne correspond pas au relais attendu à cette position (${checks.expectedSymbol}).`}</p>
        ) : null}
        {checks.designationMismatch ? <p className="cvt-warning">{`Désignation lue ${reading.designation} ≠ ${row?.designation ?? ''}.`}</p> : null}
        {checks.duplicate ? <p className="cvt-warning">{`Série déjà relevée sur « ${checks.duplicate.function} ».`}</p> : null}
        {checks.symbolMismatch && checks.candidates.length > 0 ? (
          <div className="cvl-candidates">
            <p className="cvt-muted">Lignes en attente avec ce symbole :</p>
            {checks.candidates.slice(0, 8).map((candidate) => (
              <button key={candidate.id} type="button" className="button button-outline" onClick={() => setTarget(candidate.id)}>
                {candidate.function.trim() || rowChoiceLabel(candidate)}
              </button>
            ))}
          </div>
        ) : null}
      </div>
      <footer className="cvt-dialog-actions">
        <button type="button" className="button button-outline" disabled={busy !== '' || !readSomething} onClick={clear}>
          Effacer la lecture
        </button>
        <button
          type="button"
          className={`button ${checks.symbolMismatch ? 'button-danger' : 'button-primary'}`}
          disabled={!row || busy !== '' || lookup.pending || !reading.symbol || checks.duplicate !== undefined}
          onClick={save}
        >
          {checks.symbolMismatch ? 'Enregistrer et déclarer une réserve' : complete ? 'Enregistrer et relais suivant' : 'Enregistrer (incomplet)'}
        </button>
      </footer>
    </CahierModal>
  );
}

function CatalogueLine({ entry, reading, lookup }: { entry: Ns1Match | undefined; reading: LabelReading; lookup: Lookup }) {
  let text = '';
  if (lookup.pending) text = 'Recherche dans le catalogue NS1…';
  else if (entry) text = `Catalogue NS1 : repère ${entry.marker} · ${entry.designation}`;
  else if (reading.symbol) {
    if (lookup.failed) text = CATALOGUE_DOWN;
    else if (lookup.matches.length > 1) text = 'Plusieurs repères NS1 correspondent : renseignez le repère dans la fiche pour choisir.';
    else text = 'Aucune correspondance exacte dans le catalogue NS1. Le repère et la désignation restent à renseigner.';
  }
  if (!text) return null;
  return <p className={entry && !lookup.pending ? 'cvl-catalogue' : 'cvt-warning'}>{text}</p>;
}

/** The annotation of the first result of an OCR answer; nothing else of the answer is read. */
export function firstAnnotation(answer: unknown): unknown {
  if (typeof answer !== 'object' || answer === null) return undefined;
  const results = (answer as { results?: unknown }).results;
  if (!Array.isArray(results) || typeof results[0] !== 'object' || results[0] === null) return undefined;
  return (results[0] as { annotation?: unknown }).annotation;
}

