// The lamp data of the memo "Lampes de signalisation": the voltage rows at the
// lamps' terminals, the controlled current by power, and the memo's tables.
// The lamp replacement sheet and its workbook read the same rows.

export type LampVoltageRow = { lampe: string; alim: string; uMin: string; uNominal: string; uMax: string; periodicite: string };

const NS1_SUPPLY = '127 V 400 Hz (N.S1)';

export const DATZD_LAMP_ROWS: readonly LampVoltageRow[] = [
  { lampe: '7,2 V 15 W', alim: NS1_SUPPLY, uMin: '6,8 V', uNominal: '7,2 V', uMax: '7,2 V', periodicite: '48 mois' },
  { lampe: '19,4 V 25 W', alim: '24 V continu', uMin: '17,5 V', uNominal: '19,4 V', uMax: '21,3 V', periodicite: '48 mois' },
];

/** An N.S1 lamp: its nominal (also its maximum) and its minimum with and without KVB. */
export type Ns1Lamp = { lampe: string; uNominal: string; uMinWithKvb: string; uMinWithoutKvb: string };

export const NS1_LAMPS: readonly Ns1Lamp[] = [
  { lampe: '7,2 V 15 W', uNominal: '7,2 V', uMinWithKvb: '6,5 V', uMinWithoutKvb: '6,8 V' },
  { lampe: '6,5 V 25 W', uNominal: '6,5 V', uMinWithKvb: '5,9 V', uMinWithoutKvb: '6,2 V' },
  { lampe: '8 V 3 W', uNominal: '8 V', uMinWithKvb: '7,6 V', uMinWithoutKvb: '7,6 V' },
];

export type KvbCase = 'avec' | 'sans';

/** The voltage row of an N.S1 lamp with or without KVB: the maximum is the nominal, no period. */
export function ns1LampRow(lamp: Ns1Lamp, kvb: KvbCase): LampVoltageRow {
  const uMin = kvb === 'avec' ? lamp.uMinWithKvb : lamp.uMinWithoutKvb;
  return { lampe: lamp.lampe, alim: NS1_SUPPLY, uMin, uNominal: lamp.uNominal, uMax: lamp.uNominal, periodicite: '' };
}

/** Every voltage row: the DATZD rows, then both rows of each N.S1 lamp. */
export const LAMP_VOLTAGE_ROWS: readonly LampVoltageRow[] = [
  ...DATZD_LAMP_ROWS,
  ...NS1_LAMPS.flatMap((lamp) => [ns1LampRow(lamp, 'avec'), ns1LampRow(lamp, 'sans')]),
];

/** The distinct lamp names of the voltage rows, N.S1 lamps first. */
export const LAMP_NAMES: readonly string[] = [...new Set([...NS1_LAMPS.map((lamp) => lamp.lampe), ...DATZD_LAMP_ROWS.map((row) => row.lampe)])];

/** Controlled current by lamp power, in mA. */
export const CONTROLLED_CURRENTS: readonly { watts: number; min: number; nominal: number; max: number }[] = [
  { watts: 15, min: 135, nominal: 150, max: 165 },
  { watts: 25, min: 240, nominal: 267, max: 294 },
  { watts: 30, min: 270, nominal: 300, max: 330 },
  { watts: 45, min: 425, nominal: 472, max: 519 },
  { watts: 50, min: 477, nominal: 530, max: 583 },
  { watts: 75, min: 716, nominal: 795, max: 875 },
];

/** The controlled current of an interlocked computer post's interface fuse, for the powers that have one. */
const COMPUTER_POST_CURRENTS: Readonly<Record<number, string>> = { 15: '134 (121 à 147)', 25: '237 (213 à 261)' };

const currentRange = (current: { min: number; nominal: number; max: number }) => `${current.nominal} (${current.min} à ${current.max})`;

/** "<nominal> mA (<min> à <max>)" for the power written before "W" in a lamp name, "—" when unlisted. */
export function lampCurrentText(lampe: string): string {
  const power = /(\d+(?:[,.]\d+)?)\s*W/i.exec(lampe);
  const watts = power ? Number(power[1].replace(',', '.')) : Number.NaN;
  const current = CONTROLLED_CURRENTS.find((entry) => entry.watts === watts);
  return current ? `${current.nominal} mA (${current.min} à ${current.max})` : '—';
}

export type LampTone = 'amber' | 'teal' | 'slate' | 'green' | 'violet' | 'red' | 'blue' | 'rose';

export type LampTable = {
  id: string;
  title: string;
  tone: LampTone;
  columns: readonly string[];
  rows: readonly (readonly string[])[];
  intro?: string;
  notes?: readonly string[];
};

/**
 * Rows written as "a; b; c — d; e; f", the word (empty) standing for an empty
 * cell; " ; " (a space before) stays inside its cell.
 */
function rowsOf(text: string): string[][] {
  return text.split(' — ').map((row) => row.split(/(?<! ); /u).map((cell) => (cell === '(empty)' ? '' : cell)));
}

export const LAMP_TABLES: readonly LampTable[] = [
  {
    id: 'feux',
    title: 'Lampes des feux (400 Hz, technologie N.S1)',
    tone: 'amber',
    columns: ['Lampe', 'U nominal', 'U max', 'U min avec KVB', 'U min sans KVB', 'Intensité BKF'],
    rows: NS1_LAMPS.map((lamp) => [lamp.lampe, lamp.uNominal, lamp.uNominal, lamp.uMinWithKvb, lamp.uMinWithoutKvb, lampCurrentText(lamp.lampe)]),
    intro: 'Feux de signaux M, MJ… Réglage au plus près du nominal sans le dépasser : 0 / −10 % avec KVB, 0 / −5 % sans KVB.',
    notes: ['Après une reprise de réglage, vérifier l’intensité contrôlée par le bloc BKF.'],
  },
  {
    id: 'datzd',
    title: 'Lampes des feux DATZD',
    tone: 'teal',
    columns: ['Lampe', 'Alimentation', 'U min', 'U nominal', 'U max', 'Remplacement'],
    rows: DATZD_LAMP_ROWS.map((row) => [row.lampe, row.alim, row.uMin, row.uNominal, row.uMax, `tous les ${row.periodicite}`]),
    intro: 'Sans KVB. Le bouton poussoir allume les lampes 15 s (10 s en voie unique) pour la mesure.',
    notes: ['24 V continu : régler de préférence légèrement en dessous du nominal.'],
  },
  {
    id: 'types',
    title: 'Types de lampes',
    tone: 'slate',
    columns: ['Lampe', 'Ampoule', 'Filament', 'Flux minimal', 'Durée minimale', 'Repère', 'Symbole'],
    rows: rowsOf(
      '3,6 V 0,8 W; Tubulaire; Normal; 3,6 lm; 2 000 h; AA-DN; 7.950.0078 — 3,6 V 1,5 W; Tubulaire; Normal; 7 lm; 2 000 h; AB-DN; 7.950.0083 — 4,3 V 1,5 W; Tubulaire; Normal; 7 lm; 2 000 h; AC-DN; 7.950.0084 — 8 V 3 W; Tubulaire; Normal; 14 lm; 4 000 h; AN-LD; 7.950.0092 — 7,7 V 6 W axial; Tubulaire; Axial; 33 lm; 4 000 h; AZ-LD; 7.950.0098 — 7,7 V 6 W; Veilleuse; Normal; 33 lm; 4 000 h; AP-LD; 7.950.0097 — 7,2 V 15 W; Veilleuse; Normal; 110 lm; 4 000 h; AS-LD; 7.950.0104 — 6,5 V 25 W; Veilleuse; Normal; 200 lm; 4 000 h; AT-LD; 7.950.0106 — 6,5 V 12,5 + 12,5 W; Veilleuse; 2 en parallèle; 100 + 100 lm; 4 000 h; AU-LD; 7.950.1438 — 6,5 V 12,5 + 12,5 W; Sphérique; 2 en parallèle; 110 + 110 lm; 2 000 h; AU-DN; 7.950.0108 — 19,4 V 25 W; Sphérique; Normal; 230 lm; 2 000 h; AW-DN; 7.950.1436 — 19 V 40 W; Sphérique; Normal; 360 lm; 2 000 h; AX-DN; 7.950.1484',
    ),
    intro: 'Culot à plot central et quatre ergots. Le culot porte le repère, la tension, la puissance et la date de fabrication.',
    notes: [
      'Une surtension de 10 % abrège la durée de vie d’environ 60 % : régler au plus près du nominal, de préférence légèrement en dessous.',
      'Stockage : 2 ans au plus en magasin, 1 an au plus dans les réserves locales. Essai d’allumage de chaque lampe avant mise en service.',
    ],
  },
  {
    id: 'emploi',
    title: 'Quelle lampe pour quel signal (signalisation lumineuse)',
    tone: 'green',
    columns: ['Signal, caisson', 'Lampe', 'Précision'],
    rows: rowsOf(
      'Panneau lumineux, divergence 4° ou 10°; 7,2 V 15 W (AS-LD); Sauf carrés violets, ID et panneaux à plaque A ou D. La 7,5 V 10 W est remplacée par la 7,2 V 15 W (régler le contrôle de feux) — Panneau lumineux, divergence 20°; 6,5 V 25 W (AT-LD); Feux clignotants : 6,5 V 12,5 + 12,5 W (AU-LD), sauf RR et R en 7,2 V 15 W — Indicateur de direction, divergence 4°; 7,7 V 6 W (AP-LD); Optiques plus approvisionnées : signaux existants seulement — Indicateur de direction, divergence 10°; 7,2 V 15 W (AS-LD); (empty) — Panneau à plaque A ou D (4° ou 10°); 7,2 V 15 W (AS-LD); (empty) — Signal lumineux de manœuvre (SLM); 7,2 V 15 W (AS-LD); (empty) — Tableaux indicateurs 1966 (TIV de rappel, TIDD, TLC, SLD, tableaux G, D…) sans alimentation jour-nuit; 6,5 V 12,5 + 12,5 W (AU-DN) ou 19,4 V 25 W (AW-DN); (empty) — Tableaux indicateurs 1966 avec alimentation jour-nuit; 19 V 40 W (AX-DN); (empty) — Guidon d’arrêt lumineux; 6,5 V 12,5 + 12,5 W (AU-DN) ou 19,4 V 25 W (AW-DN); (empty) — Tableau à bande lumineuse horizontale jaune; 6,5 V 12,5 + 12,5 W (AU-DN) ou 19,4 V 25 W (AW-DN); Type antérieur à 1966 : 4 lampes 6,5 V 25 W (AT-LD) — Caissons de signalisation (sauf tableaux indicateurs 1966); 7,7 V 6 W (AP-LD); 2 lampes en parallèle par caisson — Tableau indicateur à prismes (TIP); 7,7 V 6 W axial (AZ-LD); (empty) — Feu de franchissement; 8 V 3 W (AN-LD); (empty) — Œilletons clignotants de certains TIV à distance; 8 V 3 W (AN-LD); (empty) — TIDD avec feux élémentaires; 8 V 3 W (AN-LD); (empty) — Signaux de chantier; 8 V 3 W (AN-LD); 2 lampes en parallèle par caisson ; 1 dans le feu du disque jaune — Signaux « Éclair »; 8 V 3 W (AN-LD); 2 lampes en parallèle par caisson ; signaux appelés à disparaître — Caissons caténaires portatifs; 3,6 V 1,5 W (AB-DN); 4 lampes par caisson en éclairage intermittent cadencé (sinon 2 lampes 8 V 3 W) — Tableaux provisoires pour les VUT; 3,6 V 1,5 W (AB-DN); (empty) — Signaux mécaniques provisoires pour les VUT; 7,7 V 6 W (AP-LD); (empty)',
    ),
  },
  {
    id: 'carres',
    title: 'Carrés violets',
    tone: 'violet',
    columns: ['Carré violet', 'Feu violet', 'Feu blanc lunaire'],
    rows: rowsOf(
      'Sur panneau de block ou panneau I, avec écran violet thermoplastique; 7,2 V 15 W; 7,2 V 15 W (4°, 10°) ; 6,5 V 25 W (20°) — Sur panneau de block ou panneau I, sans écran thermoplastique; 6,5 V 25 W; 7,2 V 15 W (4°, 10°) ; 6,5 V 25 W (20°) — Sur panneau K antérieur à 1967 (20°), avec écran thermoplastique; 7,2 V 15 W; 6,5 V 25 W — Sur panneau K antérieur à 1967 (20°), sans écran thermoplastique; 6,5 V 25 W; 6,5 V 25 W — Sur panneau K 1967; 7,2 V 15 W; 7,2 V 15 W',
    ),
    intro: 'Boîtes à 1 feu de 220 mm (divergence 4°, 10° ou 20°) ; panneau K 1967 : boîte légère de 160 mm, divergence 10° D.',
    notes: [
      'Les feux violets doivent tous recevoir un écran plan thermoplastique ; les feux sans écran sont en voie de disparition.',
      'Panneau K : la lampe 25 W du feu blanc peut être remplacée par une 15 W si son allumage de nuit gêne (passage voyageurs, piste d’agents).',
    ],
  },
  {
    id: 'pn-lampes',
    title: 'Lampes des signaux routiers de PN',
    tone: 'red',
    columns: ['Feu', 'Boîte', 'Lampe'],
    rows: rowsOf(
      'Feux sur supports latéraux; Boîte légère de 160 mm, divergence 10° D; 6,5 V 12,5 + 12,5 W (AU-DN) — Feux de secours sur supports latéraux; Boîte légère de 160 mm, divergence 10° D; 3,6 V 1,5 W — Feux centraux sur lisses de barrières oscillantes unifiées; Boîte légère de 160 mm, divergence 10°; 8 V 3 W — Rampes lumineuses sur lisses de barrières oscillantes unifiées; Unité lumineuse; 7,2 V 15 W',
    ),
  },
  {
    id: 'mecanique',
    title: 'Signalisation mécanique',
    tone: 'amber',
    columns: ['Signal, caisson', 'Alimentation par piles', 'Courant industriel, ligne normale', 'Près de signaux lumineux'],
    rows: rowsOf(
      'Signaux mécaniques, divergence 4°; 3,6 V 0,8 W; 4,3 V 1,5 W ou 8 V 3 W; 7,7 V 6 W (AP-LD) — Signaux mécaniques, divergence 10°; 3,6 V 1,5 W; 4,3 V 1,5 W ou 8 V 3 W; 7,7 V 6 W (AP-LD) — Caissons de signalisation (2 lampes en parallèle); 3,6 V 1,5 W; 4,3 V 1,5 W ou 8 V 3 W; 7,7 V 6 W (AP-LD) — Signaux de chantier (2 lampes en parallèle); 8 V 3 W; (empty); (empty) — Caissons de TIV à distance avec œilletons clignotants; (empty); (empty); 7,7 V 6 W (AP-LD)',
    ),
    intro: 'Signaux et guidons d’arrêt mécaniques, caissons des tableaux et signaux de chantier sur lignes en signalisation mécanique.',
    notes: [
      'La 8 V 3 W s’emploie avec une batterie de 8 V, ou pour 1 ou 2 feux (non en série) montés avec une résistance additionnelle.',
      'Si la chute de tension entre la batterie et les feux est trop faible, insérer une résistance fixe (ou deux en série) dans le circuit des feux.',
    ],
  },
  {
    id: 'tolerances',
    title: 'Tolérances de réglage selon l’alimentation',
    tone: 'violet',
    columns: ['Installation', 'Alimentation', 'Tolérance', 'À retenir'],
    rows: rowsOf(
      'Boîtes à feux et caissons; Alternatif 50 Hz non secouru par batterie, alternatif 400 Hz des caissons; ± 10 %; Régler légèrement en dessous du nominal — Boîtes à feux et caissons; Continu par batterie; ± 10 %; (empty) — Boîtes à feux et caissons; Continu par piles; ± 15 %; (empty) — Feux de PN; Continu batterie (clignoteur N.S1); ± 10 %; Régler légèrement en dessous du nominal — Boîtes à feux, caissons, feux de PN; Alternatif 50 Hz secouru en continu; ± 10 %; En secours : U nominal à +10 % / 0, mesuré batterie stabilisée à 2,05 V par élément (12,3 V pour 12 V) — Boîtes à feux; Alternatif 400 Hz N.S1, sans KVB; 0 / −5 %; Puis vérifier l’intensité BKF — Boîtes à feux; Alternatif 400 Hz N.S1, avec KVB; 0 / −10 %; Puis vérifier l’intensité BKF — Boîtes à feux et caissons; Alternatif 50 Hz, poste informatisé; 0 / −5 %; Puis vérifier l’intensité contrôlée',
    ),
  },
  {
    id: 'periodicites',
    title: 'Règle de remplacement des lampes (LD / DN)',
    tone: 'blue',
    columns: ['Feux', 'Longue durée (LD)', 'Durée normale (DN)'],
    rows: rowsOf(
      'Normalement allumés; 6 mois (12 mois en 7,2 V 15 W LD ; feux heurtoir : 12 mois); 3 mois — Temps d’allumage et d’extinction sensiblement équivalents; 12 mois; 6 mois — Autres feux (allumés moins longtemps qu’éteints); 24 mois; 12 mois',
    ),
    intro: 'Le repère de la lampe donne son type : LD longue durée, DN durée normale (voir « Types de lampes »).',
    notes: [
      'Feux DATZD : 48 mois, quelle que soit la lampe.',
      'Pleine voie : les cycles peuvent être adaptés pour coïncider avec les opérations d’entretien ou de surveillance.',
      'À chaque remplacement : vérifier la tension aux bornes (et la tension batterie le cas échéant), détruire aussitôt les lampes déposées.',
    ],
  },
  {
    id: 'tiv',
    title: 'Remplacement des lampes des TIV et pictogrammes',
    tone: 'teal',
    columns: ['Installation', 'Condition', 'Remplacement'],
    rows: rowsOf(
      'TIV D ML : feux; TA < 8 h / 8 h ≤ TA < 12 h / TA ≥ 12 h; 12 / 6 / 3 mois — TIV D ML : bande blanche (lampes 12 V 50 W ou 12 V 75 W); TA < 8 h / 8 h ≤ TA < 12 h / TA ≥ 12 h; 3 / 6 / 12 mois — Tableau à fibre optique, 1re génération; TA ≤ 12 h / TA > 12 h; 12 / 6 mois — Tableau à fibre optique, 2e génération : feux, caisson TECS ou TSCS (1/2 éclairage de nuit et de jour); TA ≤ 12 h / TA > 12 h; 6 / 3 mois — Tableau à fibre optique, 2e génération : bande blanche ou feux (1/2 éclairage de jour); TA ≤ 12 h / TA > 12 h; 12 / 6 mois — Temporisateur à l’allumage du TIV D ML; (empty); 120 mois — Pictogrammes (TVP); (empty); 12 mois',
    ),
    intro: 'TA : temps d’allumage, compté sur 24 h (TIV présenté).',
  },
  {
    id: 'pn',
    title: 'Remplacement des lampes de PN',
    tone: 'red',
    columns: ['PN', 'Ligne, condition', 'Remplacement'],
    rows: rowsOf(
      'PN à SAL (sauf SAL 0), gardé en agglomération (O+O), gardé hors agglomération à commande électrique à distance (formule P, ou F en 1/2 barrières O+O); Groupe UIC 1 à 6, TL < 75; 48 mois — PN à SAL (sauf SAL 0), gardés (mêmes cas); Groupe UIC 1 à 6, 75 ≤ TL < 150; 24 mois — PN à SAL (sauf SAL 0), gardés (mêmes cas); Groupe UIC 1 à 6, TL ≥ 150; 12 mois — PN à SAL (sauf SAL 0), gardés (mêmes cas); Groupe UIC 7 à 9; 54 mois — PN à SAL 0; Groupe UIC 1 à 6; 12 mois — PN à SAL 0; Groupe UIC 7 à 9; 18 mois — PN gardé à commande électrique, formule F – régime F (sauf SAL 0); (empty); 3 mois — PN gardé en agglomération à commande électrique, formule O+F (1/2 barrières O+F); TA ≤ 10 h par jour; 6 mois — PN gardé en agglomération à commande électrique, formule O+F (1/2 barrières O+F); TA > 10 h par jour; 3 mois — Caissons guidon d’arrêt (mêmes lampes que le PN, moins présentées); Groupe UIC 1 à 6, TA < 90 min par jour; 48 mois — Caissons guidon d’arrêt; Groupe UIC 1 à 6, autres cas; 24 mois — Caissons guidon d’arrêt; Groupe UIC 7 à 9, TA < 90 min par jour; 54 mois — Caissons guidon d’arrêt; Groupe UIC 7 à 9, autres cas; 36 mois — PN FC : feux de PN; (empty); 48 mois — PN FC : feux de franchissement; (empty); 48 mois',
    ),
    intro: 'TL : trafic de la ligne ; TA : temps d’allumage. Réglage des feux de PN : voir les tolérances (continu batterie ± 10 %, secours…).',
  },
  {
    id: 'usuelles',
    title: 'Tensions limites usuelles',
    tone: 'slate',
    columns: ['Tension nominale', 'Min à 5 %', 'Max à 5 %', 'Min à 10 %', 'Max à 10 %'],
    rows: rowsOf(
      '6,5 V; 6,2; 6,8; 5,9; 7,2 — 7,2 V; 6,8; 7,6; 6,5; 7,9 — 7,7 V; 7,3; 8,1; 6,9; 8,5 — 8 V; 7,6; 8,4; 7,2; 8,8 — 19 V; 18,1; 20,0; 17,1; 20,9 — 19,4 V; 18,4; 20,4; 17,5; 21,3 — 120 V; 114; 126; 108; 132 — 220 V; 209; 231; 198; 242',
    ),
  },
  {
    id: 'intensites',
    title: 'Intensité contrôlée (mA)',
    tone: 'green',
    columns: ['Puissance de la lampe', 'Bloc N.S1 BKF CL 20', 'Poste informatisé (fusible de la zone d’interface)'],
    rows: CONTROLLED_CURRENTS.map((current) => [`${current.watts} W`, currentRange(current), COMPUTER_POST_CURRENTS[current.watts] ?? '—']),
    intro: 'Tolérance ± 10 %, pour garder une marge par rapport au seuil de détection du bloc.',
  },
  {
    id: 'baf',
    title: 'Tension de sortie du bloc N.S1 BAF 24',
    tone: 'rose',
    columns: ['Bloc', 'U min', 'U nominal', 'U max'],
    rows: rowsOf('Cas général; 121 V; 127 V; 133 V — BAF à prise 139 V; 121 V; 127 V; 139 V'),
  },
  {
    id: 'tml',
    title: 'Caissons TML',
    tone: 'violet',
    columns: ['Lampe', 'Alimentation', 'Tolérance', 'Emploi'],
    rows: rowsOf(
      '220 V; Alternatif 50 Hz; ± 5 %; Position « Nuit », sauf bande blanche — 120 V; Alternatif 50 Hz; ± 5 %; Position « Nuit », bande blanche uniquement — 24 V; Alternatif 50 Hz; 21 à 24 V; (empty)',
    ),
  },
  {
    id: 'temporaires',
    title: 'Signaux temporaires (LTV, signaux provisoires caténaires)',
    tone: 'amber',
    columns: ['Alimentation', 'Tolérance', 'Lampe 8 V', 'Lampe 3,6 V'],
    rows: rowsOf(
      'Piles; +15 % / −30 %; 5,6 à 9,2 V; 2,5 à 4,1 V — Courant industriel, ou redresseur et accumulateurs nickel-cadmium incorporés; ± 10 %; 7,2 à 8,8 V; 3,2 à 4,0 V',
    ),
  },
];
