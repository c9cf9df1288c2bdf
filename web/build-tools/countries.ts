// The country names of the project form: ISO 3166-1 alpha-2 codes with their
// French names, read at build time from Debian's iso-codes data (the code list
// and its French translation catalogue), as the module "virtual:countries".

import { readFileSync } from 'node:fs';
import type { Plugin } from 'vite';

const CODES = '/usr/share/iso-codes/json/iso_3166-1.json';
const FRENCH = '/usr/share/locale/fr/LC_MESSAGES/iso_3166-1.mo';
const MODULE = 'virtual:countries';

/** The translations of a GNU gettext catalogue (.mo), original text to translated text. */
export function readCatalogue(bytes: Buffer): Map<string, string> {
  const magic = bytes.readUInt32LE(0);
  const read = magic === 0x950412de ? (at: number) => bytes.readUInt32LE(at) : (at: number) => bytes.readUInt32BE(at);
  if (magic !== 0x950412de && bytes.readUInt32BE(0) !== 0x950412de) throw new Error(`${FRENCH}: not a gettext catalogue`);
  const count = read(8);
  const originals = read(12);
  const translations = read(16);
  const text = (table: number, index: number) => {
    const length = read(table + index * 8);
    const offset = read(table + index * 8 + 4);
    return bytes.toString('utf8', offset, offset + length);
  };
  const entries = new Map<string, string>();
  for (let index = 0; index < count; index += 1) entries.set(text(originals, index), text(translations, index));
  return entries;
}

export type Country = { code: string; name: string };

/** Every alpha-2 code with its French short name (the English one where the catalogue has none), in French order. */
export function frenchCountries(): Country[] {
  const list = (JSON.parse(readFileSync(CODES, 'utf8')) as { '3166-1': { alpha_2: string; name: string }[] })['3166-1'];
  const french = readCatalogue(readFileSync(FRENCH));
  const collator = new Intl.Collator('fr', { sensitivity: 'base' });
  return list
    .map((entry) => ({ code: entry.alpha_2, name: french.get(entry.name) || entry.name }))
    .sort((a, b) => collator.compare(a.name, b.name));
}

export function countries(): Plugin {
  return {
    name: 'countries',
    resolveId: (id) => (id === MODULE ? `\0${MODULE}` : null),
    load: (id) => (id === `\0${MODULE}` ? `export default ${JSON.stringify(frenchCountries())};` : null),
  };
}
