import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { ComboInput, IteMountingPicker, IteTrackEquipmentTable, mountingOf, proposals } from './formWidgets';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('IteTrackEquipmentTable', () => {
  it('shows the termination on both sides and edits the series and numbers, at most 60 characters, tagged with their paths', () => {
    const onChange = vi.fn();
    render(<IteTrackEquipmentTable identification={{ termination: 'JES', receiverSeries: 'A1' }} onChange={onChange} />);
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent)).toEqual(['', 'TVR CIR', 'TVE CIE']);
    expect(screen.getAllByRole('cell', { name: 'JES' })).toHaveLength(2);
    const series = screen.getByRole('textbox', { name: 'Série TVR' });
    expect(series).toHaveValue('A1');
    expect(series).toHaveAttribute('data-field', 'id:receiverSeries');
    expect(screen.getByRole('textbox', { name: 'Numéro TVE' })).toHaveAttribute('data-field', 'id:emitterSerial');
    fireEvent.change(screen.getByRole('textbox', { name: 'Série TVE' }), { target: { value: 'x'.repeat(70) } });
    expect(onChange).toHaveBeenCalledWith('emitterSeries', 'x'.repeat(60));
  });

  it('shows a dash without termination and is read-only when the sheet may not be edited', () => {
    render(<IteTrackEquipmentTable identification={{}} onChange={() => {}} readOnly />);
    expect(screen.getAllByRole('cell', { name: '—' })).toHaveLength(2);
    for (const input of screen.getAllByRole('textbox')) expect(input).toHaveAttribute('readonly');
  });
});

describe('IteMountingPicker', () => {
  it.each([
    [{ betSupport: 'Platine', betChassis: 'C1' }, 'Platine'],
    [{ betChassis: 'C1' }, 'Châssis'],
    [{ betPlate: 'P2', betChassis: ' ' }, 'Platine'],
    [{ betChassis: 'C1', betPlate: 'P2' }, null],
    [{}, null],
  ])('deduces the mounting of %j', (identification, mounting) => {
    expect(mountingOf('bet', identification)).toBe(mounting);
  });

  function Picker({ kind, start }: { kind: 'bet' | 'ruta'; start: Record<string, string> }) {
    const [identification, setIdentification] = useState(start);
    return (
      <>
        <IteMountingPicker kind={kind} identification={identification} onChange={(changes) => setIdentification((v) => ({ ...v, ...changes }))} />
        <output>{JSON.stringify(identification)}</output>
      </>
    );
  }

  const shown = () => JSON.parse(document.querySelector('output')!.textContent!);

  it('empties the other field when one is chosen and shows it disabled as struck on the sheet', () => {
    render(<Picker kind="bet" start={{ betChassis: 'C1', betPlate: '' }} />);
    const plate = screen.getByRole('textbox', { name: 'Platine BET' });
    expect(plate).toBeDisabled();
    expect(plate).toHaveAttribute('placeholder', 'rayé sur la fiche');
    expect(screen.getByRole('radio', { name: 'Châssis' })).toBeChecked();
    fireEvent.click(screen.getByRole('radio', { name: 'Platine' }));
    expect(shown()).toEqual({ betChassis: '', betPlate: '', betSupport: 'Platine' });
    expect(screen.getByRole('textbox', { name: 'Châssis BET' })).toBeDisabled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Platine BET' }), { target: { value: 'p'.repeat(45) } });
    expect(shown().betPlate).toBe('p'.repeat(40));
    const fuse = screen.getByRole('textbox', { name: 'Emplacement du fusible' });
    expect(fuse).toHaveAttribute('placeholder', 'S12');
    expect(fuse).toHaveAttribute('data-field', 'id:betFuse');
  });

  it('has no fuse place for the RUTA, and both fields open while nothing is chosen', () => {
    render(<Picker kind="ruta" start={{}} />);
    expect(screen.queryByRole('textbox', { name: 'Emplacement du fusible' })).toBeNull();
    expect(screen.getByRole('textbox', { name: 'Châssis RUTA' })).toBeEnabled();
    expect(screen.getByRole('textbox', { name: 'Platine RUTA' })).toHaveAttribute('data-field', 'id:rutaPlate');
  });
});

describe('ComboInput', () => {
  it.each([
    ['', ['Étalonnage', 'Maintenance', 'Contrôle']],
    ['Maintenance', ['Étalonnage', 'Maintenance', 'Contrôle']],
    ['etal', ['Étalonnage']],
    ['ON', ['Étalonnage', 'Contrôle']],
    ['zz', []],
  ])('proposes for « %s »', (text, want) => {
    expect(proposals(['Étalonnage', 'Maintenance', '', 'Contrôle', 'Maintenance'], text)).toEqual(want);
  });

  function Combo({ options, disabled }: { options: string[]; disabled?: boolean }) {
    const [value, setValue] = useState('');
    return <ComboInput value={value} onChange={setValue} options={options} disabled={disabled} label="Nature" field="rf:r1:nature" />;
  }
  const list = () => screen.queryAllByRole('option').map((o) => o.textContent);

  it('opens on focus, narrows while typing, moves with the arrows and takes with Enter', () => {
    render(<Combo options={['Maintenance préventive', 'Maintenance corrective', 'Contrôle']} />);
    const input = screen.getByRole('combobox', { name: 'Nature' });
    expect(input).toHaveAttribute('data-field', 'rf:r1:nature');
    expect(list()).toEqual([]);
    fireEvent.focus(input);
    expect(list()).toHaveLength(3);
    fireEvent.change(input, { target: { value: 'maint' } });
    expect(list()).toEqual(['Maintenance préventive', 'Maintenance corrective']);
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Maintenance corrective');
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(screen.getByRole('option', { selected: true })).toHaveTextContent('Maintenance préventive');
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(input).toHaveValue('Maintenance préventive');
    expect(list()).toEqual([]);
    // the text equals an option: every option is proposed again
    fireEvent.keyDown(input, { key: 'ArrowDown' });
    expect(list()).toHaveLength(3);
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(list()).toEqual([]);
  });

  it('closes 120 ms after leaving, and its caret opens and closes the list', () => {
    vi.useFakeTimers();
    render(<Combo options={['A', 'B']} />);
    const input = screen.getByRole('combobox', { name: 'Nature' });
    fireEvent.focus(input);
    fireEvent.blur(input);
    act(() => void vi.advanceTimersByTime(119));
    expect(list()).toHaveLength(2);
    act(() => void vi.advanceTimersByTime(1));
    expect(list()).toEqual([]);
    const caret = screen.getByRole('button', { name: 'Afficher les propositions' });
    fireEvent.click(caret);
    expect(list()).toEqual(['A', 'B']);
    fireEvent.mouseDown(screen.getByRole('option', { name: 'B' }));
    expect(input).toHaveValue('B');
    fireEvent.click(caret);
    fireEvent.click(caret);
    expect(list()).toEqual([]);
  });

  it('shows no caret without options or when disabled', () => {
    const { rerender } = render(<Combo options={['', ' ']} />);
    expect(screen.queryByRole('button', { name: 'Afficher les propositions' })).toBeNull();
    rerender(<Combo options={['A']} disabled />);
    expect(screen.queryByRole('button', { name: 'Afficher les propositions' })).toBeNull();
  });
});
