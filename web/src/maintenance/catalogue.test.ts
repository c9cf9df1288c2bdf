// @vitest-environment jsdom
import { readCallBody } from '../api/callBodyReader.testing';
import { maintenanceClient } from '../api/maintenance';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';
import {
  cleanKilometrePoint,
  compareByMark,
  fileBaseName,
  latestReading,
  maintenanceType,
  MAINTENANCE_TYPES,
  newReading,
  newSheet,
  offeredTypes,
  sheetTitle,
  typeForSheet,
} from './catalogue';
import { completeness, fieldLimits, isOutOfLimits, limitText } from './checks';
import type { FieldDef } from './fields';
import { maintenanceListing } from './mt476';

const type = (id: string) => maintenanceType(id)!;
const field = (typeId: string, key: string, where: 'general' | 'item' = 'general') => type(typeId).releve[where]!.find((f) => f.key === key)!;
const reading = (values: Record<string, string> = {}, items: Record<string, Record<string, string>> = {}, more: Partial<SheetReading> = {}): SheetReading => ({
  id: 'r1',
  date: '2024-05-06',
  nature: 'Contrôle',
  agent: 'P. Durand',
  observations: '',
  values,
  items,
  ...more,
});

describe('the catalogue', () => {
  it('holds the twenty types in their order, with families, titles, symbols, references and marks', () => {
    expect(MAINTENANCE_TYPES.map((t) => t.id)).toEqual([
      'bsp', 'cdv-um71', 'cdv-um71-cb', 'cdv-ite', 'lampes', 'annonce', 'dbc', 'dcv', 'cmpt', 'vcm', 'dvl-pm', 'alimentations', 'alizet-mca',
      'batterie-scp', 'batterie-scp-scpe-scpeg', 'batterie-scpeg-24v', 'decharges', 'batterie-accu-in0476', 'isolement', 'terre',
    ]);
    expect(MAINTENANCE_TYPES.filter((t) => t.famille === 'campagne')).toHaveLength(11);
    expect(offeredTypes().map((t) => t.id)).not.toContain('batterie-accu-in0476');
    expect(offeredTypes()).toHaveLength(19);
    const legacy = type('batterie-accu-in0476');
    expect([legacy.titre, legacy.symbole, legacy.referentiel]).toEqual([type('batterie-scp').titre, '0.018.6750-6', 'MT00476 · IPSF 51710-2']);
    expect([type('cdv-um71').symbole, type('cdv-um71').referentiel, type('cdv-um71').repere]).toEqual(['0.018.9764', undefined, { label: 'Zone', placeholder: 'Z1302A' }]);
    expect(type('cmpt').titre).toBe('Fiche de maintenance des circuits CmPt – vérification de la résistance du circuit');
    expect(MAINTENANCE_TYPES.filter((t) => !t.repere).map((t) => t.id)).toEqual([
      'cmpt', 'vcm', 'alimentations', 'alizet-mca', 'batterie-scp', 'batterie-scp-scpe-scpeg', 'batterie-scpeg-24v', 'decharges', 'batterie-accu-in0476', 'isolement', 'terre',
    ]);
    // every key once in each list of a type
    for (const t of MAINTENANCE_TYPES) {
      for (const list of [t.identification, t.releve.general, t.releve.item ?? [], t.items?.fields ?? []]) {
        expect(new Set(list.map((f) => f.key)).size, t.id).toBe(list.length);
      }
      expect(t.releve.natures.length, t.id).toBeGreaterThan(0);
    }
  });

  it('defines the fields as given, with units, limits, groups, placeholders and rules', () => {
    expect(field('bsp', 'sgUAa')).toEqual({ key: 'sgUAa', label: 'UA~', kind: 'number', unit: 'V', min: 88, max: 117, group: 'A · SG', dyn: 'bspUA' });
    expect(field('cdv-um71', 's21UR1R2')).toMatchObject({ label: 'UR1R2', unit: 'mV~', min: 220, max: 400, group: 'Sens 2→1' });
    expect([field('cdv-um71', 's12ICC').min, field('cdv-um71', 's12ICC').max]).toEqual([1200, undefined]);
    expect(field('alimentations', 'm12')).toMatchObject({ min: -12.6, max: -11.4 });
    expect(field('isolement', 'isolement', 'item')).toMatchObject({ unit: 'MΩ', minFromItem: 'minimum' });
    expect(field('vcm', 'stsR', 'item')).toMatchObject({ unit: '°', min: 49, optional: true, group: 'STS – Stevens sup. (≥ 49°)' });
    expect(field('dvl-pm', 'ubatChB')).toMatchObject({ unit: 'V', dyn: 'dvlCharge', group: 'Tensions aux bornes des batteries' });
    expect(field('dvl-pm', 'matEtat')).toMatchObject({ kind: 'select', options: ['Bon', 'Moyen', 'Mauvais'] });
    expect(field('dvl-pm', 'rempB')).toMatchObject({ kind: 'select', options: ['Conforme', 'Non conforme'], optional: true });
    const cb = type('cdv-um71-cb').identification;
    expect(cb.find((f) => f.key === 'li_ibe_maxi')).toMatchObject({ label: 'IBE (mA=) : maxi', group: 'Valeurs limites d’intervention' });
    expect(cb.find((f) => f.key === 'et_kcAutre_mini')).toMatchObject({ label: 'Kc (autre) : mini' });
    expect(cb.filter((f) => f.key.startsWith('sjbRk')).map((f) => [f.key, f.label, f.kind])).toEqual([
      ['sjbRkType', 'RK : type', 'text'], ['sjbRkConst', 'RK : constructeur', 'text'], ['sjbRkSerie', 'RK : n° de série', 'text'], ['sjbRkMes', 'RK : mise en service', 'date'],
    ]);
    expect(type('cdv-um71').identification.filter((f) => f.key.startsWith('cecS')).map((f) => f.key)).toHaveLength(12);
    expect(type('dcv').identification.find((f) => f.key === 'dcv2relMes')).toMatchObject({ label: 'Relais : date de mise en fonction', group: 'Matériel DCV-2' });
    expect(type('cdv-ite').identification.find((f) => f.key === 'betType')).toMatchObject({ label: 'Type BET', group: 'Montage et matériel' });
    expect(type('bsp').identification.find((f) => f.key === 'msg3')!.options!.at(-1)).toBe('pas de message');
    expect(type('isolement').items!.defaults).toEqual(['24 V poste', '24 V ligne', 'BAF 1', 'BAF 2', 'BAF 3']);
    expect(type('decharges').items!.defaults).toEqual(['0 h 00', '0 h 15', '0 h 30', '0 h 45', '1 h 00', '1 h 15', '1 h 30', '1 h 45', '2 h 00']);
    expect(type('lampes').releve.observations).toBe('Observations du remplacement (cadre B)');
    expect(type('dcv').notes![1]).toBe('Ir : à mesurer lors de la mise en service ou pour tout remplacement de matériel.');
  });
});

describe('sheet routines', () => {
  it('creates a sheet with the type’s default items, a reading of today with the first nature, and titles it', () => {
    const sheet = newSheet(type('isolement'), { id: 'p1', name: 'SEI 13' }, { ligne: 'Lyon à Dijon', voie: 'V1', pk: '12+300' });
    expect(sheet).toMatchObject({ typeId: 'isolement', posteId: 'p1', poste: 'SEI 13', repere: '', ligne: 'Lyon à Dijon', voie: 'V1', pk: '12+300', logoHash: null, identification: {}, releves: [], observations: '' });
    expect(sheet.items!.map((i) => [i.label, i.fields])).toEqual(type('isolement').items!.defaults!.map((label) => [label, {}]));
    expect(new Set(sheet.items!.map((i) => i.id)).size).toBe(5);
    const r = newReading(type('dbc'), 'J. Martin', new Date('2026-12-17T23:30:00-05:00'));
    expect(r).toMatchObject({ date: '2026-12-18', nature: 'Maintenance préventive', agent: 'J. Martin', observations: '', values: {}, items: {} });
    expect(newReading(undefined, 'X').nature).toBe('');
    expect(sheetTitle({ typeId: 'bsp', repere: ' NF1302 ' })).toBe('BSP  NF1302');
    expect(sheetTitle({ typeId: 'terre', repere: 'x' })).toBe('Prise de terre');
    expect(sheetTitle({ typeId: 'inconnu', repere: '' })).toBe('Fiche');
    expect(sheetTitle({ typeId: 'inconnu', repere: ' A7 ' })).toBe('A7');
    expect(fileBaseName({ typeId: 'dbc', poste: 'SEI 13', repere: 'Marius' })).toBe('SEI 13 - DBC Marius');
  });

  it('orders marks the French way, numbers by value, case and accents ignored; takes the latest reading', () => {
    const marks = ['Z10', 'z2', 'É3', 'e20', 'A1'];
    expect(marks.map((repere) => ({ typeId: 'bsp', repere })).sort(compareByMark).map((s) => s.repere)).toEqual(['A1', 'É3', 'e20', 'z2', 'Z10']);
    const sheet: MaintenanceSheet = { typeId: 'dbc', releves: [reading({}, {}, { id: 'a', date: '2024-01-01' }), reading({}, {}, { id: 'b', date: '2025-02-01' }), reading({}, {}, { id: 'c', date: '2025-02-01' })] };
    expect(latestReading(sheet)!.id).toBe('b');
    expect(latestReading({ typeId: 'dbc' })).toBeUndefined();
    expect(cleanKilometrePoint(' 17 + 920,5 km')).toBe('17+920,5');
  });

  it('takes four reading fields from a DATZD lamp sheet', () => {
    const datzd = typeForSheet({ typeId: 'lampes', identification: { typeFeu: 'DATZD' } })!;
    expect(datzd.releve.general.map((f) => f.key)).toEqual(['uBaf', 'appareil']);
    expect(datzd.releve.observations).toBe('Observations');
    expect(typeForSheet({ typeId: 'lampes', identification: { typeFeu: 'Feu M' } })!.releve.general).toHaveLength(6);
  });
});

describe('limits', () => {
  const f = (attrs: Partial<FieldDef>): FieldDef => ({ key: 'x', label: 'X', kind: 'number', ...attrs });

  it.each([
    ['leading ">" and a decimal comma', '> 12,5', f({ max: 12 }), true],
    ['a thousands space', '1 250', f({ max: 1200 }), true],
    ['within', '11,9', f({ min: 11, max: 12 }), false],
    ['a leading "<" is no number', '<5', f({ min: 10 }), false],
    ['a lone "-"', '-', f({ min: 10 }), false],
    ['empty', '', f({ min: 10 }), false],
    ['a text field', '3', f({ kind: 'text', min: 10 }), false],
    ['a negative number below', '-12,7', f({ min: -12.6, max: -11.4 }), true],
    ['a plain decimal comma above', '12,5', f({ max: 12 }), true],
    ['a plain decimal point below', '11.5', f({ min: 11.6 }), true],
    ['digits beyond any number', '9'.repeat(400), f({ min: 10 }), false],
  ])('%s', (_, value, definition, out) => expect(isOutOfLimits(definition, value)).toBe(out));

  it('uses the item’s own minimum for insulation readings, none without', () => {
    const iso = field('isolement', 'isolement', 'item');
    const withMin = { id: 'i', label: 'BAF 1', fields: { minimum: '0,5' } };
    expect(isOutOfLimits(iso, '0,3', undefined, undefined, withMin)).toBe(true);
    expect(isOutOfLimits(iso, '0,6', undefined, undefined, withMin)).toBe(false);
    expect(isOutOfLimits(iso, '0,001', undefined, undefined, { id: 'j', label: 'BAF 2', fields: {} })).toBe(false);
  });

  it('applies each rule with its sheet', () => {
    const dvl = field('dvl-pm', 'ubatChA');
    expect(fieldLimits(dvl, { typeId: 'dvl-pm' })).toEqual({ min: 25.1, max: 28.4 });
    expect(fieldLimits(dvl, { typeId: 'dvl-pm', identification: { armoire: 'Armoire type 2 (chargeur 27 à 27,6 V)' } })).toEqual({ min: 27, max: 27.6 });
    const ua = field('bsp', 'sdUAa');
    expect(fieldLimits(ua, { typeId: 'bsp', pk: '17+920' })).toEqual({ min: 88, max: 117 });
    expect(fieldLimits(ua, { typeId: 'bsp', pk: '17+920', identification: { pkPrci: '20,5' } })).toEqual({ min: 133, max: 177 });
    expect(fieldLimits(field('bsp', 'sgUAc'), { typeId: 'bsp', identification: { cepSerie: ' ea12' } })).toEqual({ min: 15, max: 40 });
    expect(fieldLimits(field('bsp', 'sgUBc'), { typeId: 'bsp', identification: { cepSerie: 'AC03' } })).toEqual({ min: 11 });
    expect(fieldLimits(field('bsp', 'sgUBc'))).toEqual({ min: 11, max: undefined });
    expect(fieldLimits(field('lampes', 'uLampe'), { typeId: 'lampes', identification: { uMin: '6,8 V', uMax: '7,2 V' } })).toEqual({ min: 6.8, max: 7.2 });
    expect(fieldLimits(field('lampes', 'uLampe'))).toBeUndefined();
    expect(fieldLimits(field('cdv-um71-cb', 'ibe'))).toBeUndefined();
    const cb = { typeId: 'cdv-um71-cb', identification: { li_ibe_mini: '100', li_ibe_maxi: '200' } };
    expect(fieldLimits(field('cdv-um71-cb', 'ibe'), cb, reading({}, {}, { nature: 'Maintenance' }))).toEqual({ min: 100, max: 200 });
    expect(isOutOfLimits(field('cdv-um71-cb', 'ibe'), '250', cb, reading({}, {}, { nature: 'Maintenance' }))).toBe(true);
  });

  it.each([
    [{ min: 0.5, max: 2 }, '0,5 à 2'],
    [{ max: 40 }, '≤ 40'],
    [{ min: 11 }, '≥ 11'],
    [{}, ''],
    [undefined, ''],
  ])('writes %j as “%s”', (limits, text) => expect(limitText(limits)).toBe(text));
});

describe('completeness', () => {
  it('lists "Au moins un relevé" for a new sheet, then the reading’s agent and one entry per measured field', () => {
    const sheet = newSheet(type('alimentations'), { id: 'p', name: 'SEI 13' });
    const empty = completeness(sheet);
    expect(empty.missing).toEqual(['Ligne', 'Système', 'Armoire', 'Alimentation n°', 'Du module', 'Au moins un relevé']);
    expect([empty.done, empty.total, empty.percent]).toEqual([0, 6, 0]);
    const withReading = completeness({ ...sheet, releves: [newReading(type('alimentations'), '', new Date('2024-05-06T10:00:00Z'))] });
    expect(withReading.missing.slice(-2)).toEqual(['Relevé du 06/05/2024 : agent', 'Relevé du 06/05/2024 : 6 mesures à saisir']);
    expect([withReading.done, withReading.total, withReading.percent]).toEqual([3, 15, 20]);
  });

  it('counts marks, header fields and items, and leaves out what each type leaves out', () => {
    const vcm = completeness({ typeId: 'vcm', items: [{ id: 'a', label: 'VCM 105', fields: { localisation: 'Poste', type: '1965' } }], releves: [reading({}, { a: { eN: '36' } })] });
    expect(vcm.missing).toEqual(['VCM 105 : Appellation']);
    const lamp = completeness({ typeId: 'lampes', repere: 'M12', ligne: 'L', voie: '1', pk: '1', identification: { typeFeu: 'DATZD' } });
    expect(lamp.missing).not.toContain('KVB (feux M, MJ)');
    expect(lamp.missing).not.toContain('1re voie');
    const bsp = completeness({ typeId: 'bsp', repere: 'NF1', ligne: 'L', voie: '1', pk: '1', identification: { systeme: 'PEU (TVM 430, baie BES)' } });
    expect(bsp.missing).toContain('Au moins un message commandé');
    expect(bsp.missing).toContain('TVM');
    expect(bsp.missing).not.toContain('SEI');
    expect(bsp.missing).not.toContain('Message commandé 1');
  });

  it('counts the messages of a BSP reading: all of them at calibration, the measured ones after', () => {
    const identification = { msg1: 'ABP', msg2: 'K22', msg3: 'Pas de message' };
    const calibration = reading({ sgUAc: '20' }, {}, { id: 'a', date: '2024-01-01' });
    const later = reading({ 'sgUAc@2': '20' }, {}, { id: 'b', date: '2024-06-01' });
    const { missing } = completeness({ typeId: 'bsp', identification, releves: [later, calibration] });
    expect(missing).toContain('Relevé du 01/01/2024 : 27 mesures à saisir');
    expect(missing).toContain('Relevé du 01/06/2024 : 13 mesures à saisir');
  });

  it('offers no choice where the choices are not given, says so, and does not count the field as missing', () => {
    const general = type('isolement').releve.general;
    const unavailable = general.filter((f) => f.unavailable);
    expect(unavailable.map((f) => [f.key, f.options])).toEqual([['raticide', []], ['rongeurs', []]]);
    expect(unavailable[0].unavailable).toBe('Les choix de « Traitement raticide » ne sont pas fournis dans cette version : le champ ne peut pas être rempli.');
    const values = Object.fromEntries(general.filter((f) => !f.unavailable && f.kind !== 'check').map((f) => [f.key, '1']));
    const { missing } = completeness({ typeId: 'isolement', identification: { lieu: 'SEI 13' }, items: [], releves: [reading(values)] });
    expect(missing.filter((m) => m.includes('mesure'))).toEqual([]);
  });

  it('counts only the readings that apply to a UM 71 CB circuit, and none of the battery sheet’s optional fields', () => {
    const cb = completeness({ typeId: 'cdv-um71-cb', repere: 'Z1', voie: '1', releves: [reading()] });
    // the two weather selects and the nine quantities read on every circuit; no CV-SJB without its set-up
    expect(cb.missing).toContain('Relevé du 06/05/2024 : 11 mesures à saisir');
    expect(cb.missing).not.toContain('KRV retenu après réglage particulier (IN 00657, annexe B2 § 3.2.3 C)');
    const sealed = completeness({ typeId: 'batterie-scp', identification: { type: '12 SCPE PP 100', batterieMes: '2020-01-01' }, items: [{ id: 'e', label: '1', fields: {} }], releves: [reading()] });
    expect(sealed.missing).not.toContain('Densité nominale constructeur : 1,…');
    expect(sealed.missing).not.toContain('Nom ou numéro');
    expect(sealed.missing).not.toContain('Date prévisionnelle de mise au rebut (revalorisation)');
    expect(sealed.missing).toContain('Relevé du 06/05/2024 : 6 mesures à saisir');
  });
});

describe('maintenanceClient', () => {
  afterEach(() => {
    delete window.__CORVANTILE_BRIDGE__;
  });

  function nativeSide(answer: unknown) {
    const calls: unknown[] = [];
    window.__CORVANTILE_BRIDGE__ = {
      host: 'window',
      invoke: async (command, body, type) => {
        calls.push({ command, args: readCallBody(body, type) });
        return new Response(JSON.stringify(answer), { status: 200, headers: { 'Content-Type': 'application/json' } });
      },
    };
    return calls;
  }

  it.each([
    [() => maintenanceClient.save('p1', null, 0, { typeId: 'dbc' }), 'maintenance_save', { projectId: 'p1', id: null, expectedRevision: 0, sheet: { typeId: 'dbc' } }],
    [() => maintenanceClient.remove('p1', 's1', 3), 'maintenance_delete', { projectId: 'p1', id: 's1', expectedRevision: 3 }],
    [() => maintenanceClient.history('p1', 's1'), 'maintenance_history', { projectId: 'p1', id: 's1' }],
    [() => maintenanceClient.saveSettings('p1', { footers: { dbc: 'Pied' } }), 'maintenance_settings_save', { projectId: 'p1', settings: { footers: { dbc: 'Pied' } } }],
    [() => maintenanceClient.savePdf('p1', Uint8Array.of(37, 80), 'SEI - DBC'), 'maintenance_save_pdf', { projectId: 'p1', pdf: Uint8Array.of(37, 80), fileName: 'SEI - DBC' }],
    [() => maintenanceClient.saveXlsx('p1', [{ name: 'a', bytes: Uint8Array.of(80, 75) }]), 'maintenance_save_xlsx', { projectId: 'p1', files: [{ name: 'a', bytes: Uint8Array.of(80, 75) }] }],
    [() => maintenanceClient.exportPdfs('p1', [{ name: 'a', bytes: Uint8Array.of(37) }]), 'maintenance_export_pdfs', { projectId: 'p1', files: [{ name: 'a', bytes: Uint8Array.of(37) }] }],
  ])('%#: calls %s with %j', async (call, command, args) => {
    const calls = nativeSide({ answered: command });
    await expect(call()).resolves.toEqual({ answered: command });
    expect(calls).toEqual([{ command, args }]);
  });

  it('lists the sheets with every legacy battery sheet upgraded', async () => {
    const legacy = { typeId: 'batterie-accu-in0476', identification: { installation: 'PN', installationNom: 'PN 12' }, releves: [reading({}, { e: { u: '2,2', d: '1,24' } })] };
    nativeSide({ items: [{ id: 's', revision: 1, sheet: legacy }, { id: 't', revision: 2, sheet: { typeId: 'dbc' } }], settings: {}, me: 'a', role: 'agent', canEdit: true });
    const { items } = await maintenanceListing('p1');
    expect(items[0].sheet.identification).toMatchObject({ mt476: '1', lieu: 'N° de cote de PN', lieuNom: 'PN 12' });
    expect(items[0].sheet.releves![0].items.e).toEqual({ u0: '2,2', d0: '1,24' });
    expect(items[1].sheet).toEqual({ typeId: 'dbc' });
  });
});

describe('outOfLimitsCount', () => {
  it('counts the values outside their limits over every reading, BSP messages and items included', async () => {
    const { outOfLimitsCount } = await import('./checks');
    const bsp = { typeId: 'bsp', identification: { msg1: 'ABP', msg2: 'K22' }, releves: [reading({ sgUAa: '80', 'sgUAa@2': '120', 'sdUAa@2': '100', m1: '1', utbg: 'x' })] };
    expect(outOfLimitsCount(bsp)).toBe(2);
    const iso: MaintenanceSheet = { typeId: 'isolement', items: [{ id: 'a', label: 'A', fields: { minimum: '0,5' } }, { id: 'b', label: 'B', fields: {} as Record<string, string> }], releves: [reading({}, { a: { isolement: '0,3' }, b: { isolement: '0,3' } })] };
    expect(outOfLimitsCount(iso)).toBe(1);
    expect(outOfLimitsCount({ typeId: 'inconnu', releves: [reading({ x: '1' })] })).toBe(0);
  });
});
