// Test support: serves the font files that registerFonts fetches, and the
// template models, from disk.

import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, vi } from 'vitest';
import { folderModels } from '../../build-tools/sheetModels';

const FONT_DIRS: [RegExp, string][] = [
  [/(Carlito-[A-Za-z]+\.ttf)/, '/usr/share/fonts/truetype/crosextra'],
  [/(LiberationSerif-[A-Za-z]+\.ttf)/, '/usr/share/fonts/truetype/liberation2'],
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

/** For a whole test file: `fetch` answers the template models of templates/xlsx and the fonts. */
export function serveTemplatesAndFonts(): void {
  const models = folderModels(resolve(process.cwd(), 'templates/xlsx'));
  const fonts = fontFetch();
  beforeAll(() => {
    vi.stubGlobal('fetch', async (url: string) => {
      const m = /templates\/([a-z0-9-]+)\.json$/.exec(url);
      if (m) return models.has(m[1]) ? new Response(JSON.stringify(models.get(m[1]))) : new Response(null, { status: 404 });
      return fonts(url);
    });
  });
  afterAll(() => vi.unstubAllGlobals());
}
