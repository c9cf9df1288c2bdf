import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { focusedView, framedView, handlesOf, zoomedView, zoomText, type ViewBox } from './drawingView';
import { GeoPlanDrawing } from './GeoPlanDrawing';
import type { GeoPlan } from './model';
import { renderGeoPlan } from './render';
import { byId, object, planOf } from './testPlans';

// In jsdom the canvas has no size: one screen pixel is one plan unit from the view's corner.
const sample = () =>
  planOf([
    object('track', 'V1', { x: 100, y: 200, x2: 900, y2: 200 }),
    object('track', 'V2', { x: 1000, y: 400, x2: 1600, y2: 400 }),
    object('joint', 'J', { trackId: 'V1', x: 400, y: 200, x2: 400, y2: 200 }),
    object('annotation', 'N', { label: 'z1303A', x: 300, y: 150, x2: 300, y2: 150 }),
    object('dcv', 'P', { shape: 'pont', x: 600, y: 150, x2: 700, y2: 450 }),
  ]);

function Host({ plan: initial, readOnly = false, initialSelection = [], onChange = () => {} }: { plan: GeoPlan; readOnly?: boolean; initialSelection?: string[]; onChange?: (plan: GeoPlan) => void }) {
  const [plan, setPlan] = useState(initial);
  const [selected, setSelected] = useState<string[]>(initialSelection);
  return (
    <>
      <GeoPlanDrawing
        plan={plan}
        selected={selected}
        onSelect={setSelected}
        onChange={(changed) => {
          onChange(changed);
          setPlan(changed);
        }}
        readOnly={readOnly}
      />
      <output data-testid="selection">{selected.join(',')}</output>
    </>
  );
}

const canvas = () => screen.getByRole('img', { name: 'Situation géographique modifiable' });
const view = () => canvas().getAttribute('viewBox')!.split(' ').map(Number) as ViewBox;
/** The client point of a plan point, for the view shown now. */
const at = (x: number, y: number) => ({ clientX: x - view()[0], clientY: y - view()[1] });
const objectElement = (id: string) => canvas().querySelector(`[data-object-id="${id}"] .geo-object-drawing > *`)!;
const press = (target: Element, x: number, y: number, members = {}) => fireEvent.pointerDown(target, { pointerId: 1, button: 0, ...at(x, y), ...members });
const moveTo = (clientX: number, clientY: number) => fireEvent.pointerMove(canvas(), { pointerId: 1, clientX, clientY });
const release = (clientX: number, clientY: number) => fireEvent.pointerUp(canvas(), { pointerId: 1, clientX, clientY });

describe('canvas view', () => {
  it('frames the visible objects with 30 and 40 around them', () => {
    expect(framedView(planOf([]))).toEqual([-30, -40, 1460, 780]);
  });

  it.each([
    [1 / 1.25, 20, '8500 %'],
    [1.25, 100_000, '14 %'],
  ])('zooms by %s within 250 to 12,000 units wide', (factor, steps, text) => {
    let current: ViewBox = [0, 0, 1000, 500];
    for (let step = 0; step < steps && current[2] > 250 && current[2] < 12_000; step++) current = zoomedView(current, factor, 500, 250);
    expect(current[2]).toBe(factor < 1 ? 250 : 12_000);
    expect(current[2] / current[3]).toBeCloseTo(2);
    expect(current[0] + current[2] / 2).toBeCloseTo(500);
    expect(zoomText(zoomedView(current, factor, 0, 0))).toBe(factor < 1 ? '680 %' : text);
  });

  it('centres a focused object with room around it', () => {
    expect(focusedView(object('track', 'V', { x: 0, y: 100, x2: 1000, y2: 100 }), 2)).toEqual([-130, -215, 1260, 630]);
    expect(focusedView(object('signal', 'S', { x: 50, y: 50 }), Number.NaN)).toEqual([-230, -90, 560, 280]);
  });
});

describe('handles', () => {
  const handles = (plan: GeoPlan, ids: string[], hidden = false) => handlesOf(plan, renderGeoPlan(plan), ids, hidden).map((handle) => handle.label);

  it('gives two ends to a track, a frame corner to a quay and route handles to a bridge', () => {
    const plan = planOf([object('track', 'V1'), object('annotation', 'Q', { shape: 'quai', boxSize: [200, 14] }), object('dcv', 'P', { shape: 'pont', route: [600, 300, 700] })]);
    expect(handles(plan, ['V1'])).toEqual(['Extrémité de début', 'Extrémité de fin']);
    expect(handles(plan, ['Q'])).toEqual(['Agrandir ou réduire le cadre']);
    expect(handles(plan, ['P'])).toEqual([
      'Extrémité de début',
      'Extrémité de fin',
      'Agrandir ou réduire le cadre',
      'Déplacer cette traversée de voie',
      'Monter ou descendre ce passage entre les voies',
      'Déplacer cette traversée de voie',
    ]);
  });

  it('gives none to several objects, a locked or pinned one, a joint, or in read-only mode', () => {
    const plan = planOf([object('track', 'V1'), object('track', 'V2'), object('joint', 'J'), object('bsp', 'E', { shape: 'epi-k65', pinned: true })], { locked: ['track'] });
    expect(handles(plan, ['V1'])).toEqual([]);
    expect(handles({ ...plan, locked: [] }, ['V1', 'V2'])).toEqual([]);
    expect(handles({ ...plan, locked: [] }, ['V1'], true)).toEqual([]);
    expect(handles(plan, ['J'])).toEqual([]);
    expect(handles(plan, ['E'])).toEqual([]);
  });

  it('puts a form’s corner at its frame and a pictogram’s at its drawing', () => {
    const plan = planOf([object('annotation', 'C', { shape: 'forme-carre', x: 100, y: 100, boxSize: [40, 60] }), object('bsp', 'E', { shape: 'epi-k65', x: 100, y: 100 })]);
    const [square] = handlesOf(plan, renderGeoPlan(plan), ['C'], false);
    expect(square).toMatchObject({ x: 130, y: 130, width: 60, height: 60 });
    const [pictogram] = handlesOf(plan, renderGeoPlan(plan), ['E'], false);
    expect(pictogram.type).toBe('resize');
  });
});

describe('GeoPlanDrawing', () => {
  it('selects on press, and a press without a 4-pixel move changes nothing', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} />);
    press(objectElement('J'), 400, 200);
    release(2, 2);
    expect(screen.getByTestId('selection').textContent).toBe('J');
    press(objectElement('J'), 400, 200);
    moveTo(...(Object.values(at(402, 202)) as [number, number]));
    release(...(Object.values(at(402, 202)) as [number, number]));
    expect(onChange).not.toHaveBeenCalled();
  });

  it('moves a track with what it carries, snapped to another track’s end, with a guide while dragging', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} />);
    const start = at(500, 200);
    press(objectElement('V1'), 500, 200);
    moveTo(start.clientX + 95, start.clientY + 30);
    expect(canvas().querySelectorAll('.geo-guide')).toHaveLength(1);
    release(start.clientX + 95, start.clientY + 30);
    const moved = onChange.mock.calls[0][0] as GeoPlan;
    expect(byId(moved, 'V1')).toMatchObject({ x: 200, x2: 1000, y: 230 });
    expect(byId(moved, 'J')).toMatchObject({ x: 500, y: 230 });
    expect(canvas().querySelectorAll('.geo-guide')).toHaveLength(0);
  });

  it('adds with Shift, moves labels only with Alt', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} />);
    press(objectElement('N'), 300, 150);
    release(0, 0);
    press(objectElement('J'), 400, 200, { shiftKey: true });
    release(0, 0);
    expect(screen.getByTestId('selection').textContent).toBe('N,J');
    const start = at(300, 150);
    press(objectElement('N'), 300, 150, { altKey: true });
    moveTo(start.clientX + 20, start.clientY - 10);
    release(start.clientX + 20, start.clientY - 10);
    const moved = onChange.mock.calls[0][0] as GeoPlan;
    expect(byId(moved, 'N')).toMatchObject({ x: 300, dx: 20, dy: -10 });
    expect(byId(moved, 'J')).toMatchObject({ x: 400, dx: 20, dy: -10 });
  });

  it('abandons a drag on Escape', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} />);
    const start = at(400, 200);
    press(objectElement('J'), 400, 200);
    moveTo(start.clientX + 50, start.clientY);
    fireEvent.keyDown(canvas(), { key: 'Escape' });
    release(start.clientX + 50, start.clientY);
    expect(onChange).not.toHaveBeenCalled();
  });

  it('drags the end of a track by its handle', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} initialSelection={['V1']} />);
    const end = canvas().querySelector('[aria-label="Extrémité de fin"]')!;
    const start = at(900, 200);
    press(end, 900, 200);
    moveTo(start.clientX + 60, start.clientY + 40);
    release(start.clientX + 60, start.clientY + 40);
    expect(byId(onChange.mock.calls[0][0], 'V1')).toMatchObject({ x: 100, x2: 960, y2: 200 });
  });

  it('in read-only mode only selects, shows no handle, and still pans the background', () => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} readOnly />);
    const start = at(400, 200);
    press(objectElement('J'), 400, 200);
    moveTo(start.clientX + 50, start.clientY);
    release(start.clientX + 50, start.clientY);
    expect(screen.getByTestId('selection').textContent).toBe('J');
    expect(canvas().querySelectorAll('.geo-handle')).toHaveLength(0);
    fireEvent.keyDown(canvas(), { key: 'ArrowRight' });
    expect(onChange).not.toHaveBeenCalled();
    const before = view();
    fireEvent.pointerDown(canvas(), { pointerId: 1, button: 0, clientX: 10, clientY: 10 });
    moveTo(40, 30);
    release(40, 30);
    expect(view()).toEqual([before[0] - 30, before[1] - 20, before[2], before[3]]);
    expect(screen.getByTestId('selection').textContent).toBe('');
  });

  it.each([
    [{ key: 'ArrowRight' }, { x: 301, y: 150, dx: 0 }],
    [{ key: 'ArrowUp', shiftKey: true }, { x: 300, y: 140, dy: 0 }],
    [{ key: 'ArrowLeft', altKey: true }, { x: 300, y: 150, dx: -1 }],
  ])('moves the selection with %j', (key, expected) => {
    const onChange = vi.fn();
    render(<Host plan={sample()} onChange={onChange} initialSelection={['N']} />);
    fireEvent.keyDown(canvas(), key);
    expect(byId(onChange.mock.calls[0][0], 'N')).toMatchObject(expected);
  });

  it('zooms with Ctrl and the wheel, within its limits, and pans without Ctrl', () => {
    render(<Host plan={sample()} />);
    const wheel = (members: WheelEventInit) => act(() => void canvas().dispatchEvent(new WheelEvent('wheel', { bubbles: true, cancelable: true, ...members })));
    for (let step = 0; step < 60; step++) wheel({ ctrlKey: true, deltaY: -100 });
    expect(view()[2]).toBe(250);
    expect(screen.getByLabelText('Zoom').textContent).toBe('680 %');
    for (let step = 0; step < 80; step++) wheel({ metaKey: true, deltaY: 100 });
    expect(view()[2]).toBe(12_000);
    const before = view();
    wheel({ deltaX: 2, deltaY: 3, deltaMode: 1 });
    expect(view()).toEqual([before[0] + 32, before[1] + 48, before[2], before[3]]);
  });

  it('reframes with its tool and zooms with its buttons', () => {
    render(<Host plan={sample()} />);
    const framed = view();
    fireEvent.click(screen.getByRole('button', { name: 'Zoom avant' }));
    expect(view()[2]).toBeCloseTo(framed[2] / 1.25);
    fireEvent.click(screen.getByRole('button', { name: 'Cadrer le plan' }));
    expect(view()).toEqual(framed);
    fireEvent.click(screen.getByRole('button', { name: 'Déplacer la vue' }));
    expect(screen.getByRole('button', { name: 'Déplacer la vue' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'Sélectionner' }).getAttribute('aria-pressed')).toBe('false');
  });
});
