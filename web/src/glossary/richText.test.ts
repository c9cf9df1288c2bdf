import { describe, expect, it } from 'vitest';
import { toggleList, toggleMark, type Edit } from './definitionEditing';
import { inlineSpans, parseRichText, plainDefinition } from './richText';

describe('the rich text of a definition', () => {
  it.each([
    ['**Gras** et *italique*', [{ text: 'Gras', marks: ['bold'] }, { text: ' et ', marks: [] }, { text: 'italique', marks: ['italic'] }]],
    ['__souligné__', [{ text: 'souligné', marks: ['underline'] }]],
    ['**gras *et penché***x', [{ text: 'gras ', marks: ['bold'] }, { text: 'et penché', marks: ['bold', 'italic'] }, { text: 'x', marks: [] }]],
    ['5 * 3 = 15', [{ text: '5 * 3 = 15', marks: [] }]],
    ['** vide** et ****', [{ text: ' vide', marks: ['bold'] }, { text: ' et ****', marks: [] }]],
    ['**ouvert', [{ text: '**ouvert', marks: [] }]],
  ])('reads the marks of %j', (line, spans) => {
    expect(inlineSpans(line)).toEqual(spans);
  });

  it('splits paragraphs on blank lines, keeps line breaks and groups list items; no mark spans a line break', () => {
    const paragraphs = parseRichText('Première\r\n**deux\nlignes**\n \t\n- un\n• deux\n-sans espace');
    expect(paragraphs).toHaveLength(2);
    expect(paragraphs[0]).toEqual([{ kind: 'lines', lines: [[{ text: 'Première', marks: [] }], [{ text: '**deux', marks: [] }], [{ text: 'lignes**', marks: [] }]] }]);
    expect(paragraphs[1]).toEqual([
      { kind: 'list', items: [[{ text: 'un', marks: [] }], [{ text: 'deux', marks: [] }]] },
      { kind: 'lines', lines: [[{ text: '-sans espace', marks: [] }]] },
    ]);
  });

  it('gives the plain form: marks removed, every list marker made "• "', () => {
    expect(plainDefinition('**Voie** __unique__\r- *un*\n•\tdeux\n\n5 * 3')).toBe('Voie unique\n• un\n• deux\n\n5 * 3');
  });
});

/** `text` with its selection written as [ and ]. */
function edit(text: string): Edit {
  const start = text.indexOf('[');
  const end = text.indexOf(']') - 1;
  return { text: text.replace('[', '').replace(']', ''), start, end };
}
const shown = ({ text, start, end }: Edit) => `${text.slice(0, start)}[${text.slice(start, end)}]${text.slice(end)}`;

describe('the definition toolbar', () => {
  it.each([
    ['a [mot] ici', '**', 'a **[mot]** ici'],
    ['a **[mot]** ici', '**', 'a [mot] ici'],
    ['a [**mot**] ici', '**', 'a [mot] ici'],
    ['a [] ici', '__', 'a __[texte]__ ici'],
    ['a [mot] ici', '*', 'a *[mot]* ici'],
    ['a *[mot]* ici', '*', 'a [mot] ici'],
    ['a **[mot]** ici', '*', 'a ***[mot]*** ici'],
    ['a ***[mot]*** ici', '*', 'a **[mot]** ici'],
    ['a [**mot**] ici', '*', 'a *[**mot**]* ici'],
  ])('%j with %j gives %j', (before, token, after) => {
    expect(shown(toggleMark(edit(before), token as '**' | '__' | '*'))).toBe(after);
  });

  it.each([
    ['avant\nun[e\nde]ux\naprès', 'avant\n[- une\n- deux]\naprès'],
    ['[- une\n• deux]', '[une\ndeux]'],
    ['- une\nde[]ux', '- une\n[- deux]'],
    ['[- une\ndeux]', '[- une\n- deux]'],
    ['[une\n]deux', '[- une]\ndeux'],
  ])('the list on %j gives %j', (before, after) => {
    expect(shown(toggleList(edit(before)))).toBe(after);
  });
});
