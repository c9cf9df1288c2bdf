import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { GeoPageSelector } from './GeoPageSelector';
import { drawnZone, fitHeightZoom, inspectionSummary, movedZone, renderScale, resizedZone, selectionStatus, typedZone, type GeoInspection, type PreviewPdf } from './pageView';
import type { Region } from './reconstruction';

const source = { id: 's1', name: 'plan-voies.pdf', kind: 'pdf', size: 2_621_440, hash: 'a'.repeat(64) };
const pdfPages = (count: number) => Array.from({ length: count }, (_, index) => ({ number: index + 1, width: 842, height: 595, hint: `Page ${index + 1} du plan` }));

function Host({ inspection, initialPages = [1], initialZones = {} }: { inspection: GeoInspection; initialPages?: number[]; initialZones?: Record<number, Region[]> }) {
  const [pages, setPages] = useState(initialPages);
  const [zones, setZones] = useState<Record<number, Region[]>>(initialZones);
  return (
    <>
      <GeoPageSelector inspection={inspection} selectedPages={pages} zones={zones} onPages={setPages} onZones={(page, list) => setZones({ ...zones, [page]: list })} onRemove={() => {}} />
      <pre data-testid="state">{JSON.stringify({ pages, zones })}</pre>
    </>
  );
}
const state = () => JSON.parse(screen.getByTestId('state').textContent!) as { pages: number[]; zones: Record<string, Region[]> };

afterEach(() => vi.restoreAllMocks());

describe('preview arithmetic', () => {
  it.each([
    [{ width: 842, height: 595 }, 784, 784 / 842],
    [{ width: 100_000, height: 100 }, 100_000 * 16, 16_384 / 100_000],
    [{ width: 10_000, height: 10_000 }, 100_000, Math.sqrt(24_000_000 / 100_000_000)],
    [{ width: 0, height: 595 }, 784, 0],
  ])('renders %j at %s pixels within the limits', (page, width, scale) => {
    expect(renderScale(page, width)).toBeCloseTo(scale);
  });

  it('fits a wide page to the height, between 1 and 16', () => {
    expect(fitHeightZoom({ width: 5000, height: 500 }, 1016, 616)).toBeCloseTo(6);
    expect(fitHeightZoom({ width: 100_000, height: 10 }, 1016, 616)).toBe(16);
    expect(fitHeightZoom({ width: 500, height: 5000 }, 1016, 616)).toBe(1);
  });

  it('words the source and the page’s state', () => {
    expect(inspectionSummary({ source: { ...source, document: { indice: '' } }, pages: pdfPages(3), ocrPages: [1, 2] })).toBe(
      '3 pages · 2,5 Mo · Données d’entrée, indice ? · 2 page(s) déjà lue(s) par l’OCR, reprises sans nouvelle lecture',
    );
    expect(inspectionSummary({ source, pages: pdfPages(2), sheets: [], ocrPages: [] })).toBe('2 feuilles · 2,5 Mo');
    expect(selectionStatus(false, true, 2, true)).toBe('2 zone(s) incluse(s) · le reste de la page est exclu · Tracez vos rectangles sur le document.');
    expect(selectionStatus(false, false, 0, false)).toBe('Page exclue de l’analyse');
    expect(selectionStatus(true, true, 0, false)).toBe('Feuille entière sélectionnée');
  });

  it('keeps zones inside the page and large enough', () => {
    expect(drawnZone(0.5, 0.5, 0.5004, 0.9)).toBeUndefined();
    expect(drawnZone(0.8, 0.9, 0.2, 1.3)).toEqual([0.2, 0.9, 0.8, 1]);
    expect(movedZone([0.5, 0.5, 0.9, 0.9], 0.3, -0.7)).toEqual([0.6, 0, 1, 0.4]);
    expect(resizedZone([0.2, 0.2, 0.4, 0.4], 'top-left', 0.5, -1)).toEqual([0.398, 0, 0.4, 0.4]);
    expect(typedZone([0.1, 0.1, 0.9, 0.9], 2, '55,5')).toEqual([0.1, 0.1, 0.555, 0.9]);
    expect(typedZone([0.1, 0.1, 0.9, 0.9], 2, '5')).toBeUndefined();
    expect(typedZone([0.1, 0.1, 0.9, 0.9], 0, 'abc')).toBeUndefined();
  });
});

describe('GeoPageSelector', () => {
  it('lets no 31st page be chosen', () => {
    render(<Host inspection={{ source, pages: pdfPages(31), ocrPages: [] }} initialPages={pdfPages(30).map((page) => page.number)} />);
    const boxes = screen.getAllByRole('checkbox');
    expect(boxes[30]).toHaveProperty('disabled', true);
    fireEvent.click(boxes[0]);
    expect(boxes[30]).toHaveProperty('disabled', false);
    fireEvent.click(boxes[30]);
    expect(state().pages).toHaveLength(30);
    expect(state().pages).toContain(31);
  });

  it('draws a zone on an included page, shows it, and drops it for the whole page', () => {
    render(<Host inspection={{ source, pages: pdfPages(2), ocrPages: [2] }} />);
    expect(screen.getByRole('button', { name: 'Afficher la page 2' }).textContent).toBe('Page 2 · OCR lu');
    const sheet = screen.getByTestId('geo-page-sheet');
    vi.spyOn(sheet, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: 'Sélectionner des zones' }));
    expect(document.querySelector('.geo-page-status')!.textContent).toBe('Page entière incluse · Tracez vos rectangles sur le document.');
    fireEvent.pointerDown(sheet, { button: 0, pointerId: 1, clientX: 100, clientY: 50 });
    fireEvent.pointerMove(sheet, { pointerId: 1, clientX: 600, clientY: 250 });
    fireEvent.pointerUp(sheet, { pointerId: 1, clientX: 600, clientY: 250 });
    expect(state().zones[1]).toEqual([[0.1, 0.1, 0.6, 0.5]]);
    expect(screen.getByText('Zone 1', { selector: '.geo-zone-name' })).toBeTruthy();
    expect(document.querySelector('.geo-page-status')!.textContent).toMatch(/^1 zone\(s\) incluse\(s\)/);
    fireEvent.click(screen.getByRole('button', { name: 'Page entière' }));
    expect(state().zones[1]).toEqual([]);
  });

  it('moves a zone by dragging it', () => {
    render(<Host inspection={{ source, pages: pdfPages(1), ocrPages: [] }} initialZones={{ 1: [[0.1, 0.1, 0.3, 0.3]] }} />);
    const sheet = screen.getByTestId('geo-page-sheet');
    vi.spyOn(sheet, 'getBoundingClientRect').mockReturnValue({ left: 0, top: 0, width: 1000, height: 500, right: 1000, bottom: 500, x: 0, y: 0, toJSON: () => ({}) });
    fireEvent.click(screen.getByRole('button', { name: 'Sélectionner des zones' }));
    const zone = sheet.querySelector('.geo-zone')!;
    fireEvent.pointerDown(zone, { button: 0, pointerId: 1, clientX: 200, clientY: 100 });
    fireEvent.pointerMove(sheet, { pointerId: 1, clientX: 1200, clientY: 150 });
    fireEvent.pointerUp(sheet, { pointerId: 1 });
    const [moved] = state().zones[1];
    expect(moved.map((value) => Math.round(value * 1000) / 1000)).toEqual([0.8, 0.2, 1, 0.4]);
  });

  it('adds zones from the keyboard up to 12 and edits their sides', () => {
    const twelve = Array.from({ length: 11 }, (): Region => [0, 0, 0.5, 0.5]);
    render(<Host inspection={{ source, pages: pdfPages(1), ocrPages: [] }} initialZones={{ 1: twelve }} />);
    const add = screen.getByRole('button', { name: 'Ajouter une zone au clavier' });
    fireEvent.click(add);
    expect(state().zones[1][11]).toEqual([0.1, 0.1, 0.9, 0.9]);
    expect(add).toHaveProperty('disabled', true);
    const right = screen.getAllByLabelText('Droite %')[11];
    fireEvent.change(right, { target: { value: '42' } });
    fireEvent.blur(right);
    expect(state().zones[1][11]).toEqual([0.1, 0.1, 0.42, 0.9]);
    fireEvent.click(screen.getAllByRole('button', { name: 'Retirer la zone 12' })[0]);
    expect(state().zones[1]).toHaveLength(11);
  });

  it('shows a workbook’s first 300 filled cells and only its embedded pictures', () => {
    const cells = Array.from({ length: 320 }, (_, index) => ({ cell: `A${index + 1}`, text: index === 0 ? ' ' : `V${index}` }));
    const picture = 'data:image/png;base64,iVBORw0KGgo=';
    const inspection: GeoInspection = {
      source: { ...source, name: 'voies.xlsx', kind: 'xlsx' },
      pages: [{ number: 1, width: 1, height: 1 }],
      sheets: [{ name: 'Voies', cells, images: [{ path: 'xl/media/image1.png', data: picture }, { path: 'xl/media/image2.png', data: 'https://example.org/x.png' }] }],
      ocrPages: [],
    };
    render(<Host inspection={inspection} />);
    expect(screen.getByRole('button', { name: 'Afficher la feuille 1' }).textContent).toBe('Voies');
    expect(document.querySelector('.geo-page-status')!.textContent).toBe('Feuille entière sélectionnée');
    expect(screen.getAllByRole('row')).toHaveLength(301);
    expect(screen.getAllByRole('row')[1].textContent).toBe('A2V1');
    expect(screen.getAllByAltText('Image intégrée à Voies')).toHaveLength(1);
    expect(screen.queryByRole('button', { name: 'Agrandir l’aperçu' })).toBeNull();
  });

  it('zooms between its limits and words a failing rendering', async () => {
    vi.useFakeTimers();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ fillRect: () => {}, setTransform: () => {}, drawImage: () => {} } as unknown as CanvasRenderingContext2D);
    const pdf: PreviewPdf = {
      getPage: async () => ({
        getViewport: ({ scale }) => ({ width: 842 * scale, height: 595 * scale, transform: [scale, 0, 0, -scale, 0, 595 * scale] }),
        render: () => ({ promise: Promise.reject(new Error('Page endommagée.')), cancel: () => {} }),
      }),
    };
    render(<Host inspection={{ source, pages: pdfPages(1), pdf, ocrPages: [] }} />);
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(screen.getByText('Aperçu indisponible : Page endommagée.')).toBeTruthy();
    for (let step = 0; step < 5; step++) fireEvent.click(screen.getByRole('button', { name: 'Réduire l’aperçu' }));
    expect(screen.getByLabelText('Zoom de l’aperçu').textContent).toBe('50 %');
    for (let step = 0; step < 20; step++) fireEvent.click(screen.getByRole('button', { name: 'Agrandir l’aperçu' }));
    expect(screen.getByLabelText('Zoom de l’aperçu').textContent).toBe('1600 %');
    vi.useRealTimers();
  });
});
