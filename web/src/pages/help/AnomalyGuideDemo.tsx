// The animated demonstration of one step of the anomaly-sheet guide: a clock
// runs while playing, the screen's focused element follows it, typing is
// simulated one character every 65 ms, and the end of the step is reported.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { CheckIcon, FileIcon, MailIcon } from '../../components/icons';

export const STEP_DURATIONS_MS = [11_500, 13_500, 18_000, 17_000];
const TICK_MS = 100;
const HIGHLIGHT_AFTER_MS = 1_200;
const TYPING_MS = 65;

const MOE_ADDRESS = 'moe.travaux@ingenierie-exemple.fr';
const MOE_CONTACT = 'Claire Dumont';

// Which element has the focus, by step, until the given time.
const FOCUS: readonly (readonly [number, string])[][] = [
  [
    [3_000, 'Créer une FA'],
    [Infinity, 'Objet'],
  ],
  [
    [3_000, 'Envoyer à la MOE'],
    [7_000, 'Envoyer dans la messagerie'],
    [Infinity, 'Le mail est parti'],
  ],
  [
    [4_500, 'A/R MOE — nom'],
    [7_500, 'Date de l’A/R MOE'],
    [14_500, 'Décision MOE'],
    [Infinity, 'Enregistrer le retour MOE'],
  ],
  [
    [6_500, 'Observation'],
    [9_500, 'Date de clôture'],
    [12_000, 'Clôturer'],
    [Infinity, 'Clôturer définitivement'],
  ],
];

export function focusedElement(step: number, clock: number): string {
  return FOCUS[step].find(([until]) => clock < until)![1];
}

/** The part of a text typed since `start`. */
export function typed(text: string, clock: number, start: number): string {
  if (clock < start) return '';
  return Array.from(text)
    .slice(0, Math.floor((clock - start) / TYPING_MS))
    .join('');
}

function sheetState(step: number, clock: number): string {
  switch (step) {
    case 0:
      return 'À envoyer';
    case 1:
      return clock >= 11_000 ? 'Envoyée' : 'À envoyer';
    case 2:
      return clock >= 16_000 ? 'A/R MOE' : 'Envoyée';
    default:
      return clock >= 14_500 ? 'Clôturée' : 'A/R MOE';
  }
}

type Props = { step: number; playing: boolean; reduced: boolean; onComplete: () => void };

export function AnomalyGuideDemo({ step, playing, reduced, onComplete }: Props) {
  const [clock, setClock] = useState(0);
  const duration = STEP_DURATIONS_MS[step];
  const completed = useRef(onComplete);
  useEffect(() => {
    completed.current = onComplete;
  });

  useEffect(() => {
    if (!playing || clock >= duration) return;
    const timer = window.setTimeout(() => setClock((value) => Math.min(duration, value + TICK_MS)), TICK_MS);
    return () => window.clearTimeout(timer);
  }, [playing, clock, duration]);

  useEffect(() => {
    if (playing && clock >= duration) completed.current();
  }, [playing, clock, duration]);

  const focus = focusedElement(step, clock);
  const highlighted = clock > HIGHLIGHT_AFTER_MS;
  const area = useRef<HTMLDivElement>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number }>();

  useLayoutEffect(() => {
    const container = area.current;
    if (!container) return;
    const place = () => {
      const target = container.querySelector<HTMLElement>('[data-demo-focus="true"]');
      if (!target) return setPointer(undefined);
      const box = container.getBoundingClientRect();
      const rect = target.getBoundingClientRect();
      setPointer({ x: rect.left - box.left + Math.min(rect.width * 0.65, 150), y: rect.top - box.top + rect.height * 0.6 });
    };
    place();
    const observer = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(place);
    observer?.observe(container);
    return () => observer?.disconnect();
  }, [focus, step]);

  const mark = (name: string) => ({
    'data-demo-focus': focus === name ? 'true' : undefined,
    className: focus === name && highlighted ? 'is-highlighted' : undefined,
  });

  const button = (name: string, label: string = name) => (
    <span role="presentation" {...mark(name)}>
      <button type="button" className="demo-button" tabIndex={-1}>
        {label}
      </button>
    </span>
  );

  const field = (name: string, value: string) => (
    <label className={`demo-field ${focus === name && highlighted ? 'is-highlighted' : ''}`} data-demo-focus={focus === name ? 'true' : undefined}>
      <span>{name}</span>
      <textarea rows={2} readOnly tabIndex={-1} aria-label={`${name} — exemple`} placeholder="À renseigner…" value={value} />
    </label>
  );

  let content: ReactNode;
  if (step === 0) {
    content =
      clock < 3_000 ? (
        <>
          <p className="demo-line">Repérage à compléter · Photo de la réserve · Bloquante</p>
          {button('Créer une FA')}
        </>
      ) : (
        <>
          <p className="demo-line">
            Poste, installation, objet, photos et caractère bloquant repris de la réserve. Vérifie les informations avant envoi.
          </p>
          {field('Objet', `Repérage à compléter${typed(' sur le bornier du poste', clock, 4_500)}`)}
        </>
      );
  } else if (step === 1) {
    content =
      clock < 3_000 ? (
        <>
          <p className="demo-line">Destinataires MOE du chantier : {MOE_ADDRESS}</p>
          {button('Envoyer à la MOE')}
        </>
      ) : clock < 7_000 ? (
        <div className="demo-panel">
          <strong>
            <MailIcon size={16} /> Exemple de brouillon dans la messagerie
          </strong>
          <p>À : {MOE_ADDRESS}</p>
          <p>Objet : FA n°48 · Chantier exemple</p>
          <p>Pièce jointe : FA-48.pdf · photos en annexe</p>
          {button('Envoyer dans la messagerie')}
        </div>
      ) : (
        <div className="demo-panel">
          <strong>De retour dans Corvantile</strong>
          <p>Confirme uniquement si le mail a réellement été envoyé.</p>
          {button('Le mail est parti', clock >= 11_000 ? '✓ Envoi confirmé' : 'Le mail est parti')}
        </div>
      );
  } else if (step === 2) {
    content = (
      <>
        {field('A/R MOE — nom', typed(MOE_CONTACT, clock, 1_700))}
        {field('Date de l’A/R MOE', typed('20/10/2026', clock, 5_200))}
        {field('Décision MOE', typed('Compléter le repérage puis vérifier sur site.', clock, 8_200))}
        {button('Enregistrer le retour MOE', clock >= 16_000 ? '✓ Retour enregistré' : 'Enregistrer le retour MOE')}
      </>
    );
  } else {
    content = (
      <>
        {field('Observation', typed('Repérage complété et vérifié sur site.', clock, 1_700))}
        {field('Date de clôture', typed('22/10/2026', clock, 7_200))}
        {clock < 12_000 ? (
          button('Clôturer')
        ) : (
          <div className="demo-panel is-danger">
            <strong>{clock >= 14_500 ? 'FA clôturée' : 'Clôturer la FA n°48 ?'}</strong>
            <p>La clôture est définitive : la FA ne pourra plus être rouverte ni modifiée.</p>
            {button('Clôturer définitivement', clock >= 14_500 ? '✓ Clôture enregistrée' : 'Clôturer définitivement')}
          </div>
        )}
        {clock >= 14_500 ? (
          <p className="demo-line is-done">
            <CheckIcon size={16} /> La réserve R3 reste à lever et à signer dans le cahier.
          </p>
        ) : null}
      </>
    );
  }

  return (
    <div ref={area} className="demo-area" data-playing={playing ? 'true' : 'false'}>
      <div className="demo-status">
        <FileIcon size={18} />
        <strong>{step === 0 && clock < 3_000 ? 'Réserve R3 · Poste exemple' : 'FA n°48 · Réserve R3'}</strong>
        <span className="badge is-accent">{sheetState(step, clock)}</span>
      </div>
      <div className="demo-content">{content}</div>
      {!reduced && pointer ? (
        <svg
          className={`demo-pointer${playing ? '' : ' is-frozen'}`}
          style={{ left: pointer.x, top: pointer.y }}
          width="22"
          height="22"
          viewBox="0 0 24 24"
          aria-hidden="true"
        >
          <path d="M5 3l14 8-6 1.6L10 19z" fill="#fff" stroke="#102b3a" strokeWidth="1.6" strokeLinejoin="round" />
        </svg>
      ) : null}
    </div>
  );
}
