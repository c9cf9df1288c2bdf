import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { DcvBridgesBlock, type FieldRenderer } from './DcvBridgesBlock';
import { kilometrePointInput, previewShown, rememberAgent, rememberedAgent, rememberPreview } from './maintenanceEditorSettings';
import type { MaintenanceSheet } from '../api/sheetDocument';

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  vi.restoreAllMocks();
});

// the editor's inputs, read-only here: the field key, its label and its placeholder
const field: FieldRenderer = (key, label, placeholder) => <input aria-label={label} data-key={key} placeholder={placeholder} readOnly />;
const dcv = (pk: string, identification: Record<string, string>): MaintenanceSheet => ({ typeId: 'dcv', pk, identification });
const emitter = (n: number) => screen.getByRole('heading', { name: `Émetteur DCV-${n}` }).parentElement!;

describe('DCV bridges block', () => {
  it('computes each emitter’s bridges from the kilometre points and the net, and copies them into line 1', () => {
    const onChange = vi.fn();
    render(<DcvBridgesBlock sheet={dcv('19+420', { pkPoste: '17+920', dcv1Filet: '800' })} editable field={field} onChange={onChange} />);
    expect(emitter(1)).toHaveTextContent('Ponts calculés1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
    expect(emitter(1)).toHaveTextContent('1,5 km + 0,4 km + 1,5 km = 3,4 km');
    expect(emitter(1)).toHaveTextContent('Ligne 1 vide : les ponts calculés y sont imprimés.');
    expect(screen.getByRole('textbox', { name: 'PK du DCV (en-tête)' })).toHaveValue('19+420');
    const lines = emitter(1).querySelectorAll('input[data-key^="ponts1Val"]');
    expect([...lines].map((i) => i.getAttribute('placeholder'))).toEqual(['1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10']);
    fireEvent.click(screen.getByRole('button', { name: 'Reprendre le calcul' }));
    expect(onChange).toHaveBeenCalledWith('ponts1Val1', '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10');
    expect(emitter(2)).toHaveTextContent('Ponts calculés—');
    expect(emitter(2)).toHaveTextContent('Renseignez la longueur du fil du filet');
    expect(screen.getAllByRole('button')).toHaveLength(1);
  });

  it.each([
    ['', '', '800', 'Renseignez le PK d’émission et le PK du DCV'],
    ['12+000', '', '800', 'Renseignez le PK d’émission'],
    ['15+000', '0', '2', 'Transmission 30,001 km : au-delà de 30 km, hors table'],
    ['15+000', '0', '0', '15 km + 0 km + 15 km = 30 km'],
  ])('DCV at %s, emission at %s, net %s m: %s', (pk, pkPoste, dcv1Filet, line) => {
    render(<DcvBridgesBlock sheet={dcv(pk, { pkPoste, dcv1Filet })} editable field={field} onChange={() => {}} />);
    expect(emitter(1)).toHaveTextContent(line);
  });

  it('says when the bridges made differ from the computation, and offers no copy on a sheet that may not be edited', () => {
    const sheet = (ponts1Val1: string) => dcv('19+420', { pkPoste: '17+920', dcv1Filet: '800', ponts1Val1 });
    const { rerender } = render(<DcvBridgesBlock sheet={sheet('1 - 4 / 5 - 8 / 9 - 10')} editable field={field} onChange={() => {}} />);
    expect(emitter(1)).toHaveTextContent('Ponts saisis différents du calcul (1 - 2 / 3 - 6 / 7 - 8 / 9 - 10).');
    rerender(<DcvBridgesBlock sheet={sheet('1-2, 3-6, 7-8, 9-10')} editable field={field} onChange={() => {}} />);
    expect(emitter(1)).not.toHaveTextContent('Ponts saisis');
    expect(emitter(1)).not.toHaveTextContent('Ligne 1 vide');
    rerender(<DcvBridgesBlock sheet={sheet('')} editable={false} field={field} onChange={() => {}} />);
    expect(screen.queryByRole('button')).toBeNull();
  });
});

describe('editor settings', () => {
  it.each([
    ['17+920', true, '17,920'],
    ['17+920', false, '17920'],
    ['17.9+2', true, '17.92'],
    ['a-1 2,5x', false, '-12,5'],
  ])('kilometre point %s (plus as comma: %s)', (typed, plus, kept) => expect(kilometrePointInput(typed, plus)).toBe(kept));

  it('remembers a trimmed agent name and the preview switch', () => {
    expect([rememberedAgent(), previewShown()]).toEqual(['', true]);
    rememberAgent('  J. Martin ');
    rememberAgent('   ');
    rememberPreview(false);
    expect([rememberedAgent(), previewShown()]).toEqual(['J. Martin', false]);
    rememberPreview(true);
    expect(previewShown()).toBe(true);
  });

  it('shows the preview and no agent when the storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('refusé');
    });
    expect([rememberedAgent(), previewShown()]).toEqual(['', true]);
  });
});
