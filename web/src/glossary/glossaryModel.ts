// The glossary as the documentary service exchanges it and the front end
// keeps it, its check, and the built-in copy that ships with the program.

import builtin from './builtinGlossary.json';

export type GlossaryEntry = { id: string; term: string; definition: string };
export type Glossary = { schema?: number; revision: string; entries: GlossaryEntry[] };

export const MAX_GLOSSARY_ENTRIES = 10_000;
export const GLOSSARY_INVALID = 'Glossaire invalide';

/** A refusal of the glossary itself, worded for the user. */
export class GlossaryError extends Error {}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';

/** An entry is valid only when its id, term and definition are all non-empty texts. */
export const validEntry = (value: unknown): value is GlossaryEntry =>
  isObject(value) && filled(value.id) && filled(value.term) && filled(value.definition);

/** The glossary `value` holds, or a GlossaryError "Glossaire invalide". */
export function checkedGlossary(value: unknown): Glossary {
  if (!isObject(value) || typeof value.revision !== 'string' || !Array.isArray(value.entries)) throw new GlossaryError(GLOSSARY_INVALID);
  const { entries } = value;
  if (entries.length > MAX_GLOSSARY_ENTRIES || !entries.every(validEntry)) throw new GlossaryError(GLOSSARY_INVALID);
  const glossary: Glossary = {
    revision: value.revision,
    entries: entries.map(({ id, term, definition }) => ({ id, term, definition })),
  };
  if (typeof value.schema === 'number') glossary.schema = value.schema;
  return glossary;
}

/**
 * The built-in copy: the shipped list keeps every term in its order and id,
 * but a term whose definition is not given yet has none, and such an entry
 * is not valid: only the defined entries are offered.
 */
export function builtinGlossary(): Glossary {
  return { schema: builtin.schema, revision: builtin.revision, entries: builtin.entries.filter(validEntry) };
}
