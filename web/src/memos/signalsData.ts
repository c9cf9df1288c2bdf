// The data of the memo "Signaux": the signals and their families, the signal
// frames with their positions and aspects, the priority wiring, the automatic
// block and the equipment of a light panel.

export type SignalFamily = 'voie-libre' | 'annonce' | 'vitesse' | 'arret' | 'marche-a-vue' | 'manoeuvre' | 'tableau';

export const SIGNAL_FAMILIES: readonly { id: SignalFamily; label: string }[] = [
  { id: 'voie-libre', label: 'Voie libre' },
  { id: 'annonce', label: 'Annonce' },
  { id: 'vitesse', label: 'Vitesse' },
  { id: 'arret', label: 'Arrêt' },
  { id: 'marche-a-vue', label: 'Marche à vue' },
  { id: 'manoeuvre', label: 'Manœuvre' },
  { id: 'tableau', label: 'Tableaux' },
];

export const familyLabel = (family: SignalFamily) => SIGNAL_FAMILIES.find((entry) => entry.id === family)!.label;

export type LampColour = 'red' | 'yellow' | 'green' | 'white' | 'violet' | 'eyelet';

/** How a signal head is drawn. */
export type SignalArt =
  | { kind: 'pill'; lamps: readonly LampColour[] }
  | { kind: 'disk' }
  | { kind: 'ralentissement' }
  | { kind: 'rappel' }
  | { kind: 'bar'; colour: 'red' | 'yellow' }
  | { kind: 'board'; board: 'p' | 'km' | 'zr' }
  | { kind: 'tiv'; tiv: 'mobile' | 'rappel' | 'fixe' };

export type Schematic = 'panel' | 'disk' | 'guidon' | 'p' | 'tiv-mobile' | 'tiv-rappel' | 'none';

export type Signal = {
  id: string;
  name: string;
  code: string;
  family: SignalFamily;
  blink: boolean;
  art: SignalArt;
  schematic: Schematic;
  meaning: string;
  action: string;
  note?: string;
  related: readonly string[];
};

const pill = (...lamps: LampColour[]): SignalArt => ({ kind: 'pill', lamps });

export const SIGNALS: readonly Signal[] = [
  {
    id: 'vl', name: 'Voie libre', code: 'VL', family: 'voie-libre', blink: false, art: pill('green'), schematic: 'panel',
    action: 'Marche normale.',
    meaning: "La marche normale est autorisée, si rien ne s'y oppose.",
    related: ['vl-cl', 'a'],
  },
  {
    id: 'vl-cl', name: 'Feu vert clignotant', code: '(VL)', family: 'annonce', blink: true, art: pill('green'), schematic: 'panel',
    action: 'Réduire à 160 km/h pour le signal suivant.',
    meaning:
      'Équivaut au feu vert pour les trains limités à 160 km/h. Un train autorisé au-delà doit réduire dès le franchissement pour ne pas dépasser 160 km/h, au plus tard au signal annoncé.',
    note: 'Il marque le retour à une vitesse de 160 km/h au plus. Présent uniquement sur les lignes parcourues à plus de 160 km/h.',
    related: ['vl', 'p'],
  },
  {
    id: 'a-cl', name: 'Feu jaune clignotant', code: '(A)', family: 'annonce', blink: true, art: pill('yellow'), schematic: 'panel',
    action: 'Préparer un arrêt sur distance réduite.',
    meaning:
      "Annonce un avertissement, lui-même implanté à distance réduite du signal d'arrêt qui le suit. Le mécanicien doit être en mesure de s'arrêter avant ce signal.",
    note: "Il précède l'avertissement quand le canton est plus court que la distance d'arrêt : c'est le BAL à 4 indications (cantons d'au moins 500 m).",
    related: ['a', 'bande'],
  },
  {
    id: 'a', name: 'Avertissement', code: 'A', family: 'annonce', blink: false, art: pill('yellow'), schematic: 'panel',
    action: "Être en mesure de s'arrêter au prochain signal.",
    meaning:
      "Le mécanicien doit être en mesure de s'arrêter avant le signal d'arrêt annoncé (carré ou sémaphore), ou d'observer un feu rouge clignotant.",
    note: "Il est aussi présenté quand le panneau annoncé est accidentellement éteint. En voie unique, il commande en plus l'arrêt en gare.",
    related: ['a-cl', 'c', 's'],
  },
  {
    id: 'd', name: 'Disque', code: 'D', family: 'marche-a-vue', blink: false, art: { kind: 'disk' }, schematic: 'disk',
    action: 'Marche à vue, arrêt au premier signal ou appareil de voie.',
    meaning:
      "Fermé, il commande de se mettre aussitôt que possible en marche à vue et de marquer l'arrêt au premier signal ou appareil de voie rencontré.",
    note: "Signal en voie de disparition : il n'est pas annoncé, il est implanté à distance d'arrêt du point à protéger et n'est pas utilisé sur les lignes parcourues à plus de 140 km/h.",
    related: ['s-cl', 'c'],
  },
  {
    id: 'r30', name: 'Ralentissement 30', code: 'R', family: 'vitesse', blink: false, art: { kind: 'ralentissement' }, schematic: 'panel',
    action: "Réduire pour franchir l'aiguillage à 30 km/h.",
    meaning: "Annonce qu'il ne faudra pas dépasser 30 km/h au franchissement de l'aiguillage (ou des aiguillages) correspondant.",
    note: "Confirmé par un rappel 30 (RR) sur le panneau qui protège les aiguilles. S'il ne peut être implanté à la distance de ralentissement, il est précédé d'un feu jaune clignotant (R et RR distants d'au moins 500 m), sinon de deux R successifs.",
    related: ['rr30', 'r60'],
  },
  {
    id: 'r60', name: 'Ralentissement 60', code: '(R)', family: 'vitesse', blink: true, art: { kind: 'ralentissement' }, schematic: 'panel',
    action: "Réduire pour franchir l'aiguillage à 60 km/h.",
    meaning: "Annonce qu'il ne faudra pas dépasser 60 km/h au franchissement de l'aiguillage (ou des aiguillages) correspondant.",
    note: "Confirmé par un rappel 60 ((RR)). N'existe qu'en signalisation lumineuse ; à distance réduite, le (RR) est annoncé par deux (R) successifs.",
    related: ['rr60', 'r30'],
  },
  {
    id: 'rr30', name: 'Rappel 30', code: 'RR', family: 'vitesse', blink: false, art: { kind: 'rappel' }, schematic: 'panel',
    action: "30 km/h au plus sur l'aiguillage.",
    meaning: "Confirme qu'il ne faut pas dépasser 30 km/h au franchissement de l'aiguillage (ou des aiguillages) correspondant.",
    note: 'Présenté après un ralentissement 30 (R).',
    related: ['r30', 'rr60'],
  },
  {
    id: 'rr60', name: 'Rappel 60', code: '(RR)', family: 'vitesse', blink: true, art: { kind: 'rappel' }, schematic: 'panel',
    action: "60 km/h au plus sur l'aiguillage.",
    meaning: "Confirme qu'il ne faut pas dépasser 60 km/h au franchissement de l'aiguillage (ou des aiguillages) correspondant.",
    note: 'Présenté après un ralentissement 60 ((R)).',
    related: ['r60', 'rr30'],
  },
  {
    id: 'c', name: 'Carré', code: 'C', family: 'arret', blink: false, art: pill('red', 'red'), schematic: 'panel',
    action: 'Arrêt absolu.',
    meaning: "Fermé, il commande l'arrêt absolu avant le signal : il ne doit pas être franchi.",
    note: "Le signal le plus impératif de la signalisation française. Il protège les aiguilles (bifurcations, gares en block automatique, établissements de pleine ligne) et peut aussi protéger un passage à niveau voisin, des travaux ou un secteur d'alimentation caténaire. Les deux feux rouges peuvent être verticaux ou horizontaux.",
    related: ['cv', 's', 'a'],
  },
  {
    id: 'cv', name: 'Carré violet', code: 'Cv', family: 'arret', blink: false, art: pill('violet'), schematic: 'panel',
    action: 'Arrêt avant le signal.',
    meaning: "Fermé, il commande l'arrêt avant le signal.",
    note: 'Utilisé surtout sur les voies de service (marche en manœuvre). Sur voie principale, il est de type bas et porte son numéro au dos de la cible. Il s\'ouvre sur un feu blanc fixe ou clignotant. Le mot « carré » seul désigne le carré rouge.',
    related: ['c', 'm'],
  },
  {
    id: 's', name: 'Sémaphore', code: 'S', family: 'arret', blink: false, art: pill('red'), schematic: 'panel',
    action: 'Arrêt avant le signal.',
    meaning: "Fermé, il commande l'arrêt avant le signal. C'est le signal d'espacement des trains : il protège l'entrée d'un canton occupé.",
    note: "En BAL (plaque F), le mécanicien arrêté peut le franchir de sa propre initiative et continuer en marche à vue, 30 km/h au plus, jusqu'au dégagement du canton. En BAPR ou en BM, il ne se franchit que sur autorisation (agent circulation ou PCC). Sur un panneau à plaque Nf, l'œilleton allumé permet de le distinguer d'un carré dont un feu serait grillé.",
    related: ['s-cl', 'c', 'a'],
  },
  {
    id: 's-cl', name: 'Feu rouge clignotant', code: '(S)', family: 'marche-a-vue', blink: true, art: pill('red'), schematic: 'panel',
    action: 'Marche à vue, 15 km/h au plus au franchissement.',
    meaning: "L'arrêt n'est pas obligatoire : le mécanicien peut s'avancer en marche à vue, sans dépasser 15 km/h au franchissement du signal.",
    note: "En BAL, il peut remplacer le sémaphore (rampe de plus de 8 ‰, points d'arrêt peu desservis). Il annonce aussi un signal d'arrêt implanté à moins de 500 m en aval, un carré mal dégagé ou un guidon d'arrêt.",
    related: ['s', 'd'],
  },
  {
    id: 'g', name: "Guidon d'arrêt", code: 'G', family: 'arret', blink: false, art: { kind: 'bar', colour: 'red' }, schematic: 'guidon',
    action: 'Arrêt avant le signal.',
    meaning: "Fermé, il commande l'arrêt avant le signal.",
    related: ['c', 'cv'],
  },
  {
    id: 'm', name: 'Feu blanc', code: 'M', family: 'manoeuvre', blink: false, art: pill('white'), schematic: 'panel',
    action: 'Marche en manœuvre.',
    meaning: 'Commande ou confirme la marche en manœuvre. Il peut permettre le départ en ligne.',
    note: 'Marche en manœuvre : s\'avancer avec prudence, sans dépasser 30 km/h, en restant prêt à obéir aux signaux.',
    related: ['m-cl', 'cv'],
  },
  {
    id: 'm-cl', name: 'Feu blanc clignotant', code: '(M)', family: 'manoeuvre', blink: true, art: pill('white'), schematic: 'panel',
    action: 'Manœuvre courte, pas de départ en ligne.',
    meaning: 'Le carré correspondant est ouvert pour une manœuvre, généralement de faible étendue. Il interdit le départ en ligne.',
    related: ['m'],
  },
  {
    id: 'bande', name: 'Bande lumineuse jaune', code: '(RR)', family: 'annonce', blink: false, art: { kind: 'bar', colour: 'yellow' }, schematic: 'none',
    action: 'Arrêt à quai sur distance réduite.',
    meaning: "Bande horizontale : commande d'être en mesure de s'arrêter à quai sur une distance réduite.",
    related: ['a-cl', 'a'],
  },
  {
    id: 'p', name: 'Tableau P', code: 'P', family: 'tableau', blink: false, art: { kind: 'board', board: 'p' }, schematic: 'p',
    action: '160 km/h au plus au TIV préannoncé.',
    meaning:
      'Sans effet pour les trains limités à 160 km/h. Fermé, il commande aux trains plus rapides de réduire pour ne pas franchir à plus de 160 km/h le TIV à distance préannoncé.',
    note: 'Existe en version fixe ou mobile.',
    related: ['vl-cl', 'tivm'],
  },
  {
    id: 'tivm', name: 'TIV mobile à distance', code: 'TIV', family: 'tableau', blink: false, art: { kind: 'tiv', tiv: 'mobile' }, schematic: 'tiv-mobile',
    action: "Ne pas dépasser la vitesse affichée sur l'aiguillage.",
    meaning: "Présenté, il annonce la vitesse à ne pas dépasser (en km/h) au franchissement de l'aiguillage correspondant.",
    note: 'TIV : tableau indicateur de vitesse.',
    related: ['tivf', 'tivr'],
  },
  {
    id: 'tivf', name: 'TIV fixe à distance', code: 'TIV', family: 'tableau', blink: false, art: { kind: 'tiv', tiv: 'fixe' }, schematic: 'none',
    action: 'Ne pas dépasser la vitesse affichée.',
    meaning: "Annonce la vitesse à ne pas dépasser (en km/h) au franchissement de la partie de voie ou de l'aiguillage qui suit.",
    note: 'Type ordinaire : losange. Type B (demi-disque inférieur) : ne concerne que les trains autorisés au-delà de 140 km/h. Type C (demi-disque supérieur) : ne concerne que les autorails et automotrices.',
    related: ['tivm', 'zr'],
  },
  {
    id: 'tivr', name: 'TIV de rappel', code: 'TIV', family: 'tableau', blink: false, art: { kind: 'tiv', tiv: 'rappel' }, schematic: 'tiv-rappel',
    action: "Vitesse affichée au plus sur l'aiguillage.",
    meaning: "Présenté, il confirme la vitesse à ne pas dépasser (en km/h) au franchissement de l'aiguillage correspondant.",
    related: ['tivm', 'rr30'],
  },
  {
    id: 'zr', name: 'Pancartes Z et R', code: 'Z · R', family: 'tableau', blink: false, art: { kind: 'board', board: 'zr' }, schematic: 'none',
    action: 'Vitesse limitée entre Z et R.',
    meaning: 'Repèrent, s\'il y a lieu, le début (Z) et la fin (R) de la partie de voie à franchir à vitesse limitée.',
    related: ['tivf', 'km'],
  },
  {
    id: 'km', name: 'Pancarte km', code: 'Km', family: 'tableau', blink: false, art: { kind: 'board', board: 'km' }, schematic: 'none',
    action: 'Changement de vitesse limite de la ligne.',
    meaning: "Repère, dans certains cas, un point de transition de la vitesse limite d'une section de ligne.",
    related: ['zr'],
  },
];

export const signalById = (id: string) => SIGNALS.find((signal) => signal.id === id);

// Frames ------------------------------------------------------------------

export type FrameColour = LampColour | 'cache';

export const COLOUR_NAMES: Readonly<Record<FrameColour, string>> = {
  red: 'Rouge',
  yellow: 'Jaune',
  green: 'Vert',
  white: 'Blanc',
  violet: 'Violet',
  eyelet: 'Blanc bleuté',
  cache: 'Cache',
};

export type FramePosition = { id: string; colours: readonly FrameColour[]; output?: number; arm?: 'horizontal' | 'tower' };
export type Lit = { position: string; colour: LampColour; blink?: boolean };
export type Aspect = { id: string; code: string; label: string; lit: readonly Lit[]; signalId?: string; meaning?: string };
export type FrameId = 'A' | 'C' | 'F' | 'H' | 'ID' | 'R' | 'K';
export type SignalFrame = {
  id: FrameId;
  title: string;
  shape: string;
  summary: string;
  dimensions: string;
  positions: readonly FramePosition[];
  eyelet: boolean;
  aspects: readonly Aspect[];
};

/** The eyelet's row of a positions table. */
export const EYELET_ROW = { id: 'Œ', colour: 'Blanc bleuté', label: 'Œilleton (feu de franchissement)', output: 8 } as const;

/** The aspects with which the eyelet is off. */
export const EYELET_OFF_ASPECTS: ReadonlySet<string> = new Set(['c', 'cv', 'm', 'm-cl']);

type BasicPositions = { top: string; cv: string; m: string; vl: string; s: string; a: string };

/** The ten aspects of a frame's head positions, each showing its signal. */
function basicAspects(p: BasicPositions): Aspect[] {
  const one = (id: string, code: string, label: string, position: string, colour: LampColour, blink = false): Aspect => ({
    id,
    code,
    label,
    lit: [{ position, colour, ...(blink ? { blink } : {}) }],
    signalId: id,
  });
  return [
    { id: 'c', code: 'C', label: 'Carré', lit: [{ position: p.top, colour: 'red' }, { position: p.s, colour: 'red' }], signalId: 'c' },
    one('cv', 'Cv', 'Carré violet', p.cv, 'violet'),
    one('s', 'S', 'Sémaphore', p.s, 'red'),
    one('s-cl', '(S)', 'Feu rouge clignotant', p.s, 'red', true),
    one('vl', 'VL', 'Voie libre', p.vl, 'green'),
    one('vl-cl', '(VL)', 'Feu vert clignotant', p.vl, 'green', true),
    one('a', 'A', 'Avertissement', p.a, 'yellow'),
    one('a-cl', '(A)', 'Feu jaune clignotant', p.a, 'yellow', true),
    one('m', 'M', 'Feu blanc', p.m, 'white'),
    one('m-cl', '(M)', 'Feu blanc clignotant', p.m, 'white', true),
  ];
}

const yellow = (position: string, blink = false): Lit => ({ position, colour: 'yellow', ...(blink ? { blink } : {}) });

const FRAME_A_ASPECTS: Aspect[] = basicAspects({ top: 'a2', cv: 'a3', m: 'a1', vl: 'a1', s: 'a2', a: 'a3' }).map((aspect) =>
  aspect.id === 'c' ? { ...aspect, lit: [{ position: 'a2', colour: 'red' }, { position: 'a3', colour: 'red' }] } : aspect,
);

export const SIGNAL_FRAMES: readonly SignalFrame[] = [
  {
    id: 'A',
    title: 'Châssis-écran A',
    shape: 'Oblong · 3 feux',
    summary: 'Petit écran vertical à trois positions. Haut : vert ou blanc. Milieu : rouge (ou cache). Bas : jaune, violet ou rouge.',
    dimensions: 'Entraxe des feux : 220 mm.',
    positions: [
      { id: 'a1', colours: ['green', 'white'] },
      { id: 'a2', colours: ['red', 'cache'] },
      { id: 'a3', colours: ['yellow', 'violet', 'red'] },
    ],
    eyelet: false,
    aspects: FRAME_A_ASPECTS,
  },
  {
    id: 'C',
    title: 'Châssis-écran C',
    shape: 'Oblong · 5 feux',
    summary:
      "Écran vertical à cinq positions : carré (rouge) ou carré violet en tête, feu blanc, vert, rouge du sémaphore et jaune de l'avertissement. Œilleton en bas à gauche.",
    dimensions: 'Entraxe des feux : 220 mm.',
    positions: [
      { id: 'c1', colours: ['violet', 'red'], output: 2 },
      { id: 'c2', colours: ['white', 'cache'], output: 5 },
      { id: 'c3', colours: ['green'], output: 3 },
      { id: 'c4', colours: ['red'], output: 1 },
      { id: 'c5', colours: ['yellow'], output: 4 },
    ],
    eyelet: true,
    aspects: basicAspects({ top: 'c1', cv: 'c1', m: 'c2', vl: 'c3', s: 'c4', a: 'c5' }),
  },
  {
    id: 'F',
    title: 'Châssis-écran F',
    shape: 'En L · 7 feux',
    summary: 'Le châssis C complété par le ralentissement : un feu jaune en tête de colonne et un second feu jaune sur le bras horizontal, à 600 mm.',
    dimensions: 'Entraxe vertical : 220 mm · bras du ralentissement : 600 mm.',
    positions: [
      { id: 'f1', colours: ['yellow'], output: 6 },
      { id: 'f2', colours: ['violet', 'red', 'cache'], output: 2 },
      { id: 'f3', colours: ['white', 'cache'], output: 5 },
      { id: 'f4', colours: ['green'], output: 3 },
      { id: 'f5', colours: ['red'], output: 1 },
      { id: 'f6', colours: ['yellow'], output: 4 },
      { id: 'f7', colours: ['yellow'], output: 6, arm: 'horizontal' },
    ],
    eyelet: true,
    aspects: [
      ...basicAspects({ top: 'f2', cv: 'f2', m: 'f3', vl: 'f4', s: 'f5', a: 'f6' }),
      { id: 'r30', code: 'R', label: 'Ralentissement 30', lit: [yellow('f1'), yellow('f7')], signalId: 'r30' },
      { id: 'r60', code: '(R)', label: 'Ralentissement 60', lit: [yellow('f1', true), yellow('f7', true)], signalId: 'r60' },
      {
        id: 'r60-a-cl',
        code: '(R) + (A)',
        label: 'Ralentissement 60 et feu jaune clignotant',
        lit: [yellow('f1', true), yellow('f7', true), yellow('f6', true)],
        meaning:
          "Ralentissement à 60 km/h sur les aiguilles ; le signal suivant présente un avertissement, lui-même à distance réduite du signal d'arrêt qui le suit. Les deux indications clignotent en synchronisme.",
      },
    ],
  },
  {
    id: 'H',
    title: 'Châssis-écran H',
    shape: 'En L à tour · 9 feux',
    summary: 'Le châssis F complété par le rappel : une tour à droite porte les deux feux jaunes verticaux du rappel, encadrant le second feu du ralentissement.',
    dimensions: 'Entraxe vertical : 220 mm · tour du rappel : 600 mm.',
    positions: [
      { id: 'h1', colours: ['yellow', 'cache'], output: 6 },
      { id: 'h2', colours: ['violet', 'red', 'cache'], output: 2 },
      { id: 'h3', colours: ['white', 'cache'], output: 5 },
      { id: 'h4', colours: ['green'], output: 3 },
      { id: 'h5', colours: ['red'], output: 1 },
      { id: 'h6', colours: ['yellow'], output: 4 },
      { id: 't1', colours: ['yellow'], output: 7, arm: 'tower' },
      { id: 't2', colours: ['yellow', 'cache'], output: 6, arm: 'tower' },
      { id: 't3', colours: ['yellow'], output: 7, arm: 'tower' },
    ],
    eyelet: true,
    aspects: [
      ...basicAspects({ top: 'h2', cv: 'h2', m: 'h3', vl: 'h4', s: 'h5', a: 'h6' }),
      { id: 'r30', code: 'R', label: 'Ralentissement 30', lit: [yellow('h1'), yellow('t2')], signalId: 'r30' },
      { id: 'r60', code: '(R)', label: 'Ralentissement 60', lit: [yellow('h1', true), yellow('t2', true)], signalId: 'r60' },
      { id: 'rr30', code: 'RR', label: 'Rappel 30', lit: [yellow('t1'), yellow('t3')], signalId: 'rr30' },
      { id: 'rr60', code: '(RR)', label: 'Rappel 60', lit: [yellow('t1', true), yellow('t3', true)], signalId: 'rr60' },
      {
        id: 'r60-a-cl',
        code: '(R) + (A)',
        label: 'Ralentissement 60 et feu jaune clignotant',
        lit: [yellow('h1', true), yellow('t2', true), yellow('h6', true)],
        meaning: "Ralentissement à 60 km/h sur les aiguilles ; le signal suivant présente un avertissement à distance réduite du signal d'arrêt qui le suit.",
      },
      {
        id: 'rr30-a',
        code: 'RR + A',
        label: 'Rappel 30 et avertissement',
        lit: [yellow('t1'), yellow('t3'), yellow('h6')],
        meaning: "Confirme les 30 km/h sur les aiguilles ; le mécanicien doit être en mesure de s'arrêter au signal suivant.",
      },
      {
        id: 'rr60-a',
        code: '(RR) + A',
        label: 'Rappel 60 et avertissement',
        lit: [yellow('t1', true), yellow('t3', true), yellow('h6')],
        meaning: "Confirme les 60 km/h sur les aiguilles ; le mécanicien doit être en mesure de s'arrêter au signal suivant.",
      },
      {
        id: 'rr30-a-cl',
        code: 'RR + (A)',
        label: 'Rappel 30 et feu jaune clignotant',
        lit: [yellow('t1'), yellow('t3'), yellow('h6', true)],
        meaning: "Confirme les 30 km/h sur les aiguilles ; le signal suivant présente un avertissement à distance réduite du signal d'arrêt.",
      },
      {
        id: 'rr60-a-cl',
        code: '(RR) + (A)',
        label: 'Rappel 60 et feu jaune clignotant',
        lit: [yellow('t1', true), yellow('t3', true), yellow('h6', true)],
        meaning: "Confirme les 60 km/h sur les aiguilles ; le signal suivant présente un avertissement à distance réduite du signal d'arrêt.",
      },
    ],
  },
  {
    id: 'ID',
    title: 'Châssis-écran ID2 · ID3',
    shape: 'Horizontal · 2 ou 3 feux',
    summary: 'Écran horizontal à feux blancs alignés : deux feux (ID2) ou trois feux (ID3), la troisième position pouvant être obturée par un cache.',
    dimensions: 'Entraxe des feux : 350 mm.',
    positions: [
      { id: 'i1', colours: ['white'] },
      { id: 'i2', colours: ['white'] },
      { id: 'i3', colours: ['white', 'cache'] },
    ],
    eyelet: false,
    aspects: [],
  },
  {
    id: 'R',
    title: 'Châssis-écran R',
    shape: 'Circulaire · 6 feux',
    summary: 'Écran circulaire à six positions : deux paires de feux jaunes, un vert au centre et un rouge, chacune pouvant être obturée par un cache.',
    dimensions: "Entraxe horizontal : 300 mm de part et d'autre de l'axe.",
    positions: [
      { id: 'r1', colours: ['yellow', 'cache'] },
      { id: 'r2', colours: ['yellow', 'cache'] },
      { id: 'r3', colours: ['green', 'cache'] },
      { id: 'r4', colours: ['yellow', 'cache'] },
      { id: 'r5', colours: ['red', 'cache'] },
      { id: 'r6', colours: ['yellow', 'cache'] },
    ],
    eyelet: false,
    aspects: [],
  },
  {
    id: 'K',
    title: 'Châssis-écran K',
    shape: 'Bas · 2 feux',
    summary: 'Petit écran bas à deux feux côte à côte, par exemple pour un carré violet bas : feu violet et feu blanc.',
    dimensions: 'Écran bas, implanté au niveau du sol.',
    positions: [
      { id: 'k1', colours: ['white'] },
      { id: 'k2', colours: ['violet'] },
    ],
    eyelet: false,
    aspects: [],
  },
];

export const frameById = (id: FrameId) => SIGNAL_FRAMES.find((frame) => frame.id === id)!;

/** The frames that show a signal, in frame order. */
export const framesShowing = (signalId: string) => SIGNAL_FRAMES.filter((frame) => frame.aspects.some((aspect) => aspect.signalId === signalId));

/** The frame on which a signal is shown: C when C shows it, else the first frame that does. */
export function frameForSignal(signalId: string): SignalFrame | undefined {
  const frames = framesShowing(signalId);
  return frames.find((frame) => frame.id === 'C') ?? frames[0];
}

/** Whether a frame's eyelet is lit for an aspect, with the Nf plate switch on or off. */
export const eyeletLit = (frame: SignalFrame, aspectId: string, nfPlate: boolean) => frame.eyelet && nfPlate && !EYELET_OFF_ASPECTS.has(aspectId);

// Priority wiring -----------------------------------------------------------

export type Tone = 'stop' | 'warn' | 'go';
export type HierarchyCommand = { id: string; code: string; label: string; lit: readonly Lit[]; tone: Tone };

/** The commands of frame H in priority order. */
export const HIERARCHY_COMMANDS: readonly HierarchyCommand[] = [
  { id: 'c', code: 'C', label: 'Commande du carré', lit: [{ position: 'h2', colour: 'red' }, { position: 'h5', colour: 'red' }], tone: 'stop' },
  { id: 's', code: 'S', label: 'Sémaphore', lit: [{ position: 'h5', colour: 'red' }], tone: 'stop' },
  { id: 'a', code: 'A', label: 'Avertissement', lit: [yellow('h6')], tone: 'warn' },
  { id: 'a-cl', code: '(A)', label: 'Feu jaune clignotant', lit: [yellow('h6', true)], tone: 'warn' },
  { id: 'r60', code: '(R)', label: 'Ralentissement 60', lit: [yellow('h1', true), yellow('t2', true)], tone: 'warn' },
];

/** The indication with no command pressed. */
export const HIERARCHY_CLEAR: HierarchyCommand = { id: 'vl', code: 'VL', label: 'Voie libre', lit: [{ position: 'h4', colour: 'green' }], tone: 'go' };

/** The first pressed command in priority order, or the clear indication. */
export const hierarchyIndication = (pressed: ReadonlySet<string>) => HIERARCHY_COMMANDS.find((command) => pressed.has(command.id)) ?? HIERARCHY_CLEAR;

// Automatic block -------------------------------------------------------------

export const BAL_SIGNALS = [90, 290, 490, 690, 890] as const;
export const BAL_TRACK_END = 1090;
export const BAL_TRAIN_LENGTH = 120;
export const BAL_JOINT_OFFSET = 14;
export const BAL_POSITION_MAX = 1210;
export const BAL_RESTART_AFTER = 1230;
export const BAL_SPEED = 70;
export const BAL_MAX_STEP_SECONDS = 0.05;

export type BalAspect = 'S' | 'A' | '(A)' | 'VL';

/** Block k runs from its signal's joint to the next signal's joint; the last one to the track end's. */
export function balBlocks(): { start: number; end: number }[] {
  return BAL_SIGNALS.map((signal, k) => ({
    start: signal + BAL_JOINT_OFFSET,
    end: (BAL_SIGNALS[k + 1] ?? BAL_TRACK_END) + BAL_JOINT_OFFSET,
  }));
}

/** Whether the train whose head is at x occupies each block. */
export function balOccupied(x: number): boolean[] {
  return balBlocks().map((block) => x > block.start && x - BAL_TRAIN_LENGTH < block.end);
}

/** The aspect of each signal for a train whose head is at x, with 3 or 4 indications. */
export function balAspects(x: number, indications: 3 | 4): BalAspect[] {
  const occupied = balOccupied(x);
  const aspects: BalAspect[] = new Array<BalAspect>(BAL_SIGNALS.length);
  for (let k = BAL_SIGNALS.length - 1; k >= 0; k -= 1) {
    const next = aspects[k + 1];
    if (occupied[k]) aspects[k] = 'S';
    else if (next === 'S') aspects[k] = 'A';
    else if (indications === 4 && next === 'A') aspects[k] = '(A)';
    else aspects[k] = 'VL';
  }
  return aspects;
}

/** One step of the play: 70 units per second, each step at most 0.05 s, back to 0 past 1230. */
export function balAdvance(x: number, elapsedSeconds: number): number {
  const next = x + BAL_SPEED * Math.min(Math.max(elapsedSeconds, 0), BAL_MAX_STEP_SECONDS);
  return next > BAL_RESTART_AFTER ? 0 : next;
}

export type RelayState = 'excité' | 'désexcité';

export const RELAY_TABLE: readonly { cfr: RelayState; bs: RelayState; shown: string; eyelet: boolean }[] = [
  { cfr: 'excité', bs: 'excité', shown: 'Toutes indications sauf C, Cv et S', eyelet: true },
  { cfr: 'excité', bs: 'désexcité', shown: 'RR ou (RR), VL ou (VL)', eyelet: false },
  { cfr: 'désexcité', bs: 'excité', shown: 'S', eyelet: true },
  { cfr: 'désexcité', bs: 'désexcité', shown: 'C (ou Cv)', eyelet: false },
];

export const relayResult = (cfr: RelayState, bs: RelayState) => RELAY_TABLE.find((row) => row.cfr === cfr && row.bs === bs)!;

export type Plate = 'F' | 'PR' | 'BM' | 'Nf';
export type BlockPlate = 'Sans' | 'PR' | 'BM';

/** The name and detail of a red or dark panel, by its plate, and for Nf by its eyelet and block plate. */
export function identifyPanel(plate: Plate, eyeletOn: boolean, blockPlate: BlockPlate): { name: string; detail: string } {
  if (plate === 'F') return { name: 'Sémaphore de BAL', detail: 'Franchissable en marche à vue après arrêt (permissif).' };
  if (plate === 'PR') return { name: 'Sémaphore de BAPR', detail: 'Ne se franchit que sur autorisation.' };
  if (plate === 'BM') return { name: 'Sémaphore de BM', detail: 'Ne se franchit que sur autorisation.' };
  if (!eyeletOn) return { name: 'Carré', detail: "Œilleton éteint ou absent : arrêt absolu, l'indication la plus impérative." };
  if (blockPlate === 'PR') return { name: 'Sémaphore de BAPR', detail: 'Œilleton allumé et plaque de cantonnement PR.' };
  if (blockPlate === 'BM') return { name: 'Sémaphore de BM', detail: 'Œilleton allumé et plaque de cantonnement BM.' };
  return { name: 'Sémaphore de BAL', detail: 'Œilleton allumé, sans plaque de cantonnement.' };
}

// Equipment -------------------------------------------------------------------

export const SUPPLY_CHAIN: readonly { code: string; title: string; detail: string }[] = [
  { code: '24 V =', title: 'Batterie', detail: 'Source continue du poste.' },
  { code: 'NS1 BAF 24', title: 'Onduleur', detail: "Délivre 127 V à 400 Hz, 85 W : jusqu'à 4 panneaux, 5 lampes allumées au plus." },
  { code: 'NS1 2T1 1/1', title: "Transformateur d'isolement", detail: 'Isolement galvanique : commutation en simple coupure.' },
  { code: 'Relais · BKF CL 20', title: 'Commande et contrôle', detail: "Contacts de hiérarchie ; le BKF contrôle l'intensité : 150 mA par lampe (± 20 %)." },
  { code: 'Câble ≤ 1 200 m', title: 'Liaison au panneau', detail: "Commutation sous 127 V : intensité réduite, moins d'isolements de contacts." },
  { code: 'NS1 T1 1/10/20P', title: 'Transformateur abaisseur', detail: 'Au plus près des lampes ; prises de réglage par bonds de 5 ou 10 %.' },
  { code: '7,2 V · 15 W', title: 'Lampe ou module à diodes', detail: 'Œilleton : lampe 8 V · 3 W ou module blanc dédié.' },
];

/** The equipment cards with the items given for them; a card's other items are not held. */
export const EQUIPMENT_CARDS: readonly { title: string; items: readonly string[] }[] = [
  { title: 'Clignoteur NS1 CLS 70 T', items: ['70 battements par minute, rapport cyclique 1/1', 'Toute panne éteint la lampe (sécurité)'] },
  { title: 'Doublement des conducteurs', items: ['ZPFU / ZPGU : conducteur 1 avec 2, conducteur 3 avec 4'] },
  {
    title: 'Tolérances de tension',
    items: [
      '400 Hz NS1 sans KVB : 0 / − 5 %',
      '400 Hz NS1 avec KVB : 0 / − 10 %',
      'Continu par batteries, alternatif 50 Hz : ± 10 %',
      "Essai d'allumage pour chaque lampe mise en service",
    ],
  },
];

export const INSTALLATION_FIGURES: readonly { figure: string; label: string }[] = [
  { figure: '600–2 800 m', label: 'Cantons en BAL' },
  { figure: '≥ 6 km', label: 'Cantons en BAPR' },
  { figure: '12–18 m', label: 'Joint bloqueur en aval du panneau' },
  { figure: '100 / 200 / 300 m', label: 'Visibilité normale : ≤ 60, ≤ 120, > 120 km/h' },
  { figure: '100 m', label: 'Entre deux mirlitons (visibilité réduite)' },
];

/** The block formulas; only "Formule 83" has its sentence here. */
export const BLOCK_FORMULAS: readonly { name: string; sentence?: string }[] = [
  { name: 'Antérieure à 71' },
  { name: 'Formule 71' },
  { name: 'Formule 78' },
  { name: 'Formule 83', sentence: 'Feux commandés par CFR, BS, RpA et RpCS ; double report ; alimentation 400 Hz ; platines précâblées possibles.' },
];

/** The fact cards whose text is given. */
export const HIERARCHY_FACTS: readonly { title: string; text: string }[] = [
  {
    title: 'Ordre de priorité',
    text: "La présentation du C efface toutes les autres indications. Carré ouvert, le S efface A, (A) et VL. Le VL n'apparaît que si C, S, A et (A) sont tous commandés à l'ouverture.",
  },
  {
    title: 'Report en cas de défaillance',
    text: 'En formule 83 : report à A (relais RpA) pour R, (R), VL, (VL) ; report à C ou S (relais RpCS) pour RR, (RR), RR + A, (RR) + A.',
  },
];
