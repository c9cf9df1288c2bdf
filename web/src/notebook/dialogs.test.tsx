import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { CahierTrashDialog, ClosureDialog, groupIssues, PreparationDialog } from './LifecycleDialogs';
import type { Notebook } from './model';
import { renderText, SIGNATURE_TOO_DETAILED, SignatureDialog } from './SignatureDialog';
import { CahierSyncBadge } from './widgets';
import { newNotebook } from './words';

describe('groupIssues', () => {
  it('groups fiche issues by the part before " / " and keeps the others under "Cahier"', () => {
    expect(
      groupIssues([
        'Fiche 3 VT 12 Poste / Aiguille 5 : pointage manquant',
        'Page de garde : visa de préparation manquant',
        'Fiche 3 VT 12 Poste : visa manquant',
        'Fiche 10 K 8.1 : réserve R2 : levée sans visa',
      ]),
    ).toEqual([
      { title: 'Fiche 3 VT 12 Poste', items: [{ target: 'Aiguille 5', text: 'pointage manquant' }, { target: '', text: 'visa manquant' }] },
      { title: 'Cahier', items: [{ target: '', text: 'Page de garde : visa de préparation manquant' }] },
      { title: 'Fiche 10 K 8.1', items: [{ target: '', text: 'réserve R2 : levée sans visa' }] },
    ]);
  });
});

describe('ClosureDialog', () => {
  it.each([
    [0, 'Aucune réserve ouverte.'],
    [1, '1 réserve ouverte : la levée reste possible après la clôture.'],
    [3, '3 réserves ouvertes : la levée reste possible après la clôture.'],
  ])('with %i open reserves says %j', (open, line) => {
    render(<ClosureDialog issues={[]} openReserves={open} managerName="JEAN DUPONT" onConfirm={vi.fn()} onGo={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByRole('heading', { name: 'Clôturer le cahier VT ?' })).toBeInTheDocument();
    expect(screen.getByText((_, element) => element?.tagName === 'LI' && element.textContent?.trim() === line)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Viser et clôturer' })).toHaveFocus();
  });

  // Each missing item leads to where it is: the cover's items to the cover, a fiche's to that fiche.
  it.each([
    [['Fiche 1 VT 3 / Signal : non pointé', 'Fiche 2 VT 4 : non visé'], '2 points à compléter dans 2 fiches.', 'Compléter les fiches', { tab: 'fiches', position: 1 }],
    [['Page de garde : nom et date du responsable des VT'], '1 point à compléter sur la page de garde.', 'Ouvrir la page de garde', { tab: 'cover' }],
    [
      ['Page de garde : nom et date du responsable des VT', 'Fiche 3 (CdV 12) : 1 opération(s) non pointée(s)'],
      '2 points à compléter sur la page de garde et dans 1 fiche.',
      'Ouvrir la fiche 3',
      { tab: 'fiches', position: 3 },
    ],
    [['Pièce 4 : aucune fiche de VT'], '1 point à compléter dans le répertoire des fiches.', 'Ouvrir le répertoire des fiches', { tab: 'fiches' }],
  ])('lists %j where they are and leads there', (issues, line, button, place) => {
    const onGo = vi.fn();
    render(<ClosureDialog issues={issues} openReserves={0} managerName="X" onConfirm={vi.fn()} onGo={onGo} onClose={vi.fn()} />);
    expect(screen.getByText(line)).toBeInTheDocument();
    const fichesOnly = issues.every((issue) => issue.startsWith('Fiche '));
    expect(screen.getByRole('button', { name: 'Compléter les fiches' })).toHaveFocus();
    if (!fichesOnly) expect(screen.getByText(/nom et date|aucune fiche/i, { selector: 'li' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: button }));
    expect(onGo).toHaveBeenCalledWith(place);
  });

  // Whatever blocks the closure, the main button leads to the fiches: at the first fiche concerned, else at the tab.
  it.each([
    [['Page de garde : nom et date du responsable des VT', 'Pièce 4 : aucune fiche de VT'], { tab: 'fiches' }],
    [['Page de garde : visa manquant', 'Fiche 2 VT 4 : non visé', 'Fiche 5 VT 1 : non visé'], { tab: 'fiches', position: 2 }],
  ])('with %j completes the fiches at %j', (issues, place) => {
    const onGo = vi.fn();
    render(<ClosureDialog issues={issues} openReserves={0} managerName="X" onConfirm={vi.fn()} onGo={onGo} onClose={vi.fn()} />);
    fireEvent.click(screen.getByText('Compléter les fiches', { selector: 'footer button' }));
    expect(onGo).toHaveBeenCalledExactlyOnceWith(place);
  });

  it('offers only to close while the fiches screen is not there', () => {
    render(<ClosureDialog issues={['Pièce 4 : aucune fiche de VT']} openReserves={0} managerName="X" onConfirm={vi.fn()} onClose={vi.fn()} />);
    expect(screen.queryByRole('button', { name: 'Compléter les fiches' })).toBeNull();
    expect(screen.getByText('Fermer', { selector: 'footer button' })).toHaveFocus();
  });
});

describe('PreparationDialog', () => {
  it('keeps a visa already written and shows the empty fiche list', () => {
    const notebook = newNotebook({ title: 'Poste 77', preparation: { name: 'MARC', function: 'TO', date: '2026-01-02', visa: 'MAR' } }) as unknown as Notebook;
    render(<PreparationDialog notebook={notebook} signerName="GARNIER" signerVisa="LGA" onConfirm={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText('Déjà visée')).toBeInTheDocument();
    expect(screen.getByText('Le visa déjà inscrit est conservé.')).toBeInTheDocument();
    expect(screen.getByText('02/01/2026')).toBeInTheDocument();
    expect(screen.getByText('MAR')).toBeInTheDocument();
    expect(screen.getByText(/Aucune fiche dans le cahier/)).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Valider et passer au pointage' })).toHaveFocus();
  });
});

describe('CahierTrashDialog', () => {
  it('runs only on the exact number and shows a refusal under the input', async () => {
    const onConfirm = vi.fn().mockRejectedValueOnce(new Error('Le numéro saisi ne correspond pas au numéro du cahier : rien n’a été supprimé.'));
    render(<CahierTrashDialog number="VT-12-0" title="Cahier VT Poste 77" onConfirm={onConfirm} onClose={vi.fn()} />);
    const input = screen.getByRole('textbox', { name: 'Numéro du cahier' });
    const action = screen.getByRole('button', { name: 'Mettre à la corbeille' });
    fireEvent.change(input, { target: { value: 'VT-12-0 ' } });
    expect(action).toBeDisabled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onConfirm).not.toHaveBeenCalled();
    fireEvent.change(input, { target: { value: 'VT-12-0' } });
    expect(action).toBeEnabled();
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(onConfirm).toHaveBeenCalledWith('VT-12-0');
    expect(await screen.findByRole('alert')).toHaveTextContent('rien n’a été supprimé');
    expect(action).toBeEnabled();
  });

  it('in its purge form counts what goes, marks the anomaly sheets, and runs on the exact number', async () => {
    const onConfirm = vi.fn().mockResolvedValue(undefined);
    const dialog = (summary: { reserves: number; photos: number; fiches: number } | null) => (
      <CahierTrashDialog number="VT-12-0" title="Cahier VT Poste 77" purge={{ summary }} onConfirm={onConfirm} onClose={vi.fn()} />
    );
    const { rerender } = render(dialog(null));
    expect(screen.getByRole('dialog', { name: 'Supprimer définitivement ce cahier VT ?' })).toHaveTextContent('Aucune restauration possible.');
    const summary = screen.getByRole('region', { name: 'Ce qui sera supprimé' });
    expect(summary).toHaveTextContent('Comptage…');
    rerender(dialog({ reserves: 3, photos: 1, fiches: 2 }));
    expect(within(summary).getAllByRole('listitem').map((item) => [item.textContent, item.className])).toEqual([
      ['3 réserves', ''],
      ['1 photo', ''],
      ['2 FA supprimées', 'is-alert'],
    ]);
    rerender(dialog({ reserves: 1, photos: 0, fiches: 0 }));
    expect(within(summary).getByText('0 FA supprimée')).not.toHaveClass('is-alert');
    const action = screen.getByRole('button', { name: 'Supprimer définitivement' });
    expect(action).toBeDisabled();
    fireEvent.change(screen.getByRole('textbox', { name: 'Numéro du cahier' }), { target: { value: 'VT-12-0' } });
    fireEvent.click(action);
    expect(onConfirm).toHaveBeenCalledWith('VT-12-0');
  });

  it('offers the whole notebook as PDF or Excel first, and holds the action while an export runs', async () => {
    let finish: (value?: unknown) => void = () => {};
    const onExport = vi
      .fn()
      .mockImplementationOnce(() => new Promise((resolve) => (finish = resolve)))
      .mockRejectedValueOnce(new Error('Écriture du classeur impossible.'));
    render(<CahierTrashDialog number="VT-12-0" title="Cahier VT Poste 77" onConfirm={vi.fn()} onExport={onExport} onClose={vi.fn()} />);
    const trace = screen.getByRole('region', { name: 'Conserver une trace' });
    fireEvent.change(screen.getByRole('textbox', { name: 'Numéro du cahier' }), { target: { value: 'VT-12-0' } });
    fireEvent.click(screen.getByRole('button', { name: 'PDF' }));
    expect(onExport).toHaveBeenCalledWith('save');
    expect(trace).toHaveTextContent('Préparation…');
    expect(screen.getByRole('button', { name: 'Excel' })).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Mettre à la corbeille' })).toBeDisabled();
    finish();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Excel' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Excel' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('Écriture du classeur impossible.');
    expect(screen.getByRole('button', { name: 'Mettre à la corbeille' })).toBeEnabled();
  });
});

describe('CahierSyncBadge', () => {
  it.each([
    ['accepted', 'Sauvegardé sur le serveur'],
    ['pending', 'En attente de synchronisation'],
    ['blocked', 'En attente de synchronisation'],
    ['conflict', 'Conflit à résoudre'],
    ['rejected', 'Refusé par le serveur'],
    ['quarantined', 'Refusé par le serveur'],
    ['superseded', 'Enregistré sur ce poste'],
    [null, 'Enregistré sur ce poste'],
  ])('shows %j as %j, in full and compact', (sync, label) => {
    const { unmount } = render(<CahierSyncBadge sync={sync} />);
    expect(screen.getByText(label)).toBeInTheDocument();
    unmount();
    render(<CahierSyncBadge sync={sync} compact />);
    expect(screen.getByRole('img', { name: label })).toHaveAttribute('title', label);
  });
});

/** A 2D context that records what is drawn and measures 10 px per character. */
function recordingContext() {
  const calls: string[] = [];
  const context = {
    font: '',
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 0,
    lineCap: 'butt' as CanvasLineCap,
    textAlign: 'start' as CanvasTextAlign,
    textBaseline: 'alphabetic' as CanvasTextBaseline,
    clearRect: () => calls.push('clear'),
    measureText: (text: string) => ({ width: text.length * 10 * (parseInt(context.font, 10) / 84) }) as TextMetrics,
    fillText: (text: string, x: number, y: number) => calls.push(`text ${text} ${x} ${y} ${context.font}`),
    beginPath: () => calls.push('path'),
    moveTo: (x: number, y: number) => calls.push(`move ${x} ${y}`),
    bezierCurveTo: (...points: number[]) => calls.push(`curve ${points.join(' ')}`),
    stroke: () => calls.push(`stroke ${context.lineWidth}`),
  };
  return { context, calls };
}

describe('signature rendering', () => {
  it('draws the visa 6 px above the middle with its flourish', () => {
    const { context, calls } = recordingContext();
    expect(renderText(context, 'LGA', 'cursive', 'visa')).toBe(84);
    expect(calls).toEqual(['clear', 'text LGA 240 74 84px cursive', 'path', 'move 205 118', `curve ${240 - 70 / 6} 130 ${240 + 70 / 6} 106 275 116`, 'stroke 2.4']);
  });

  it('writes a very long name at 20 px, uncut', () => {
    const { context, calls } = recordingContext();
    const name = 'Jean-Baptiste de La Tour du Pin Chambly de La Charce'.repeat(4);
    expect(renderText(context, name, 'cursive', 'type')).toBe(20);
    expect(calls.at(-1)).toBe(`text ${name} 240 84 20px cursive`);
  });

  it('draws nothing for a blank text', () => {
    const { context, calls } = recordingContext();
    expect(renderText(context, '  ', 'cursive', 'type')).toBeNull();
    expect(calls).toEqual(['clear']);
  });
});

describe('SignatureDialog', () => {
  it('refuses an image over 40,000 characters and removes the current one', () => {
    const context = { ...recordingContext().context, lineTo: vi.fn(), lineJoin: 'round' };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as unknown as CanvasRenderingContext2D);
    const toDataUrl = vi.spyOn(HTMLCanvasElement.prototype, 'toDataURL').mockReturnValue('data:image/png;base64,' + 'A'.repeat(40_000));
    const onSave = vi.fn();
    render(<SignatureDialog trigram="LGA" current="data:image/png;base64,AAAA" onSave={onSave} onClose={vi.fn()} />);
    const save = screen.getByRole('button', { name: 'Enregistrer' });
    expect(save).toBeDisabled();
    const pad = screen.getByRole('img', { name: 'Zone de signature : signez ici' });
    fireEvent.pointerDown(pad, { clientX: 10, clientY: 10, pointerId: 1 });
    fireEvent.pointerMove(pad, { clientX: 50, clientY: 40, pointerId: 1 });
    fireEvent.pointerUp(pad, { pointerId: 1 });
    fireEvent.click(save);
    expect(screen.getByRole('alert')).toHaveTextContent(SIGNATURE_TOO_DETAILED);
    expect(onSave).not.toHaveBeenCalled();
    toDataUrl.mockReturnValue('data:image/png;base64,AAAA');
    fireEvent.click(save);
    expect(onSave).toHaveBeenLastCalledWith('data:image/png;base64,AAAA');
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    expect(onSave).toHaveBeenLastCalledWith(null);
    vi.restoreAllMocks();
  });
});
