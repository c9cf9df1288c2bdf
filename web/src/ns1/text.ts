// The keys of NS1 texts: the search form of a text, of an NS1 code and of a
// designation, and the questions about the catalogue that the assistant
// understands ("quel est le symbole du relais NS1-C…").

/** Canonical decomposition, accents dropped, upper case, the typographic apostrophe straight, trimmed. */
export function normalizeNs1Text(text: string): string {
  return text
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toUpperCase()
    .replace(/\u2019/g, "'")
    .trim();
}

/** The normalised text, a leading "N.S.1" written "NS1", without white space, hyphens or dashes. */
export function ns1CodeKey(text: string): string {
  return normalizeNs1Text(text)
    .replace(/^N\.?S\.?1/, 'NS1')
    .replace(/[\s\u2010\u2011\u2013\u2014-]/g, '');
}

/** The normalised text, white space single, "PFCO" followed by a digit read as "PFC0". */
export function ns1DesignationKey(text: string): string {
  return normalizeNs1Text(text)
    .replace(/\s+/g, ' ')
    .replace(/PFCO(?=\d)/g, 'PFC0');
}

export type Ns1Question = { kind: 'reverse' | 'symbol' | 'designation'; term: string };

const QUESTION =
  /^(?:DANS LE CATALOGUE NS1[,\s]+)?(?:(?:DONNE[ -]MOI\s+(?:LA|LE)|C'EST QUOI\s+(?:LA|LE)|QUELLE EST LA|QUEL EST LE)\s+)?(DESIGNATION NS1|DESIGNATION|(?:NUMERO DE )?SYMBOLE)\s+(?:DE|DU|DES|POUR)\s+(.+?)\.?$/;

/** What a question asks of the catalogue and about which term; null for any other text. */
export function parseNs1Question(question: string): Ns1Question | null {
  const found = QUESTION.exec(normalizeNs1Text(question).replace(/[?!\s]+$/, ''));
  if (!found) return null;
  const term = found[2].replace(/^(?:LES? )?RELAIS\s+/, '').trim();
  if (!term) return null;
  const kind = found[1] === 'DESIGNATION NS1' ? 'reverse' : found[1] === 'DESIGNATION' ? 'designation' : 'symbol';
  return { kind, term };
}
