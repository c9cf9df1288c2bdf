// The dialog that chooses a document's logo by its hash: one of the logos
// offered, or the inherited one (null).

import { LogoImage } from './LogoImage';
import { Button } from '../components/Button';
import { useModalFocus } from '../components/modalFocus';

type Props = {
  title: string;
  intro: string;
  current: string | null;
  logos: ReadonlyArray<{ hash: string; name: string }>;
  inheritLabel: string;
  inheritedHash: string | null;
  sampleTitle: string;
  onChoose: (hash: string | null) => void;
  onClose: () => void;
};

export function LogoPicker({ title, intro, current, logos, inheritLabel, inheritedHash, sampleTitle, onChoose, onClose }: Props) {
  const dialog = useModalFocus({ onEscape: onClose });
  const choice = (hash: string | null, name: string, label?: string) => (
    <li key={hash ?? 'inherited'}>
      <button type="button" className={`logo-choice${current === hash ? ' is-chosen' : ''}`} aria-pressed={current === hash} onClick={() => onChoose(hash)}>
        <LogoImage hash={hash ?? inheritedHash} label={name} size={48} />
        <span>
          <strong>{name}</strong>
          {label ? <span className="muted">{label}</span> : null}
        </span>
        <span className="logo-sample">{sampleTitle}</span>
      </button>
    </li>
  );
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal logo-picker" role="dialog" aria-modal="true" aria-labelledby="logo-picker-title">
        <h2 id="logo-picker-title">{title}</h2>
        <p className="muted">{intro}</p>
        <ul className="logo-choices">
          {choice(null, inheritLabel, 'Par défaut')}
          {logos.map((logo) => choice(logo.hash, logo.name))}
        </ul>
        <div className="row is-end">
          <Button type="button" variant="outline" onClick={onClose}>
            Fermer
          </Button>
        </div>
      </div>
    </div>
  );
}
