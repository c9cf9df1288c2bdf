import {
  absentEquipment,
  fieldOutsideCalc,
  isSettings,
  kemConnections,
  lastCalibrationUbiar,
  measureApplies,
  measureLimits,
  notApplicableReason,
  um71cbCalc,
  um71cbDefaults,
  type Um71cbSettings,
} from './um71cbSettings';
import { UM71CB_REFERENCE } from './sampleSheet';

const reference = UM71CB_REFERENCE;

function settings(fields: Record<string, string>): Um71cbSettings {
  const result = um71cbCalc({ ...reference, ...fields });
  if (!isSettings(result)) throw new Error(`no settings: ${JSON.stringify(result)}`);
  return result;
}

const text = (connections: { de: string; a: string }[]) => connections.map((c) => `${c.de} à ${c.a}`);

describe('UM 71 CB settings', () => {
  it('computes the reference circuit: every setting, the BRB terminals of KRV 17 and the limits at 800 m', () => {
    const c = settings({});
    expect(c).toMatchObject({ reseau: 'CIT1400', compense: true, nc: 8, demiPas: 37, longueurCalcul: 774, puissance: 'FP', ka: 10 });
    expect(c.kem).toEqual({ base: 5.5, majoration: 0, total: 5.5 });
    expect(c.krv).toEqual({ base: 17, majoration: 0, total: 17, citZone: null, pi: null, retenu: null });
    expect([c.kce, c.kca, c.kcr, c.cvSjb, c.citEm, c.citRec]).toEqual([null, null, null, null, null, null]);
    expect(text(c.emetteur.liaisons)).toEqual(['V7 à V5', 'V4 à V3']);
    expect(text(c.emetteur.puissance)).toEqual(['M1 à M3', 'M2 à M4', 'M4 à M5']);
    expect(text(c.emetteur.sortie)).toEqual(['V2 à E1', 'V8 à E2']);
    expect(c.reception.kind).toBe('BRB');
    expect(text([c.reception.a!, c.reception.b!])).toEqual(['7 à F1', '1 à F2']);
    expect(text(c.reception.liaisons)).toEqual(['3 à 5', '4 à 6']);
    expect(text([...c.reception.branchement, c.reception.recepteur])).toEqual(['S1 à R1', 'S2 à R2', 'C à C2']);
    expect(c.limites).toEqual({ uve: [3.7, 5.3], uvr: [1.8, 3.85], ubia: [1.25, 2.7], ur1r2: [0.22, 0.48] });
    expect(c.alertes).toEqual([]);
  });

  it.each([
    ['140', null],
    ['2200', null],
    ['139.9', 'Longueur du CdV hors du domaine UM 71 CB (140 à 2 200 m).'],
    ['2200,1', 'Longueur du CdV hors du domaine UM 71 CB (140 à 2 200 m).'],
  ])('length %s', (longueur, erreur) => {
    const result = um71cbCalc({ ...reference, longueur });
    expect(isSettings(result) ? null : result?.erreur).toBe(erreur);
  });

  it('accepts a cable of 1 000 m and refuses a longer one; no input without frequency, electrification, mounting or length', () => {
    expect(isSettings(um71cbCalc({ ...reference, cableEm: '1000' }))).toBe(true);
    expect(um71cbCalc({ ...reference, cableRec: '1 000,5' })).toEqual({ erreur: 'Longueur de câble supérieure à 1 000 m (maximum de l’IN 00657, annexe B2 § 3.2.2).' });
    for (const key of ['frequence', 'electrification', 'montage', 'longueur']) expect(um71cbCalc({ ...reference, [key]: '' })).toBeNull();
    expect(um71cbCalc({ ...reference, frequence: '1800' })).toBeNull();
  });

  it.each([
    ['500', 'Émission et réception sur JES', 0, null, 'fP'],
    ['500.5', 'Émission et réception sur JES', 5, 37.25, 'FP'],
    ['1200', 'Émission et réception sur JES', 12, 37, 'FP'],
    ['1290', 'Réception sur joint isolant', 13, 38.5, 'FP'],
    ['1290', 'Émission sur joint isolant', 13, 38.5, 'fP'],
  ])('compensation of %s m, %s', (longueur, montage, nc, demiPas, puissance) => {
    expect(settings({ longueur, montage })).toMatchObject({ nc, demiPas, puissance });
  });

  it.each([
    [5.5, ['V7 à V5', 'V4 à V3'], 'V8', 'V2'],
    [4, [], 'V8', 'V7'],
    [5.75, ['V7 à V5', 'V4 à V3'], 'V8', 'V1'],
    [7.75, ['V6 à V5', 'V4 à V3'], 'V8', 'V1'],
  ])('KEM %s decomposes into its steps', (total, liaisons, high, low) => {
    const steps = kemConnections(total)!;
    expect([text(steps.liaisons), steps.high, steps.low]).toEqual([liaisons, high, low]);
  });

  it('raises the KEM with the emission cable, and takes it from the joint table for an emission on a joint', () => {
    expect(settings({ frequence: '2600', cableEm: '900' }).kem).toEqual({ base: 7, majoration: 0.25, total: 7.25 });
    expect(settings({ frequence: '2600', cableEm: '901' }).kem.total).toBe(7.5);
    const joint = settings({ frequence: '2300', montage: 'Émission sur joint isolant', cableEm: '600' });
    expect(joint.kem).toEqual({ base: 3, majoration: 0.25, total: 3.25 });
    // 3.25 = 2 + 1 + 0.25: V7–V6, V5–V4, V2–V1
    expect(text(joint.emetteur.sortie)).toEqual(['V1 à K', 'V7 à H']);
    expect(joint).toMatchObject({ kce: 60, kca: 52, citEm: { condo: { de: 'B', a: 'I' } } });
    expect(text(joint.citEm!.liaisonsKca)).toEqual(['D à E', 'G à H']);
    const ca = settings({ electrification: '25 kV ou non électrifiée', montage: 'Émission sur joint isolant' });
    expect(ca).toMatchObject({ reseau: 'CA', kce: 140, kca: null, citEm: { condo: null, liaisonsKca: [] } });
    expect(text(ca.citEm!.liaisonsKce)).toEqual(['D à E', 'H à I']);
  });

  it('gives a reception on a joint its receiver, KCR and CIT, or the CIT 1000 alert', () => {
    const rec = settings({ montage: 'Réception sur joint isolant', frequence: '2000' });
    expect(rec).toMatchObject({ kcr: 62, reception: { kind: 'Récepteur' }, citRec: { condo: { de: 'C', a: 'K' } } });
    expect(text(rec.reception.branchement)).toEqual(['8 à V2', '9 à V3', 'R1 à R2']);
    const cit1000 = settings({ montage: 'Réception sur joint isolant', cit: 'CIT-1000 CD CSEE' });
    expect([cit1000.kcr, cit1000.citRec]).toEqual([23.5, null]);
    expect(cit1000.alertes).toContainEqual(expect.stringMatching(/^CIT-1000 CD : branchements/));
    expect(settings({ montage: 'Réception sur joint isolant', electrification: '25 kV ou non électrifiée' }).kcr).toBeNull();
  });

  it('sets the CV-SJB of a JESA by frequency variant and mounting, with its alerts', () => {
    const courant = settings({ jesa: 'JESA – BIA série AB', frequence: '2000', cableRec: '250' });
    expect(courant.cvSjb).toEqual({ freq: 9500, montage: 'courant', emission: 'C', reception: 'C+C1', kca: null, kce: null, ubiae: [18, 33], irec: [4, 9], urel: [20, 32] });
    expect(courant.alertes.slice(0, 1)).toEqual(['Câble de réception > 200 m : maximum 200 m avec un JESA (IN 00657 annexe B1 § 5.4).']);
    const tension = settings({ jesa: 'JESA – BIA série AC', jesaMontage: 'JESA en tension', longueur: '400', cableRec: '100' });
    expect(tension.cvSjb).toMatchObject({ freq: 8500, emission: null, kca: 10, kce: 9, ubiae: [1, 1.9] });
    expect(tension.alertes[0]).toMatch(/^JESA en tension interdit/);
    // no JESA on a reception on a joint
    expect(settings({ jesa: 'JESA – BIA série AB', montage: 'Réception sur joint isolant' }).cvSjb).toBeNull();
  });

  it('lists the outside connections that are no CIT when the CITs in the zone are counted', () => {
    const c = settings({ liaisonSur: 'CIT', liaison1Type: 'CIT 1400 CT1', liaison2Type: 'Self' });
    expect(c.input).toMatchObject({ citZone: 1, citZoneAuto: true });
    expect(c.alertes.at(-1)).toMatch(/^CIT de liaison extérieure Self : type hors des planches 38 et 39/);
    expect(settings({ liaisonSur: 'CIT', liaison1Type: 'Self', citZone: '0' }).alertes).toEqual([]);
    expect(settings({ liaisonSur: 'CIT', liaison1Type: 'CIT-1000 CE', liaison2Type: 'ct 1', liaison3Type: '1400' }).input.citZone).toBe(2);
  });

  const incomplete = (L: string, f: string) => `Tables de KRV et de limites UM 71 CB incomplètes dans cette version pour ${L} m à ${f} Hz : à relever dans l’IN 00657 annexe B2.`;

  // [frequency, mounting, network, L, reception cable, KRV total or null]
  it.each([
    ['1700', 'JES', '', '140', '0', 18],
    ['1700', 'JES', '', '150', '0', 18],
    ['1700', 'JES', '', '480', '0', 41],
    ['1700', 'JES', '', '475', '0', null],
    ['2000', 'JES', '', '520', '0', 13],
    ['1700', 'JES', '', '520', '0', null],
    ['1700', 'JES', '', '600', '0', 15],
    ['1700', 'JES', '', '590', '0', null],
    ['1700', 'JES', '', '2200', '0', 54],
    ['1700', 'JES', '', '2190', '0', null],
    ['1700', 'JES', '', '800', '280', 17],
    ['1700', 'JES', '', '800', '240', null],
    ['1700', 'JES', '', '150', '500', 19],
    ['1700', 'JES', '', '2200', '1000', 60],
    ['2300', 'JES', '', '150', '1000', 15],
    ['2600', 'EmJI', '', '2200', '120', 57],
    ['2600', 'JES', '', '2200', '160', null],
    ['1700', 'RecJI', 'CA', '150', '1000', 10],
    ['1700', 'RecJI', 'CA', '2200', '1000', 30],
    ['1700', 'RecJI', 'CIT1400', '2200', '600', 32],
    ['1700', 'RecJI', 'CA', '160', '0', null],
    ['2300', 'RecJI', 'CA', '175', '0', 10],
    ['2300', 'RecJI', 'CIT1400', '175', '0', null],
  ])('KRV at %s Hz, %s %s, L = %s m, reception cable %s m: %s', (frequence, mounting, network, longueur, cableRec, total) => {
    const montage = ({ JES: 'Émission et réception sur JES', EmJI: 'Émission sur joint isolant', RecJI: 'Réception sur joint isolant' } as Record<string, string>)[mounting];
    const electrification = network === 'CA' ? '25 kV ou non électrifiée' : '1500 V continu';
    const c = settings({ frequence, montage, longueur, cableRec, electrification, ...(network === 'CIT1000' ? { cit: 'CIT-1000 CD CSEE' } : {}) });
    expect(c.krv?.total ?? null).toBe(total);
    if (total === null) {
      expect(c.alertes).toContain(incomplete(longueur.replace('.', ','), frequence));
      expect([c.reception.a, c.reception.b, c.reception.liaisons]).toEqual([null, null, []]);
    }
  });

  it.each([
    ['1700', '150', [2.6, 3.65]],
    ['1700', '510', [3.6, 4.95]],
    ['1700', '2160', [3.6, 5.05]],
    ['1700', '2140', null],
    ['2600', '2200', [3.9, 5.35]],
    ['2300', '175', null],
  ])('limits at %s Hz for %s m', (frequence, longueur, uve) => {
    const c = settings({ frequence, longueur, cableRec: '0' });
    expect(c.limites?.uve ?? null).toEqual(uve);
    if (!uve) expect(c.alertes.filter((a) => a.startsWith('Tables de KRV'))).toHaveLength(1);
  });

  it('raises the KRV for the CITs in the zone and the PI, and accepts a retained KRV below the total', () => {
    const zone = settings({ liaisonSur: 'CIT', liaison1Type: 'CIT 1400 CT1', liaison2Type: 'Self' });
    expect(zone.krv).toMatchObject({ total: 19, citZone: 19 });
    expect(zone.alertes).toEqual([
      'CIT dans la zone : 1 CIT de liaison extérieure prise en compte (KRV +10 %, IN 00657 annexe B2, planches 38 et 39) — à corriger dans « CIT dans la zone » si elle n\'est pas dans la zone.',
      'CIT de liaison extérieure Self : type hors des planches 38 et 39 de l’IN 00657 annexe B2 (CIT 1000 CD, 1000 CE, 1400 CT1), majoration du KRV non déterminée — indiquer « CIT dans la zone » si elle s\'applique.',
    ]);
    expect(settings({ citZone: '2' }).krv).toMatchObject({ total: 20, citZone: 20 });
    expect(settings({ citZone: '2' }).alertes).toEqual([]);
    expect(settings({ citZone: '1', longueur: '2200', cableRec: '0' }).alertes).toEqual([
      'CIT dans la zone : CdV de plus de 1 650 m, hors du domaine des planches 38 et 39 de l’IN 00657 annexe B2 — majoration du KRV à déterminer (non appliquée).',
    ]);
    expect(settings({ citZone: '2', electrification: '25 kV ou non électrifiée' }).krv?.total).toBe(17);

    const pi = settings({ pi: 'avec PI' });
    expect(pi.krv).toMatchObject({ total: 20, pi: 3 });
    expect(settings({ pi: 'avec PI', frequence: '2300', longueur: '600', cableRec: '0', piDistance: '150' }).krv).toMatchObject({ base: 11, total: 14, pi: 3 });
    expect(settings({ pi: 'avec PI', frequence: '2300', longueur: '600', cableRec: '0' }).alertes.filter((a) => a.startsWith('PI'))).toEqual([
      'PI : distance émetteur – PI à saisir pour la majoration du KRV (IN 00657 annexe C2, planche 32).',
    ]);
    expect(settings({ pi: 'avec PI', frequence: '2600', longueur: '2200', cableRec: '0', piDistance: '100' }).alertes).toEqual([
      'PI : CdV de plus de 850 m, hors du tableau de majoration du KRV (IN 00657 annexe C2, planche 34) : majoration à déterminer.',
    ]);
    expect(settings({ pi: 'avec PI', frequence: '2000', longueur: '520', cableRec: '0', piDistance: '500' }).krv).toMatchObject({ total: 16, pi: 3 });
    expect(settings({ pi: 'avec PI', frequence: '2000', longueur: '150', cableRec: '0', piDistance: '500' }).alertes).toEqual([
      'PI : distance émetteur – PI hors du tableau de majoration du KRV pour cette longueur (IN 00657 annexe C2, planche 33).',
    ]);

    // KRV 20 with the PI; a retained 12 drives the BRB table, entry 12
    const retained = settings({ pi: 'avec PI', krvRetenu: '12' });
    expect(retained.krv).toMatchObject({ total: 20, retenu: 12 });
    expect(text([retained.reception.a!, retained.reception.b!, ...retained.reception.liaisons])).toEqual(['7 à F1', '5 à F2', '2 à 6', '3 à 4']);
    for (const [krvRetenu, shown] of [['20', '20'], ['12,5', '12,5'], ['0', '0']]) {
      const ignored = settings({ pi: 'avec PI', krvRetenu });
      expect(ignored.krv?.retenu).toBeNull();
      expect(ignored.alertes).toEqual([`KRV retenu ${shown} ignoré : le réglage particulier réduit le KRV calculé (20) à un entier de 1 à 19 (IN 00657 annexe B2 § 3.2.3 C).`]);
    }
  });

  it('gives a receiver its terminals from the planche 37 table', () => {
    const rec = settings({ montage: 'Réception sur joint isolant', electrification: '25 kV ou non électrifiée', longueur: '150', cableRec: '0' });
    // KRV 10: "3 7 5.6"
    expect(rec.reception).toMatchObject({ kind: 'Récepteur', a: { de: 'R3', a: 'R1' }, b: { de: 'R7', a: 'R2' } });
    expect(text(rec.reception.liaisons)).toEqual(['R5 à R6']);
  });
});

describe('UM 71 CB limits, applicability and equipment', () => {
  const jesa = { ...reference, jesa: 'JESA – BIA série AB', cableRec: '100' };
  const readings = [
    { date: '2024-01-10', nature: 'Étalonnage', values: { ubiar: '2' } },
    { date: '2024-03-02', nature: 'Étalonnage', values: { ubiar: '2,5' } },
    { date: '2024-05-02', nature: 'Étalonnage', values: { ubiar: '' } },
    { date: '2024-06-02', nature: 'Maintenance', values: { ubiar: '9' } },
  ];

  it('takes the latest numeric calibration UBIAR', () => {
    expect(lastCalibrationUbiar(readings)).toBe(2.5);
    expect(lastCalibrationUbiar(readings.slice(2))).toBeUndefined();
  });

  it.each([
    ['uve', reference, undefined, { min: 3.7, max: 5.3 }],
    ['ubia', reference, undefined, { min: 1.25, max: 2.7 }],
    ['ubia', { ...reference, montage: 'Réception sur joint isolant', li_ubia_mini: '1' }, 'Maintenance', {}],
    ['ibe', { ...reference, li_ibe_mini: '10' }, 'Maintenance', { min: 10, max: undefined }],
    ['ibe', { ...reference, li_ibe_mini: '10', et_ibe_maxi: '40' }, 'Étalonnage', { min: undefined, max: 40 }],
    ['uve', { ...reference, li_uve_maxi: '6' }, 'Contrôle', { min: undefined, max: 6 }],
    ['ubiar', jesa, undefined, { min: 2, max: 3 }],
    ['ir', jesa, undefined, { min: 4, max: 9 }],
    ['urel', jesa, 'Étalonnage', { min: 20, max: 32 }],
    ['uve', { ...reference, longueur: '2500', et_uve_mini: '3,5' }, undefined, { min: 3.5, max: undefined }],
    ['uve', { ...reference, longueur: '2140', et_uve_maxi: '5' }, undefined, { min: undefined, max: 5 }],
    ['ir', reference, undefined, {}],
  ])('limits of %s', (key, fields, nature, bounds) => {
    expect(measureLimits(key, fields as Record<string, string>, readings, nature)).toEqual(bounds);
  });

  it('says which quantities are read, which fields apply and which equipment is absent', () => {
    expect(['ube', 'ubia', 'ir', 'urel', 'x'].map((k) => measureApplies(k, reference))).toEqual([true, true, false, false, false]);
    expect(['ubia', 'ir', 'ubiar'].map((k) => measureApplies(k, jesa))).toEqual([true, true, true]);
    expect(measureApplies('ubia', { ...reference, montage: 'Réception sur joint isolant' })).toBe(false);
    expect(measureApplies('ubia', { ...reference, longueur: '' })).toBe(true);

    const ca = { ...reference, electrification: '25 kV ou non électrifiée' };
    expect(notApplicableReason('cit', reference)).toBe('Sans objet : CdV sans extrémité sur joint isolant');
    expect(notApplicableReason('cit', ca)).toBe('Sans objet en 25 kV ou voie non électrifiée');
    expect(notApplicableReason('cit', { ...reference, montage: 'Émission sur joint isolant' })).toBeUndefined();
    expect(notApplicableReason('citZone', ca)).toMatch(/^IN 00657 annexe B2, planches 38 et 39/);
    expect(notApplicableReason('jesa', { ...reference, montage: 'Réception sur joint isolant' })).toMatch(/^Pas de JESA en réception/);
    expect([notApplicableReason('jesaMontage', reference), notApplicableReason('jesaMontage', { ...jesa, jesa: '' }), notApplicableReason('jesaMontage', jesa)]).toEqual(['Sans JESA', 'Sans JESA', undefined]);
    expect(notApplicableReason('piDistance', reference)).toBe('Sans PI');
    expect(notApplicableReason('piDistance', { ...reference, pi: 'avec PI' })).toMatch(/^1 700 Hz : majoration de 3/);
    expect(notApplicableReason('piDistance', { ...reference, pi: 'avec PI', frequence: '2000' })).toBeUndefined();
    expect(['longueur', 'cit', 'krvRetenu', 'emetteurMes'].map((k) => fieldOutsideCalc(k, reference))).toEqual([false, true, true, false]);

    expect([...absentEquipment(reference)]).toEqual(['citEm', 'baJi', 'tadJi', 'citRec', 'sjbBia', 'sjbBer', 'sjbShr', 'sjbTad', 'sjbRk']);
    expect([...absentEquipment({ ...jesa, montage: 'Émission sur joint isolant' })]).toEqual(['tadEm', 'svaEm', 'baEm', 'baJi', 'tadJi', 'citRec']);
    expect([...absentEquipment({ ...ca, montage: 'Réception sur joint isolant' })]).toEqual(['citEm', 'bia', 'brb', 'citRec', 'sjbBia', 'sjbBer', 'sjbShr', 'sjbTad', 'sjbRk']);
    expect(absentEquipment({ ...reference, longueur: '100' }).size).toBe(0);
  });

  it('completes a UM 71 CB sheet with its switches and line ends', () => {
    expect(um71cbDefaults({ typeId: 'cdv-um71-cb', ligne: 'Lyon à Marseille', identification: { traceMontage: '0' } }).identification).toEqual({
      traceMontage: '0', repereLiaisons: '1', ligneDe: 'Lyon', ligneA: 'Marseille',
    });
    expect(um71cbDefaults({ typeId: 'cdv-um71-cb', ligne: 'Ligne 830', identification: { ligneA: 'Dole' } }).identification).toEqual({ ligneA: 'Dole', traceMontage: '1', repereLiaisons: '1' });
    expect(um71cbDefaults({ typeId: 'cdv-um71-cb', ligne: 'Ligne 830', identification: {} }).identification).toMatchObject({ ligneDe: 'Ligne 830', ligneA: '' });
    const other = { typeId: 'dcv', ligne: 'A à B' };
    expect(um71cbDefaults(other)).toBe(other);
  });
});
