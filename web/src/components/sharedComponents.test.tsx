import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AlertBanner, NOTICE_DELAY_MS } from './AlertBanner';
import { Button } from './Button';
import { confirmDialog } from './confirmDialog';
import { formFieldError } from './formFieldError';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('AlertBanner', () => {
  function Screen({ initial, label }: { initial: string; label: string }) {
    const [message, setMessage] = useState(initial);
    return (
      <div>
        <button type="button" onClick={() => setMessage(`${label} modifié`)}>
          changer {label}
        </button>
        {message ? <AlertBanner message={message} onClose={() => setMessage('')} content={<button type="button">Réessayer</button>} /> : null}
      </div>
    );
  }

  it('draws notices of several screens into one labelled container', () => {
    render(
      <>
        <Screen initial="Premier échec." label="a" />
        <Screen initial="Second échec." label="b" />
      </>,
    );
    const container = document.getElementById('error-notifications')!;
    expect(container).toHaveAccessibleName('Notifications');
    expect(container.parentElement).toBe(document.body);
    const notices = within(container).getAllByRole('alert');
    expect(notices.map((notice) => notice.querySelector('p')?.textContent)).toEqual(['Premier échec.', 'Second échec.']);
    expect(notices[0]).toHaveAttribute('aria-atomic', 'true');
    expect(within(notices[0]).getByText('Action non effectuée')).toBeInTheDocument();
    expect(within(notices[0]).getByRole('button', { name: 'Réessayer' })).toBeInTheDocument();
    fireEvent.click(within(notices[0]).getByRole('button', { name: 'Fermer la notification' }));
    expect(within(container).getAllByRole('alert')).toHaveLength(1);
    cleanup();
    expect(document.getElementById('error-notifications')).toBe(container);
  });

  it('closes 10 s after its message last changed, not after a redraw', () => {
    vi.useFakeTimers();
    const { rerender } = render(<Screen initial="Échec." label="a" />);
    rerender(<Screen initial="Échec." label="a" />);
    act(() => vi.advanceTimersByTime(9_000));
    fireEvent.click(screen.getByRole('button', { name: 'changer a' }));
    act(() => vi.advanceTimersByTime(NOTICE_DELAY_MS - 1));
    expect(screen.getByRole('alert')).toHaveTextContent('a modifié');
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('calls the latest onClose and none once removed', () => {
    vi.useFakeTimers();
    const first = vi.fn();
    const second = vi.fn();
    const { rerender, unmount } = render(<AlertBanner message="Échec." onClose={first} />);
    rerender(<AlertBanner message="Échec." onClose={second} />);
    act(() => vi.advanceTimersByTime(NOTICE_DELAY_MS));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    rerender(<AlertBanner message="Autre échec." onClose={second} />);
    unmount();
    act(() => vi.advanceTimersByTime(2 * NOTICE_DELAY_MS));
    expect(second).toHaveBeenCalledTimes(1);
  });
});

describe('confirmDialog', () => {
  function opener() {
    render(<button type="button">Supprimer</button>);
    const button = screen.getByRole('button', { name: 'Supprimer' });
    button.focus();
    return button;
  }

  it('answers false on Escape, removes itself and gives the focus back', async () => {
    const button = opener();
    let answer!: Promise<boolean>;
    act(() => {
      answer = confirmDialog({ title: 'Supprimer la fiche ?', message: 'Elle sera perdue.', confirm: 'Supprimer', danger: true });
    });
    const dialog = screen.getByRole('alertdialog', { name: 'Supprimer la fiche ?' });
    expect(dialog).toHaveAttribute('aria-modal', 'true');
    expect(within(dialog).getByText('Elle sera perdue.')).toBeInTheDocument();
    const cancel = within(dialog).getByRole('button', { name: 'Annuler' });
    expect(cancel).toHaveFocus();
    expect(cancel).toHaveAttribute('data-terrain-back');
    expect(within(dialog).getByRole('button', { name: 'Supprimer' })).toHaveAttribute('data-danger');
    const hosts = document.body.childElementCount;
    act(() => {
      fireEvent.keyDown(cancel, { key: 'Escape' });
    });
    await expect(answer).resolves.toBe(false);
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(document.body.childElementCount).toBe(hosts - 1);
    expect(button).toHaveFocus();
  });

  it('lets several dialogs answer on their own; the backdrop does nothing', async () => {
    opener();
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = confirmDialog({ title: 'Première', confirm: 'Valider' });
      second = confirmDialog({ title: 'Seconde', confirm: 'Abandonner' });
    });
    const [firstDialog, secondDialog] = screen.getAllByRole('alertdialog');
    expect(within(firstDialog).queryByRole('paragraph')).toBeNull();
    expect(within(firstDialog).getByRole('button', { name: 'Valider' })).not.toHaveAttribute('data-danger');
    act(() => {
      fireEvent.click(firstDialog);
      fireEvent.click(within(secondDialog).getByRole('button', { name: 'Abandonner' }));
    });
    await expect(second).resolves.toBe(true);
    expect(screen.getAllByRole('alertdialog')).toEqual([firstDialog]);
    act(() => {
      fireEvent.click(within(firstDialog).getByRole('button', { name: 'Annuler' }));
    });
    await expect(first).resolves.toBe(false);
  });
});

describe('formFieldError', () => {
  function form(html: string): HTMLFormElement {
    const { container } = render(<div dangerouslySetInnerHTML={{ __html: `<form novalidate>${html}</form>` }} />);
    return container.querySelector('form')!;
  }

  it.each([
    [
      'a required empty select, named by its whole label',
      '<label for="r">Rôle *</label><select id="r" required><option value="">—</option><option>admin</option></select>',
      'Veuillez renseigner « Rôle * ».',
    ],
    ['an unlabelled field', '<input required>', 'Veuillez renseigner « ce champ ».'],
    ['a blank label', '<label for="x">  </label><input id="x" required>', 'Veuillez renseigner « ce champ ».'],
    [
      'a value under its minimum length',
      '<label>Mot de passe <input name="p" minlength="12" value="court"></label>',
      'Le champ « Mot de passe » doit contenir au moins 12 caractères.',
    ],
    ['an e-mail without an at sign', '<label for="e">E-mail</label><input id="e" type="email" value="jean.dupont">', 'Le format du champ « E-mail » est invalide.'],
    [
      'the first failing field in document order',
      '<label for="a">Nom</label><input id="a" value="Dupont"><label for="b">Prénom</label><input id="b" required><input required minlength="3" value="x">',
      'Veuillez renseigner « Prénom ».',
    ],
  ])('words %s', (_, html, message) => {
    const checked = form(html);
    expect(formFieldError(checked)).toBe(message);
    expect(document.activeElement).not.toBe(document.body);
    expect(checked.contains(document.activeElement)).toBe(true);
  });

  it('counts code points: an emoji is one character of the minimum', () => {
    expect(formFieldError(form('<input minlength="12" value="mot-de-pass😀">'))).toBeUndefined();
    // Eleven characters, twelve UTF-16 units.
    expect(formFieldError(form('<input minlength="12" value="mot-de-pas😀">'))).toBe(
      'Le champ « ce champ » doit contenir au moins 12 caractères.',
    );
  });

  it('skips disabled fields, ignores patterns and length limits, and focuses the failing field', () => {
    const checked = form(
      '<input required disabled><input pattern="[0-9]+" maxlength="2" value="abcdef"><textarea required minlength="50">court</textarea><label for="n">Nom</label><input id="n" required>',
    );
    expect(formFieldError(checked)).toBe('Veuillez renseigner « Nom ».');
    expect(document.activeElement).toBe(checked.querySelector('#n'));
  });

  it('marks every failing field until it changes, and brings the first into view', () => {
    const checked = form('<input id="a" required><input id="b" value="rempli"><input id="c" required>');
    const scrolled = vi.fn();
    HTMLElement.prototype.scrollIntoView = scrolled;
    try {
      expect(formFieldError(checked)).toBe('Veuillez renseigner « ce champ ».');
    } finally {
      delete (HTMLElement.prototype as Partial<HTMLElement>).scrollIntoView;
    }
    const invalid = (id: string) => checked.querySelector(`#${id}`)!.getAttribute('aria-invalid');
    expect([invalid('a'), invalid('b'), invalid('c')]).toEqual(['true', null, 'true']);
    expect(scrolled.mock.contexts).toEqual([checked.querySelector('#a')]);
    expect(document.activeElement).toBe(checked.querySelector('#a'));
    checked.querySelector('#c')!.dispatchEvent(new Event('input'));
    expect(invalid('c')).toBeNull();
  });

  it('gives nothing for a valid form', () => {
    expect(formFieldError(form('<input required value="ok"><input type="email" value="a@b.fr">'))).toBeUndefined();
  });
});

describe('Button', () => {
  it.each([
    [undefined, 'button button-primary'],
    ['outline', 'button button-outline extra'],
    ['ghost', 'button button-ghost extra'],
  ] as const)('variant %s gives the classes %s and passes every property on', (variant, classes) => {
    const onClick = vi.fn();
    render(
      <form>
        <Button variant={variant} className={variant ? 'extra' : undefined} aria-label="Valider" onClick={onClick}>
          OK
        </Button>
      </form>,
    );
    const button = screen.getByRole('button', { name: 'Valider' });
    expect(button.className).toBe(classes);
    expect(button).not.toHaveAttribute('type');
    fireEvent.click(button);
    expect(onClick).toHaveBeenCalledTimes(1);
  });
});
