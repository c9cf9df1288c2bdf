// What the benchmarks run in headless Chromium share: their page side, bundled
// by Vite into one script that defines the global `name`.

import { fileURLToPath } from 'node:url';
import { build } from 'vite';

export async function pageScript(entry: URL, name: string): Promise<string> {
  const output = await build({
    configFile: false,
    logLevel: 'silent',
    build: { write: false, minify: false, lib: { entry: fileURLToPath(entry), formats: ['iife'], name } },
  });
  const outputs = Array.isArray(output) ? output : [output];
  const chunk = outputs.flatMap((entry) => ('output' in entry ? entry.output : [])).find((item) => item.type === 'chunk');
  if (!chunk || chunk.type !== 'chunk') throw new Error('the page script was not bundled');
  return chunk.code;
}
