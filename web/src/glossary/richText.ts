// The rich text of glossary definitions: paragraphs split by an empty line,
// line breaks kept, "-" or "•" items of a bulleted list, and "**" bold,
// "__" underlined and "*" italic marks that never span a line break.

export type Mark = 'bold' | 'underline' | 'italic';

/** A run of text inside one line, with the marks that enclose it. */
export type Span = { text: string; marks: readonly Mark[] };

/** Inside a paragraph: a plain line, or a run of consecutive list items. */
export type Block = { kind: 'lines'; lines: Span[][] } | { kind: 'list'; items: Span[][] };

export type Paragraph = Block[];

const MARKERS: readonly { token: string; mark: Mark }[] = [
  { token: '**', mark: 'bold' },
  { token: '__', mark: 'underline' },
  { token: '*', mark: 'italic' },
];

const LIST_ITEM = /^[-•]\s+/u;

/** The lines of a text, every carriage return read as a line break. */
export const textLines = (text: string) => text.replace(/\r\n?/gu, '\n').split('\n');

export const isListItem = (line: string) => LIST_ITEM.test(line);

/** Where the closing `token` of a mark opened at `from` lies, or -1 (a single "*" never closes on a "**"). */
function closing(line: string, token: string, from: number): number {
  for (let at = line.indexOf(token, from); at >= 0; at = line.indexOf(token, at + 1)) {
    // "***" closes a "**" on its last two stars, after the "*" it also closes.
    if (token === '**') return line[at + 2] === '*' ? at + 1 : at;
    if (token !== '*') return at;
    if (line[at + 1] !== '*' && line[at - 1] !== '*') return at;
  }
  return -1;
}

/** The spans of one line. */
export function inlineSpans(line: string, marks: readonly Mark[] = []): Span[] {
  const spans: Span[] = [];
  let text = '';
  const flush = () => {
    if (text !== '') spans.push({ text, marks });
    text = '';
  };
  for (let at = 0; at < line.length; ) {
    const marker = MARKERS.find(({ token, mark }) => !marks.includes(mark) && line.startsWith(token, at) && (token !== '*' || line[at + 1] !== '*'));
    const end = marker ? closing(line, marker.token, at + marker.token.length) : -1;
    if (marker && end > at + marker.token.length) {
      flush();
      spans.push(...inlineSpans(line.slice(at + marker.token.length, end), [...marks, marker.mark]));
      at = end + marker.token.length;
    } else {
      text += line[at];
      at += 1;
    }
  }
  flush();
  return spans;
}

/** The paragraphs of a definition as they are drawn. */
export function parseRichText(text: string): Paragraph[] {
  const paragraphs: Paragraph[] = [];
  let blocks: Block[] = [];
  const close = () => {
    if (blocks.length > 0) paragraphs.push(blocks);
    blocks = [];
  };
  for (const line of textLines(text)) {
    if (line.trim() === '') {
      close();
      continue;
    }
    const last = blocks.at(-1);
    if (isListItem(line)) {
      const item = inlineSpans(line.replace(LIST_ITEM, ''));
      if (last?.kind === 'list') last.items.push(item);
      else blocks.push({ kind: 'list', items: [item] });
    } else {
      const spans = inlineSpans(line);
      if (last?.kind === 'lines') last.lines.push(spans);
      else blocks.push({ kind: 'lines', lines: [spans] });
    }
  }
  close();
  return paragraphs;
}

const spansText = (spans: readonly Span[]) => spans.map((span) => span.text).join('');

/** The definition without its marks, each list marker at a line start made "• ". */
export function plainDefinition(text: string): string {
  return textLines(text)
    .map((line) => (isListItem(line) ? `• ${spansText(inlineSpans(line.replace(LIST_ITEM, '')))}` : spansText(inlineSpans(line))))
    .join('\n');
}
