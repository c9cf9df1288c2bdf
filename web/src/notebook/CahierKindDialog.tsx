// The choice of a new notebook's trade: controls or VT.

import { CheckIcon } from '../components/icons';
import { CahierModal } from './widgets';
import { wordingFor, type NotebookKind } from './words';

const KINDS: readonly { kind: NotebookKind; text: string; points: string[] }[] = [
  {
    kind: 'controles',
    text: 'Contrôles des installations, avec le responsable des contrôles.',
    points: ['Fiches de contrôles', 'Réserves du cahier', 'FA contrôles, numérotées à part'],
  },
  {
    kind: 'vt',
    text: 'Vérifications techniques, avec le responsable des VT.',
    points: ['Fiches du catalogue VT', 'Réserves du cahier', 'FA VT, numérotées à part'],
  },
];

export function CahierKindDialog({ onPick, onClose }: { onPick: (kind: NotebookKind) => void; onClose: () => void }) {
  return (
    <CahierModal title="Nouveau cahier" className="cvt-kind-dialog" onClose={onClose}>
      <p className="cvt-dialog-sub">Quel métier pour ce cahier ?</p>
      <div className="cvt-kinds">
        {KINDS.map(({ kind, text, points }) => {
          const words = wordingFor(kind);
          return (
            <button key={kind} type="button" className="cvt-kind" data-kind={kind} onClick={() => onPick(kind)}>
              <span className="cvt-badge" data-kind={kind}>
                {words.badge}
              </span>
              <strong>{words.cahierOf}</strong>
              <span>{text}</span>
              <ul>
                {points.map((point) => (
                  <li key={point}>
                    <CheckIcon size={13} /> {point}
                  </li>
                ))}
              </ul>
            </button>
          );
        })}
      </div>
    </CahierModal>
  );
}
