import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Notebook } from '../notebook/model';
import { FieldFiche, type FieldContext } from './FieldScreens';
import { storedDesignations } from './fieldSurvey';
import type { MissionListing } from '../api/missions';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', () => ({ invoke }));
const confirmDialog = vi.hoisted(() => vi.fn());
vi.mock('../components/confirmDialog', () => ({ confirmDialog }));
const beep = vi.hoisted(() => ({ prepare: vi.fn(), play: vi.fn(), dispose: vi.fn() }));
vi.mock('../notebook/labels/scanBeep', () => ({ scanBeep: () => beep }));
const decodeBarcodes = vi.hoisted(() => vi.fn());
const fitToCanvas = vi.hoisted(() => vi.fn());
vi.mock('../notebook/labels/barcodes', () => ({ decodeBarcodes, fitToCanvas, scanBitmap: vi.fn(), canvasToJpeg: async () => new Uint8Array([1, 2]) }));

const RELAY = '12345678 ABCD X12345';
const stamp = () => ({ name: 'MARTIN', date: '2026-05-04', visa: 'PMA', signedBy: 'me', signedName: 'Paul MARTIN', signedAt: '2026-05-04T08:00:00Z' });
const survey = (family: string, material: unknown[] = []) => ({ id: 'f39', kind: 'releve', template: 39, templateTitle: `Relevé du matériel · ${family}`, identification: '', sections: [], records: {}, material, materialKind: 'new' });
const context = (fiche: unknown, state = 'attribuee', online = true): FieldContext => {
  const mission = { id: 'm1', active: true, heldElsewhere: false, syncError: null, unsent: false, mission: { number: 5, assignee: 'me', assigneeName: '', targets: [{ cahierId: 'c1', fiche: 'f39' }], state, createdBy: 'boss', createdByName: '', createdAt: '', updatedAt: '' } };
  const listing = { bound: true, manager: false, me: 'me', missions: [mission], saisies: [] } as unknown as MissionListing;
  const notebook = { fiches: [fiche], generics: [], reserves: [] } as unknown as Notebook;
  return { row: { key: 'k', projectId: 'p1', projectName: 'P', cahierId: 'c1', notebookTitle: 'N', listed: mission, status: { label: 'À faire', tone: 'todo' }, openCount: 1, progress: { done: 0, total: 1 }, fiches: [], moreFiches: 0 }, listing, notebook, online } as FieldContext;
};
const open = (fiche: unknown, state?: string, online?: boolean) =>
  render(<FieldFiche context={context(fiche, state, online)} target={{ cahierId: 'c1', fiche: 'f39' }} stamp={stamp} onBack={() => undefined} onSaved={() => undefined} />);
const savedMaterial = () => {
  const saves = invoke.mock.calls.filter(([command]) => command === 'mission_saisie_save');
  return (saves.at(-1)?.[1] as { fiche: { material: Record<string, string>[] } } | undefined)?.fiche.material;
};
const editor = () => within(screen.getByRole('dialog', { name: /^Matériel \d+ sur \d+$/ }));

beforeEach(() => {
  invoke.mockReset();
  invoke.mockResolvedValue(null);
  confirmDialog.mockReset();
  window.localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

describe('the field survey of a survey fiche', () => {
  it.each([
    ['Relais NS1', 'attribuee', ['Scanner', 'Ajouter à la main'], 'Relevé vide'],
    ['Câbles', 'attribuee', ['Ajouter un matériel'], 'Relevé vide'],
    ['Relais NS1', 'transmise', [], 'Aucun matériel relevé.'],
  ])('offers on an empty %s survey of a mission %s the buttons %j', (family, state, buttons, empty) => {
    open(survey(family), state);
    screen.getByRole('heading', { name: 'Matériels nouveaux · 0' });
    screen.getByText(empty);
    const offered = ['Scanner', 'Ajouter à la main', 'Ajouter un matériel'].filter((name) => screen.queryByRole('button', { name }));
    expect(offered).toEqual(buttons);
  });

  it('adds a card by hand, saves what is typed, and remembers the typed designation for its symbol', async () => {
    open(survey('Relais NS1'));
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter à la main' }));
    fireEvent.change(editor().getByRole('textbox', { name: /^Symbole/ }), { target: { value: '12345678' } });
    fireEvent.change(editor().getByRole('textbox', { name: 'Désignation / type' }), { target: { value: ' NS1 - 12.5 ' } });
    fireEvent.change(editor().getByRole('textbox', { name: /^Fonction/ }), { target: { value: 'Relais CV' } });
    editor().getByText('Matériel 1 sur 1');
    fireEvent.click(editor().getByRole('button', { name: 'Terminé' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(storedDesignations()).toEqual({ '12345678': 'NS1 - 12.5' });
    screen.getByText('NS1 - 12.5 · 12345678');
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(savedMaterial()).toMatchObject([{ symbol: '12345678', designation: ' NS1 - 12.5 ', function: 'Relais CV' }]);
  });

  it('does not remember a designation that was not typed in the editor', () => {
    open(survey('Relais NS1', [{ id: 'a', designation: 'NS1', symbol: '12345678', maker: '', seriesLetter: '', seriesNumber: '', manufactured: '', functionDate: '', function: '', line: '', pk: '', repere: '' }]));
    fireEvent.click(screen.getByRole('button', { name: /^NS1/ }));
    fireEvent.change(editor().getByRole('textbox', { name: 'PK' }), { target: { value: '12+300' } });
    fireEvent.click(editor().getByRole('button', { name: 'Terminé' }));
    expect(storedDesignations()).toEqual({});
  });

  it('deletes a card only once the agent confirms', async () => {
    const fiche = survey('Câbles', [{ id: 'a', designation: 'Câble 14 paires', symbol: '', maker: '', seriesLetter: '', seriesNumber: '', manufactured: '', functionDate: '', function: '', line: '', pk: '', repere: '' }]);
    open(fiche);
    fireEvent.click(screen.getByRole('button', { name: /^Câble 14 paires/ }));
    confirmDialog.mockResolvedValueOnce(false);
    fireEvent.click(editor().getByRole('button', { name: 'Supprimer' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(confirmDialog).toHaveBeenCalledWith(expect.objectContaining({ title: 'Supprimer ce matériel du relevé ?', message: 'Câble 14 paires sera retiré du relevé.', confirm: 'Supprimer' }));
    screen.getByRole('dialog', { name: 'Matériel 1 sur 1' });
    confirmDialog.mockResolvedValueOnce(true);
    fireEvent.click(editor().getByRole('button', { name: 'Supprimer' }));
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(screen.queryByRole('dialog')).toBeNull();
    screen.getByText('Relevé vide');
    expect(savedMaterial()).toEqual([]);
  });

  it('shows the cards read-only when the agent cannot fill', () => {
    open(survey('Relais NS1', [{ id: 'a', designation: 'NS1', symbol: '', maker: '', seriesLetter: '', seriesNumber: '', manufactured: '', functionDate: '', function: '', line: '', pk: '', repere: '' }]), 'transmise');
    fireEvent.click(screen.getByRole('button', { name: /^NS1/ }));
    expect(editor().getByRole('textbox', { name: 'Désignation / type' })).toBeDisabled();
    expect(editor().queryByRole('button', { name: 'Supprimer' })).toBeNull();
    expect(editor().queryByRole('button', { name: /Scanner l’étiquette/ })).toBeNull();
  });
});

describe('the field label scanner', () => {
  const stop = vi.fn();
  const vibrate = vi.fn();
  beforeEach(() => {
    stop.mockReset();
    vibrate.mockReset();
    beep.play.mockReset();
    fitToCanvas.mockReset();
    fitToCanvas.mockImplementation(() => ({ canvas: document.createElement('canvas'), pixels: {}, scale: 1 }));
    decodeBarcodes.mockReset();
    const track = { stop, getCapabilities: () => ({ torch: true }), applyConstraints: vi.fn().mockResolvedValue(undefined) };
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: vi.fn().mockResolvedValue({ getVideoTracks: () => [track], getTracks: () => [track] }) } });
    Object.defineProperty(navigator, 'vibrate', { configurable: true, value: vibrate });
    Object.defineProperty(HTMLVideoElement.prototype, 'videoWidth', { configurable: true, get: () => 1920 });
    Object.defineProperty(HTMLVideoElement.prototype, 'videoHeight', { configurable: true, get: () => 1080 });
    vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  });

  it('reads the symbol, then the date, and hands a new card over to the OCR for its designation', async () => {
    decodeBarcodes.mockResolvedValueOnce([{ text: RELAY }]).mockResolvedValue([{ text: '300424' }]);
    invoke.mockImplementation(async (command: string) => (command === 'cahier_vt_ocr' ? { results: [{ annotation: { designation: 'Relais NS1 - 12.5' } }] } : null));
    open(survey('Relais NS1'));
    fireEvent.click(screen.getByRole('button', { name: 'Scanner' }));
    const scanner = within(screen.getByRole('dialog', { name: 'Scanner une étiquette' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(navigator.mediaDevices.getUserMedia).toHaveBeenCalledWith({ audio: false, video: { facingMode: { ideal: 'environment' }, width: { ideal: 1920 }, height: { ideal: 1080 } } });
    scanner.getByText('Placez les codes-barres dans le cadre : la lecture est automatique.');
    scanner.getByRole('button', { name: 'Allumer la lampe' });
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(fitToCanvas).toHaveBeenLastCalledWith(expect.anything(), 1920, 1080, 1600);
    scanner.getByText('Symbole 12345678 lu, lecture de la date…');
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(fitToCanvas).toHaveBeenLastCalledWith(expect.anything(), 1920, 1080, 2400);
    expect(vibrate).toHaveBeenCalledWith(60);
    expect(beep.play).toHaveBeenCalled();
    expect(stop).toHaveBeenCalled();
    expect(screen.queryByRole('dialog', { name: 'Scanner une étiquette' })).toBeNull();
    const ocr = invoke.mock.calls.find(([command]) => command === 'cahier_vt_ocr')?.[1];
    expect(ocr).toEqual({ projectId: 'p1', kind: 'label', image: { name: 'etiquette.jpg', mime: 'image/jpeg', bytes: [1, 2] } });
    editor().getByText('Étiquette lue');
    editor().getByText(/Lu : symbole 12345678 · ABCD · série X 12345 · fabrication 30\/04\/2024\./);
    editor().getByRole('button', { name: /Rescanner l’étiquette/ });
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(savedMaterial()).toMatchObject([{ symbol: '12345678', maker: 'ABCD', manufactured: '2024-04-30', designation: 'NS1 - 12.5', scanSource: 'relais' }]);
  });

  it('hands a symbol over without its date 1200 ms after reading it', async () => {
    decodeBarcodes.mockResolvedValue([{ text: RELAY }]);
    open(survey('Relais NS1'), 'attribuee', false);
    fireEvent.click(screen.getByRole('button', { name: 'Scanner' }));
    await act(() => vi.advanceTimersByTimeAsync(250 + 220 * 5));
    screen.getByRole('dialog', { name: 'Scanner une étiquette' });
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(screen.queryByRole('dialog', { name: 'Scanner une étiquette' })).toBeNull();
    expect(invoke.mock.calls.some(([command]) => command === 'cahier_vt_ocr')).toBe(false);
    editor().getByText(/La date de fabrication se lit avec du réseau/);
  });

  it('offers a photo when there is no camera', async () => {
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: { getUserMedia: vi.fn().mockRejectedValue(new Error('NotAllowedError')) } });
    open(survey('Relais NS1'));
    fireEvent.click(screen.getByRole('button', { name: 'Scanner' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const scanner = within(screen.getByRole('dialog', { name: 'Scanner une étiquette' }));
    scanner.getByText('Caméra indisponible. Autorisez-la pour Corvantile Studio dans les réglages du téléphone, ou prenez une photo de l’étiquette.');
    fireEvent.change(scanner.getByLabelText('Prendre une photo'), { target: { files: [new File(['pas une image'], 'etiquette.jpg', { type: 'image/jpeg' })] } });
    await act(() => vi.advanceTimersByTimeAsync(0));
    scanner.getByText('Photo illisible : Image illisible.');
    fireEvent.click(scanner.getByRole('button', { name: /Retour/ }));
    screen.getByText('Relevé vide');
  });
});
