import { EPI_TABLE, FORM_SHAPES, GEO_FAMILIES, GeoShapeCatalogue, geoProposalFamily, isFormShape, isFramedShape, isLineShape, isTrackSideShape } from './catalogue';

describe('GeoShapeCatalogue', () => {
  it('holds 138 symbols: each in one family but four, and the 19 EPI built from their table', () => {
    expect(GeoShapeCatalogue.size).toBe(138);
    expect(GEO_FAMILIES).toHaveLength(15);
    const inFamilies = GEO_FAMILIES.flatMap((family) => family.entries.flatMap((entry) => ('shape' in entry ? [entry.shape] : [])));
    expect(new Set(inFamilies).size).toBe(inFamilies.length);
    for (const id of inFamilies) expect(GeoShapeCatalogue.has(id), id).toBe(true);
    expect([...GeoShapeCatalogue.keys()].filter((id) => !inFamilies.includes(id))).toEqual(['tableau-P', 'tableau-ZR', 'tiv-distance', 'tiv-rappel']);
    expect(GeoShapeCatalogue.get('epi-etustu')).toEqual({ id: 'epi-etustu', name: 'EPI ETU/STU · Entrée dans un TUnnel et Sortie d’un TUnnel', kind: 'bsp', label: 'ETU/STU' });
    expect([...GeoShapeCatalogue.values()].filter((shape) => shape.kind === 'bsp').map((shape) => shape.id)).toEqual(EPI_TABLE.map(([id]) => id));
  });

  it.each([
    ['signal', 'Feu M ⊗', 'signal', 'M0000'],
    ['pont', 'DCV', 'dcv', 'DCV00,0'],
    ['poste', 'Poste (PRS, PAI, SEI, CAI)', 'centre', 'SEI 13'],
    ['batiment-voyageurs', 'Bâtiment voyageurs (BV)', 'annotation', 'BV'],
    ['destination', 'Origine / destination', 'annotation', 'PARIS | BRUXELLES - LONDRES'],
    ['forme-losange', 'Losange', 'annotation', 'Losange'],
    ['point-comptage', 'Compteur d’essieux · point de comptage', 'signal', 'n°1'],
    ['avis-nouveau', 'Avis de nouvelle signalisation', 'signal', 'VL | R | A | S'],
  ])('%s: %s, kind %s, label %j', (id, name, kind, label) => {
    expect(GeoShapeCatalogue.get(id)).toEqual({ id, name, kind, label });
  });

  it('tells track-side and framed symbols', () => {
    expect(['epi-k65', 'balise-faible', 'point-comptage', 'pedale-electronique'].every(isTrackSideShape)).toBe(true);
    expect(['signal', 'tivd-fixe', undefined].some(isTrackSideShape)).toBe(false);
    expect(['pont', 'forme-cercle', 'quai'].every(isFramedShape)).toBe(true);
    expect(['forme-ligne', 'chassis-A', 'epi-k65'].some(isFramedShape)).toBe(false);
  });
});

describe('geoProposalFamily', () => {
  it.each([
    ['track', 'V1', undefined],
    ['annotation', 'z1303A', undefined],
    ['joint', 'LIMITE DE CANTON 12', 'canton'],
    ['joint', 'JIC', 'joint'],
    ['zone', 'Canton 4', 'canton'],
    ['zone', 'Cantonnement', 'zone'],
    ['centre', 'Zone d’action du PRS', 'action'],
    ['centre', "zone d'action", 'action'],
    ['signal', 'Accès 3', 'access'],
    ['signal', 'Accèslibre', 'signal'],
    ['signal', 'PRo 12', 'pro'],
    ['signal', 'PRO 12', 'signal'],
    ['dcv', 'DCV 1', 'dcv'],
  ])('%s %j → %s', (kind, label, family) => {
    expect(geoProposalFamily({ kind, label })).toBe(family);
  });
});

describe('geo plan shapes', () => {
  it('knows the free shapes and the two line shapes', () => {
    expect(FORM_SHAPES.filter(isLineShape)).toEqual(['forme-ligne', 'forme-fleche']);
    expect(isFormShape('forme-texte')).toBe(true);
    expect(isFormShape('signal-carre')).toBe(false);
    expect(isLineShape('forme-rectangle')).toBe(false);
  });
});
