// The symbols a geo plan object can carry, their families in the symbol
// picker, the symbol groups the operations and the drawing rely on, the kind
// labels, the track directions and the analysis categories.

export const GEO_KINDS = ['track', 'zone', 'joint', 'bsp', 'signal', 'dcv', 'centre', 'connection', 'annotation'] as const;
export type GeoKind = (typeof GEO_KINDS)[number];

export const KIND_LABELS: Readonly<Record<GeoKind, string>> = {
  track: 'Voies',
  zone: 'Zones CDV',
  joint: 'Joints',
  bsp: 'BSP',
  signal: 'Installations de sécurité',
  dcv: 'DCV',
  centre: 'Centres',
  connection: 'Aiguilles',
  annotation: 'Annotations',
};

export type GeoShape = { id: string; name: string; kind: GeoKind; label: string };

/** The EPI table: id, short label, description. */
export const EPI_TABLE: readonly (readonly [string, string, string])[] = [
  ['epi-k65', 'K65', 'Contrôle de vitesse à 65 km/h'],
  ['epi-k22', 'K22', 'Contrôle de vitesse à 22 km/h'],
  ['epi-cct', 'CCt', '« Coupez Courant »'],
  ['epi-acct', 'ACCt', 'Annonce « Coupez Courant »'],
  ['epi-ecct', 'ECCt', 'Exécution « Coupez Courant »'],
  ['epi-bp', 'BP', '« Baissez Panto »'],
  ['epi-abp', 'ABP', 'Annonce « Baissez Panto »'],
  ['epi-ebp', 'EBP', 'Exécution « Baissez Panto »'],
  ['epi-ar', 'Ar', 'Armement du dispositif de signalisation de cabine'],
  ['epi-de', 'De', 'Désarmement du dispositif de signalisation de cabine'],
  ['epi-arde', 'Ar/De', 'Armement et désarmement de la signalisation de cabine'],
  ['epi-eb', 'EB', 'Entrée Balise'],
  ['epi-eds', 'EDS', 'Entrée Double Signalisation'],
  ['epi-chv', 'Ch.V', 'Changement de Voie, changement de TVM'],
  ['epi-etu', 'ETU', 'Entrée TUnnel'],
  ['epi-stu', 'STU', 'Sortie TUnnel'],
  ['epi-etustu', 'ETU/STU', 'Entrée dans un TUnnel et Sortie d’un TUnnel'],
  ['epi-cr', 'CR', 'Commutation de Canal Radio'],
  ['epi-sr', 'SR', 'Commutation du Système Radio'],
];

// id, name, default label; kind signal unless a fourth member says otherwise.
type Row = readonly [string, string, string, GeoKind?];

const WRITTEN: readonly Row[] = [
  ['destination', 'Origine / destination', 'PARIS | BRUXELLES - LONDRES', 'annotation'],
  ['signal', 'Feu M ⊗', 'M0000'],
  ['chassis-A', 'Châssis A (3 feux)', 'A0000'],
  ['chassis-C', 'Châssis C (5 feux)', 'C0000'],
  ['chassis-F', 'Châssis F (7 feux, ralentissement)', 'F0000'],
  ['chassis-H', 'Châssis H (9 feux, rappel)', 'H0000'],
  ['chassis-ID', 'Châssis ID (indicateur de direction)', 'ID0000'],
  ['chassis-R', 'Châssis R (écran circulaire)', 'R0000'],
  ['chassis-K', 'Châssis K (2 feux)', 'K0000'],
  ['disque', 'Disque', 'D0000'],
  ['panneau-signal', 'Panneau de signal (indications)', 'C | S | A | VL'],
  ['panneau-bas', 'Panneau bas (cellules séparées)', 'C | A'],
  ['panneau-plaque', 'Plaque d’indications', 'D | C | S'],
  ['guidon', 'Guidon d’arrêt', '1'],
  ['datzd', 'DATZD (feux vert et rouge)', 'DATZD 00,0'],
  ['datzd-dv', 'DATZD double voie', 'DATZD'],
  ['datzd-vu', 'DATZD voie unique', 'DATZD'],
  ['gabarit-reduit', 'Pancarte de gabarit réduit', 'GR'],
  ['pancarte-chantier', 'Pancarte de chantier', 'Chantier'],
  ['tidd', 'TIDD (indicateur de direction)', 'TIDD'],
  ['tableau-g', 'Tableau G (garage)', 'G'],
  ['tableau-d', 'Tableau D (dégagement)', 'D'],
  ['tableau-givre', 'Tableau de givrage', 'Givre'],
  ['avis-nouveau', 'Avis de nouvelle signalisation', 'VL | R | A | S'],
  ['avis-hors-service', 'Avis de signal hors service', 'HS'],
  ['avis-suppression', 'Avis de suppression de signal', 'Supp.'],
  ['repere-etcs', 'Repère d’arrêt ETCS', 'ETCS'],
  ['groupement-reperes', 'Groupement de repères ETCS', 'Repères'],
  ['groupement-etcs-cible', 'Groupement de repères ETCS avec cible', 'Cible'],
  ['pancarte-c', 'Pancarte C (ETCS)', 'C'],
  ['tableau-texte', 'Tableau à texte (ETCS)', 'Texte'],
  ['groupement-tableau-c', 'Groupement de tableaux C', 'C'],
  ['balise-fixe', 'Eurobalise fixe', 'Eurobalise'],
  ['balise-commutable', 'Eurobalise commutable', 'Eurobalise'],
  ['balise-faible', 'Eurobalise faiblement commutable', 'Eurobalise'],
  ['balises-uni', 'Groupe de balises unidirectionnelles', 'Balises'],
  ['balises-uni-d', 'Groupe de balises unidirectionnelles · sens droit', 'Balises'],
  ['balises-uni-g', 'Groupe de balises unidirectionnelles · sens gauche', 'Balises'],
  ['balises-bi', 'Groupe de balises bidirectionnelles', 'Balises'],
  ['point-info-fixe', 'Point d’information fixe', 'PI'],
  ['point-info-commutable', 'Point d’information commutable', 'PI'],
  ['detecteur-gd', 'Détecteur de circulation · gauche vers droite', 'Détecteur'],
  ['detecteur-dg', 'Détecteur de circulation · droite vers gauche', 'Détecteur'],
  ['detecteur-2s', 'Détecteur de circulation · deux sens', 'Détecteur'],
  ['detecteur-oriente', 'Détecteur de circulation orienté', 'Détecteur'],
  ['detecteur-double', 'Détecteur de circulation double', 'Détecteur'],
  ['pedale-electronique', 'Pédale électronique', 'Pédale'],
  ['point-comptage', 'Compteur d’essieux · point de comptage', 'n°1'],
  ['tivd-fixe', 'TIVD fixe', '40'],
  ['tivd-refl', 'TIVD fixe réflectorisé', '40'],
  ['tivd-2', 'TIVD fixe à deux nombres', '60 | 40'],
  ['tivd-croco-fixe', 'TIVD fixe avec crocodile', '40'],
  ['tivd-croco-refl', 'TIVD réflectorisé avec crocodile', '40'],
  ['tivd-mobile-elec', 'TIVD mobile électrique', '40'],
  ['tivd-mobile-elec-v', 'TIVD mobile électrique (variante)', '40'],
  ['tivd-mobile-meca', 'TIVD mobile mécanique', '40'],
  ['tivd-mobile-meca-v', 'TIVD mobile mécanique (variante)', '40'],
  ['tivd-lumineux', 'TIVD lumineux', '40'],
  ['tiv-rappel-plan', 'TIV de rappel plan', '40'],
  ['chevron', 'Chevron pointe en bas', '<'],
  ['pancarte-z', 'Pancarte Z', 'Z'],
  ['pancarte-r', 'Pancarte R', 'R'],
  ['tiv-special', 'TIV spécial', '40'],
  ['vitesse-deux-sens', 'Limitation valable dans les deux sens', '40'],
  ['tableau-km', 'Repère kilométrique « Km »', 'Km'],
  ['pancarte', 'Pancarte ATC', 'PANCARTE | ATC'],
  ['ltv-distance', 'LTV · tableau d’annonce', '30'],
  ['ltv-execution', 'LTV · tableau d’exécution', 'E'],
  ['ltv-disque-jaune', 'LTV · disque jaune', '30'],
  ['ltv-fin', 'LTV · tableau de fin', 'Fin LTV'],
  ['ltv-p', 'LTV · pancarte P', 'P'],
  ['ltv-proximite', 'Repère de proximité', 'Proximité'],
  ['ltv-approche', 'LTV · pancarte d’approche', 'Approche'],
  ['ltv-fleche', 'LTV · flèche de direction', 'Flèche'],
  ['cc-execution', 'Coupez courant · exécution', 'CC'],
  ['cc-fin', 'Fin de coupez courant', 'Fin CC'],
  ['bp-distance', 'Baissez panto · annonce', 'BP'],
  ['bp-execution', 'Baissez panto · exécution', 'BP'],
  ['bp-fin', 'Fin de baissez panto', 'Fin BP'],
  ['fin-catenaire', 'Fin de caténaire', 'Fin caténaire'],
  ['bimode-vers', 'Annonce de changement de mode de traction', 'Bimode'],
  ['bimode', 'Changement de mode de traction', 'Bimode'],
  ['tension', 'Pancarte de tension (25000 LGV…)', '25000 LGV'],
  ['rev', 'Repère d’électrification (REV)', 'REV'],
  ['panneau', 'Panneau (texte)', 'PANNEAU | Sectionnement | à 1000m'],
  ['stm', 'STM / CE', 'STM.GM | CE00,0'],
  ['repere-f', 'Repère franchissable', 'F'],
  ['repere-nf', 'Repère non franchissable', 'Nf'],
  ['repere-nf-m', 'Repère non franchissable de manœuvre', 'Nf M'],
  ['repere-f-jaune', 'Repère franchissable jaune', 'F'],
  ['jalon-manoeuvre', 'Jalon de manœuvre', 'JM'],
  ['jalon-bleu', 'Jalon d’arrêt bleu', 'JA'],
  ['cab-distance', 'Annonce de signalisation de cabine', 'CAB'],
  ['cab-rappel', 'Rappel de signalisation de cabine', 'CAB'],
  ['cab-sortie', 'Sortie de signalisation de cabine', 'CAB'],
  ['transition-tvm', 'Transition TVM', 'TVM'],
  ['transition-cabine', 'Transition de type de signalisation de cabine', 'ERTMS N2'],
  ['pancarte-tgv', 'Pancarte TGV', 'TGV'],
  ['pont', 'DCV', 'DCV00,0', 'dcv'],
  ['cpt', 'CPT (commutateur de protection)', 'CPT0000'],
  ['atr', 'ATR', 'AU.ATR00/1'],
  ['box', 'Cartouche simple', 'Installation'],
  ['poste', 'Poste (PRS, PAI, SEI, CAI)', 'SEI 13', 'centre'],
  ['centre-pk', 'Centre', 'Centre', 'centre'],
  ['batiment-voyageurs', 'Bâtiment voyageurs (BV)', 'BV', 'annotation'],
  ['quai', 'Quai voyageurs', 'Quai', 'annotation'],
  ['forme-rectangle', 'Rectangle', 'Rectangle', 'annotation'],
  ['forme-carre', 'Carré', 'Carré', 'annotation'],
  ['forme-cercle', 'Cercle', 'Cercle', 'annotation'],
  ['forme-ellipse', 'Ellipse', 'Ellipse', 'annotation'],
  ['forme-triangle', 'Triangle', 'Triangle', 'annotation'],
  ['forme-losange', 'Losange', 'Losange', 'annotation'],
  ['forme-ligne', 'Ligne', 'Ligne', 'annotation'],
  ['forme-fleche', 'Flèche', 'Flèche', 'annotation'],
  ['forme-texte', 'Texte libre', 'Texte', 'annotation'],
  ['tableau-P', 'Tableau P', 'P'],
  ['tableau-ZR', 'Pancartes Z et R', 'Z | R'],
  ['tiv-distance', 'TIV mobile à distance', '90'],
  ['tiv-rappel', 'TIV de rappel', '90'],
];

/** Every symbol, by id. */
export const GeoShapeCatalogue: ReadonlyMap<string, GeoShape> = new Map(
  [
    ...WRITTEN.map(([id, name, label, kind]): GeoShape => ({ id, name, label, kind: kind ?? 'signal' })),
    ...EPI_TABLE.map(([id, short, description]): GeoShape => ({ id, name: `EPI ${short} · ${description}`, kind: 'bsp', label: short })),
  ].map((shape) => [shape.id, shape]),
);

export const shapeOf = (id: string | undefined): GeoShape | undefined => (id === undefined ? undefined : GeoShapeCatalogue.get(id));

export const FORM_SHAPES = ['forme-rectangle', 'forme-carre', 'forme-cercle', 'forme-ellipse', 'forme-triangle', 'forme-losange', 'forme-ligne', 'forme-fleche', 'forme-texte'] as const;
export const isFormShape = (id: string | undefined) => (FORM_SHAPES as readonly (string | undefined)[]).includes(id);
export const isLineShape = (id: string | undefined) => id === 'forme-ligne' || id === 'forme-fleche';

const TRACK_SIDE = new Set([
  'balise-fixe',
  'balise-commutable',
  'balise-faible',
  'balises-uni',
  'balises-uni-d',
  'balises-uni-g',
  'balises-bi',
  'point-info-fixe',
  'point-info-commutable',
  'detecteur-gd',
  'detecteur-dg',
  'detecteur-2s',
  'detecteur-oriente',
  'detecteur-double',
  'pedale-electronique',
  'point-comptage',
]);
/** Symbols that sit on the track line itself and may sit on a connection. */
export const isTrackSideShape = (id: string | undefined) => id !== undefined && (id.startsWith('epi-') || TRACK_SIDE.has(id));

const FRAMED = new Set(['signal', 'datzd', 'pancarte', 'stm', 'panneau', 'atr', 'cpt', 'box', 'destination', 'batiment-voyageurs', 'quai', 'pont', 'poste', 'centre-pk']);
/** Symbols sized by a frame (`boxSize`); the others are pictograms sized by `textScale`. */
export const isFramedShape = (id: string | undefined) => id !== undefined && (FRAMED.has(id) || (isFormShape(id) && !isLineShape(id)));

/** Entries of the symbol picker: a kind name, or a catalogue id. */
export type FamilyEntry = { kind: GeoKind } | { shape: string };
export type GeoFamily = { name: string; entries: readonly FamilyEntry[] };

const shapes = (...ids: string[]): FamilyEntry[] => ids.map((shape) => ({ shape }));

export const GEO_FAMILIES: readonly GeoFamily[] = [
  { name: 'Voies et zones', entries: [{ kind: 'joint' }, { kind: 'connection' }, { kind: 'annotation' }, ...shapes('destination')] },
  { name: 'Signaux lumineux', entries: shapes('signal', 'chassis-A', 'chassis-C', 'chassis-F', 'chassis-H', 'chassis-ID', 'chassis-R', 'chassis-K', 'disque', 'panneau-signal', 'panneau-bas', 'panneau-plaque', 'guidon') },
  { name: 'Annonce des circulations (DATZD)', entries: shapes('datzd', 'datzd-dv', 'datzd-vu') },
  { name: 'Pancartes et repères', entries: shapes('gabarit-reduit', 'pancarte-chantier', 'tidd', 'tableau-g', 'tableau-d', 'tableau-givre') },
  { name: 'Avis-signalisation', entries: shapes('avis-nouveau', 'avis-hors-service', 'avis-suppression') },
  {
    name: 'ERTMS · Eurobalises',
    entries: shapes('repere-etcs', 'groupement-reperes', 'groupement-etcs-cible', 'pancarte-c', 'tableau-texte', 'groupement-tableau-c', 'balise-fixe', 'balise-commutable', 'balise-faible', 'balises-uni', 'balises-uni-d', 'balises-uni-g', 'balises-bi', 'point-info-fixe', 'point-info-commutable'),
  },
  { name: 'Détecteurs et compteurs d’essieux', entries: shapes('detecteur-gd', 'detecteur-dg', 'detecteur-2s', 'detecteur-oriente', 'detecteur-double', 'pedale-electronique', 'point-comptage') },
  {
    name: 'Limitations de vitesse',
    entries: shapes('tivd-fixe', 'tivd-refl', 'tivd-2', 'tivd-croco-fixe', 'tivd-croco-refl', 'tivd-mobile-elec', 'tivd-mobile-elec-v', 'tivd-mobile-meca', 'tivd-mobile-meca-v', 'tivd-lumineux', 'tiv-rappel-plan', 'chevron', 'pancarte-z', 'pancarte-r', 'tiv-special', 'vitesse-deux-sens', 'tableau-km', 'pancarte'),
  },
  { name: 'Signaux de chantier (LTV)', entries: shapes('ltv-distance', 'ltv-execution', 'ltv-disque-jaune', 'ltv-fin', 'ltv-p', 'ltv-proximite', 'ltv-approche', 'ltv-fleche') },
  { name: 'Traction électrique', entries: shapes('cc-execution', 'cc-fin', 'bp-distance', 'bp-execution', 'bp-fin', 'fin-catenaire', 'bimode-vers', 'bimode', 'tension', 'rev', 'panneau', 'stm') },
  { name: 'Signalisation LGV', entries: shapes('repere-f', 'repere-nf', 'repere-nf-m', 'repere-f-jaune', 'jalon-manoeuvre', 'jalon-bleu', 'cab-distance', 'cab-rappel', 'cab-sortie', 'transition-tvm', 'transition-cabine', 'pancarte-tgv') },
  { name: 'EPI / BSP', entries: shapes(...EPI_TABLE.map(([id]) => id)) },
  { name: 'Installations', entries: [{ kind: 'centre' }, ...shapes('pont', 'cpt', 'atr', 'box')] },
  { name: 'Bâtiments', entries: shapes('poste', 'centre-pk', 'batiment-voyageurs', 'quai') },
  { name: 'Formes', entries: shapes(...FORM_SHAPES) },
];

/** The family name of a catalogue id, or undefined for the four shapes outside the families. */
export function familyOfShape(id: string): string | undefined {
  return GEO_FAMILIES.find((family) => family.entries.some((entry) => 'shape' in entry && entry.shape === id))?.name;
}

export type TrackDirection = 'right' | 'left' | 'banalisee';
export const TRACK_DIRECTIONS: readonly { value: TrackDirection; arrow: string; name: string }[] = [
  { value: 'right', arrow: '→', name: 'Sens 1' },
  { value: 'left', arrow: '←', name: 'Sens 2' },
  { value: 'banalisee', arrow: '↔', name: 'Banalisée' },
];

export const ANALYSIS_CATEGORIES = [
  { value: 'zone', label: 'Noms de zone' },
  { value: 'joint', label: 'Joints' },
  { value: 'canton', label: 'Cantons et limites de canton' },
  { value: 'bsp', label: 'BSP' },
  { value: 'access', label: 'Accès' },
  { value: 'pro', label: 'PRo / repères' },
  { value: 'signal', label: 'Signaux et autres installations' },
  { value: 'dcv', label: 'DCV' },
  { value: 'centre', label: 'Centres et postes' },
  { value: 'action', label: 'Zones d’action des postes' },
  { value: 'connection', label: 'Aiguilles' },
] as const;
export type AnalysisCategory = (typeof ANALYSIS_CATEGORIES)[number]['value'];

/** The pipeline of objects whose text was read earlier by the OCR of a management document. */
export const OCR_INPUT_PIPELINE = 'geo-5/ocr-donnees-entree';

const beginsWithWord = (label: string, word: RegExp) => word.test(label);

/** The analysis category of an object, or undefined for tracks and annotations (always kept). */
export function geoProposalFamily(object: { kind: string; label: string }): AnalysisCategory | undefined {
  const { kind, label } = object;
  if (kind === 'track' || kind === 'annotation') return undefined;
  if (kind === 'joint' && /^limite de canton/i.test(label)) return 'canton';
  if (kind === 'zone' && beginsWithWord(label, /^canton(?![\p{L}\p{N}_])/iu)) return 'canton';
  if (kind === 'centre' && /^zone d['’]action/i.test(label)) return 'action';
  if (kind === 'signal' && beginsWithWord(label, /^accès(?![\p{L}\p{N}_])/iu)) return 'access';
  if (kind === 'signal' && beginsWithWord(label, /^PRo(?![\p{L}\p{N}_])/u)) return 'pro';
  return kind as AnalysisCategory;
}

/** The signs set beside the line on a mast, a bracket or a gantry. */
export const LINESIDE_SIGNS: ReadonlySet<string> = new Set([
  'panneau-signal', 'panneau-bas', 'panneau-plaque', 'guidon', 'cc-execution', 'cc-fin', 'bp-distance', 'bp-execution', 'bp-fin',
  'tivd-fixe', 'tivd-refl', 'tivd-2', 'tivd-croco-fixe', 'tivd-croco-refl', 'tivd-mobile-elec', 'tivd-mobile-elec-v', 'tivd-mobile-meca',
  'tivd-mobile-meca-v', 'tivd-lumineux', 'tiv-rappel-plan', 'chevron', 'pancarte-z', 'pancarte-r', 'tiv-special', 'ltv-distance',
  'ltv-execution', 'ltv-disque-jaune', 'ltv-fin', 'ltv-p', 'ltv-proximite', 'ltv-approche', 'ltv-fleche', 'rev', 'gabarit-reduit',
  'pancarte-chantier', 'repere-etcs', 'groupement-reperes', 'groupement-etcs-cible', 'pancarte-c', 'tableau-texte', 'groupement-tableau-c',
  'tidd', 'tableau-g', 'tableau-d', 'tableau-givre', 'avis-nouveau', 'avis-hors-service', 'avis-suppression', 'repere-f', 'repere-nf',
  'repere-nf-m', 'repere-f-jaune', 'jalon-manoeuvre', 'jalon-bleu', 'cab-distance', 'cab-rappel', 'cab-sortie', 'transition-tvm',
  'transition-cabine', 'pancarte-tgv',
]);

/** Shapes that may be lit ("Mobile lumineux"). */
export const MOBILE_LIT_SHAPES: ReadonlySet<string> = new Set(['cc-execution', 'cc-fin', 'bp-distance', 'bp-execution', 'bp-fin']);

const REVERSIBLE = new Set(['signal', 'datzd', 'disque', 'pancarte', 'bimode-vers', 'bimode', 'tension', 'balises-uni', 'balises-uni-d', 'balises-uni-g', 'pedale-electronique']);

/** Shapes offering "Sens inverse": the lineside signs, the screens, detectors and EPI, and the signals drawn turned. */
export const offersReverse = (id: string | undefined) =>
  id !== undefined && (LINESIDE_SIGNS.has(id) || REVERSIBLE.has(id) || id.startsWith('chassis-') || id.startsWith('detecteur-') || id.startsWith('epi-'));
