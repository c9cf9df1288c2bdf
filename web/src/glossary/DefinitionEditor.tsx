// The rich-text field of a definition: its toolbar (bold, italic, underline,
// bulleted list), the Ctrl or Cmd shortcuts, and a folding preview.

import { useLayoutEffect, useRef, type KeyboardEvent } from 'react';
import { toggleList, toggleMark, type Edit } from './definitionEditing';
import { RichDefinition } from './RichDefinition';

export const MAX_DEFINITION_LENGTH = 4000;

const MARK_KEYS: Readonly<Record<string, '**' | '*' | '__'>> = { b: '**', i: '*', u: '__' };

type Props = { id: string; value: string; disabled: boolean; onChange: (value: string) => void };

export function DefinitionEditor({ id, value, disabled, onChange }: Props) {
  const field = useRef<HTMLTextAreaElement>(null);
  const selection = useRef<{ start: number; end: number } | null>(null);

  // The selection an action chose, once its text is in the field.
  useLayoutEffect(() => {
    const wanted = selection.current;
    if (!wanted || !field.current) return;
    selection.current = null;
    field.current.focus();
    field.current.setSelectionRange(wanted.start, wanted.end);
  }, [value]);

  const apply = (change: (edit: Edit) => Edit) => {
    const element = field.current;
    if (!element) return;
    const next = change({ text: value, start: element.selectionStart, end: element.selectionEnd });
    if (next.text.length > MAX_DEFINITION_LENGTH) return;
    selection.current = { start: next.start, end: next.end };
    onChange(next.text);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const token = MARK_KEYS[event.key.toLowerCase()];
    if (!token || !(event.metaKey || event.ctrlKey) || event.altKey || event.shiftKey) return;
    event.preventDefault();
    apply((edit) => toggleMark(edit, token));
  };

  const tool = (label: string, shortcut: string, change: (edit: Edit) => Edit, className: string) => (
    <button
      type="button"
      className={`glossary-tool ${className}`}
      title={shortcut ? `${label} (${shortcut})` : label}
      aria-label={label}
      disabled={disabled}
      // The field keeps its selection.
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => apply(change)}
    >
      {label}
    </button>
  );

  return (
    <div className="glossary-definition-editor">
      <div className="glossary-toolbar" role="toolbar" aria-label="Mise en forme de la définition">
        {tool('Gras', 'Ctrl B', (edit) => toggleMark(edit, '**'), 'is-bold')}
        {tool('Italique', 'Ctrl I', (edit) => toggleMark(edit, '*'), 'is-italic')}
        {tool('Souligné', 'Ctrl U', (edit) => toggleMark(edit, '__'), 'is-underline')}
        {tool('Liste à puces', '', toggleList, 'is-list')}
      </div>
      <textarea
        id={id}
        ref={field}
        required
        rows={7}
        maxLength={MAX_DEFINITION_LENGTH}
        value={value}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value)}
        onKeyDown={onKeyDown}
      />
      <p className="field-hint">Entrée : nouvelle ligne · ligne vide : nouveau paragraphe</p>
      {value.trim() !== '' ? (
        <details className="glossary-preview">
          <summary>Aperçu du rendu</summary>
          <RichDefinition text={value} />
        </details>
      ) : null}
    </div>
  );
}
