// The dialog that chooses a document's logo by its hash: one of the logos
// offered, or the inherited one (null).

import { useState } from 'react';
import { LogoImage } from './LogoImage';
import { Button } from '../components/Button';
import { InfoIcon } from '../components/icons';
import { useModalFocus } from '../components/modalFocus';

export type OfferedLogo = { hash: string; name: string; tag?: string };

type Props = {
  title: string;
  intro: string;
  current: string | null;
  logos: ReadonlyArray<OfferedLogo>;
  inheritLabel: string;
  /** The first card's subtitle. */
  inheritNote?: string;
  inheritedHash: string | null;
  sampleTitle: string;
  /**
   * One mock header, captioned "Aperçu", previews the card pointed at (else the chosen one) under the sample title;
   * `missingInherited` is added to the caption while the inherited card is previewed without a logo to inherit.
   * Without it, each card shows the sample title.
   */
  preview?: { missingInherited?: string };
  footnote?: string;
  onChoose: (hash: string | null) => void;
  onClose: () => void;
};

export function LogoPicker(props: Props) {
  const { title, intro, current, logos, inheritLabel, inheritNote = 'Par défaut', inheritedHash, sampleTitle, preview, footnote, onChoose, onClose } = props;
  const dialog = useModalFocus({ onEscape: onClose });
  const [pointed, setPointed] = useState<{ hash: string | null } | null>(null);
  const shown = pointed ? pointed.hash : current;
  const point = (hash: string | null) => (preview ? { onMouseEnter: () => setPointed({ hash }), onFocus: () => setPointed({ hash }) } : {});
  const choice = (hash: string | null, name: string, note?: string, tag?: string) => (
    <li key={hash ?? 'inherited'}>
      <button
        type="button"
        className={`logo-choice${current === hash ? ' is-chosen' : ''}`}
        aria-pressed={current === hash}
        onClick={() => onChoose(hash)}
        {...point(hash)}
      >
        <LogoImage hash={hash ?? inheritedHash} label={name} size={48} />
        <span>
          <strong>
            {name}
            {tag ? <span className="tag">{tag}</span> : null}
          </strong>
          {note ? <span className="muted">{note}</span> : null}
        </span>
        {preview ? null : <span className="logo-sample">{sampleTitle}</span>}
      </button>
    </li>
  );
  const caption = shown === null && !inheritedHash && preview?.missingInherited ? `Aperçu · ${preview.missingInherited}` : 'Aperçu';
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal logo-picker" role="dialog" aria-modal="true" aria-labelledby="logo-picker-title">
        <h2 id="logo-picker-title">{title}</h2>
        <p className="muted">{intro}</p>
        {preview ? (
          <figure className="logo-preview">
            <figcaption className="muted">{caption}</figcaption>
            <div className="logo-preview-header">
              {(shown ?? inheritedHash) ? <LogoImage hash={shown ?? inheritedHash} label="Logo de l’aperçu" size={40} /> : <span className="logo-preview-none" />}
              <strong>{sampleTitle}</strong>
            </div>
          </figure>
        ) : null}
        <ul className="logo-choices" onMouseLeave={preview ? () => setPointed(null) : undefined}>
          {choice(null, inheritLabel, inheritNote)}
          {logos.map((logo) => choice(logo.hash, logo.name, undefined, logo.tag))}
        </ul>
        <div className="row is-end">
          {footnote ? (
            <p className="muted logo-footnote">
              <InfoIcon size={14} /> {footnote}
            </p>
          ) : null}
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer
          </Button>
        </div>
      </div>
    </div>
  );
}
