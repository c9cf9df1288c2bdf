import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useRef, useState, type ReactNode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { confirmDialog } from './confirmDialog';
import { holdModalFocus, tabbables, useModalFocus, ABOVE_MODALS } from './modalFocus';
import { useScreenHeading } from './screenFocus';

afterEach(cleanup);

/**
 * Tab as the browser presses it: the key goes to the focused element, and
 * unless a listener took it, the focus moves to the next element that Tab
 * reaches in the document outside inert parts, or leaves the page.
 */
function pressTab(shift = false) {
  const from = document.activeElement ?? document.body;
  const taken = !fireEvent.keyDown(from, { key: 'Tab', shiftKey: shift });
  if (taken) return;
  const order = tabbables(document.body).filter((element) => !element.closest('[inert]'));
  const here = order.indexOf(from as HTMLElement);
  const next = shift ? order[(here < 0 ? order.length : here) - 1] : order[here + 1];
  if (next) next.focus();
  else (from as HTMLElement).blur?.();
}

function Dialog({ label, onEscape, initial, children }: { label: string; onEscape?: (() => void) | null; initial?: boolean; children?: ReactNode }) {
  const close = useRef<HTMLButtonElement>(null);
  const dialog = useModalFocus({ onEscape, initialFocus: initial ? close : undefined });
  return (
    <div className="modal-overlay">
      <div ref={dialog} role="dialog" aria-modal="true" aria-label={label}>
        {children}
        <button ref={close} type="button" onClick={onEscape ?? undefined}>
          Fermer
        </button>
      </div>
    </div>
  );
}

/** A screen with its heading, a button that opens `dialog`, and what follows it. */
function Screen({ dialog }: { dialog: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  const heading = useScreenHeading();
  return (
    <main>
      <h1 {...heading}>Chantiers</h1>
      <button type="button" onClick={() => setOpen(true)}>
        Ouvrir
      </button>
      <a href="#suite">Suite</a>
      {open ? dialog(() => setOpen(false)) : null}
    </main>
  );
}

function openFrom(name = 'Ouvrir') {
  const opener = screen.getByRole('button', { name });
  act(() => opener.focus());
  fireEvent.click(opener);
  return opener;
}

describe('useModalFocus', () => {
  it.each([
    ['the named control', { initial: true, children: <input aria-label="Nom" /> }, 'Fermer'],
    ['the first field, past a button before it', { children: [<button key="b">Aide</button>, <input key="i" aria-label="Nom" />] }, 'Nom'],
    ['the first button when there is no field', { children: <a href="#aide">Aide</a> }, 'Fermer'],
    ['a field that is enabled, not a disabled one', { children: [<input key="d" aria-label="Ancien" disabled />, <select key="s" aria-label="Type" />] }, 'Type'],
  ])('opens on %s', (_, props, focused) => {
    render(<Screen dialog={(close) => <Dialog label="Fiche" onEscape={close} {...props} />} />);
    openFrom();
    const active = document.activeElement!;
    expect(screen.getByRole('dialog', { name: 'Fiche' }).contains(active)).toBe(true);
    expect(active.getAttribute('aria-label') ?? active.textContent).toBe(focused);
  });

  it('keeps 30 presses of Tab and Shift+Tab inside, the page behind inert, then gives the focus back', () => {
    render(
      <Screen
        dialog={(close) => (
          <Dialog label="Ajouter une fiche" onEscape={close}>
            <input aria-label="Numéro" />
            <label>
              <input type="radio" name="kind" defaultChecked /> VT
            </label>
            <label>
              <input type="radio" name="kind" /> Contrôle
            </label>
            <button type="button" disabled>
              Créer
            </button>
          </Dialog>
        )}
      />,
    );
    const opener = openFrom();
    const dialog = screen.getByRole('dialog', { name: 'Ajouter une fiche' });
    const heading = screen.getByRole('heading', { name: 'Chantiers' });
    expect(opener).toHaveAttribute('inert');
    expect(heading).toHaveAttribute('inert');
    const visited = new Set<Element>();
    for (const shift of [false, true]) {
      for (let press = 0; press < 30; press += 1) {
        pressTab(shift);
        expect(dialog.contains(document.activeElement)).toBe(true);
        visited.add(document.activeElement!);
      }
    }
    // The unchecked radio and the disabled button are not stops of Tab.
    const [vt] = within(dialog).getAllByRole('radio');
    expect(visited).toEqual(new Set([within(dialog).getByLabelText('Numéro'), vt, within(dialog).getByRole('button', { name: 'Fermer' })]));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(opener).not.toHaveAttribute('inert');
    expect(heading).not.toHaveAttribute('inert');
    expect(opener).toHaveFocus();
  });

  it('hears Escape from anywhere inside, from a focus lost to the body, and not when told it does nothing', () => {
    const close = vi.fn();
    const { rerender } = render(<Dialog label="Fiche" onEscape={close} children={<input aria-label="Nom" />} />);
    fireEvent.keyDown(screen.getByLabelText('Nom'), { key: 'Escape' });
    act(() => (document.activeElement as HTMLElement).blur());
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(close).toHaveBeenCalledTimes(2);

    // A control of the dialog that answers Escape itself (a list it closes) keeps it.
    const inner = screen.getByLabelText('Nom');
    inner.addEventListener('keydown', (event) => event.preventDefault(), { once: true });
    fireEvent.keyDown(inner, { key: 'Escape' });
    expect(close).toHaveBeenCalledTimes(2);

    rerender(<Dialog label="Fiche" onEscape={null} children={<input aria-label="Nom" />} />);
    expect(fireEvent.keyDown(screen.getByLabelText('Nom'), { key: 'Escape' })).toBe(true);
    expect(close).toHaveBeenCalledTimes(2);
  });

  it('gives the focus to the screen heading when its opener is gone, and leaves an element inert before it inert', () => {
    function Deleting() {
      const [deleted, setDeleted] = useState(false);
      const [open, setOpen] = useState(false);
      const heading = useScreenHeading();
      return (
        <main>
          <h1 {...heading}>Fiches</h1>
          <section inert>Archives</section>
          {deleted ? null : (
            <button type="button" onClick={() => setOpen(true)}>
              Supprimer
            </button>
          )}
          {open ? (
            <Dialog
              label="Supprimer la fiche ?"
              onEscape={() => {
                setDeleted(true);
                setOpen(false);
              }}
            />
          ) : null}
        </main>
      );
    }
    render(<Deleting />);
    openFrom('Supprimer');
    fireEvent.click(screen.getByRole('button', { name: 'Fermer' }));
    expect(screen.queryByRole('button', { name: 'Supprimer' })).toBeNull();
    expect(screen.getByRole('heading', { name: 'Fiches' })).toHaveFocus();
    expect(screen.getByText('Archives')).toHaveAttribute('inert');
  });

  it('stacks: the top dialog acts alone, and closing it gives the focus back inside the one below', () => {
    const closeLower = vi.fn();
    function Lower() {
      const [upper, setUpper] = useState(false);
      return (
        <Dialog label="Fiche" onEscape={closeLower}>
          <button type="button" onClick={() => setUpper(true)}>
            Supprimer
          </button>
          {upper ? <Dialog label="Confirmer" onEscape={() => setUpper(false)} /> : null}
        </Dialog>
      );
    }
    render(<Screen dialog={() => <Lower />} />);
    openFrom();
    const lower = screen.getByRole('dialog', { name: 'Fiche' });
    const remove = within(lower).getByRole('button', { name: 'Supprimer' });
    act(() => remove.focus());
    fireEvent.click(remove);
    const upper = screen.getByRole('dialog', { name: 'Confirmer' });
    expect(within(upper).getByRole('button', { name: 'Fermer' })).toHaveFocus();
    expect(remove).toHaveAttribute('inert');
    for (let press = 0; press < 5; press += 1) {
      pressTab();
      expect(upper.contains(document.activeElement)).toBe(true);
    }
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(closeLower).not.toHaveBeenCalled();
    expect(remove).toHaveFocus();
    expect(remove).not.toHaveAttribute('inert');
    expect(screen.getByRole('heading', { name: 'Chantiers' })).toHaveAttribute('inert');
    fireEvent.keyDown(remove, { key: 'Escape' });
    expect(closeLower).toHaveBeenCalledTimes(1);
  });
  it('puts the focus on a refusal of a failed command, not when a field has it, and back inside when a button drops it', async () => {
    function Saving({ fail }: { fail: Promise<string> }) {
      const [busy, setBusy] = useState(false);
      const [refusal, setRefusal] = useState('');
      const dialog = useModalFocus({ onEscape: busy ? null : () => undefined });
      return (
        <div ref={dialog} role="dialog" aria-modal="true" aria-label="Entreprise">
          <input aria-label="Nom" onChange={() => setRefusal('Le nom est requis.')} />
          {refusal ? <p role="alert">{refusal}</p> : null}
          <button
            type="button"
            disabled={busy}
            onClick={() => {
              setBusy(true);
              void fail.then((text) => {
                setBusy(false);
                setRefusal(text);
              });
            }}
          >
            Enregistrer
          </button>
        </div>
      );
    }
    let refuse!: (text: string) => void;
    render(<Saving fail={new Promise((resolve) => (refuse = resolve))} />);
    const dialog = screen.getByRole('dialog');
    const save = screen.getByRole('button', { name: 'Enregistrer' });
    act(() => save.focus());
    fireEvent.click(save);
    act(() => save.blur()); // the browser drops the focus of a button that becomes disabled
    await act(async () => undefined);
    expect(dialog).toHaveFocus();
    pressTab();
    expect(screen.getByLabelText('Nom')).toHaveFocus();
    act(() => dialog.focus());
    await act(async () => refuse('Ce nom est déjà pris.'));
    expect(screen.getByRole('alert')).toHaveTextContent('Ce nom est déjà pris.');
    expect(screen.getByRole('alert')).toHaveFocus();

    // A refusal that appears while a field is typed in leaves the focus in the field.
    cleanup();
    render(<Saving fail={new Promise(() => undefined)} />);
    const name = screen.getByLabelText('Nom');
    expect(name).toHaveFocus();
    fireEvent.change(name, { target: { value: 'x' } });
    await act(async () => undefined);
    expect(screen.getByRole('alert')).toHaveTextContent('Le nom est requis.');
    expect(name).toHaveFocus();
  });
  it('lets the Enter that closed a dialog on its keydown not press the opener it gives the focus back to', () => {
    render(
      <Screen
        dialog={(close) => (
          <Dialog label="Bas de page" onEscape={close}>
            <input aria-label="Texte" onKeyDown={(event) => event.key === 'Enter' && close()} />
          </Dialog>
        )}
      />,
    );
    const opener = openFrom();
    const field = screen.getByLabelText('Texte');
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(opener).toHaveFocus();
    expect(fireEvent.keyPress(opener, { key: 'Enter', charCode: 13 })).toBe(false);
    fireEvent.keyUp(opener, { key: 'Enter' });
    // The next Enter is the user's own: it presses the opener.
    fireEvent.keyDown(opener, { key: 'Enter' });
    expect(fireEvent.keyPress(opener, { key: 'Enter', charCode: 13 })).toBe(true);
    fireEvent.keyUp(opener, { key: 'Enter' });
  });
});

describe('holdModalFocus', () => {
  it('leaves the shared notices usable and a popover of the dialog its own keys', () => {
    const notices = document.createElement('div');
    notices.setAttribute(ABOVE_MODALS, '');
    const popover = document.createElement('button');
    const dialog = document.createElement('div');
    dialog.innerHTML = '<button>Annuler</button><button>Valider</button>';
    document.body.append(notices, dialog);
    const onEscape = vi.fn();
    const release = holdModalFocus(dialog, { onEscape });
    document.body.append(popover); // opened after the dialog, as a date panel is
    expect(notices).not.toHaveAttribute('inert');
    act(() => popover.focus());
    expect(fireEvent.keyDown(popover, { key: 'Tab' })).toBe(true);
    fireEvent.keyDown(popover, { key: 'Escape' });
    expect(onEscape).not.toHaveBeenCalled();
    release();
    release(); // a second call does nothing
    notices.remove();
    dialog.remove();
    popover.remove();
  });
});

describe('confirmDialog', () => {
  it('gives the focus to the screen heading when its opener is gone, and holds Tab inside', async () => {
    render(<Screen dialog={() => null} />);
    const opener = screen.getByRole('button', { name: 'Ouvrir' });
    act(() => opener.focus());
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirmDialog({ title: 'Supprimer définitivement ce chantier ?', confirm: 'Supprimer' });
    });
    const dialog = screen.getByRole('alertdialog');
    expect(within(dialog).getByRole('button', { name: 'Annuler' })).toHaveFocus();
    expect(screen.getByRole('main', { hidden: true }).closest('[inert]')).not.toBeNull();
    for (let press = 0; press < 30; press += 1) {
      pressTab(press % 3 === 0);
      expect(dialog.contains(document.activeElement)).toBe(true);
    }
    opener.remove();
    act(() => {
      fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer' }));
    });
    await expect(answer).resolves.toBe(true);
    expect(screen.getByRole('main').closest('[inert]')).toBeNull();
    expect(screen.getByRole('heading', { name: 'Chantiers' })).toHaveFocus();
  });
});

describe('useScreenHeading', () => {
  function Shell({ page, field }: { page: string; field?: boolean }) {
    const heading = useScreenHeading();
    return (
      <main>
        <h1 key={page} {...heading}>
          {page}
        </h1>
        {field ? <input aria-label="Rechercher" autoFocus /> : null}
      </main>
    );
  }

  it('takes the focus on a screen change, unless a field of the new screen took it or a dialog is open', () => {
    const { rerender } = render(
      <>
        <nav>
          <button type="button">Chantiers</button>
        </nav>
        <Shell page="Tableau de bord" />
      </>,
    );
    act(() => screen.getByRole('button', { name: 'Chantiers' }).focus());
    rerender(
      <>
        <nav>
          <button type="button">Chantiers</button>
        </nav>
        <Shell page="Chantiers" />
      </>,
    );
    const heading = screen.getByRole('heading', { name: 'Chantiers' });
    expect(heading).toHaveFocus();
    expect(heading).toHaveAttribute('tabindex', '-1');

    rerender(<Shell page="Outils" field />);
    expect(screen.getByLabelText('Rechercher')).toHaveFocus();

    const dialog = document.createElement('div');
    dialog.innerHTML = '<button>Fermer</button>';
    document.body.append(dialog);
    const release = holdModalFocus(dialog);
    rerender(<Shell page="Mémos" />);
    expect(dialog.contains(document.activeElement)).toBe(true);
    release();
    dialog.remove();
  });
});
