import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { newMaterialRow, type MaterialRow, type Ns1Match } from '../material/rows';
import { LabelScanDialog, type LabelScanDialogProps } from './LabelScanDialog';

const row = (id: string, patch: Partial<MaterialRow> = {}): MaterialRow => ({ ...newMaterialRow(), id, ...patch });

function open(patch: Partial<LabelScanDialogProps> = {}) {
  const props: LabelScanDialogProps = {
    projectId: 'p1',
    rows: [row('a', { function: 'KA', scan: 'lu' }), row('b', { function: 'KB', symbol: '12345678' }), row('c', { function: 'KC' })],
    start: 'next',
    markerEntries: new Map(),
    onApply: vi.fn(),
    onClose: vi.fn(),
    beep: { prepare: vi.fn(), play: vi.fn(), dispose: vi.fn() },
    findScanned: vi.fn(() => Promise.reject(new Error('Command ns1_read not found'))),
    ...patch,
  };
  render(<LabelScanDialog {...props} />);
  fireEvent.click(screen.getByRole('button', { name: 'Scannette USB / Bluetooth' }));
  return props;
}

async function scan(text: string) {
  const field = screen.getByRole('textbox', { name: 'Code de la scannette' });
  fireEvent.change(field, { target: { value: text } });
  await act(async () => void fireEvent.keyDown(field, { key: 'Enter' }));
}

describe('the scanning dialog with a keyboard scanner', () => {
  it('reads a relay then its carton, refuses another label, and saves on the next row to read', async () => {
    const props = open();
    expect(screen.getByRole('combobox', { name: 'Relais concerné' })).toHaveProperty('value', 'b');
    await scan('hello');
    expect(screen.getByText('Code non reconnu. Scannez le code du relais ou la date à 6 chiffres du carton.')).toBeTruthy();
    await scan('12345678 ABCD X12345');
    expect(screen.getByText('Lecture reçue — vérifiez puis enregistrez.')).toBeTruthy();
    expect(screen.getByText('Catalogue NS1 indisponible : complétez le repère et la désignation manuellement.')).toBeTruthy();
    expect(screen.getByText(/^Date de fabrication absente/)).toBeTruthy();
    await scan('87654321 ABCD X12345');
    expect(screen.getByText(/^Autre étiquette ou valeur différente/)).toBeTruthy();
    await scan('12345678 ABCD X12345');
    expect(screen.getByText('Code déjà lu — doublon ignoré.')).toBeTruthy();
    await scan('300424');
    expect(props.beep.play).toHaveBeenCalledTimes(2);
    expect(screen.getByRole('combobox', { name: 'Support' })).toHaveProperty('value', 'carton');
    fireEvent.click(screen.getByRole('button', { name: 'Enregistrer et relais suivant' }));
    expect(props.onApply).toHaveBeenCalledWith(
      'b',
      { reading: expect.objectContaining({ symbol: '12345678', manufactured: '2024-04-30', raw: ['12345678 ABCD X12345', '300424'] }), support: 'carton' },
      null,
      undefined,
    );
    expect(screen.getByRole('combobox', { name: 'Relais concerné' })).toHaveProperty('value', 'c');
    expect(screen.getByText('Symbole').nextElementSibling?.textContent).toBe('—');
  });

  it('offers a reserve on a symbol mismatch and does not save while the catalogue is asked', async () => {
    let answer: (matches: Ns1Match[]) => void = () => undefined;
    const findScanned = vi.fn(() => new Promise<Ns1Match[]>((resolve) => (answer = resolve)));
    const props = open({ findScanned, start: 'b' });
    await scan('87654321 ABCD X22222');
    expect(screen.getByText('Recherche dans le catalogue NS1…')).toBeTruthy();
    const save = screen.getByRole('button', { name: 'Enregistrer et déclarer une réserve' });
    fireEvent.click(save);
    expect(props.onApply).not.toHaveBeenCalled();
    await act(async () => answer([]));
    expect(screen.getByText('Le symbole lu (87654321) ne correspond pas au relais attendu à cette position (12345678).')).toBeTruthy();
    fireEvent.click(save);
    expect(props.onApply).toHaveBeenCalledWith('b', expect.anything(), 'Relevé matériel KB : symbole lu 87654321 ≠ symbole attendu 12345678', undefined);
  });

  it('asks for a frame before OCR', async () => {
    open();
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Caméra / photo' })));
    expect(screen.getByRole('alert').textContent).toMatch(/^Caméra indisponible : /);
    await act(async () => void fireEvent.click(screen.getByRole('button', { name: 'Lire par OCR' })));
    expect(screen.getByRole('alert').textContent).toBe('Cadrez d’abord l’étiquette (caméra) ou importez une photo.');
    expect(screen.getByText(/^Sans caméra : importez une photo de l’étiquette/)).toBeTruthy();
  });
});
