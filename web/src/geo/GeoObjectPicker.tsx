// The symbol picker "Ajouter un objet": every kind and catalogue shape by
// family, searched without accents, each card with a drawn preview.

import { useMemo, useState } from 'react';
import { GEO_FAMILIES, isLineShape, shapeOf, type GeoKind } from './catalogue';
import { primitiveSvg } from './exports';
import { GeoDialog } from './GeoDialog';
import { GEO_HINTS } from './hints';
import { newGeoObject, newGeoPlan, type GeoObject, type GeoPlan } from './model';
import { primitiveExtent, renderGeoPlan } from './render';

export type PickerItem = { key: string; family: string; name: string; note?: string };

const KIND_NAMES: Partial<Record<GeoKind, string>> = { joint: 'Joint', connection: 'Aiguille', annotation: 'Étiquette (nom de zone…)', bsp: 'BSP', centre: 'Centre' };

export const PICKER_ITEMS: readonly PickerItem[] = GEO_FAMILIES.flatMap((family) =>
  family.entries.map((entry): PickerItem => {
    const id = 'kind' in entry ? entry.kind : entry.shape;
    const name = 'kind' in entry ? (KIND_NAMES[entry.kind] ?? entry.kind) : (shapeOf(entry.shape)?.name ?? entry.shape);
    return { key: 'kind' in entry ? entry.kind : `shape:${entry.shape}`, family: family.name, name, ...(GEO_HINTS[id] ? { note: GEO_HINTS[id] } : {}) };
  }),
);

export const withoutAccents = (text: string) => text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();

/** The items whose name, note and family contain the query, compared without accents and case. */
export function searchPickerItems(items: readonly PickerItem[], query: string): PickerItem[] {
  const wanted = withoutAccents(query.trim());
  if (wanted === '') return [...items];
  return items.filter((item) => withoutAccents([item.name, item.note ?? '', item.family].join(' ')).includes(wanted));
}

const FREE_STANDING = new Set(['destination', 'batiment-voyageurs', 'quai', 'pont', 'poste', 'centre-pk']);
const TWO_TRACKS = new Set(['shape:pont', 'shape:datzd-dv', 'connection']);

/** The small plan that shows one item: one track (two for bridges, DATZD double voie and connections) and the item. */
export function previewPlan(key: string): GeoPlan {
  const track = newGeoObject('track', 'V1', { id: 'preview-track', x: 0, y: 120, x2: 240, y2: 120 });
  const objects: GeoObject[] = [track];
  if (TWO_TRACKS.has(key)) objects.push(newGeoObject('track', 'V2', { id: 'preview-track-2', x: 0, y: 170, x2: 240, y2: 170 }));
  objects.push(previewObject(key, track.id));
  return { ...newGeoPlan('preview', ''), id: 'preview', objects };
}

function previewObject(key: string, trackId: string): GeoObject {
  if (!key.startsWith('shape:')) {
    const kind = key as GeoKind;
    if (kind === 'joint') return newGeoObject('joint', 'Joint', { id: 'preview', trackId, x: 120, y: 120, x2: 120, y2: 120, pk: '17+663', pkMetres: 17663 });
    if (kind === 'connection') return newGeoObject('connection', 'Aiguille', { id: 'preview', x: 70, y: 170, x2: 170, y2: 120, breaks: [0.5] });
    if (kind === 'annotation') return newGeoObject('annotation', 'z1303A', { id: 'preview', x: 95, y: 106, x2: 95, y2: 106 });
    return newGeoObject(kind, kind === 'bsp' ? 'BSP' : 'Centre', { id: 'preview', x: 130, y: 60, x2: 130, y2: 60, pk: '17+920', pkMetres: 17920 });
  }
  const id = key.slice('shape:'.length);
  const shape = shapeOf(id)!;
  const base = { id: 'preview', shape: id };
  const make = (members: Partial<GeoObject>) => newGeoObject(shape.kind, shape.label, { ...base, ...members });
  if (id === 'pont') return make({ x: 90, y: 60, x2: 160, y2: 215, route: [90, 145, 160] });
  if (id === 'quai') return make({ x: 120, y: 104, x2: 120, y2: 104, boxSize: [200, 14] });
  if (isLineShape(id)) return make({ x: 50, y: 70, x2: 190, y2: 70 });
  if (id.startsWith('forme-')) return make({ x: 120, y: 70, x2: 120, y2: 70, boxSize: id === 'forme-rectangle' || id === 'forme-ellipse' ? [110, 70] : [70, 70] });
  if (FREE_STANDING.has(id)) return make({ x: 130, y: 70, x2: 130, y2: 70 });
  if (id.startsWith('point-info-')) return make({ x: 130, y: 140, x2: 130, y2: 140, trackId });
  return make({ x: 130, y: 70, x2: 130, y2: 70, trackId });
}

/** The view box of a preview: what is drawn apart from the tracks, down to the track, at least 90 × 52, with a margin of 8. */
export function previewViewBox(key: string, plan: GeoPlan = previewPlan(key)): [number, number, number, number] {
  const tracks = new Set(plan.objects.filter((object) => object.kind === 'track').map((object) => object.id));
  const floor = key.startsWith('shape:') ? 124 : 120;
  let [left, top, right, bottom] = [Infinity, floor, -Infinity, floor];
  for (const { id, primitives } of renderGeoPlan(plan, true)) {
    if (tracks.has(id)) continue;
    for (const primitive of primitives) {
      const extent = primitiveExtent(primitive);
      [left, top, right, bottom] = [Math.min(left, extent[0]), Math.min(top, extent[1]), Math.max(right, extent[2]), Math.max(bottom, extent[3])];
    }
  }
  if (left === Infinity) [left, right] = [120, 120];
  const [cx, cy] = [(left + right) / 2, (top + bottom) / 2];
  const [width, height] = [Math.max(90, right - left), Math.max(52, bottom - top)];
  return [cx - width / 2 - 8, cy - height / 2 - 8, width + 16, height + 16];
}

function Preview({ itemKey }: { itemKey: string }) {
  const { markup, viewBox } = useMemo(() => {
    const plan = previewPlan(itemKey);
    const rendered = renderGeoPlan(plan, true);
    return { markup: rendered.flatMap((object) => object.primitives.map(primitiveSvg)).join(''), viewBox: previewViewBox(itemKey, plan) };
  }, [itemKey]);
  return <svg className="geo-picker-preview" viewBox={viewBox.join(' ')} aria-hidden="true" dangerouslySetInnerHTML={{ __html: markup }} />;
}

const collator = new Intl.Collator('fr');

type Props = { onPick: (key: string) => void; onClose: () => void };

export function GeoObjectPicker({ onPick, onClose }: Props) {
  const [query, setQuery] = useState('');
  const [family, setFamily] = useState<string | null>(null);
  const found = useMemo(() => searchPickerItems(PICKER_ITEMS, query), [query]);
  const shown = found.filter((item) => family === null || item.family === family);
  const groups = GEO_FAMILIES.map((entry) => ({ name: entry.name, items: shown.filter((item) => item.family === entry.name).sort((a, b) => collator.compare(a.name, b.name)) })).filter(
    (group) => group.items.length > 0,
  );
  const count = (name: string | null) => found.filter((item) => name === null || item.family === name).length;
  return (
    <GeoDialog title="Ajouter un objet" onClose={onClose} className="geo-picker">
      <input type="search" className="geo-picker-search" placeholder="Rechercher : TIVD, panto, quai, DCV…" aria-label="Rechercher un symbole" value={query} onChange={(event) => setQuery(event.target.value)} />
      <div className="geo-picker-families" role="group" aria-label="Familles">
        {[null, ...GEO_FAMILIES.map((entry) => entry.name)].map((name) => (
          <button key={name ?? ''} type="button" aria-pressed={family === name} onClick={() => setFamily(family === name || name === null ? null : name)}>
            {name ?? 'Tout'} <span className="geo-picker-count">{count(name)}</span>
          </button>
        ))}
      </div>
      <div className="geo-picker-results">
        {groups.length === 0 ? <p className="muted">Aucun symbole ne correspond à « {query} ».</p> : null}
        {groups.map((group) => (
          <section key={group.name} aria-label={group.name}>
            <h3>{group.name}</h3>
            <div className="geo-picker-cards">
              {group.items.map((item) => (
                <button key={item.key} type="button" className="geo-picker-card" onClick={() => onPick(item.key)}>
                  <Preview itemKey={item.key} />
                  <span className="geo-picker-name">{item.name}</span>
                  {item.note ? <span className="geo-picker-note">{item.note}</span> : null}
                </button>
              ))}
            </div>
          </section>
        ))}
      </div>
    </GeoDialog>
  );
}
