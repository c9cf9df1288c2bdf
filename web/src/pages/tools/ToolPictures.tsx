// The pictures of the tool cards, drawn in the card's colours.

import type { ToolId } from './toolCatalogue';

function TransformerPicture() {
  return (
    <svg viewBox="0 0 160 96" aria-hidden="true">
      <rect x="18" y="40" width="124" height="30" rx="6" className="picture-plate" />
      {[0, 1, 2, 3, 4, 5].map((index) => (
        <circle key={index} cx={32 + index * 19.2} cy="55" r="6.5" className={index === 2 || index === 4 ? 'picture-lit' : 'picture-terminal'} />
      ))}
      <path d="M 70 55 C 70 28, 52 24, 40 12" className="picture-wire" />
      <path d="M 109 55 C 109 30, 124 22, 136 12" className="picture-wire is-second" />
      <rect x="50" y="76" width="60" height="14" rx="3" className="picture-core" />
      <path d="M 58 76 V 90 M 68 76 V 90 M 78 76 V 90 M 88 76 V 90 M 98 76 V 90" className="picture-core-lines" />
    </svg>
  );
}

function FaultPicture() {
  return (
    <svg viewBox="0 0 160 96" aria-hidden="true">
      <text x="12" y="26" className="picture-caption">poste</text>
      <path d="M 12 34 H 64" className="picture-wire" />
      <text x="12" y="56" className="picture-caption">ligne</text>
      <path d="M 12 64 H 148" className="picture-wire is-second" />
      <circle cx="104" cy="64" r="5.5" className="picture-fault" />
      <path d="M 104 70 V 78 M 94 78 H 114 M 98 83 H 110 M 102 88 H 106" className="picture-earth" />
      <circle cx="122" cy="34" r="13" className="picture-lens" />
      <path d="M 131 43 L 144 56" className="picture-handle" />
    </svg>
  );
}

function GaugePicture() {
  return (
    <svg viewBox="0 0 160 96" aria-hidden="true">
      <path d="M 36 78 A 44 44 0 0 1 80 34" className="picture-bad" />
      <path d="M 80 34 A 44 44 0 0 1 124 78" className="picture-good" />
      <path d="M 80 78 L 106 48" className="picture-needle" />
      <circle cx="80" cy="78" r="5" className="picture-hub" />
      <path d="M 8 26 q 8 -10 16 0 t 16 0" className="picture-wave" />
      <path d="M 120 20 q 8 -10 16 0 t 16 0" className="picture-wave" />
    </svg>
  );
}

export function ToolPicture({ id }: { id: ToolId }) {
  if (id === 'transfo-feux') return <TransformerPicture />;
  if (id === 'defaut-isolement') return <FaultPicture />;
  return <GaugePicture />;
}
