// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import { network } from './faultSearchData';
import {
  analyseFaultSearch,
  defaultFaultSearch,
  FAULT_SEARCH_STORAGE_KEY,
  faultSearchReport,
  megohmThreshold,
  megohmVerdict,
  networkDiagnosis,
  networkForNewCut,
  networkForNewReading,
  networkSeparation,
  poleNames,
  REASON_FLOATING,
  REASON_MEASURE,
  REASON_SAME_POLE,
  REASON_STABLE,
  REASON_STABLE_BOTH_FAULTY,
  REASON_STABLE_LINKED,
  searchPlan,
  storedFaultSearch,
  type Diagnosis,
  type FaultSearch,
  type ParsedSeparation,
} from './faultSearch';

const RV = 600_000; // CA 5003 S on 30 V
const SERVICE_POSTE = 100_000;

const sain: Diagnosis = { etat: 'sain', source: 'voyant', texte: '' };
const inconnu: Diagnosis = { etat: 'inconnu', source: 'aucune', texte: '' };
const defaut = (pole: Diagnosis['pole']): Diagnosis => ({ etat: 'defaut', pole, source: 'voyant', texte: '' });

describe('the diagnosis of a network', () => {
  it('finds a dead fault on the + pole of the Poste', () => {
    const diagnosis = networkDiagnosis({ u: 24, plus: 0.5, moins: 22, voyant: '' }, RV, SERVICE_POSTE);
    expect(diagnosis).toMatchObject({ etat: 'defaut', pole: 'plus', franc: true, source: 'mesure', texte: 'Isolement 40 kΩ : sous le seuil.' });
    expect(diagnosis.calcul?.plus).toBeCloseTo(40_909.09, 1);
    expect(diagnosis.calcul?.minus).toBeCloseTo(1_800_000, 1);
    expect(poleNames(diagnosis.pole, network('poste'))).toBe('24+ P');
  });

  it('names the weaker pole of a global fault, the − pole on equal resistances', () => {
    const diagnosis = networkDiagnosis({ u: 24, plus: 10.5, moins: 10.5, voyant: '' }, RV, SERVICE_POSTE);
    expect(diagnosis).toMatchObject({ etat: 'defaut', pole: 'moins', franc: false });
    expect(diagnosis.calcul?.global).toBeCloseTo(85_714.29, 1);
    expect(networkDiagnosis({ u: 24, plus: 10.5, moins: 10.6, voyant: '' }, RV, SERVICE_POSTE).pole).toBe('plus');
  });

  it.each<[number, number, boolean]>([
    // the faulty reading against 5 % of U (1.2 V)
    [1.2, 22, true],
    [1.21, 22, false],
  ])('a + reading of %s V is dead: %s', (plus, moins, franc) =>
    expect(networkDiagnosis({ u: 24, plus, moins, voyant: '' }, RV, SERVICE_POSTE).franc).toBe(franc),
  );

  it('takes the lower reading for a fault on both poles', () => {
    const diagnosis = networkDiagnosis({ u: 24, plus: 1, moins: 2, voyant: '' }, RV, 1_000_000_000);
    expect([diagnosis.pole, diagnosis.franc]).toEqual(['deux', true]);
    expect(poleNames('deux', network('ligne'))).toBe('24+ L et 24− L');
  });

  it.each<[string, Parameters<typeof networkDiagnosis>[0], number | undefined, Partial<Diagnosis>]>([
    ['sound from the readings', { u: 24, plus: 5, moins: 5, voyant: 'plus' }, RV, { etat: 'sain', source: 'mesure', texte: 'Isolement 840 kΩ : au-dessus du seuil.' }],
    ['+ at earth, the − pole reading U', { u: 24, plus: 0, moins: 24, voyant: '' }, RV, { etat: 'defaut', pole: 'plus', franc: true, texte: 'Isolement 0 Ω : sous le seuil.' }],
    ['both at earth, the readings adding up to U', { u: 24, plus: 12, moins: 12, voyant: 'aucun' }, RV, { etat: 'defaut', pole: 'deux', source: 'mesure' }],
    ['a negative − reading', { u: 24, plus: 12, moins: -11, voyant: '' }, RV, { etat: 'invalide', source: 'mesure', texte: 'Saisir U−T en valeur absolue.' }],
    ['the detector green', { u: 24, plus: 12, voyant: 'aucun' }, RV, { etat: 'sain', source: 'voyant', texte: 'Détecteur au vert.' }],
    [
      'the detector on −, no voltages',
      { voyant: 'moins' },
      RV,
      { etat: 'defaut', pole: 'moins', source: 'voyant', texte: 'Signalé par le détecteur (valeur non mesurée).' },
    ],
    ['readings without Rv fall back on the detector', { u: 24, plus: 0.5, moins: 22, voyant: 'plus' }, undefined, { etat: 'defaut', pole: 'plus', source: 'voyant' }],
    ['nothing', { voyant: '' }, RV, { etat: 'inconnu', source: 'aucune', texte: 'Saisir les trois tensions ou l’état du détecteur.' }],
  ])('%s', (_, readings, rv, expected) => expect(networkDiagnosis(readings, rv, SERVICE_POSTE)).toMatchObject(expected));

  it('gives a detector fault no dead or resistive kind', () => {
    expect('franc' in networkDiagnosis({ voyant: 'plus' }, RV, SERVICE_POSTE)).toBe(false);
  });
});

describe('the separation of the two networks', () => {
  const entries = (changes: Partial<ParsedSeparation>): ParsedSeparation => ({ lecture: '', ...changes });

  it.each<[string, ParsedSeparation, Diagnosis, Diagnosis, string, string[]]>([
    ['nothing measured', entries({}), sain, sain, 'inconnu', [REASON_MEASURE]],
    ['stable near 0 V between the − poles', entries({ lecture: 'stable', uMoins: 0.4 }), sain, sain, 'relies', [REASON_STABLE_LINKED]],
    ['stable near 0 V, negative', entries({ lecture: 'stable', uPlus: -0.99 }), sain, inconnu, 'relies', [REASON_STABLE_LINKED]],
    ['stable at 1 V', entries({ lecture: 'stable', uMoins: 1 }), sain, sain, 'suspect', [REASON_STABLE]],
    ['stable with no voltage typed', entries({ lecture: 'stable' }), sain, sain, 'suspect', [REASON_STABLE]],
    ['stable near 0 V, both in fault', entries({ lecture: 'stable', uMoins: 0.4 }), defaut('plus'), defaut('plus'), 'suspect', [REASON_STABLE_BOTH_FAULTY]],
    ['floating', entries({ lecture: 'flottante' }), sain, sain, 'separes', [REASON_FLOATING]],
    ['both in fault on the same pole', entries({}), defaut('moins'), defaut('moins'), 'suspect', [REASON_SAME_POLE]],
    ['both in fault on the same pole, floating', entries({ lecture: 'flottante' }), defaut('plus'), defaut('plus'), 'suspect', [REASON_FLOATING, REASON_SAME_POLE]],
    ['both in fault on opposite poles', entries({}), defaut('plus'), defaut('moins'), 'inconnu', [REASON_MEASURE]],
    [
      'locked out at 0.05 MΩ, whatever the reading',
      entries({ lecture: 'flottante', mohms: 0.05 }),
      sain,
      sain,
      'relies',
      ['Isolement entre Poste et Ligne de 50 kΩ (consignés) : les deux réseaux sont reliés.'],
    ],
    [
      'locked out exactly at the Poste threshold',
      entries({ mohms: 0.1 }),
      defaut('plus'),
      defaut('plus'),
      'separes',
      ['Isolement entre Poste et Ligne de 100 kΩ (consignés) : séparation correcte.'],
    ],
    [
      'locked out and stable near 0 V',
      entries({ lecture: 'stable', uMoins: 0.2, mohms: 20 }),
      sain,
      sain,
      'separes',
      ['Isolement entre Poste et Ligne de 20 MΩ (consignés) : séparation correcte.', REASON_STABLE],
    ],
  ])('%s', (_, separation, poste, ligne, etat, raisons) =>
    expect(networkSeparation(separation, poste, ligne, SERVICE_POSTE)).toEqual({ etat, raisons }),
  );
});

describe('the search plan', () => {
  it.each<[string, Diagnosis, Diagnosis, Parameters<typeof searchPlan>[2], string[]]>([
    ['Poste in fault', defaut('plus'), sain, 'inconnu', ['accord', 'p-fusibles', 'p-descendre', 'p-protections', 'megohm', 'remesure']],
    ['Ligne in fault', sain, defaut('moins'), 'separes', ['accord', 'l-barrettes', 'l-reste', 'l-terrain', 'megohm', 'remesure']],
    [
      'linked networks, both in fault',
      defaut('plus'),
      defaut('plus'),
      'relies',
      ['accord', 'mel-consigne', 'mel-section', 'mel-vt', 'l-barrettes', 'l-reste', 'l-terrain', 'p-fusibles', 'p-descendre', 'p-protections', 'megohm', 'remesure'],
    ],
    ['a suspect link alone', sain, sain, 'suspect', ['accord', 'mel-consigne', 'mel-section', 'mel-vt', 'megohm', 'remesure']],
    ['nothing to search', sain, inconnu, 'separes', []],
  ])('%s', (_, poste, ligne, separation, plan) => expect(searchPlan(poste, ligne, separation)).toEqual(plan));
});

describe('megohmmeter limits', () => {
  it.each<[Parameters<typeof megohmThreshold>[0], number | undefined, Parameters<typeof megohmThreshold>[2], number, string]>([
    ['ligne', 0.5, 'neuve', 200_000_000, 'Câble neuf : 100 MΩ·km ÷ 0,5 km'],
    ['ligne', 0.5, 'service', 20_000_000, 'Câble en service : 10 MΩ·km ÷ 0,5 km'],
    ['poste', 2, 'provisoire', 5_000_000, 'Câble en service : 10 MΩ·km ÷ 2 km'],
    ['poste', undefined, 'service', 100_000, 'Installation en service, circuits intérieurs (24 V poste) : > 0,1 MΩ.'],
    ['ligne', 0, 'neuve', 2_500_000, 'Installation nouvelle, alimentation 24 ou 8 V ligne : > 2,5 MΩ (la plus élevée possible).'],
    ['ligne', undefined, 'provisoire', 500_000, 'Installation provisoire : au moins 10 × la valeur de maintenance (10 × 0,05 MΩ).'],
  ])('%s over %s km, %s: %s Ω', (reseau, km, etat, limit, rule) => expect(megohmThreshold(reseau, km, etat)).toEqual({ limit, rule }));

  it.each<[string, string, FaultSearch['etat'], boolean | undefined]>([
    ['30', '0,5', 'neuve', false],
    ['30', '0,5', 'service', true],
    ['20', '0,5', 'service', true],
    ['19,99', '0,5', 'service', false],
    ['', '0,5', 'service', undefined],
  ])('%s MΩ over %s km (%s) is correct: %s', (mohms, km, etat, correct) =>
    expect(megohmVerdict({ id: 'r', reseau: 'ligne', repere: '', mohms, km }, etat).correct).toBe(correct),
  );
});

describe('a whole search', () => {
  const search = (change: (value: FaultSearch) => void): FaultSearch => {
    const value = defaultFaultSearch();
    change(value);
    return value;
  };

  it('places new cuts and readings on the network in fault', () => {
    const poste = analyseFaultSearch(search((s) => (s.mesures.poste.voyant = 'plus'))).diagnoses;
    const none = analyseFaultSearch(defaultFaultSearch()).diagnoses;
    expect([networkForNewCut(poste), networkForNewCut(none)]).toEqual(['poste', 'ligne']);
    const cuts = [
      { id: '1', reseau: 'poste' as const, depart: 'F1', resultat: 'reste' as const, note: '' },
      { id: '2', reseau: 'ligne' as const, depart: 'Câble 3', resultat: 'disparait' as const, note: '' },
    ];
    expect(networkForNewReading(cuts, poste)).toBe('ligne');
    expect(networkForNewReading(cuts.slice(0, 1), poste)).toBe('poste');
  });

  it('shows the causes of the networks in fault, else of both', () => {
    expect(analyseFaultSearch(defaultFaultSearch()).causeNetworks).toEqual(['poste', 'ligne']);
    expect(analyseFaultSearch(search((s) => (s.mesures.ligne.voyant = 'moins'))).causeNetworks).toEqual(['ligne']);
  });

  it('writes the report of a search', () => {
    const value = search((s) => {
      s.lieu = ' Poste 2 – local relais ';
      s.mesures.poste = { u: '24', plus: '0,5', moins: '22', voyant: '' };
      s.mesures.ligne = { u: '', plus: '', moins: '', voyant: 'aucun' };
      s.sep.lecture = 'flottante';
      s.journal = [
        { id: 'a', reseau: 'poste', depart: 'Fusible F12', resultat: 'disparait', note: 'relais K3' },
        { id: 'b', reseau: 'poste', depart: '', resultat: '', note: '' },
      ];
      s.megohm = [
        { id: 'c', reseau: 'poste', repere: 'Câble 3 – conducteur 7', mohms: '0,05', km: '' },
        { id: 'd', reseau: 'poste', repere: '', mohms: '', km: '' },
      ];
      s.causes = ['poste:pince', 'ligne:eau'];
    });
    expect(faultSearchReport(value, analyseFaultSearch(value))).toBe(
      [
        'Recherche de défaut d’isolement – Poste 2 – local relais',
        'Installation : En service',
        '',
        '24 V Poste : défaut sur 24+ P (franc)',
        '  U = 24 V ; 24+ P / terre = 0,5 V ; 24− P / terre = 22 V',
        '  R+ = 40,91 kΩ ; R− = 1,8 MΩ ; isolement = 40 kΩ (seuil 100 kΩ)',
        '24 V Ligne : sain',
        '',
        'Séparation Poste / Ligne : Réseaux séparés',
        '',
        'Sectionnement :',
        '  24 V Poste – Fusible F12 : Défaut disparaît (relais K3)',
        '  24 V Poste – départ sans nom : À tester',
        '',
        'Mégohmmètre :',
        '  Câble 3 – conducteur 7 (24 V Poste) : 0,05 MΩ – insuffisant',
        '  — (24 V Poste) : — MΩ',
        '',
        'Points vérifiés :',
        '  Fil pincé ou dénudé contre un châssis ou une porte',
      ].join('\n'),
    );
  });

  it('reports an empty search in its few lines', () => {
    const value = search((s) => (s.mesures.ligne.plus = '3'));
    expect(faultSearchReport(value, analyseFaultSearch(value)).split('\n')).toEqual([
      'Recherche de défaut d’isolement',
      'Installation : En service',
      '',
      '24 V Poste : non relevé',
      '24 V Ligne : non relevé',
      '  U = — V ; 24+ L / terre = 3 V ; 24− L / terre = — V',
      '',
      'Séparation Poste / Ligne : À vérifier',
    ]);
  });
});

describe('the stored search', () => {
  beforeEach(() => localStorage.clear());

  it('is the default when absent or unreadable', () => {
    expect(storedFaultSearch()).toEqual(defaultFaultSearch());
    localStorage.setItem(FAULT_SEARCH_STORAGE_KEY, 'null');
    expect(storedFaultSearch()).toEqual(defaultFaultSearch());
  });

  it('merges the stored measures and separation with their defaults', () => {
    localStorage.setItem(
      FAULT_SEARCH_STORAGE_KEY,
      JSON.stringify({
        lieu: 'Poste 4',
        etat: 'neuve',
        mesures: { poste: { u: '24' } },
        sep: { lecture: 'stable' },
        faits: ['accord', 3],
        journal: [{ id: 'x', reseau: 'poste', depart: 'F1', resultat: 'reste', note: '' }, 'bad'],
      }),
    );
    const expected = defaultFaultSearch();
    expected.lieu = 'Poste 4';
    expected.etat = 'neuve';
    expected.mesures.poste.u = '24';
    expected.sep.lecture = 'stable';
    expected.faits = ['accord'];
    expected.journal = [{ id: 'x', reseau: 'poste', depart: 'F1', resultat: 'reste', note: '' }];
    expect(storedFaultSearch()).toEqual(expected);
  });

  it('keeps its defaults where the stored shape is wrong', () => {
    localStorage.setItem(FAULT_SEARCH_STORAGE_KEY, JSON.stringify({ etat: 'inconnu', mesures: 'x', megohm: [{ reseau: 'mars', mohms: 3 }] }));
    const stored = storedFaultSearch();
    expect([stored.etat, stored.mesures]).toEqual(['service', defaultFaultSearch().mesures]);
    expect(stored.megohm).toHaveLength(1);
    expect(stored.megohm[0]).toMatchObject({ reseau: 'ligne', repere: '', mohms: '', km: '' });
    expect(stored.megohm[0].id).toMatch(/^[0-9a-f-]{36}$/);
  });
});
