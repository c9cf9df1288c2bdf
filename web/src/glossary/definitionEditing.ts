// The toolbar actions of the definition editor, on the text and its
// selection: a mark pair put around the selection or taken off it, and the
// bulleted list put on or taken off the lines the selection touches.

import { isListItem } from './richText';

export type Edit = { text: string; start: number; end: number };

const PLACEHOLDER = 'texte';

/** The number of "*" that run left of `at` (towards the start), or right of it. */
function stars(text: string, at: number, direction: -1 | 1): number {
  let count = 0;
  for (let index = direction < 0 ? at - 1 : at; text[index] === '*'; index += direction) count += 1;
  return count;
}

/** True when `token` stands right before `start` and right after `end`; a single "*" is not half of a "**". */
function enclosedBy(text: string, start: number, end: number, token: string): boolean {
  if (token === '*') return stars(text, start, -1) % 2 === 1 && stars(text, end, 1) % 2 === 1;
  return text.slice(start - token.length, start) === token && text.slice(end, end + token.length) === token;
}

/** Takes the mark pair `token` off the selection when it encloses it, else puts it around the selection (or "texte"). */
export function toggleMark({ text, start, end }: Edit, token: '**' | '__' | '*'): Edit {
  const selected = text.slice(start, end);
  const inner = selected.slice(token.length, selected.length - token.length);
  const holdsPair =
    token === '*'
      ? selected.length >= 2 && stars(selected, 0, 1) % 2 === 1 && stars(selected, selected.length, -1) % 2 === 1
      : selected.length >= 2 * token.length && selected.startsWith(token) && selected.endsWith(token);
  if (holdsPair) {
    return { text: text.slice(0, start) + inner + text.slice(end), start, end: start + inner.length };
  }
  if (start >= token.length && enclosedBy(text, start, end, token)) {
    return { text: text.slice(0, start - token.length) + selected + text.slice(end + token.length), start: start - token.length, end: end - token.length };
  }
  const body = selected === '' ? PLACEHOLDER : selected;
  const opened = start + token.length;
  return { text: `${text.slice(0, start)}${token}${body}${token}${text.slice(end)}`, start: opened, end: opened + body.length };
}

/** Takes the list markers off the touched lines when all are items, else makes items of those that are not. */
export function toggleList({ text, start, end }: Edit): Edit {
  const from = text.lastIndexOf('\n', start - 1) + 1;
  const lineEnd = text.indexOf('\n', end > start && text[end - 1] === '\n' ? end - 1 : end);
  const to = lineEnd < 0 ? text.length : lineEnd;
  const lines = text.slice(from, to).split('\n');
  const changed = lines.every(isListItem) ? lines.map((line) => line.replace(/^[-•]\s+/u, '')) : lines.map((line) => (isListItem(line) ? line : `- ${line}`));
  const block = changed.join('\n');
  return { text: text.slice(0, from) + block + text.slice(to), start: from, end: from + block.length };
}
