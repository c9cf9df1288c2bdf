// A definition drawn from its rich text.

import type { ReactNode } from 'react';
import { parseRichText, type Span } from './richText';

function SpanView({ span }: { span: Span }) {
  let node: ReactNode = span.text;
  if (span.marks.includes('italic')) node = <em>{node}</em>;
  if (span.marks.includes('underline')) node = <u>{node}</u>;
  if (span.marks.includes('bold')) node = <strong>{node}</strong>;
  return node;
}

const Spans = ({ spans }: { spans: Span[] }) => spans.map((span, index) => <SpanView key={index} span={span} />);

export function RichDefinition({ text }: { text: string }) {
  return (
    <div className="glossary-rich">
      {parseRichText(text).map((paragraph, index) => (
        <div key={index} className="glossary-paragraph">
          {paragraph.map((block, at) =>
            block.kind === 'list' ? (
              <ul key={at}>
                {block.items.map((item, line) => (
                  <li key={line}>
                    <Spans spans={item} />
                  </li>
                ))}
              </ul>
            ) : (
              <p key={at}>
                {block.lines.map((line, row) => (
                  <span key={row}>
                    {row > 0 ? <br /> : null}
                    <Spans spans={line} />
                  </span>
                ))}
              </p>
            ),
          )}
        </div>
      ))}
    </div>
  );
}
