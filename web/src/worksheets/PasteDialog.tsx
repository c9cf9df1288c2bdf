// The dialog "Coller depuis un tableur": pasted rows read live, shown, then
// added to the reference.

import { useId, useMemo, useState } from 'react';
import { Button } from '../components/Button';
import { FAMILIES, quantity, rangeText, type FamilyId } from './model';
import { parsePaste, type PastedRow } from './referencePaste';
import { useModalFocus } from '../components/modalFocus';

type Props = { family: FamilyId; onCancel: () => void; onPaste: (rows: PastedRow[]) => void };

const PREVIEW_ROWS = 40;

function columnsText(family: FamilyId): string {
  if (family === 'cdv') return 'Zone, Fréquence, Voie, PK, UEM min/max, Uve, Uvr, UR1R2, Icc';
  const { column, ranged } = FAMILIES[family];
  return [column, ...ranged.map((id) => quantity(id).label)].join(', ');
}

function placeholder(family: FamilyId): string {
  const { column, ranged } = FAMILIES[family];
  if (family !== 'cdv') return [column, ...ranged.map((id) => quantity(id).label)].join('\t');
  const header = ['Zone', ...ranged.flatMap((id) => (quantity(id).minOnly ? [quantity(id).label] : [quantity(id).label, '']))];
  const sub = ['', ...ranged.flatMap((id) => (quantity(id).minOnly ? ['MIN'] : ['MIN', 'MAX']))];
  return [header.join('\t'), sub.join('\t'), ['7603', '1,2', '2,4', '0,5', '1', '0,3', '0,8', '40', '120', '0,4'].join('\t')].join('\n');
}

export function PasteDialog({ family, onCancel, onPaste }: Props) {
  const dialog = useModalFocus({ onEscape: onCancel });
  const titleId = useId();
  const [text, setText] = useState('');
  const result = useMemo(() => (text.trim() ? parsePaste(text, family) : null), [text, family]);
  const { ranged } = FAMILIES[family];
  const rows = result?.rows ?? [];
  return (
    <div className="modal-overlay">
      <div ref={dialog} className="modal worksheet-paste" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 id={titleId}>Coller depuis un tableur</h2>
        <p className="muted">Ajoutez ou complétez le référentiel en une seule fois.</p>
        <p>
          Copiez les lignes du tableur, avec la ligne d’en-tête si possible ({columnsText(family)}), puis collez-les ici. Un équipement déjà présent est complété, un
          nouveau est ajouté.
        </p>
        <textarea aria-label="Lignes collées" rows={7} value={text} placeholder={placeholder(family)} onChange={(event) => setText(event.target.value)} />
        {result?.error ? (
          <p className="notice is-error" role="alert">
            {result.error}
          </p>
        ) : null}
        {rows.length > 0 ? (
          <div className="worksheet-reference-scroll">
            <table className="data-table">
              <thead>
                <tr>
                  <th>{FAMILIES[family].column}</th>
                  {ranged.map((id) => (
                    <th key={id}>{quantity(id).label}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.slice(0, PREVIEW_ROWS).map((row, index) => (
                  <tr key={index}>
                    <td>{row.zone}</td>
                    {ranged.map((id) => (
                      <td key={id}>{rangeText(id, row.plages[id]) || '—'}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        ) : null}
        <div className="row is-between">
          <span className="muted">{rows.length > 0 ? `${rows.length} reconnu(s)` : 'Collez avec Ctrl/Cmd + V'}</span>
          <span className="row">
            <Button type="button" variant="ghost" onClick={onCancel}>
              Annuler
            </Button>
            <Button type="button" disabled={rows.length === 0} onClick={() => onPaste(rows)}>
              Ajouter au référentiel
            </Button>
          </span>
        </div>
      </div>
    </div>
  );
}
