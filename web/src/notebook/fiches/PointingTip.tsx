// The card shown over a signed pointing or row, or over a cell settled by a
// lifted reserve: who signed and when, and the reserve's lift.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { Reserve } from '../model';
import { PhotoThumb } from '../reserves/PhotoThumb';
import { displayDate } from '../words';

type Signed = { signedName?: string; signedBy?: string; signedAt?: string };

const two = (n: number) => String(n).padStart(2, '0');

/** The signer's name ("Agent" when only the account is known), then the local date and time of the signature. */
export function signatureLabel(item: Signed | null | undefined): string {
  if (!item || (!item.signedName && !item.signedBy)) return '';
  const name = item.signedName || 'Agent';
  const moment = item.signedAt ? new Date(item.signedAt) : null;
  if (!moment || Number.isNaN(moment.getTime())) return name;
  const date = `${two(moment.getDate())}/${two(moment.getMonth() + 1)}/${moment.getFullYear()}`;
  return `${name} · ${date} à ${two(moment.getHours())}:${two(moment.getMinutes())}`;
}

/**
 * Where the card goes: above the content unless that leaves less than 8 pixels, centred and kept 8 pixels inside the
 * window; its arrow, from the card's left edge, points at the content's middle.
 */
export function tipPlace(box: DOMRect, card: { width: number; height: number }, windowWidth: number) {
  const below = box.top - card.height - 10 < 8;
  const top = below ? box.bottom + 10 : box.top - card.height - 10;
  const middle = box.left + box.width / 2;
  const left = Math.min(Math.max(middle - card.width / 2, 8), windowWidth - card.width - 8);
  return { top, left, below, arrow: middle - left };
}

type Props = { signature?: Signed | null; reserve?: Reserve | null; onOpenReserve?: (number: number) => void; children: ReactNode };

const INTERACTIVE_CLOSE_MS = 220;
const SHOWN_PHOTOS = 3;

export function PointingTip({ signature, reserve, onOpenReserve, children }: Props) {
  const [open, setOpen] = useState(false);
  const closing = useRef<number | undefined>(undefined);
  const anchor = useRef<HTMLSpanElement>(null);
  const card = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ top: -9999, left: -9999, below: false, arrow: 0 });
  const signer = signatureLabel(signature);
  const lift = reserve?.lift ?? null;

  useLayoutEffect(() => {
    if (!open || !anchor.current || !card.current) return;
    const size = card.current.getBoundingClientRect();
    setPlace(tipPlace(anchor.current.getBoundingClientRect(), size, window.innerWidth));
  }, [open]);

  useEffect(() => () => window.clearTimeout(closing.current), []);

  // The anchor stays when there is nothing to show, so that the content is
  // never remounted under a press: a pointing stamped by the measure's blur
  // keeps the very button that the press started on.
  if (!signer && !lift)
    return (
      <span ref={anchor} className="cvf-tip-anchor">
        {children}
      </span>
    );
  const interactive = Boolean(lift && onOpenReserve);
  const show = () => {
    window.clearTimeout(closing.current);
    setOpen(true);
  };
  // An interactive card stays a moment so that the pointer can reach it.
  const hide = () => {
    window.clearTimeout(closing.current);
    if (interactive) closing.current = window.setTimeout(() => setOpen(false), INTERACTIVE_CLOSE_MS);
    else setOpen(false);
  };
  return (
    <span
      ref={anchor}
      className="cvf-tip-anchor"
      onMouseEnter={show}
      onMouseLeave={hide}
      onFocus={show}
      onBlur={hide}
    >
      {children}
      {open
        ? createPortal(
            <div
              ref={card}
              className="cvf-tip"
              role="tooltip"
              data-interactive={interactive ? '' : undefined}
              onMouseEnter={interactive ? show : undefined}
              onMouseLeave={interactive ? hide : undefined}
              data-below={place.below ? '' : undefined} style={{ top: place.top, left: place.left }}>
              <span className="cvf-tip-arrow" aria-hidden="true" style={{ left: place.arrow }} />
              {signer ? <p>Signé par {signer}</p> : null}
              {reserve && lift ? (
                <>
                  <p>
                    <strong>
                      Réserve R{reserve.number} levée le {displayDate(lift.date)} par {lift.signedName || lift.name}
                      {lift.function ? ` (${lift.function})` : ''}
                    </strong>
                  </p>
                  <p className="cvf-tip-head">
                    Motif de la réserve
                    {reserve.blocking === true ? ' · bloquant' : reserve.blocking === false ? ' · non bloquant' : ''}
                  </p>
                  <p>{reserve.identification || 'Non renseigné'}</p>
                  {reserve.observations ? <p>{reserve.observations}</p> : null}
                  <p className="cvf-tip-head">Levée</p>
                  <p>{lift.observations ? `« ${lift.observations} »` : 'Sans observation'}</p>
                  {reserve.photos?.length ? (
                    <p className="cvf-tip-photos">
                      {reserve.photos.slice(0, SHOWN_PHOTOS).map((photo) => (
                        <PhotoThumb key={photo.id} id={photo.id} name={photo.name} />
                      ))}
                    </p>
                  ) : null}
                  {onOpenReserve ? (
                    <button
                      type="button"
                      className="cvt-link"
                      onMouseDown={(event) => event.preventDefault()}
                      onClick={() => {
                        setOpen(false);
                        onOpenReserve(reserve.number);
                      }}
                    >
                      Voir la réserve R{reserve.number} →
                    </button>
                  ) : null}
                </>
              ) : null}
            </div>,
            document.body,
          )
        : null}
    </span>
  );
}
