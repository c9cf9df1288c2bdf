// Test support: serves the font files that registerFonts fetches from disk.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const FONT_DIRS: [RegExp, string][] = [
  [/(Carlito-[A-Za-z]+\.ttf)/, '/usr/share/fonts/truetype/crosextra'],
  [/standard_fonts\/(LiberationSans-[A-Za-z]+\.ttf)/, resolve(process.cwd(), 'node_modules/pdfjs-dist/standard_fonts')],
];

export function fontFetch(): typeof fetch {
  return (async (input: RequestInfo | URL) => {
    const url = String(input);
    for (const [pattern, dir] of FONT_DIRS) {
      const m = pattern.exec(url);
      if (m) return new Response(readFileSync(`${dir}/${m[1]}`));
    }
    return new Response(null, { status: 404 });
  }) as typeof fetch;
}
