import { render, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { InvokeError, invoke } from '../api/transport';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { UM71CB_REFERENCE } from '../sheets/sampleSheet';
import { newSheet } from './catalogue';
import { CAMPAIGN_TYPES } from './types';
import { applianceTypes, catalogueTypes } from './um71cbSuggestions';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

// Designation, code: a small catalogue holding every kind of row an appliance pattern must take or leave.
const CATALOGUE = [
  ['Émetteur UM 71', 'N.CO-EM-MOD-V2.F1'],
  ['Émetteur UM 71', 'N.CO-EM-V1.F1'],
  ['Émetteur UM 71', 'N.CO-EM-V2.F1'],
  ['Émetteur TVM', 'N.CO-EM-TVM-430'],
  ['Récepteur', 'N.CO-RE-V2.F1'],
  ['Transformateur d’adaptation', 'N.TA-01'],
  ['Boîtier TAd voie', 'N.TA-02'],
  ['Self de voie accordée', 'N.SV-01'],
  ['Selfish relay', 'N.XX-01'],
  ['Bloc d’accord', 'N.BA-01'],
  ['Condensateur d’isolement', 'N.CIT-01'],
  ['Boîte d’interface', 'N.BIA-01'],
  ['Bloc récepteur à boîte', 'N.BRB-01'],
  ['Équipement CV-SJB', 'N.BER-01'],
  ['Shunt résonnant', 'N.SHR-01'],
  ['Résistance de réglage', 'N.RK-01'],
  ['TADORNE', 'N.ZZ-01'],
];

describe('the catalogue types of an appliance', () => {
  it.each([
    ['emetteur', '2000', ['N.CO-EM-V2.F1', 'N.CO-EM-MOD-V2.F1', 'N.CO-EM-V1.F1']],
    ['emetteur', '1700', ['N.CO-EM-V1.F1', 'N.CO-EM-V2.F1', 'N.CO-EM-MOD-V2.F1']],
    ['emetteur', '', ['N.CO-EM-V1.F1', 'N.CO-EM-V2.F1', 'N.CO-EM-MOD-V2.F1']],
    ['recepteur', '2000', ['N.CO-RE-V2.F1']],
    ['tadEm', '', ['N.TA-01', 'N.TA-02']],
    ['sjbTad', '', ['N.TA-01', 'N.TA-02']],
    ['svaRec', '', ['N.SV-01']],
    ['baJi', '', ['N.BA-01']],
    ['citRec', '', ['N.CIT-01']],
    ['sjbBia', '', ['N.BIA-01']],
    ['brb', '', ['N.BRB-01']],
    ['sjbBer', '', ['N.BER-01']],
    ['sjbShr', '', ['N.SHR-01']],
    ['sjbRk', '', ['N.RK-01']],
    ['unknown', '', []],
  ])('%s at %j Hz offers %j', (key, frequency, codes) => expect(catalogueTypes(CATALOGUE, key, frequency)).toEqual(codes));

  it('offers a code once, then the remembered types not already offered', () => {
    const rows = [...CATALOGUE, ['Récepteur bis', 'N.CO-RE-V2.F1'], ['Récepteur', ' ']];
    expect(applianceTypes(catalogueTypes(rows, 'recepteur', '2000'), ['R-perso', 'N.CO-RE-V2.F1'])).toEqual(['N.CO-RE-V2.F1', 'R-perso']);
  });
});

describe('the catalogue read by the appliance table', () => {
  const sheet = (): MaintenanceSheet => ({ ...newSheet(CAMPAIGN_TYPES.cdvUm71Cb, { id: 'i1', name: 'PRS Massy' }), identification: { ...UM71CB_REFERENCE, frequence: '2000' } });
  const options = (container: HTMLElement, key: string) => Array.from(container.querySelectorAll(`#mt-types-${key} option`)).map((option) => option.getAttribute('value'));

  beforeEach(() => {
    vi.resetModules();
    native.mockReset();
  });

  it('reads the catalogue once per session and offers its codes before the remembered types', async () => {
    native.mockResolvedValue(CATALOGUE.map((cells, index) => ({ id: `r${index}`, version: 'v1', material: null, row: { key: `k${index}`, page: 1, board: 1, box: null, cells } })));
    localStorage.setItem('fm-um71-appareils', JSON.stringify({ types: { emetteur: ['E-perso'] }, constructeurs: [] }));
    const { ApplianceTable, CDV_APPLIANCES_GROUP } = await import('./Um71cbAppliances');
    const first = render(<ApplianceTable group={CDV_APPLIANCES_GROUP} sheet={sheet()} disabled={false} onChange={() => undefined} onFocus={() => undefined} />);
    await waitFor(() => expect(options(first.container, 'emetteur')).toEqual(['N.CO-EM-V2.F1', 'N.CO-EM-MOD-V2.F1', 'N.CO-EM-V1.F1', 'E-perso']));
    first.unmount();
    const second = render(<ApplianceTable group={CDV_APPLIANCES_GROUP} sheet={sheet()} disabled={false} onChange={() => undefined} onFocus={() => undefined} />);
    await waitFor(() => expect(options(second.container, 'recepteur')).toEqual(['N.CO-RE-V2.F1']));
    expect(native).toHaveBeenCalledTimes(1);
    expect(native).toHaveBeenCalledWith('ns1_read', { action: 'search', data: { query: '', field: '', family: '' } });
    localStorage.removeItem('fm-um71-appareils');
  });

  it('offers the remembered types alone when the catalogue cannot be read', async () => {
    native.mockRejectedValue(new InvokeError('Aucun catalogue NS1 installé.', 'NotFound'));
    localStorage.setItem('fm-um71-appareils', JSON.stringify({ types: { emetteur: ['E-perso'] }, constructeurs: [] }));
    const { ApplianceTable, CDV_APPLIANCES_GROUP } = await import('./Um71cbAppliances');
    const { container } = render(<ApplianceTable group={CDV_APPLIANCES_GROUP} sheet={sheet()} disabled={false} onChange={() => undefined} onFocus={() => undefined} />);
    await waitFor(() => expect(native).toHaveBeenCalled());
    await waitFor(() => expect(options(container, 'emetteur')).toEqual(['E-perso']));
    expect(container.querySelector('#mt-types-recepteur')).toBeNull();
    localStorage.removeItem('fm-um71-appareils');
  });
});
