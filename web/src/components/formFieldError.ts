// The field check of forms that switch off the web view's own validation: the
// French message of the first field that fails, which also takes the focus.

export type Field = HTMLInputElement | HTMLSelectElement | HTMLTextAreaElement;

function isCheckedField(element: Element): element is Field {
  return (
    (element instanceof HTMLInputElement || element instanceof HTMLSelectElement || element instanceof HTMLTextAreaElement) &&
    !element.disabled
  );
}

function fieldLabel(field: Field): string {
  const text = field.labels?.[0]?.textContent?.trim();
  return text ? text : 'ce champ';
}

function fieldMessage(field: Field): string | undefined {
  const label = fieldLabel(field);
  if (field.validity.valueMissing) return `Veuillez renseigner « ${label} ».`;
  // Counted in code points: an emoji is one character, as the user sees it.
  if (field instanceof HTMLInputElement && field.value !== '' && field.minLength > 0 && [...field.value].length < field.minLength) {
    return `Le champ « ${label} » doit contenir au moins ${field.minLength} caractères.`;
  }
  if (field.validity.typeMismatch) return `Le format du champ « ${label} » est invalide.`;
  if (field.validity.badInput) return `Veuillez vérifier le champ « ${label} ».`;
  return undefined;
}

/**
 * Marks a field as refused until it next changes; the first refused field
 * of a check takes the focus and is scrolled to the middle of the view.
 */
export function refuseField(field: Field, first = true): void {
  field.setAttribute('aria-invalid', 'true');
  field.addEventListener('input', () => field.removeAttribute('aria-invalid'), { once: true });
  if (!first) return;
  field.focus({ preventScroll: true });
  field.scrollIntoView?.({ block: 'center' });
}

/** The message of the first failing field; every failing field is marked, the first focused. */
export function formFieldError(form: HTMLFormElement): string | undefined {
  let first: string | undefined;
  for (const element of Array.from(form.elements)) {
    if (!isCheckedField(element)) continue;
    const message = fieldMessage(element);
    if (!message) {
      element.removeAttribute('aria-invalid');
      continue;
    }
    refuseField(element, first === undefined);
    first ??= message;
  }
  return first;
}
