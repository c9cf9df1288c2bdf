// The fifteen maintenance sheet types that are not battery sheets, field by
// field: identification, items, readings with their units and limits,
// natures of visit and the notes shown beside the readings.

import BSP_MESSAGE_CODES from '../sheets/data/bsp-messages.json';
import DVL_CHECKLIST from '../sheets/data/dvl-checklist.json';
import { LAMP_NAMES } from '../memos/lampData';
import { iteField as iteDefinition } from '../ite/formSections';
import {
  appliance,
  checkField,
  CODED_NATURES,
  dateField,
  GENERAL_NATURES,
  grouped,
  numberField,
  selectField,
  textField,
  upTo,
  withAttrs,
  type FieldDef,
  type LimitRule,
  type SheetType,
} from './fields';

const placeholder = (field: FieldDef, text: string): FieldDef => ({ ...field, placeholder: text });
const text = (key: string, label: string, example?: string) => textField(key, label, example);

// ------------------------------------------------------------------ BSP

const BSP_MESSAGE_NAMES = [...new Set(BSP_MESSAGE_CODES.map(([name]) => name))];

export const BSP_MESSAGE_KEYS = upTo(6).map((n) => `msg${n}`);

const bspSide = (side: 'sg' | 'sd', group: string): FieldDef[] =>
  grouped(group, [
    withAttrs(numberField(`${side}UAc`, 'UA=', 'V', 11, 40), { dyn: 'bspUAdc' }),
    withAttrs(numberField(`${side}UAa`, 'UA~', 'V', 88, 117), { dyn: 'bspUA' }),
    numberField(`${side}UA62`, 'UA 62,5', 'V'),
    numberField(`${side}UA125`, 'UA 125', 'V'),
  ]);

const bspB = (side: 'sg' | 'sd', group: string): FieldDef[] =>
  grouped(group, [withAttrs(numberField(`${side}UBc`, 'UB=', 'V', 11), { dyn: 'bspUBdc' }), numberField(`${side}UBa`, 'UB~', 'V', 50, 120)]);

const bsp: SheetType = {
  id: 'bsp',
  famille: 'campagne',
  label: 'Boucles à sauts de phase (BSP)',
  titre: 'Fiche de maintenance boucle à sauts de phase',
  referentiel: 'IN04077 · IN04076',
  repere: { label: 'BSP', placeholder: 'NF1302, ACCT.V1B.P…' },
  identification: [
    ...grouped('Calculs', [
      text('pkPrci', 'PK PRCI/SEI/CAI', '17920 ou 17+920'),
      selectField('systeme', 'Panier de la CEP', ['PEU (TVM 430, baie BES)', 'PEP (SEI, baie BIV)']),
      selectField('pose', 'Pose', upTo(4).map((n) => `Pose ${n}`)),
    ]),
    ...grouped('Points de mesure', [
      text('sgPlusBorne', 'SG+ : borne', '8'),
      text('sgPlusRep', 'SG+ : repère', '(Z0.R5.8)'),
      text('sgMoinsBorne', 'SG- : borne', '7'),
      text('sgMoinsRep', 'SG- : repère', '(Z0.R5.7)'),
      text('sdPlusBorne', 'SD+ : borne', '6'),
      text('sdPlusRep', 'SD+ : repère', '(Z0.R5.6)'),
      text('sdMoinsBorne', 'SD- : borne', '5'),
      text('sdMoinsRep', 'SD- : repère', '(Z0.R5.5)'),
    ]),
    ...grouped(
      'Localisation de la CEP',
      ['tvm', 'sei', 'bes', 'biv', 'peu', 'pep', 'pc', 'pip', 'cep'].map((key) => text(key, `${key.toUpperCase()} :`)),
    ),
    ...grouped('Matériel', [
      text('cepSerie', 'CEP : lettre et numéro de série'),
      text('tadSerie', 'TAD 125 : lettre et numéro de série'),
      text('cepMes', 'CEP : date de mise en service', '06/2025'),
      text('tadMes', 'TAD 125 : date de mise en service', 'mai-2007'),
    ]),
    ...grouped(
      'Réglage de la CEP',
      upTo(3).map((n) => selectField(`adresse${n}`, `Adresse (ligne ${n})`, ['A4 à C4', 'A6 à C6', 'A8 à C8', 'A10 à C10', 'A12 à C12'])),
    ),
    ...grouped('Filtre et messages', [
      ...upTo(3).map((n) => text(`filtre${n}`, `Date et identification du filtre BSP (${n})`)),
      ...upTo(6).map((n) => selectField(`msg${n}`, `Message commandé ${n}`, BSP_MESSAGE_NAMES)),
    ]),
  ],
  releve: {
    general: [
      ...grouped('N° de message', upTo(4).map((n) => checkField(`m${n}`, `Msg ${n}`))),
      ...bspSide('sg', 'A · SG'),
      ...bspSide('sd', 'A · SD'),
      ...bspB('sg', 'B · SG'),
      ...bspB('sd', 'B · SD'),
      numberField('utbg', 'UTBG~', 'V', 5.1, 15, 'C · BG'),
      numberField('utbd', 'UTBD~', 'V', 5.1, 15, 'C · BD'),
    ],
    natures: ['Maintenance', 'Visite sécurité', 'Contrôle IN 0498', 'Étalonnage'],
  },
  notes: [
    'Limites UA~ calculées selon la distance PRCI/SEI/CAI – BSP (niveau 0 : 88 à 117 V, 1 : 133 à 177 V, 2 : 198 à 262 V, 3 : 238 à 315 V) ; UA= 15 à 40 V pour les CEP de série ABx et EAx, 11 à 40 V pour les autres (UB= au moins égale) ; UB~ 50 à 120 V, UTBx~ 5,1 à 15 V (IN04077).',
  ],
};

// ------------------------------------------------------- UM71 C SEI 430

const UM71_ELEMENTS: [string, string][] = [
  ['emetteur', 'Émetteur'], ['lf1', 'LF1'], ['tad1', 'TAd1'], ['accord1', 'Bloc accord 1'], ['db1', 'DB1'], ['term1', 'Terminaison 1'],
  ['term2', 'Terminaison 2'], ['db2', 'DB2'], ['accord2', 'Bloc accord 2'], ['tad2', 'TAd2'], ['lf2', 'LF2'], ['recepteur', 'Récepteur'],
];

const straps = (prefix: string, label: string, lines: number, columns: number, example: string): FieldDef[] =>
  upTo(lines).flatMap((l) =>
    columns === 0
      ? [text(`${prefix}${l}`, `${label} : straps ligne ${l}`, example)]
      : upTo(columns).map((c) => text(`${prefix}${l}${c}`, `${label} : straps ligne ${l}, colonne ${c}`, example)),
  );

const um71Direction = (p: 's12' | 's21', group: string): FieldDef[] =>
  grouped(group, [
    numberField(`${p}UEM`, 'UEM', 'V~', 42, 51),
    numberField(`${p}IEM`, 'IEM', 'A~'),
    numberField(`${p}UELF`, 'UELF', 'V~'),
    numberField(`${p}UETAd`, 'UETAd', 'V~'),
    numberField(`${p}UVE`, 'UVE', 'V~', 1, 2.4),
    numberField(`${p}UVR`, 'UVR', 'V~', 0.9, 2),
    numberField(`${p}URTAd`, 'URTAd', 'V~'),
    numberField(`${p}URLF`, 'URLF', 'V~'),
    numberField(`${p}UR1R2`, 'UR1R2', 'mV~', 220, 400),
    numberField(`${p}ICC`, 'ICC', 'mA~', 1200),
  ]);

const cdvUm71: SheetType = {
  id: 'cdv-um71',
  famille: 'campagne',
  label: 'Circuits de voie UM71 C SEI 430',
  titre: 'Fiche de maintenance circuit de voie UM71 C SEI 430',
  symbole: '0.018.9764',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  identification: [
    ...grouped('Zone', [
      text('ligneNom', 'Ligne', 'LGV Nord'),
      text('ligneNum', 'N° de ligne', '226216'),
      text('longueur', 'Longueur (m)', '336'),
      text('frequence', 'Fréquence (Hz)', '2000'),
      text('electrification', 'Électrification', '25000 V 50 Hz'),
      text('centre', 'Centre de signalisation', 'SEI+13'),
    ]),
    ...grouped('Terminaisons', [
      text('ext1Km', 'Extrémité 1 : km', '16,937'),
      text('ext2Km', 'Extrémité 2 : km', '17,273'),
      text('cable1', 'Câble extrémité 1 (m)', '983'),
      text('lf1', 'LF extrémité 1', '6 km'),
      text('cable2', 'Câble extrémité 2 (m)', '653'),
      text('lf2', 'LF extrémité 2', '6 km'),
      text('shunt', 'Shunt d’essai', '0,5 Ω'),
      text('particularites', 'Particularités'),
    ]),
    ...grouped(
      'Liaisons extérieures',
      upTo(3).flatMap((n) => [
        text(`liaison${n}Km`, `Liaison ${n} : km`),
        text(`liaison${n}Type`, `Liaison ${n} : type`),
        text(`liaison${n}Serie`, `Liaison ${n} : série et numéro`),
        text(`liaison${n}Accord`, `Liaison ${n} : accord`),
      ]),
    ),
    ...grouped('Compensation', [
      text('nc', 'Nombre de condensateurs (Nc)', '5'),
      text('pas', 'Pas de compensation (m)', '61,00'),
      text('demiPas1', 'Demi-pas extrémité 1 (m)', '30,00'),
      text('demiPas2', 'Demi-pas extrémité 2 (m)', '30,00'),
    ]),
    ...grouped(
      'Éléments constitutifs',
      UM71_ELEMENTS.flatMap(([key, label]) => [
        text(`${key}Serie`, `${label} : lettres de série`),
        text(`${key}Fab`, `${label} : numéro de fabrication`),
        text(`${key}Mes`, `${label} : mise en service`),
      ]),
    ),
    ...grouped('Réglage CEC P2', [
      text('cecFreq', 'CEC P2 : fréquence', '2000 Hz'),
      text('cecAdr', 'CEC P2 : adresse', '6'),
      text('cecKem', 'CEC P2 : KEM', '7'),
      ...straps('cecS', 'CEC P2', 4, 3, 'A4 à C4'),
    ]),
    ...grouped('Réglage LF P2', [text('lfL', 'LF P2 : L (mH)', '20'), text('lfLf', 'LF P2 : LF=', '2 km + 4 km'), ...straps('lfS', 'LF P2', 4, 2, 'A8 à A10')]),
    ...grouped('Réglage LF P2R', [text('lfrL', 'LF P2R : L (mH)', '16'), text('lfrLf', 'LF P2R : LF=', '2 km + 4 km'), ...straps('lfrS', 'LF P2R', 4, 2, 'C26 à C24')]),
    ...grouped('Réglage CRR P2', [text('krv', 'CRR P2 : KRV', '9'), ...straps('crrS', 'CRR P2', 4, 0, 'A6 à A22')]),
    ...grouped('Outil de réglage', [
      text('outilRef', 'Outil de réglage : référence', 'SIG-TECH-SEI430-HITA-INDU-CDV-FVLO'),
      text('outilVersion', 'Version outil', '04.00'),
      dateField('outilDate', 'Date outil'),
    ]),
    ...grouped(
      'Identification zone et repérage',
      (
        [
          ['repEmetteur', 'Émetteur'], ['repFusEm', 'Fusible émetteur'], ['repRelais', 'Relais'], ['repFusRel', 'Fusible relais'],
          ['repRecepteur', 'Récepteur'], ['repFusRec', 'Fusible récepteur'], ['repUem', 'UEM'], ['repIem', 'IEM'], ['repUbem', 'UBEM'],
          ['repIbem', 'IBEM'], ['repUelf', 'UELF'], ['repUrlf', 'URLF'], ['repUv1v2', 'UV1V2'], ['repUr1r2', 'UR1R2'], ['repIbr', 'IBR'],
          ['repType', 'Numéro de type'],
        ] as const
      ).map(([key, label]) => text(key, label)),
    ),
    ...grouped('Mesures de référence', [
      text('ref12U0', 'Sens 1→2 : U0 (V~)'),
      text('ref12Adj', 'Sens 1→2 : UR1R2ADJ (mV~)'),
      text('ref21U0', 'Sens 2→1 : U0 (V~)'),
      text('ref21Adj', 'Sens 2→1 : UR1R2ADJ (mV~)'),
    ]),
  ],
  releve: {
    general: [
      text('meteo', 'Météo CTF SNH'),
      numberField('ual', 'UAL', 'V='),
      numberField('ibem', 'IBEM', 'A='),
      numberField('ibr', 'IBR', 'A='),
      ...um71Direction('s12', 'Sens 1→2'),
      ...um71Direction('s21', 'Sens 2→1'),
      checkField('shunt', 'Essai de shunt'),
      text('connexion', 'Connexion à la voie'),
    ],
    natures: CODED_NATURES,
  },
  notes: ['Valeurs limites d’étalonnage : UEM 42 à 51 V~, UVE 1 à 2,4 V~, UVR 0,9 à 2 V~, UR1R2 220 à 400 mV~, Icc ≥ 1 200 mA~.'],
};

// ------------------------------------------------------------ UM 71 CB

const um71 = (key: string, label: string, unit: string): FieldDef => withAttrs(numberField(key, label, unit), { dyn: 'um71' });

const limitPair = (prefix: 'li_' | 'et_', key: string, label: string, unit?: string): FieldDef[] => {
  const named = unit ? `${label} (${unit})` : label;
  return [numberField(`${prefix}${key}_maxi`, `${named} : maxi`), numberField(`${prefix}${key}_mini`, `${named} : mini`)];
};

const OUI_NON = ['Oui', 'Non'];

/** A select whose choices our sources do not give: no choice is offered and the field says why, in French. */
const unavailableSelect = (key: string, label: string): FieldDef =>
  withAttrs(selectField(key, label, []), { unavailable: `Les choix de « ${label} » ne sont pas fournis dans cette version : le champ ne peut pas être rempli.` });

const cdvUm71Cb: SheetType = {
  id: 'cdv-um71-cb',
  famille: 'campagne',
  label: 'Circuits de voie UM 71 CB',
  titre: 'Fiche de maintenance circuit de voie type UM 71 CB',
  referentiel: 'IN 00657 (NG EF 5 B 32 n° 3)',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  sansEntete: ['ligne', 'pk'],
  identification: [
    ...grouped('Réglage', [
      withAttrs(selectField('frequence', 'Fréquence du CdV', ['1700', '2300', '2000', '2600']), { unit: 'Hz' }),
      selectField('electrification', 'Électrification', ['25 kV ou non électrifiée', '1500 V continu']),
      selectField('montage', 'Terminaisons', ['Émission et réception sur JES', 'Réception sur joint isolant', 'Émission sur joint isolant']),
      selectField('cit', 'CIT des extrémités sur JI (1500 V)', ['CIT-1400 CT1 Jeumont', 'CIT-1000 CD CSEE']),
      placeholder(numberField('longueur', 'Longueur du CdV (entre axes des JES ou JI)', 'm'), '1250'),
      placeholder(numberField('cableEm', 'Longueur de câble vers l’émetteur', 'm'), '300'),
      placeholder(numberField('cableRec', 'Longueur de câble vers le récepteur', 'm'), '150'),
      selectField('jesa', 'JESA (CV-SJB)', ['Sans JESA', 'JESA – BIA série AB', 'JESA – BIA série AC']),
      selectField('jesaMontage', 'Montage du CV-SJB (MT 32131)', ['JESA en courant', 'JESA en tension']),
      selectField('citZone', 'CIT dans la zone hors extrémités sur JI', ['0', '1', '2']),
      selectField('pi', 'Prise d’information', ['sans PI', 'avec PI']),
      placeholder(numberField('piDistance', 'Distance émetteur – PI', 'm'), '300'),
      selectField('shunt', 'Shunt d’essai du CdV (hors JES ou JESA)', ['0,15 Ω', '0,25 Ω']),
      placeholder(numberField('krvRetenu', 'KRV retenu après réglage particulier (IN 00657, annexe B2 § 3.2.3 C)'), 'vide : KRV calculé'),
    ]),
    ...grouped('Synoptique', [checkField('traceMontage', 'Trait du montage'), checkField('repereLiaisons', 'Repères des liaisons')]),
    ...grouped('Zone', [
      text('ligneDe', 'Ligne de'),
      text('ligneA', 'à'),
      text('centreEm', 'Centre (émission) n°'),
      text('centreRec', 'Centre (réception) n°'),
      text('typeRail', 'Type de rail', '60 E1'),
      text('kmEm', 'Émission : km', '12,345'),
      text('kmRec', 'Réception : km', '13,595'),
      placeholder(numberField('isolement', 'Isolement kilométrique minimal', 'Ω·km'), '2,5'),
    ]),
    ...grouped('Particularités', [
      text('particularites', 'Particularités du CdV'),
      ...[1, 2].flatMap((n) => [
        text(`ag${n}`, `Voie en antenne ${n} : Ag n°`),
        text(`ag${n}Long`, `Voie en antenne ${n} : longueur (m)`),
        text(`ag${n}Km`, `Voie en antenne ${n} : km`),
      ]),
    ]),
    ...grouped('Liaisons extérieures', [
      selectField('liaisonEm', 'Sur JES côté émission', OUI_NON),
      selectField('liaisonRec', 'Sur JES côté réception', OUI_NON),
      selectField('liaisonSur', 'Hors JES : sur', ['SV-PMM', 'CIT', 'Self (ancienne CI 50 Hz)']),
      ...upTo(3).flatMap((n) => [
        text(`liaison${n}Km`, `Liaison ${n} : km`),
        text(`liaison${n}Type`, `Liaison ${n} : type et numéro`),
        text(`liaison${n}Kca`, `Liaison ${n} : Kca (éventuel)`),
      ]),
      text('extL1', 'CIT de liaison : liaison 1', '3 à 5'),
      text('extL2', 'CIT de liaison : liaison 2', '6 à 7'),
      text('extCondo1', 'CIT de liaison : condensateur, borne 1', 'C1'),
      text('extCondo2', 'CIT de liaison : condensateur, borne 2', 'C2'),
    ]),
    ...(
      [
        ['emetteur', 'Émetteur'], ['tadEm', 'TAd'], ['svaEm', 'SVa'], ['baEm', 'BA'], ['citEm', 'Terminaison sur JI : CIT'], ['bia', 'BIA'],
        ['baJi', 'Terminaison sur JI : BA'], ['svaRec', 'SVa (réception)'], ['tadJi', 'Terminaison sur JI : TAd'], ['brb', 'BRB'],
        ['recepteur', 'Récepteur'], ['citRec', 'Terminaison sur JI : CIT (réception)'],
      ] as const
    ).flatMap(([key, label]) => appliance(key, label, 'Éléments constitutifs du CdV')),
    ...(
      [['sjbBia', 'BIA'], ['sjbBer', 'BER'], ['sjbShr', 'ShR'], ['sjbTad', 'TAd'], ['sjbRk', 'RK']] as const
    ).flatMap(([key, label]) => appliance(key, label, 'Éléments constitutifs du CV-SJB')),
    ...grouped('Valeurs limites d’intervention', [
      ...limitPair('li_', 'ibe', 'IBE', 'mA='),
      ...limitPair('li_', 'ur1r2', 'UR1R2', 'V~'),
      ...limitPair('li_', 'ibr', 'IBR', 'mA='),
      ...limitPair('li_', 'ir', 'IR', 'mA~'),
      ...limitPair('li_', 'u0', 'U0', 'V~'),
    ]),
    ...grouped('Valeurs limites d’étalonnage (saisies)', [
      ...limitPair('et_', 'ibe', 'IBE', 'mA='),
      ...limitPair('et_', 'ube', 'UBE', 'V='),
      ...limitPair('et_', 'uem', 'UEM', 'V~'),
      ...limitPair('et_', 'ibr', 'IBR', 'mA='),
      ...limitPair('et_', 'ubr', 'UBR', 'V='),
      ...limitPair('et_', 'uber', 'UBER', 'V='),
      ...limitPair('et_', 'iber', 'IBER', 'mA='),
      ...limitPair('et_', 'kcAutre', 'Kc (autre)'),
    ]),
  ],
  releve: {
    general: [
      ...grouped('Temps', [selectField('tempsT', 'C / T / F', ['C', 'T', 'F']), selectField('tempsH', 'S / N / H', ['S', 'N', 'H'])]),
      ...grouped('Émission', [um71('ube', 'UBE', 'V='), um71('ibe', 'IBE', 'mA='), um71('uem', 'UEM', 'V~'), um71('uve', 'UVE', 'V~')]),
      ...grouped('Réception', [um71('uvr', 'UVR', 'V~'), um71('ubia', 'UBIA', 'V~'), um71('ubr', 'UBR', 'V='), um71('ibr', 'IBR', 'mA='), um71('ur1r2', 'UR1R2', 'V~')]),
      ...grouped('CV-SJB', [
        um71('uber', 'UBER', 'V='),
        um71('iber', 'IBER', 'mA='),
        um71('ir', 'IRec', 'mA~'),
        um71('ubiae', 'UBIAE ou UTAd', 'V~'),
        um71('ubiar', 'UBIAR', 'V~'),
        um71('urel', 'URel', 'V'),
      ]),
      checkField('shunt', 'Essai de shunt'),
      checkField('connexions', 'Connexions à la voie'),
      checkField('surface', 'État de surface du rail'),
    ],
    natures: ['Étalonnage', 'Maintenance', 'Contrôle EF 5 A n° 7', 'Visite de sécurité'],
  },
  notes: [
    'Valeurs limites d’étalonnage UVE, UVR, UBIA et UR1R2 selon la fréquence et la longueur (IN 00657 annexe B2, planches 3 à 6) ; UR1R2 mini 0,22 V~.',
    'Les dernières valeurs d’étalonnage sont à reporter sur toute nouvelle fiche. Étalonnage complet du CdV dans les meilleurs délais après le remplacement d’un élément constitutif.',
  ],
};

// ------------------------------------------------------------------ ITE

// The fields of the ITE input form, by key: its choices, units and kinds. The
// values stay texts, so a value typed before a field became a choice list
// still shows (the select offers it) and reads unchanged. A kilometre point
// stays a text as the trade writes it (192+350), read by the kilometre-point
// reader. `shown` gives a reading column its own short label and group.
const iteField = (key: string, shown: Partial<FieldDef> = {}): FieldDef => {
  const field = iteDefinition(key);
  const base =
    field.type === 'checkbox'
      ? checkField(key, field.label)
      : field.type === 'date'
        ? dateField(key, field.label)
        : field.options
          ? selectField(key, field.label, [...field.options])
          : field.unit && field.unit !== 'km'
            ? numberField(key, field.label, field.unit)
            : textField(key, field.label);
  return { ...base, ...shown };
};

const cdvIte: SheetType = {
  id: 'cdv-ite',
  famille: 'campagne',
  label: 'Circuits de voie ITE',
  titre: 'Fiche de maintenance circuit de voie ITE',
  symbole: '0018 6224',
  referentiel: 'MT 32065 · IN 0688',
  repere: { label: 'Zone', placeholder: 'Z1302A' },
  sansEntete: ['pk'],
  ordreEntete: ['repere', 'voie', 'posteCentre', 'poste', 'ligne', 'emission'],
  identification: [
    ...grouped('En-tête', [selectField('posteCentre', 'Poste ou centre', ['Poste', 'Centre']), text('emission', 'Centre ou Poste émission')]),
    ...grouped('Montage et matériel', ['electrification', 'mounting', 'technology', 'monoEmitter', 'termination', 'betType', 'frequency', 'shunt'].map((key) => iteField(key))),
    ...grouped('Longueurs et résistances', ['kmStart', 'kmEnd', 'length', 'antennas', 'resistanceEmission', 'resistanceReception'].map((key) => iteField(key))),
    ...grouped('Relevé matériel', [
      ...[
        'reception', 'receiverSeries', 'receiverSerial', 'emitterSeries', 'emitterSerial', 'betSerial', 'betChassis', 'betPlate', 'rutaSerial',
        'rutaChassis', 'rutaPlate', 'rvType', 'rvSerial', 'rutaMinus', 'rutaPlus', 'betMinus', 'betPlus', 'emitterL1', 'emitterL2', 'emitterL3',
        'receiverL1', 'receiverL2', 'receiverL3',
      ].map((key) => iteField(key)),
      iteField('receptionStabilisation', { placeholder: 'Vide : rayé sur la fiche' }),
    ]),
    ...grouped('Valeurs complémentaires', ['u0Plus', 'u0Minus'].map((key) => iteField(key))),
  ],
  releve: {
    general: [
      ...grouped('Temps', [iteField('weatherTemperature'), iteField('weatherHumidity')]),
      iteField('ual', { label: 'UAI', group: 'Alimentation' }),
      iteField('uem', { label: 'UEM', group: 'Émetteur' }),
      ...grouped('À la voie', ['measured_uvePlus', 'measured_uveMinus', 'measured_uvrPlus', 'measured_uvrMinus'].map((key) => iteField(key))),
      ...grouped('Au récepteur', [iteField('measured_u1'), iteField('measured_u2')]),
      iteField('measured_cadence', { label: 'Impulsions', group: 'Cadence' }),
      iteField('maintenanceType', { label: 'Maintenance' }),
      iteField('checkBurntJoint', { label: 'Joint brûlé' }),
      iteField('checkBrokenRail', { label: 'Rail cassé' }),
      iteField('checkRailSurface'),
      iteField('checkConnections', { label: 'Liaisons et connexions' }),
      iteField('checkShunt', { label: 'Essai de shunt' }),
    ],
    natures: ['Étalonnage', 'Maintenance', 'Contrôle', 'Visite de sécurité'],
  },
  notes: [
    'Le premier relevé (étalonnage) est imprimé en rouge dans la première colonne de la fiche, les suivants dans l’ordre des dates (21 colonnes au plus).',
    'Plages UVE, UVR, U1, U2 et cadence calculées par le moteur ITE ; elles sont rappelées dans le panneau de réglage de la fiche.',
  ],
};

// --------------------------------------------------------------- lamps


const lampes: SheetType = {
  id: 'lampes',
  famille: 'campagne',
  label: 'Remplacement de lampes (feux)',
  titre: 'Fiche de remplacement de lampes',
  repere: { label: 'Signal', placeholder: 'M1302, MJ1313, DATZD 17,9' },
  identification: [
    selectField('typeFeu', 'Type de feu', ['Feu M', 'Feu MJ', 'DATZD']),
    selectField('seiCai', 'SEI ou CAI', ['SEI', 'CAI']),
    text('sei', 'Nom du SEI / CAI', 'SEI 13'),
    text('centre', 'Centre d’alimentation'),
    text('feu', 'Feux', 'M'),
    withAttrs(text('lampe', 'Type de lampe', '7,2 V 15 W'), { suggest: [...LAMP_NAMES] }),
    selectField('kvb', 'KVB (feux M, MJ)', ['Avec KVB', 'Sans KVB']),
    text('uMin', 'U min aux bornes de la lampe', '6,8 V'),
    text('uNominal', 'U nominal', '7,2 V'),
    text('uMax', 'U max', '7,2 V'),
    text('periodicite', 'Périodicité de remplacement', '48 mois'),
    text('itineraire', 'Itinéraire'),
    text('bafChassis', 'Bloc N.S1 BAF 24 : châssis', 'A2'),
    text('bafCase', 'Bloc N.S1 BAF 24 : case', 'E4'),
    ...grouped('Cadre B (DATZD)', [
      text('cadreBVoie1', '1re voie', 'V1'),
      text('cadreBFeux1', 'Feux de la 1re voie (1 ou 2)', 'AN.V1, AN.V2'),
      text('cadreBVoie2', '2e voie', 'V2'),
      text('cadreBFeux2', 'Feux de la 2e voie (1 ou 2)'),
    ]),
  ],
  releve: {
    general: [
      text('feux', 'Feux'),
      selectField('operation', 'Remplacement', ['E – Effectué']),
      withAttrs(numberField('uLampe', 'U lampe', 'V'), { dyn: 'lampe' }),
      numberField('uBaf', 'U BAF', 'V~', undefined, 139),
      text('appareil', 'Appareil utilisé'),
      withAttrs(text('obsBaf', 'Observations BAF (cadre C)'), { optional: true }),
    ],
    natures: GENERAL_NATURES,
    observations: 'Observations du remplacement (cadre B)',
  },
  notes: ['Tension de sortie du bloc BAF : U max = 133 V (139 V pour les BAF à prise 139 V).'],
};

// ----------------------------------------------------- the other types

const annonce: SheetType = {
  id: 'annonce',
  famille: 'campagne',
  label: 'Annonces automatiques',
  titre: 'Fiche de maintenance annonce automatique',
  repere: { label: 'Annonce', placeholder: 'AN1303' },
  sansEntete: ['pk'],
  identification: [
    text('centre', 'Centre d’alimentation', 'SEI 13'),
    text('relais', 'Relais', 'AN 1303'),
    text('relaisEmpl', 'Emplacement du relais', 'A0-C5'),
    text('fusible', 'Fusible', 'A0.X.11'),
  ],
  items: { label: 'Prise de courant', plural: 'Prises de courant (PC)', placeholder: 'PC km 17,634', fields: [] },
  releve: {
    general: [],
    item: [
      numberField('u24', 'U 24 V', 'V='),
      numberField('u220', 'U 220 V', 'V~'),
      withAttrs(text('isolement', 'Isolement'), { unit: 'Ω' }),
      checkField('essai', 'Essai fonctionnel'),
      checkField('kle', 'Kle'),
      checkField('m', 'M'),
    ],
    natures: GENERAL_NATURES,
  },
};

const dbc: SheetType = {
  id: 'dbc',
  famille: 'campagne',
  label: 'Détecteurs de boîtes chaudes (DBC)',
  titre: 'Fiche de maintenance détecteur de boîtes chaudes',
  referentiel: 'IN 2405',
  repere: { label: 'DBC', placeholder: 'DBC Marius' },
  identification: [text('type', 'Type de détecteur', 'Marius'), text('dbcV1', 'N° DBC voie 1'), text('dbcV2', 'N° DBC voie 2')],
  releve: {
    general: [
      checkField('visuel', 'Examen visuel et ventilations'),
      checkField('optiques', 'Contrôles optiques'),
      checkField('alignement', 'Alignement et visée capteurs'),
      checkField('calibrage', 'Calibrage et étalonnage capteurs'),
      numberField('salV1c1', 'CBC1', undefined, 60, undefined, 'Salissure voie 1'),
      numberField('salV1c2', 'CBC2', undefined, 60, undefined, 'Salissure voie 1'),
      numberField('salV2c1', 'CBC1', undefined, 60, undefined, 'Salissure voie 2'),
      numberField('salV2c2', 'CBC2', undefined, 60, undefined, 'Salissure voie 2'),
      checkField('chauffage', 'Chauffage capteurs'),
      checkField('pedale', 'Pédale D50'),
      checkField('baie', 'Baie automate : contrôles optiques'),
      checkField('alarmes', 'Essai des alarmes danger'),
    ],
    natures: ['Maintenance préventive', 'Contrôle NG EF 5 A n° 7', 'Visite de sécurité', 'Maintenance corrective', 'Étalonnage'],
  },
  notes: ['Le coefficient de salissure doit être supérieur à 60 (80 à 125 pour un capteur neuf ou révisé).'],
};

const DCV_PARTS: [string, string][] = [['em', 'Émetteur'], ['rec', 'Récepteur'], ['rel', 'Relais']];

const dcvDetector = (n: 1 | 2): FieldDef[] =>
  grouped(`DCV-${n}`, [
    numberField(`ua${n}`, 'Ua', 'V=', 22.5, 28.8),
    numberField(`u1${n}`, 'U1', 'V~', 25, 75),
    numberField(`u2${n}`, 'U2', 'V~', 25, 35),
    numberField(`ir${n}`, 'Ir', 'mA=', 11),
    numberField(`iso${n}`, n === 1 ? 'Isolement ST1/Terre' : 'Isolement ST3/Terre', 'MΩ', 0.01),
    text(`res${n}`, n === 1 ? 'Résistance ST1-ST2' : 'Résistance ST3-ST4'),
  ]);

const dcv: SheetType = {
  id: 'dcv',
  famille: 'campagne',
  label: 'Détecteurs de chute de véhicule (DCV)',
  titre: 'Fiche de réglage et maintenance détecteur de chute de véhicule',
  referentiel: 'MT07999 V02, annexe 4',
  repere: { label: 'DCV', placeholder: 'DCV16,8' },
  sansEntete: ['voie'],
  ordreEntete: ['repere', 'pk', 'ligne', 'posteCai', 'poste', 'centre'],
  identification: [
    ...grouped('En-tête', [selectField('posteCai', 'Poste ou CAI', ['Poste', 'CAI']), text('centre', 'Centre', 'CE16,8')]),
    ...grouped('Ponts de réglage des émetteurs', [
      text('pkPoste', 'PK du poste ou du centre (émission et réception)', '16+800'),
      numberField('dcv1Filet', 'DCV-1 : longueur du filet L2', 'm'),
      numberField('dcv2Filet', 'DCV-2 : longueur du filet L2', 'm'),
      ...[1, 2].flatMap((n) =>
        upTo(3).flatMap((i) => [
          dateField(`ponts${n}Date${i}`, `Émetteur DCV-${n} : date ${i}`),
          text(`ponts${n}Val${i}`, `Émetteur DCV-${n} : ponts réalisés ${i}`, '1 - 2 / 3 - 6 / 7 - 8 / 9 - 10'),
        ]),
      ),
    ]),
    ...[1, 2].flatMap((n) =>
      grouped(
        `Matériel DCV-${n}`,
        DCV_PARTS.flatMap(([part, label]) => [
          text(`dcv${n}${part}Constructeur`, `${label} : constructeur`),
          text(`dcv${n}${part}Serie`, `${label} : lettre et n° de série`),
          text(`dcv${n}${part}Fab`, `${label} : date de fabrication`),
          text(`dcv${n}${part}Mes`, `${label} : date de mise en fonction`),
        ]),
      ),
    ),
  ],
  releve: {
    general: [
      ...grouped('Météo', [selectField('meteoT', 'Météo C/T/F', ['C', 'T', 'F']), selectField('meteoH', 'Météo S/N/H', ['S', 'N', 'H'])]),
      ...dcvDetector(1),
      ...dcvDetector(2),
      ...grouped('Essai de coupure', [checkField('coupure1', 'DCV-1'), checkField('coupure2', 'DCV-2')]),
      ...grouped('Essai de mise à la terre (STM-PM)', [checkField('terre1', 'DCV-1'), checkField('terre2', 'DCV-2')]),
      ...grouped('Essais', [numberField('tempo', 'Tempo Apt.', 's'), checkField('boutons', 'Essai des boutons')]),
    ],
    natures: ['Étalonnage', 'Maintenance', 'Maintenance corrective', 'Contrôle technique (KLE)', 'Visite de sécurité'],
  },
  notes: [
    'Valeurs limites : Ua 22,5 à 28,8 V=, U1 25 à 75 V~, U2 25 à 35 V~, Ir ≥ 11 mA= (≥ 11,64 mA pour les relais CSEE, ANSA à partir de la série GA), isolement ≥ 0,01 MΩ.',
    'Ir : à mesurer lors de la mise en service ou pour tout remplacement de matériel.',
  ],
};

const cmpt: SheetType = {
  id: 'cmpt',
  famille: 'campagne',
  label: 'Circuits CmPt',
  titre: 'Fiche de maintenance des circuits CmPt – vérification de la résistance du circuit',
  symbole: '0.018.6038',
  referentiel: 'Directive n° 40/EF5B 86',
  identification: [text('ubat', 'Batterie d’alimentation', '24 V')],
  items: {
    label: 'Circuit',
    plural: 'Circuits CmPt',
    placeholder: 'CPT 1302',
    fields: [text('relais', 'Type de relais', 'NS1 L 24 8/0/4'), text('case', 'Case du châssis relais NS1', 'A2 A3')],
  },
  releve: {
    general: [numberField('ubat', 'U Bat.', 'V')],
    item: [numberField('urelais', 'U Relais', 'V'), numberField('uplus', 'U Boucle +', 'V'), numberField('umoins', 'U Boucle −', 'V'), text('obs', 'Observations')],
    natures: GENERAL_NATURES,
  },
  notes: [
    'U Boucle + : mesure entre + batterie et − relais ; U Boucle − : entre − batterie et + relais.',
    'Toute baisse de U ≥ 5 % aux bornes du relais par rapport à l’étalonnage doit être analysée.',
  ],
};

const vcmAngle = (key: string, label: string, min: number, group: string): FieldDef => withAttrs(numberField(key, label, '°', min, undefined, group), { optional: true });

const vcm: SheetType = {
  id: 'vcm',
  famille: 'campagne',
  label: 'Enclenchements des CM / VCM',
  titre: 'Fiche de vérification des enclenchements des CM et VCM',
  sansEntete: ['ligne', 'voie', 'pk'],
  identification: grouped(
    'Installation, révision ou remplacement',
    upTo(6).flatMap((n) => [dateField(`interv${n}Date`, `Intervention ${n} : date`), text(`interv${n}Objet`, `Intervention ${n} : objet`, n === 1 ? 'Installation' : undefined)]),
  ),
  items: {
    label: 'Appareil',
    plural: 'VCM / CM',
    placeholder: 'VCM 105',
    fields: [text('localisation', 'Localisation', 'Poste 5121'), selectField('type', 'Type de VCM', ['1965', '1958']), text('appellation', 'Appellation', 'Carré 105')],
  },
  releve: {
    general: [],
    item: [
      vcmAngle('eN', 'N', 34, 'E – électrique (≥ 34°)'),
      vcmAngle('eR', 'R', 34, 'E – électrique (≥ 34°)'),
      vcmAngle('sN', 'N', 49, 'S – serrure (≥ 49°)'),
      vcmAngle('sR', 'R', 49, 'S – serrure (≥ 49°)'),
      vcmAngle('stiN', 'N', 49, 'STI – Stevens inf. (≥ 49°)'),
      vcmAngle('stiR', 'R', 49, 'STI – Stevens inf. (≥ 49°)'),
      vcmAngle('stsN', 'N', 49, 'STS – Stevens sup. (≥ 49°)'),
      vcmAngle('stsR', 'R', 49, 'STS – Stevens sup. (≥ 49°)'),
    ],
    natures: ['Vérification technique', ...GENERAL_NATURES],
  },
  notes: [
    'Un relevé par année : pour chaque appareil, l’angle lu au vernier en position N et R, pour chaque enclenchement monté (E, S, STI, STS). On ne remplit que ceux qui existent sur l’appareil.',
    'Lecture depuis le 0° du vernier (manette entre les deux traits rouges) jusqu’à l’enclenchement.',
    'E (électrique, VCM seulement) : ≥ 34° (36 ± 2°), électro-aimant non alimenté. S, STI, STS (serrures et Stevens) : ≥ 49°.',
  ],
};

interface ChecklistPoint {
  key: string;
  label: string;
  unit?: string;
  min?: number;
  max?: number;
  dyn?: string;
  optional?: boolean;
}

const CHECKLIST_OPTIONS: Record<string, string[]> = { etat: ['Bon', 'Moyen', 'Mauvais'], conf: ['Conforme', 'Non conforme'] };

/** A point of the DVL checklist as a reading field under its section title. */
function checklistField(sorte: string, point: ChecklistPoint, group: string): FieldDef {
  const base: FieldDef =
    sorte === 'check'
      ? checkField(point.key, point.label)
      : CHECKLIST_OPTIONS[sorte]
        ? selectField(point.key, point.label, CHECKLIST_OPTIONS[sorte])
        : point.unit
          ? numberField(point.key, point.label, point.unit, point.min, point.max)
          : text(point.key, point.label);
  return {
    ...base,
    group,
    ...(point.dyn ? { dyn: point.dyn as LimitRule } : {}),
    ...(point.optional ? { optional: true } : {}),
  };
}

export const DVL_ARMOIRE_TYPE_2 = 'Armoire type 2 (chargeur 27 à 27,6 V)';

const dvlPm: SheetType = {
  id: 'dvl-pm',
  famille: 'campagne',
  label: 'DVL – Poste de mesure',
  titre: 'Fiche de suivi de la maintenance préventive – Poste de mesure DVL',
  repere: { label: 'Poste de mesure', placeholder: 'PM 412,6' },
  sansEntete: ['voie'],
  identification: [selectField('armoire', 'Armoire', ['Armoire type 1 (chargeur 25,1 à 28,4 V)', DVL_ARMOIRE_TYPE_2])],
  releve: {
    general: (DVL_CHECKLIST as { sections: { titre: string; sorte: string; points: ChecklistPoint[] }[] }[]).flatMap((page) =>
      page.sections.flatMap((section) => section.points.map((point) => checklistField(section.sorte, point, section.titre))),
    ),
    natures: ['Maintenance préventive', 'Maintenance corrective', 'Vérification technique'],
    form: true,
  },
  notes: [
    'Une visite par an : examen des mâts, anémomètres-girouettes et armoire, alimentations, chauffage et ventilation, autotests du module de surveillance, transmissions.',
    'Batteries, chargeur sous tension : 25,1 à 28,4 V (armoire type 1) ou 27 à 27,6 V (armoire type 2) ; chargeur hors tension : > 21 V. Prise de terre ≤ 5 Ω.',
    'Réglages de référence : thermostats température élevée 55 °C (ou 50 °C), basse 5 °C, ventilateur 25 °C ; hygrotherm 10 °C et 70 % HR (ou 80 % HR).',
  ],
};

const alimentations: SheetType = {
  id: 'alimentations',
  famille: 'poste',
  label: 'Alimentations',
  titre: 'Fiche de maintenance des alimentations',
  identification: [text('systeme', 'Système', 'SEI+'), text('armoire', 'Armoire', 'ALIZET'), text('alimentation', 'Alimentation n°'), text('module', 'Du module')],
  releve: {
    general: [
      numberField('p5', '+5 V', 'V', 4.92, 5.25),
      numberField('p12', '+12 V', 'V', 11.4, 12.6),
      numberField('m12', '−12 V', 'V', -12.6, -11.4),
      numberField('v24p', '24 V poste', 'V', 21.5, 28.8),
      numberField('v24l', '24 V ligne', 'V', 22.8, 25.2),
      numberField('v48', '48 V', 'V', 45.6, 50.4),
    ],
    natures: ['Maintenance préventive', 'Maintenance corrective', 'Contrôle', 'Autres'],
  },
};

const alizetMca: SheetType = {
  id: 'alizet-mca',
  famille: 'poste',
  label: 'ALIZET SGTE avec MCA',
  titre: 'Fiche de maintenance ALIZET SGTE avec MCA',
  referentiel: 'IN04066',
  identification: [
    dateField('dateMes', 'Date de mise en service'),
    text('capacite', 'Capacité batterie', '3600 Ah'),
    text('versionMca', 'Version du MCA'),
    dateField('fiabilisation', 'Date de fiabilisation IN03994'),
    text('shuntBatterie', 'Shunt batterie', '600 A 100 mV'),
    text('shuntUtilisation', 'Shunt utilisation', '600 A 100 mV'),
  ],
  releve: {
    general: [
      checkField('visuel', 'Vérification visuelle'),
      checkField('mca', 'MCA'),
      checkField('redresseur', 'Vérification redresseur'),
      text('floating', 'Tension floating / t °C'),
      checkField('alarmes', 'Vérification alarmes'),
      checkField('convertisseurs', 'Vérification convertisseurs'),
      checkField('onduleur', 'Vérification onduleur'),
    ],
    natures: GENERAL_NATURES,
  },
  notes: ['Fiche à conserver dans le local où se situe l’ALIZET.'],
};

const isolement: SheetType = {
  id: 'isolement',
  famille: 'poste',
  label: 'Isolement du poste',
  titre: 'Fiche de maintenance de l’isolement',
  referentiel: 'MT00494',
  identification: [text('lieu', 'Lieu', 'SEI 13')],
  items: {
    label: 'Circuit',
    plural: 'Circuits mesurés',
    placeholder: '24 V poste',
    fields: [
      text('bornes', 'Bornes', 'Barres 24P Alizet'),
      text('periodicite', 'Périodicité de mesure'),
      withAttrs(selectField('minimum', 'Valeur minimale admissible', ['0,05', '0,1', '0,5']), { unit: 'MΩ' }),
    ],
    defaults: ['24 V poste', '24 V ligne', 'BAF 1', 'BAF 2', 'BAF 3'],
  },
  releve: {
    general: [
      text('heure', 'Heure'),
      selectField('meteo', 'Conditions météo', ['S – Sec', 'P – Pluie', 'C – Chaud', 'T – Tempéré', 'F – Froid']),
      text('appareil', 'Appareil de mesure'),
      selectField('protections', 'Protections MT08045', OUI_NON),
      // the options of these two selects are not given by our sources
      unavailableSelect('raticide', 'Traitement raticide'),
      unavailableSelect('rongeurs', 'Présence de rongeurs'),
    ],
    item: [withAttrs(numberField('isolement', 'Isolement / terre', 'MΩ'), { minFromItem: 'minimum' })],
    natures: ['M – Maintenance', 'KLE – Contrôle DPX', 'VS – Visite de sécurité', 'MES – Mise en service'],
  },
};

const terre: SheetType = {
  id: 'terre',
  famille: 'poste',
  label: 'Prise de terre',
  titre: 'Réseau ou prise de terre – fiche d’identification, de vérification et de maintenance',
  symbole: '0.018.6431',
  referentiel: 'MT00415 · IN00415',
  identification: [
    text('reperage', 'Repérage', 'POSTE SEI 13'),
    selectField('designation', 'Désignation de l’installation', ['S', 'T', 'EE', 'C', 'S + T']),
    text('maxi', 'Valeur maximale admise de la résistance (Ω)'),
    text('periodicite', 'Périodicité des vérifications', '12 mois'),
    dateField('dateMes', 'Date de mise en service'),
    text('constitution', 'Constitution', 'Boucle à fond de fouille + CdTE'),
    text('rEtablie', 'Résistance initiale de la prise établie (Ω)'),
    text('rGlobale', 'Résistance initiale de la prise globale (Ω)'),
    text('modifications', 'Modifications apportées'),
    text('rApresModif', 'Résistance globale après modification (Ω)'),
    text('particularites', 'Particularités de l’installation'),
    text('croquis', 'Croquis d’implantation (référence du plan)', 'V23.33.226.017 / E402 FOLIO 1'),
  ],
  releve: {
    general: [
      checkField('cdte', 'Continuité CdTE'),
      checkField('ceinturage', 'Ceinturage d’équipotentialité'),
      checkField('liaisons', 'Liaisons équipotentielles'),
      numberField('rEtablie', 'Prise établie', 'Ω'),
      numberField('rGlobale', 'Terre globale', 'Ω'),
      selectField('tendance', 'Tendance climatique (sol)', ['S – Sécheresse', 'H – Humidité', 'G – Gel', 'T – Tempéré']),
      text('methode', 'Appareil et méthode'),
    ],
    natures: ['M – Maintenance', 'CT – Contrôle technique', 'VS – Visite de sécurité', 'MES – Mise en service'],
  },
};

export const CAMPAIGN_TYPES = { bsp, cdvUm71, cdvUm71Cb, cdvIte, lampes, annonce, dbc, dcv, cmpt, vcm, dvlPm };

export const STATION_TYPES = { alimentations, alizetMca, isolement, terre };
