// The memo "Épanouissement câbles": the colour of each conductor of a cable
// family and pair count; the choice is kept for the browser session.

import { useEffect, useState } from 'react';
import { plural } from '../lib/text';
import { CABLE_FAMILIES, CABLE_MEMO, conductors, familyVariants, findVariant, SWATCHES, type CableFamily } from './cableData';
import { useScreenHeading } from '../components/screenFocus';

type Selection = { family: CableFamily; count: number };

const SELECTION_KEY = `memo:${CABLE_MEMO.id}:selection`;
const DEFAULT_SELECTION: Selection = { family: 'ZUG-S', count: 12 };

/** The stored selection when its family and count name a variant, else the default. */
export function storedCableSelection(storage: Pick<Storage, 'getItem'> | undefined): Selection {
  try {
    const value: unknown = JSON.parse(storage?.getItem(SELECTION_KEY) ?? 'null');
    if (value && typeof value === 'object') {
      const { family, count } = value as Record<string, unknown>;
      if (typeof family === 'string' && typeof count === 'number' && findVariant(family, count)) return { family: family as CableFamily, count };
    }
  } catch {
    // unreadable: the default
  }
  return DEFAULT_SELECTION;
}

const sessionStore = () => (typeof window === 'undefined' ? undefined : window.sessionStorage);

/** A change of family keeps the pair count when the new family has it, else takes its first variant. */
export function chooseFamily(current: Selection, family: CableFamily): Selection {
  return findVariant(family, current.count) ? { family, count: current.count } : { family, count: familyVariants(family)[0].pairs };
}

export function CableMemo() {
  const screenHeading = useScreenHeading();
  const [selection, setSelection] = useState<Selection>(() => storedCableSelection(sessionStore()));
  useEffect(() => {
    try {
      sessionStore()?.setItem(SELECTION_KEY, JSON.stringify(selection));
    } catch {
      // the choice lives on screen only
    }
  }, [selection]);

  const variant = findVariant(selection.family, selection.count)!;
  const wires = conductors(variant);
  return (
    <section className="memo">
      <header className="memo-head">
        <span className="eyebrow">Mémo technique • Disponible hors ligne</span>
        <h1 {...screenHeading}>Épanouissement câbles</h1>
        <p>Code couleur des câbles neufs</p>
      </header>
      <div className="memo-controls">
        <div className="memo-control" role="radiogroup" aria-label="Type de câble">
          <span className="memo-control-label">Type de câble</span>
          <div className="memo-chips">
            {CABLE_FAMILIES.map((family) => (
              <button
                key={family}
                type="button"
                role="radio"
                aria-checked={family === selection.family}
                className="memo-chip"
                onClick={() => setSelection((current) => chooseFamily(current, family))}
              >
                {family}
              </button>
            ))}
          </div>
        </div>
        <div className="memo-control" role="radiogroup" aria-label="Nombre de paires">
          <span className="memo-control-label">Nombre de paires</span>
          <div className="memo-chips">
            {familyVariants(selection.family).map((entry) => (
              <button
                key={entry.pairs}
                type="button"
                role="radio"
                aria-checked={entry.pairs === selection.count}
                className="memo-chip"
                onClick={() => setSelection({ family: selection.family, count: entry.pairs })}
              >
                {entry.pairs}p
              </button>
            ))}
          </div>
        </div>
      </div>
      <div className="memo-summary" role="status">
        <strong>
          {variant.family} · {variant.pairs}p
        </strong>
        <span>
          {variant.pairs} paires · {2 * variant.pairs} conducteurs
        </span>
        <span>
          {wires.length} {plural(wires.length, 'conducteur')} {plural(wires.length, 'affiché')}
        </span>
      </div>
      {wires.length === 0 ? (
        <p className="memo-empty">Aucun fil disponible pour cette variante.</p>
      ) : (
        <table className="table memo-table memo-cable-table">
          <caption>
            Épanouissement {variant.family} {variant.pairs}p
          </caption>
          <thead>
            <tr>
              <th scope="col">N° de fil</th>
              <th scope="col">Couleur</th>
            </tr>
          </thead>
          <tbody>
            {wires.map((wire) => (
              <tr key={wire.number}>
                <th scope="row">{wire.number}</th>
                <td>
                  <span className="memo-swatch" data-colour={wire.colour} style={wire.colour === 'Incolore' ? undefined : { background: SWATCHES[wire.colour] }} aria-hidden="true" />
                  {wire.colour}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}
