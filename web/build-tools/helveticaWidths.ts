// The widths of the printable ASCII characters (codes 32 to 126) of Helvetica
// and Helvetica-Bold, in thousandths of the text size, read at build time from
// the AFM files of Debian's fonts-urw-base35 (Nimbus Sans, metric-compatible
// with Helvetica), as the module "virtual:helvetica-widths".

import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

const FOLDER = '/usr/share/fonts/type1/urw-base35';
const MODULE = 'virtual:helvetica-widths';

// Glyph names of codes 32 to 126 under the Windows code page the PDF declares.
const ASCII_NAMES = (
  'space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft parenright asterisk plus comma hyphen period slash ' +
  'zero one two three four five six seven eight nine colon semicolon less equal greater question at ' +
  'A B C D E F G H I J K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum underscore grave ' +
  'a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar braceright asciitilde'
).split(' ');

/** The widths of codes 32 to 126 read from an AFM file's character metrics, by glyph name. */
export function asciiWidths(afm: string): number[] {
  const byName = new Map<string, number>();
  for (const line of afm.split('\n')) {
    const match = /^C\s+-?\d+\s*;\s*WX\s+(\d+)\s*;\s*N\s+(\S+)\s*;/.exec(line);
    if (match) byName.set(match[2], Number(match[1]));
  }
  return ASCII_NAMES.map((name) => {
    const width = byName.get(name);
    if (width === undefined) throw new Error(`helvetica widths: no glyph ${name}`);
    return width;
  });
}

export function helveticaWidths(): Plugin {
  return {
    name: 'helvetica-widths',
    resolveId: (id) => (id === MODULE ? `\0${MODULE}` : null),
    load: (id) => {
      if (id !== `\0${MODULE}`) return null;
      const regular = asciiWidths(readFileSync(`${FOLDER}/NimbusSans-Regular.afm`, 'latin1'));
      const bold = asciiWidths(readFileSync(`${FOLDER}/NimbusSans-Bold.afm`, 'latin1'));
      return `export default ${JSON.stringify({ regular, bold })};`;
    },
  };
}
