// The cable colour data of the memo "Épanouissement câbles": the families,
// their variants and the colour of each conductor.

export const CABLE_MEMO = { id: 'cable-expansion', title: 'Épanouissement câbles', dataVersion: 1 } as const;

export const CABLE_FAMILIES = ['ZUG-S', 'ZUT-S', 'ZPGU', 'ZPFU', 'ZPAU'] as const;
export type CableFamily = (typeof CABLE_FAMILIES)[number];

export const CABLE_COLOURS = ['Blanc', 'Incolore', 'Noir', 'Bleu', 'Jaune', 'Rouge', 'Vert', 'Marron'] as const;
export type CableColour = (typeof CABLE_COLOURS)[number];

/** The swatch of each colour; Incolore is drawn with a "clear" pattern of its own. */
export const SWATCHES: Readonly<Record<CableColour, string>> = {
  Blanc: '#fff',
  Incolore: 'transparent',
  Noir: '#111',
  Bleu: '#0879c4',
  Jaune: '#f3d329',
  Rouge: '#dc3636',
  Vert: '#639b38',
  Marron: '#865629',
};

/** A family and pair count: the colour of conductors 2, 4, 6…, the first colour and an optional pair-2 colour. */
export type CableVariant = { family: CableFamily; pairs: number; first: CableColour; pairTwo?: CableColour; list: readonly CableColour[] };

const colours = (text: string) => text.split(', ') as CableColour[];

const L6 = colours('Noir, Bleu, Jaune, Marron, Rouge, Vert');
const L12 = colours('Noir, Bleu, Jaune, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert');
const L28 = colours(
  'Noir, Bleu, Jaune, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge',
);
const L56 = colours(
  'Noir, Bleu, Jaune, Rouge, Vert, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune',
);

// The three P families share one set of variants.
const P_VARIANTS: Omit<CableVariant, 'family'>[] = [
  { pairs: 1, first: 'Incolore', list: ['Noir'] },
  { pairs: 2, first: 'Incolore', pairTwo: 'Jaune', list: ['Noir', 'Bleu'] },
  { pairs: 4, first: 'Incolore', list: colours('Noir, Bleu, Jaune, Rouge') },
  { pairs: 7, first: 'Incolore', list: colours('Noir, Noir, Bleu, Jaune, Rouge, Vert, Bleu') },
  { pairs: 14, first: 'Incolore', list: colours('Noir, Bleu, Jaune, Rouge, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu') },
  {
    pairs: 21,
    first: 'Incolore',
    list: colours('Noir, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Noir, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert, Bleu, Jaune, Rouge, Vert'),
  },
  { pairs: 28, first: 'Incolore', list: L28 },
  { pairs: 56, first: 'Incolore', list: L56 },
];

export const CABLE_VARIANTS: readonly CableVariant[] = [
  { family: 'ZUG-S', pairs: 1, first: 'Blanc', list: ['Noir'] },
  { family: 'ZUG-S', pairs: 3, first: 'Blanc', list: colours('Noir, Bleu, Jaune') },
  { family: 'ZUG-S', pairs: 6, first: 'Blanc', list: L6 },
  { family: 'ZUG-S', pairs: 12, first: 'Blanc', list: L12 },
  { family: 'ZUG-S', pairs: 28, first: 'Blanc', list: L28 },
  { family: 'ZUT-S', pairs: 2, first: 'Incolore', pairTwo: 'Jaune', list: ['Noir', 'Bleu'] },
  { family: 'ZUT-S', pairs: 6, first: 'Blanc', list: L6 },
  { family: 'ZUT-S', pairs: 12, first: 'Blanc', list: L12 },
  ...(['ZPGU', 'ZPFU', 'ZPAU'] as const).flatMap((family) => P_VARIANTS.map((variant) => ({ family, ...variant }))),
];

/** A family's variants in increasing pair count. */
export function familyVariants(family: CableFamily): CableVariant[] {
  return CABLE_VARIANTS.filter((variant) => variant.family === family).sort((a, b) => a.pairs - b.pairs);
}

export function findVariant(family: string, pairs: number): CableVariant | undefined {
  return CABLE_VARIANTS.find((variant) => variant.family === family && variant.pairs === pairs);
}

/**
 * Conductor n (from 1) of a variant: 2k takes the k-th colour of the list;
 * 2k−1 takes the first colour, except conductor 3 of a variant with a pair-2 colour.
 */
export function conductorColour(variant: CableVariant, conductor: number): CableColour | undefined {
  if (!Number.isInteger(conductor) || conductor < 1 || conductor > 2 * variant.pairs) return undefined;
  if (conductor % 2 === 0) return variant.list[conductor / 2 - 1];
  if (conductor === 3 && variant.pairTwo) return variant.pairTwo;
  return variant.first;
}

export type Conductor = { number: number; colour: CableColour };

/** The conductors of a variant that have a colour, in order. */
export function conductors(variant: CableVariant): Conductor[] {
  const shown: Conductor[] = [];
  for (let number = 1; number <= 2 * variant.pairs; number += 1) {
    const colour = conductorColour(variant, number);
    if (colour) shown.push({ number, colour });
  }
  return shown;
}

export const MAX_PAIR_COUNT = Math.max(...CABLE_VARIANTS.map((variant) => variant.pairs));
