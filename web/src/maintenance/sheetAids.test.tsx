import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { messageDate } from '../sheets/templates';
import type { SheetReading } from '../api/sheetDocument';
import { ReadingCard } from './ReadingCard';
import { ApplianceTable, CDV_APPLIANCES_GROUP, readRemembered, rememberAppliances, rememberedAfter, type RememberedAppliances } from './Um71cbAppliances';
import { UM71CB_REFERENCE } from '../sheets/sampleSheet';
import type { MaintenanceSheet } from '../api/sheetDocument';
import { addMessage, BspCalculationPanel, BspLimits, bspMessageOptions, bspOutOfSystem, chooseMessage, pipLine, removeMessage } from './BspPanels';
import { newSheet } from './catalogue';
import { joinLights, lightsOf, lookUpLamp } from './lampRules';
import { CAMPAIGN_TYPES } from './types';

const bsp = (identification: Record<string, string>, pk = '17+920'): MaintenanceSheet => ({
  ...newSheet(CAMPAIGN_TYPES.bsp, { id: 'i1', name: 'PRS Massy' }),
  pk,
  identification,
});

describe('the BSP aids', () => {
  it('computes 1 820 m at level 0 with only the first two phase straps', () => {
    render(<BspCalculationPanel sheet={bsp({ pkPrci: '16+100' })} />);
    expect(screen.getByText('1 820 m')).toBeTruthy();
    expect(screen.getByText('0 à 1 999 m')).toBeTruthy();
    expect(screen.getByText('88 à 117 V')).toBeTruthy();
    const straps = screen.getAllByRole('row').slice(1).map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
    expect(straps).toEqual([
      ['—', 'A16 → C16'],
      ['—', 'A14 → C14'],
      ['—', '—'],
    ]);
    expect(screen.getByText('PEU · J7 · baie BES (TVM 430) (déduit)')).toBeTruthy();
  });

  it('has no level beyond 7 000 m and keeps the third phase strap of 8 000 to 9 000 m as given', () => {
    render(<BspCalculationPanel sheet={bsp({ pkPrci: '9+420' })} />);
    expect(screen.getByText('Hors tranches (> 7 000 m)')).toBeTruthy();
    expect(screen.getAllByText('A14 → C14')).toHaveLength(1);
  });

  it('shows the level of the sheet in the limits, and asks for the PKs without them', () => {
    const { unmount } = render(<BspLimits sheet={bsp({ pkPrci: '16+100' })} />);
    expect(screen.getByText('Cette BSP : niveau 0 (1 820 m)')).toBeTruthy();
    unmount();
    render(<BspLimits sheet={bsp({}, '')} />);
    expect(screen.getByText('Saisissez le PK et le PK PRCI/SEI/CAI pour connaître le niveau.')).toBeTruthy();
  });

  it('numbers the message choices, added messages before the last row, and ignores a damaged list', () => {
    const options = bspMessageOptions(bsp({ msgAjouts: '[["Message frontière", "20"], ["ecsv1-veille", "9"], [1, 2]]' }));
    expect(options[0]).toEqual({ value: 'ECSV1-Veille', label: 'ECSV1-Veille · n° 1' });
    expect(options.at(-2)).toEqual({ value: 'Message frontière', label: 'Message frontière · n° 20' });
    expect(options.at(-1)).toEqual({ value: 'pas de message', label: 'pas de message' });
    expect(bspMessageOptions(bsp({ msgAjouts: '{oops' })).length).toBe(bspMessageOptions(bsp({})).length);
  });

  it('reads the PIP line and puts the other system aside', () => {
    expect([pipLine('1-L2'), pipLine('PIP L 4 '), pipLine('L5')]).toEqual([2, 4, null]);
    expect([...bspOutOfSystem(bsp({ systeme: 'PEP (SEI, baie BIV)' })).keys]).toEqual(['tvm', 'bes', 'peu', 'pc']);
    expect(bspOutOfSystem(bsp({})).reason).toBe('Sans objet avec une CEP au PEU (IN04077)');
  });
});

describe('the lamp lookup', () => {
  it('follows the KVB choice but keeps a voltage the user typed', () => {
    const withKvb = lookUpLamp({ lampe: '7.2 v 15 W', typeFeu: 'Feu M', kvb: 'Avec KVB' });
    expect([withKvb.uMin, withKvb.uNominal, withKvb.uMax]).toEqual(['6,5 V', '7,2 V', '7,2 V']);
    expect(lookUpLamp({ ...withKvb, kvb: 'Sans KVB' }).uMin).toBe('6,8 V');
    expect(lookUpLamp({ ...withKvb, uMin: '6,7 V', kvb: 'Sans KVB' }).uMin).toBe('6,7 V');
  });

  it('takes the DATZD row with its period for a DATZD signal', () => {
    expect(lookUpLamp({ lampe: '19,4 V 25 W', typeFeu: 'DATZD' })).toMatchObject({ uMin: '17,5 V', uMax: '21,3 V', periodicite: '48 mois' });
    expect(lookUpLamp({ lampe: 'inconnue', typeFeu: 'DATZD', uMin: '' })).toEqual({ lampe: 'inconnue', typeFeu: 'DATZD', uMin: '' });
  });
});

describe('frame B of a DATZD sheet', () => {
  it('reads two lights at most and writes the second only when there is one', () => {
    expect([lightsOf('AN.V1 ; AN.V2 / X'), lightsOf(''), lightsOf('AN.V1')]).toEqual([['AN.V1', 'AN.V2'], ['', ''], ['AN.V1', '']]);
    expect([joinLights(' AN.V1 ', ' AN.V2'), joinLights('AN.V1', ' ')]).toEqual(['AN.V1, AN.V2', 'AN.V1']);
  });
});

describe('messages added on BSP sheets', () => {
  it('adds a message once, copies one added on another sheet, and removes it from the commanded ones', () => {
    const sheet = bsp({});
    const options = bspMessageOptions(sheet);
    expect(addMessage(sheet, options, 'msg1', ' ecsv1-VEILLE ', '1')).toBe('exists');
    const added = addMessage(sheet, options, 'msg2', 'Message ligne nouvelle', ' 91 ') as Record<string, string>;
    expect(added).toMatchObject({ msg2: 'Message ligne nouvelle', msgAjouts: '[["Message ligne nouvelle","91"]]' });
    const other = bsp({ msgAjouts: '[["Message voisin","77"]]' });
    expect(bspMessageOptions(sheet, [other]).some((option) => option.label === 'Message voisin · n° 77')).toBe(true);
    expect(chooseMessage(sheet, [other], 'msg3', 'message voisin').msgAjouts).toBe('[["Message voisin","77"]]');
    const removed = removeMessage(bsp(added), 'MESSAGE LIGNE NOUVELLE');
    expect([removed.msg2, removed.msgAjouts]).toEqual(['', '']);
  });
});

describe('the BSP readings table', () => {
  const reading: SheetReading = { id: 'r1', date: '2026-03-02', nature: 'Maintenance', agent: '', observations: '', values: {}, items: {} };
  const drawn = (sheet: MaintenanceSheet) => {
    render(<ReadingCard reading={reading} sheet={sheet} type={CAMPAIGN_TYPES.bsp} disabled={false} editable isReference={false} setReading={vi.fn()} setFocus={() => undefined} onRemove={() => undefined} />);
    const rows = within(screen.getByRole('table')).getAllByRole('row');
    const cells = (row: HTMLElement) => [...row.children].map((cell) => [cell.textContent, Number(cell.getAttribute('colspan') ?? 1)]);
    return { heads: rows.slice(0, 3).map(cells), body: rows.slice(3) };
  };

  it('heads the measures by point, side, then label, unit and limit, and gives each commanded message its row', () => {
    const { heads, body } = drawn(bsp({ pkPrci: '16+100', msg1: 'ecsv1-veille', msg2: '', msg3: 'AODJ', msg4: 'pas de message' }));
    expect(heads[0]).toEqual([['Message', 1], ['Date', 1], ['A Châssis câble · poste', 8], ['B BSP en voie · TaD', 4], ['C BSP en voie · TaD', 2]]);
    expect(heads[1]).toEqual([['SG', 4], ['SD', 4], ['SG', 2], ['SD', 2], ['BG', 1], ['BD', 1]]);
    expect(heads[2].slice(0, 3)).toEqual([['UA=V11 à 40', 1], ['UA~V88 à 117', 1], ['UA 62,5V', 1]]);
    expect(heads[2].at(-1)).toEqual(['UTBD~V5,1 à 15', 1]);
    expect(body.map((row) => within(row).getByRole('rowheader').textContent)).toEqual(['1 ecsv1-veille n° 1', '3 AODJ n° 44']);
    expect(body.map((row) => within(row).getAllByRole('cell').length)).toEqual([15, 15]);
    expect(within(body[1]).getByLabelText('AODJ : B · SD · UB~ (V) [50 à 120]')).toBeTruthy();
    expect(screen.queryByRole('checkbox')).toBeNull();
    expect(screen.getByText('Une ligne par message commandé (rubrique « Filtre et messages »). À l’étalonnage, toutes les lignes sont imprimées ; sinon, les messages mesurés.')).toBeTruthy();
  });

  it('reads one unnamed message when none is commanded', () => {
    const { body } = drawn(bsp({ msg1: 'Pas de message' }));
    expect(body.map((row) => within(row).getByRole('rowheader').textContent)).toEqual(['1 Message 1 —']);
  });
});

describe('the dates of the commanded messages of a BSP reading', () => {
  it('shows the reading\'s date for message 1, and for message 2 until it gets its own', () => {
    const sheet = bsp({ msg1: 'ECSV1-Veille', msg2: 'AODJ' });
    const reading: SheetReading = { id: 'r1', date: '2026-03-02', nature: 'Maintenance', agent: '', observations: '', values: {}, items: {} };
    const setReading = vi.fn();
    render(<ReadingCard reading={reading} sheet={sheet} type={CAMPAIGN_TYPES.bsp} disabled={false} editable isReference={false} setReading={setReading} setFocus={() => undefined} onRemove={() => undefined} />);
    const [first, next] = within(screen.getByRole('table')).getAllByRole('row').slice(3);
    expect(within(first).getByText('02/03/2026')).toBeTruthy();
    expect(within(first).queryByLabelText('ECSV1-Veille : date')).toBeNull();
    const second = within(next).getByLabelText('AODJ : date') as HTMLInputElement;
    expect(second.value).toBe('02/03/2026');
    fireEvent.change(second, { target: { value: '05/03/2026' } });
    fireEvent.blur(second);
    const changed = setReading.mock.calls.at(-1)![1](reading) as SheetReading;
    expect(changed.values?.['date@2']).toBe('2026-03-05');
    expect([messageDate(changed, 1), messageDate(changed, 2), messageDate(reading, 2)]).toEqual(['2026-03-02', '2026-03-05', '2026-03-02']);
  });
});

describe('the UM 71 CB appliances', () => {
  const um71cb = (identification: Record<string, string>): MaintenanceSheet => ({ ...newSheet(CAMPAIGN_TYPES.cdvUm71Cb, { id: 'i1', name: 'PRS Massy' }), identification });

  it('remembers each type and maker once, newest first, 30 at most', () => {
    let remembered: RememberedAppliances = { types: { emetteur: ['E0'] }, constructeurs: Array.from({ length: 30 }, (_, n) => `Fabricant ${n}`) };
    remembered = rememberedAfter(remembered, um71cb({ emetteurType: ' E1 ', emetteurConst: 'CSEE', recepteurType: 'R1', recepteurConst: 'Fabricant 3', bia: '' }));
    expect(remembered.types).toEqual({ emetteur: ['E1', 'E0'], recepteur: ['R1'] });
    expect(remembered.constructeurs).toHaveLength(30);
    expect(remembered.constructeurs.slice(0, 2)).toEqual(['CSEE', 'Fabricant 0']);
    expect(rememberedAfter(remembered, um71cb({ emetteurType: 'E1' })).types.emetteur).toEqual(['E1', 'E0']);
  });

  it('reads damaged storage as empty and keeps what a saved sheet typed', () => {
    for (const stored of ['{oops', '[1,2]', '{"types": [], "constructeurs": "CSEE"}']) {
      localStorage.setItem('fm-um71-appareils', stored);
      expect(readRemembered()).toEqual({ types: {}, constructeurs: [] });
    }
    localStorage.setItem('fm-um71-appareils', '{"types": {"emetteur": ["E0", 3]}}');
    rememberAppliances(um71cb({ emetteurType: 'E1', emetteurConst: 'Alstom' }));
    expect(readRemembered()).toEqual({ types: { emetteur: ['E1', 'E0'] }, constructeurs: ['Alstom'] });
    localStorage.removeItem('fm-um71-appareils');
  });

  it('lays the track circuit out by side and strikes the appliances the set-up lacks', () => {
    // the reference set-up has no CV-SJB and no joint-isolant terminations
    const sheet = um71cb(UM71CB_REFERENCE);
    render(<ApplianceTable group={CDV_APPLIANCES_GROUP} sheet={sheet} disabled={false} onChange={() => undefined} onFocus={() => undefined} />);
    const rows = screen.getAllByRole('row').map((row) => row.textContent);
    // two heading lines, then two lines per appliance present
    expect(rows[2]).toBe('Côté émission');
    expect(rows.indexOf('Côté réception')).toBe(2 + 1 + 4 * 2 + 1);
    const absent = screen.getAllByText('Sans objet pour ce montage');
    expect(absent.map((cell) => cell.closest('tr')!.firstChild!.textContent)).toEqual(['Terminaison sur JI : CIT', 'Terminaison sur JI : BA', 'Terminaison sur JI : TAd', 'Terminaison sur JI : CIT (réception)']);
    expect(absent[0].title).toBe('Appareil absent de ce montage : case barrée sur la fiche');
    expect((screen.getByLabelText('Émetteur : type') as HTMLInputElement).maxLength).toBe(120);
    expect((screen.getByLabelText('Émetteur : constructeur') as HTMLInputElement).maxLength).toBe(80);
  });
});
