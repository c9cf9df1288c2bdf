// The data of the memo "Coupures bipolaires": the principle of the double cut
// read on two voltmeters, and the devices with where to connect, what to
// operate and what to read.

export type Reading = { etat: string; v1: string; v2: string };
export type Figure = { image: string; legend: string };

const GENERAL_STEPS = [
  'Vérifier que les points de coupure (ES, sectionneurs) sont fermés.',
  'S’assurer qu’aucun circuit dépendant ne peut être alimenté (contact de relais établi par exemple).',
  'Faire une mesure d’isolement sur le circuit concerné.',
  'Si l’isolement est conforme, alimenter le circuit après avoir vérifié le calibre du fusible, et vérifier que la tension est conforme.',
  'Brancher les deux voltmètres, manœuvrer l’appareil et vérifier les deux positions : à chaque coupure, les deux polarités doivent être coupées.',
] as const;

export const PRINCIPLE = {
  appareils: 'Deux voltmètres de même résistance interne : idéalement deux CA 5003 S analogiques sur le même calibre (30 V pour un circuit 24 V).',
  prerequis: ['Autres points de coupure du circuit fermés pendant tout l’essai.', 'Charge du circuit en place (relais).'],
  v1: '« + » entre le contact de la branche + et la charge ; « − » entre le − de l’alimentation et le contact de la branche −.',
  v2: '« + » entre le + de l’alimentation et le contact de la branche + ; « − » entre le contact de la branche − et la charge.',
  lectures: [
    { etat: 'Contacts fermés', v1: 'Pleine tension (24 V)', v2: 'Pleine tension (24 V)' },
    { etat: 'Contacts ouverts', v1: 'Demi-tension (12 V)', v2: 'Demi-tension (12 V)' },
    { etat: 'Contacts refermés', v1: 'Retour à 24 V', v2: 'Retour à 24 V, en même temps' },
  ] as readonly Reading[],
  pourquoi:
    'Contacts ouverts, ce sont les voltmètres qui ferment le circuit : U(alim) = U(V1) + U(relais) + U(V2) = (2 × Rv + R(relais)) × i. Avec R(relais) ≈ 600 Ω et Rv ≈ 632 kΩ (CA 5003 S sur le calibre 30 V), le relais est négligeable : chaque voltmètre lit la moitié de la tension.',
  defauts: [
    'V2 à pleine tension et V1 vers 0 V : seule la polarité + est coupée.',
    'V1 à pleine tension et V2 vers 0 V : seule la polarité − est coupée.',
    'Les deux restent à pleine tension, contact manœuvré : rien ne coupe (pont, contact soudé, câblage).',
    'Les deux voltmètres ne changent pas en même temps : les deux coupures ne sont pas simultanées.',
  ],
  generale: GENERAL_STEPS,
  securite:
    'Essai en tension : si l’installation est en service ou partiellement en service, prendre les mesures de sécurité réglementaires avant l’essai, après analyse des schémas d’exécution.',
  figures: [
    { image: 'principe-ferme', legend: 'Pédale au repos, contacts h1 et h2 fermés : 24 V sur V1 et V2 (INS-316, annexe P, figure 11)' },
    { image: 'principe-ouvert', legend: 'Pédale actionnée, contacts h1 et h2 ouverts : 12 V sur V1 et V2 (INS-316, annexe P, figure 12)' },
    { image: 'schema-equivalent', legend: 'Schéma équivalent, contacts ouverts (INS-316, annexe P, figure 13)' },
  ] as readonly Figure[],
} as const;

/** The principle's own procedure. */
export const PRINCIPLE_PROCEDURE = { mo: 'INS-316', section: 'annexe P' } as const;

export const DEVICE_GROUPS = ['Voie', 'Poste et commandes', 'Aiguilles'] as const;
export type DeviceGroup = (typeof DEVICE_GROUPS)[number];

export type Device = {
  id: string;
  label: string;
  groupe: DeviceGroup;
  mo: string;
  section: string;
  methode: 'double' | 'contacts';
  resume: string;
  branchement?: { ou: string; v1: string; v2: string };
  etapes: readonly string[];
  lectures?: readonly Reading[];
  sansTension?: { titre: string; etapes: readonly string[] };
  aSavoir?: readonly string[];
  figures?: readonly Figure[];
};

/** The readings of a double cut between an operated and a restored state. */
function doubleReadings(operated: string, restored: string): Reading[] {
  return [
    { etat: 'État initial', v1: 'Pleine tension', v2: 'Pleine tension' },
    { etat: operated, v1: 'Demi-tension', v2: 'Demi-tension' },
    { etat: restored, v1: 'Pleine tension', v2: 'Pleine tension, en même temps' },
  ];
}

const SWITCH_READINGS: Reading[] = [
  { etat: 'État initial (KLM haut)', v1: '24 V', v2: '24 V' },
  { etat: 'Contact de la branche + coupé', v1: '0 V', v2: '24 V' },
  { etat: 'Contact de la branche − coupé', v1: '24 V', v2: '0 V' },
];

export const DEVICES: readonly Device[] = [
  {
    id: 'detecteur',
    label: 'Pédale / détecteur électromécanique',
    groupe: 'Voie',
    mo: 'INS-316',
    section: '§ 7',
    methode: 'double',
    resume: 'Efficacité et simultanéité de la coupure bipolaire réalisée par les contacts du détecteur, mesurée sur la SVM.',
    branchement: {
      ou: 'Sur les bornes correspondantes de la SVM.',
      v1: 'Entre les contacts 1 et H2, en respectant les polarités.',
      v2: 'Entre les contacts 2 et H1, en respectant les polarités.',
    },
    etapes: [
      'Le relais alimenté par le circuit du détecteur doit être haut, et les conditions de réarmement remplies, pour que son alimentation ne dépende que des contacts du détecteur (annonce de PN : annulation d’annonce par le boîtier commutateur).',
      'Raccorder V1 entre 1 et H2 et V2 entre 2 et H1 sur la SVM.',
      'État initial : les deux voltmètres indiquent la tension d’alimentation du circuit.',
      'Abaisser le (ou les) bras, dans le sens actif pour un détecteur orienté : les deux voltmètres passent à la moitié de la tension.',
      'Relâcher le bras : les deux voltmètres reviennent à la pleine tension, de façon symétrique.',
    ],
    lectures: doubleReadings('Bras abaissé', 'Bras relâché'),
    aSavoir: [
      'Annonce de PN : la vérification peut se faire sans conséquence sur les circulations.',
      'Détecteurs dont les contacts ne sont pas utilisés en coupure bipolaire (fléchés « droite » ou « gauche »), ou montage qui ne permet pas la méthode : tester chaque contact, au Testofon hors tension ou au voltmètre sous tension.',
      'Montages « à commande perdue » (relais alimenté par la décharge d’un condensateur) : la coupure bipolaire ne s’applique pas, vérifier l’efficacité de chaque contact.',
    ],
    figures: [{ image: 'svm-detecteur', legend: 'Raccordement des voltmètres sur la SVM (INS-316, figure 9)' }],
  },
  {
    id: 'commutateur-blocage',
    label: 'Commutateur de blocage, élément à double contact',
    groupe: 'Poste et commandes',
    mo: 'INS-315',
    section: '§ 9',
    methode: 'double',
    resume: 'À vérifier sur tous les éléments à double contact, selon la méthode générale.',
    etapes: GENERAL_STEPS,
    lectures: doubleReadings('Appareil manœuvré (coupure)', 'Appareil remis'),
  },
  {
    id: 'bc-pn',
    label: 'Commutateurs du boîtier de commande (PN)',
    groupe: 'Voie',
    mo: 'INS-337',
    section: '§ 27',
    methode: 'double',
    resume: 'Double coupure au voltmètre selon la méthode de l’INS-316 (annexe P).',
    etapes: ['Appliquer la méthode générale avec les deux voltmètres sur chaque commutateur du boîtier, dans chaque position.'],
    lectures: doubleReadings('Commutateur manœuvré', 'Commutateur remis'),
    sansTension: { titre: 'Commutateur de blocage associé', etapes: ['Vérification possible à l’ohmmètre, ES amont et aval ouverts, sous DT.'] },
  },
  {
    id: 'cm-vcm',
    label: 'CM / VCM',
    groupe: 'Poste et commandes',
    mo: 'INS-327',
    section: '§ 14',
    methode: 'double',
    resume: 'Coupure bipolaire en tension avec deux voltmètres.',
    branchement: {
      ou: 'De préférence au plus près du relais, éventuellement directement sur les bornes de l’appareil.',
      v1: PRINCIPLE.v1,
      v2: PRINCIPLE.v2,
    },
    etapes: [
      'Brancher les deux voltmètres au plus près du relais.',
      'Manœuvrer la manette et vérifier chaque position : les deux voltmètres passent ensemble à la demi-tension à la coupure, puis reviennent ensemble à la pleine tension.',
    ],
    lectures: doubleReadings('Manette manœuvrée', 'Manette remise'),
    figures: [{ image: 'circuit-vcm', legend: 'Schéma d’un circuit de VCM (INS-327, figure 25)' }],
  },
  {
    id: 'bouton-commutateur',
    label: 'Bouton, commutateur',
    groupe: 'Poste et commandes',
    mo: 'INS-329',
    section: '§ 4',
    methode: 'double',
    resume: 'Coupure(s) bipolaire(s) réalisée(s) par les contacts du bouton ou du commutateur, en tension, avec deux appareils de mesure.',
    etapes: [
      'Avant d’ouvrir les capots : vérifier la présence et l’intégrité des chaînettes qui empêchent l’inversion des capots.',
      'Appliquer la méthode de la double coupure à chaque coupure bipolaire du bouton ou du commutateur.',
    ],
    lectures: doubleReadings('Bouton enfoncé / commutateur tourné', 'Bouton relâché / commutateur remis'),
    sansTension: { titre: 'Si la méthode n’est pas applicable', etapes: ['Vérifier contact par contact, hors tension, au Testofon, ES amont et aval ouverts.'] },
  },
  {
    id: 'serrure',
    label: 'Serrure, transmetteur',
    groupe: 'Poste et commandes',
    mo: 'INS-325',
    section: '§ 9',
    methode: 'double',
    resume: 'Essai de la (des) coupure(s) bipolaire(s) réalisée(s) par les contacts de l’installation, en tension, avec deux CA 5003 S.',
    etapes: ['Quel que soit le type d’installation, appliquer la méthode de la double coupure à chaque coupure bipolaire.'],
    lectures: doubleReadings('Clé manœuvrée', 'Clé remise'),
  },
  {
    id: 'dcv-dcr',
    label: 'Bouton DCV / DCR',
    groupe: 'Poste et commandes',
    mo: 'INS-318',
    section: '§ 6',
    methode: 'double',
    resume: 'Coupure bipolaire du bouton, en tension, avec deux appareils de mesure (double coupure).',
    etapes: ['Appliquer la méthode de la double coupure au bouton.'],
    lectures: doubleReadings('Bouton manœuvré', 'Bouton relâché'),
    sansTension: {
      titre: 'À défaut',
      etapes: ['Vérifier la double coupure du commutateur avec l’appareil de contrôle de continuité, ES amont et aval ouverts.'],
    },
    aSavoir: ['Vérification de câblage distincte de la vérification de commande perdue du bouton « Apt DCV » (§ 7.4).'],
  },
  {
    id: 'annulation-transit',
    label: 'Bouton du coffret d’annulation / transit',
    groupe: 'Poste et commandes',
    mo: 'INS-323',
    section: 'Coupure bipolaire du bouton',
    methode: 'double',
    resume: 'Double coupure du bouton poussoir : un voltmètre sur chaque polarité.',
    etapes: [
      ...GENERAL_STEPS.slice(0, 4),
      'Brancher les deux voltmètres, un sur chaque polarité, manœuvrer le bouton et vérifier les deux positions : les deux polarités doivent être coupées et établies ensemble.',
    ],
    lectures: doubleReadings('Bouton enfoncé', 'Bouton relâché'),
  },
  {
    id: 'aiguille',
    label: 'Mécanisme d’aiguille (commutateurs du moteur)',
    groupe: 'Aiguilles',
    mo: 'INS-301',
    section: '§ 7',
    methode: 'contacts',
    resume:
      'Pas de coupure bipolaire classique (configuration du circuit, aiguille pas toujours alimentée en VT) : efficacité de chaque contact. Exemple : aiguille à droite.',
    branchement: { ou: 'Dans le poste.', v1: 'Sur L+ du KLM droit et un −24 L direct.', v2: 'Entre L− du KLM droit et un +24 L direct.' },
    etapes: [
      'Le KLM droit est haut et les deux voltmètres indiquent 24 V ; le KLM gauche reste bas pendant tout l’essai.',
      'Dans le moteur, retirer le capot du bloc des contacts de commutateurs.',
      'Couper chaque contact du commutateur un par un (contacts « a ») : le KLM droit chute, le voltmètre de la branche concernée indique 0 V, l’autre reste à 24 V.',
      'Faire en même temps les contacts Paulvé et VCC de la branche : c’est le même circuit.',
      'Recommencer aiguille à gauche, voltmètres sur le KLM gauche (contacts « d »).',
      'Refermer les ES, remettre le capot des contacts.',
    ],
    lectures: SWITCH_READINGS,
    sansTension: {
      titre: 'Sans tension (Testofon)',
      etapes: [
        'Dans la SVM, ouvrir les 6 ES : 8A+, 6A−, 12, 13, 14, 15. Retirer le capot du bloc des contacts.',
        'Aiguille à droite : Testofon entre 8A+ et 12, côté câblage ; la sonnette tinte en continu.',
        'Couper les contacts un par un (« a (1-12) », puis Paulvé ou VCC de la branche) : la sonnette s’arrête à chaque coupure.',
        'Testofon entre 6A− et 13 : contact « a (3-14) », puis Paulvé ou VCC.',
        'Aiguille à gauche : Testofon entre 8A+ et 14, puis entre 6A− et 15 (contacts « d »).',
        'Refermer les ES, remettre le capot.',
      ],
    },
    aSavoir: [
      'Replacer l’aiguille dans la position où elle se trouvait en arrivant : sinon, discordance entre les organes de commande et le terrain, donc défaut de contrôle.',
    ],
    figures: [
      { image: 'grille-aiguille', legend: 'Grille type de schéma de contrôle / commande (INS-301, figure 15)' },
      { image: 'capot-contacts', legend: 'Capot des contacts de commutateurs (INS-301, figure 16)' },
    ],
  },
  {
    id: 'paulve',
    label: 'Contrôleur Paulvé',
    groupe: 'Aiguilles',
    mo: 'INS-302',
    section: '§ 4',
    methode: 'contacts',
    resume: 'Efficacité de chaque contact d’application, en général en même temps que les commutateurs du moteur (même circuit de contrôle).',
    branchement: {
      ou: 'Dans le poste.',
      v1: 'Sur L+ du KLM de la position contrôlée et un −24 L direct.',
      v2: 'Entre L− du même KLM et un +24 L direct.',
    },
    etapes: [
      'Le KLM de la position contrôlée est haut, les deux voltmètres indiquent 24 V ; l’autre KLM reste bas.',
      'Au contrôleur, couper un par un chaque contact d’application de la branche : le KLM chute, le voltmètre de la branche indique 0 V, l’autre 24 V.',
      'Recommencer aiguille dans l’autre position, voltmètres sur l’autre KLM.',
    ],
    lectures: SWITCH_READINGS,
    sansTension: {
      titre: 'Sans tension (Testofon)',
      etapes: [
        'Ouvrir les ES du circuit de contrôle de l’aiguille (selon les schémas).',
        'Testofon entre les bornes de la branche, côté câblage : la sonnette tinte en continu.',
        'Couper un par un chaque contact d’application : la sonnette s’arrête à chaque coupure.',
        'Recommencer pour l’autre branche, puis aiguille dans l’autre position.',
      ],
    },
    aSavoir: [
      'Critère : la coupure de n’importe quel contact doit décontrôler l’aiguille. Tous les contacts sont vérifiés.',
      'Refermer les ES et les capots, replacer l’aiguille dans sa position d’arrivée.',
    ],
    figures: [{ image: 'grille-aiguille', legend: 'Grille type de schéma de contrôle de position d’aiguille (INS-302, figure 14)' }],
  },
  {
    id: 'vcc',
    label: 'Contrôleur VCC',
    groupe: 'Aiguilles',
    mo: 'INS-303',
    section: '§ 8',
    methode: 'contacts',
    resume: 'Efficacité de chaque contact : application et verrouillage (bornes 1-2 et 5-6), décollage (3-4 et 7-8). Exemple : aiguille à droite.',
    branchement: {
      ou: 'Dans le centre d’éclatement, deux voltmètres en croix sur le circuit retour suivant la position de l’aiguille.',
      v1: 'Entre les fils 8 et 9.',
      v2: 'Entre les fils 7 et 10.',
    },
    etapes: ['Couper un par un chaque contact du circuit : à chaque coupure, le voltmètre de la branche concernée chute.', 'Recommencer aiguille dans l’autre position.'],
    sansTension: {
      titre: 'Sans tension (deux Testofon)',
      etapes: [
        'Dans le centre d’éclatement, ouvrir les 6 ES.',
        'Aiguille à droite : Testofon entre les fils 7 et 9 (L−) et entre les fils 8 et 10 (L+ du KLM.D) ; les deux sonnettes tintent en continu.',
        'Couper les contacts un par un : la sonnette associée s’arrête à chaque coupure.',
        'Simultanéité : sonnettes directement sur les blocs de contacts des VCC, aiguille manœuvrée à la main au levier.',
        'Recommencer aiguille dans l’autre position.',
      ],
    },
    aSavoir: [
      'Critère : la coupure de n’importe quel contact d’application ou de décollage doit décontrôler l’aiguille.',
      'Couper avec une spatule non métallique fine (ou un papier) glissée entre la lamelle et la surface de contact. Interdit : abrasif, cambrage ou déformation des lamelles.',
      'Refermer les ES à la fin.',
    ],
    figures: [{ image: 'grille-vcc', legend: 'Grille type de schéma de contrôle / commande (INS-303, figure 11)' }],
  },
];

export const COUPURES_STORAGE_KEY = 'cvs.memos.coupures';
export const PRINCIPLE_CHOICE = 'principe';

/** The stored choice: a device id or "principe"; anything else, or a storage error, gives "principe". */
export function storedCoupureChoice(storage: Pick<Storage, 'getItem'> | undefined): string {
  try {
    const value = storage?.getItem(COUPURES_STORAGE_KEY);
    return value && DEVICES.some((device) => device.id === value) ? value : PRINCIPLE_CHOICE;
  } catch {
    return PRINCIPLE_CHOICE;
  }
}
