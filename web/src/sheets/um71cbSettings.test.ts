// @vitest-environment node
import { isSettings, kemConnections, um71cbCalc, type Um71cbSettings } from './um71cbSettings';

const reference = {
  frequence: '1700',
  electrification: '1500 V continu',
  montage: 'Émission et réception sur JES',
  cit: 'CIT-1400 CT1 Jeumont',
  longueur: '800',
  cableEm: '300',
  cableRec: '300',
  jesa: 'Sans JESA',
};

function settings(fields: Record<string, string>): Um71cbSettings {
  const result = um71cbCalc({ ...reference, ...fields });
  if (!isSettings(result)) throw new Error(`no settings: ${JSON.stringify(result)}`);
  return result;
}

const text = (connections: { de: string; a: string }[]) => connections.map((c) => `${c.de} à ${c.a}`);

describe('UM 71 CB settings', () => {
  it('computes the reference circuit: compensation, power, KEM and the emitter’s connections, the BRB side', () => {
    const c = settings({});
    expect(c).toMatchObject({ reseau: 'CIT1400', compense: true, nc: 8, demiPas: 37, longueurCalcul: 774, puissance: 'FP', ka: 10 });
    expect(c.kem).toEqual({ base: 5.5, majoration: 0, total: 5.5 });
    expect([c.kce, c.kca, c.kcr, c.cvSjb, c.citEm, c.citRec]).toEqual([null, null, null, null, null, null]);
    expect(text(c.emetteur.liaisons)).toEqual(['V7 à V5', 'V4 à V3']);
    expect(text(c.emetteur.puissance)).toEqual(['M1 à M3', 'M2 à M4', 'M4 à M5']);
    expect(text(c.emetteur.sortie)).toEqual(['V2 à E1', 'V8 à E2']);
    expect(c.reception.kind).toBe('BRB');
    expect(text([...c.reception.branchement, c.reception.recepteur])).toEqual(['S1 à R1', 'S2 à R2', 'C à C2']);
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
    expect(cit1000.alertes[0]).toMatch(/^CIT-1000 CD : branchements/);
    expect(settings({ montage: 'Réception sur joint isolant', electrification: '25 kV ou non électrifiée' }).kcr).toBeNull();
  });

  it('sets the CV-SJB of a JESA by frequency variant and mounting, with its alerts', () => {
    const courant = settings({ jesa: 'JESA – BIA série AB', frequence: '2000', cableRec: '250' });
    expect(courant.cvSjb).toEqual({ freq: 9500, montage: 'courant', emission: 'C', reception: 'C+C1', kca: null, kce: null, ubiae: [18, 33], irec: [4, 9], urel: [20, 32] });
    expect(courant.alertes).toEqual(['Câble de réception > 200 m : maximum 200 m avec un JESA (IN 00657 annexe B1 § 5.4).']);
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
});
