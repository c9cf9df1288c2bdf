// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from 'vitest';
import type { AnomalySheetView } from '../../api/anomaly';
import { newAnomalySheet } from '../../anomaly/rules';
import type { Notebook, Reserve } from '../model';
import { applyAutomaticLifts, automaticLifts, reserveSheetLinks, sheetDraft, sheetLiftNote, sheetPost, skipAutolift } from './sheetLinks';

const header = (texts: Partial<Record<'title' | 'location' | 'perimeter' | 'chantier', string>>) => ({ title: '', location: '', perimeter: '', chantier: '', ...texts });

describe('the post of a sheet drafted from a notebook', () => {
  it.each([
    [{ title: 'Cahier VT poste prci-12 Lille' }, 'PRCI 12'],
    [{ title: 'Cahier VT Hazebrouck', location: 'sei+ 4b' }, 'SEI+ 4B'],
    [{ title: 'Paris Nord', chantier: 'Renouvellement PAR 3' }, 'PAR 3'],
    [{ title: 'Cahier de contrôles poste Hazebrouck' }, 'Hazebrouck'],
    [{ title: 'Cahier VT Parcs' }, 'Parcs'],
    [{ title: 'Cahier VT' }, 'Cahier VT'],
  ])('%j gives %s', (texts, post) => {
    expect(sheetPost(header(texts))).toBe(post);
  });
});

describe('a sheet drafted from a reserve', () => {
  const reserve: Reserve = { id: 'r3', number: 3, identification: ' Baie 2 non câblée ', observations: ' voir plan ', blocking: true, lift: null, photos: [{ id: 'p1', name: 'a.jpg' }] };
  const notebook = (fiches: unknown[]) =>
    ({
      kind: 'vt',
      header: { ...header({ title: 'Poste 77', location: 'Lille' }) },
      generics: [{ id: 'g1', kind: 'generic', templateTitle: ' baies ALIMENTATIONS ', identification: 'G1' }],
      fiches,
      reserves: [reserve],
    }) as unknown as Notebook;

  it('takes the installation of the first fiche marking exactly R3, named after the sheets’ installation types', () => {
    const draft = sheetDraft(
      notebook([
        { id: 'f1', kind: 'unit', templateTitle: 'Signaux', identification: 'CV 12', records: { a: { value: 'R30' } } },
        { id: 'f2', kind: 'group', genericId: 'g1', templateTitle: '', identification: 'Groupe', installations: [{ id: 'i1', label: 'Baie 2', cells: { x: 'R3' } }] },
        { id: 'f3', kind: 'unit', templateTitle: 'Signaux', identification: 'CV 14', records: { a: { value: 'R3' } } },
      ]),
      'c1',
      reserve,
      'CMD-9',
    );
    expect(draft).toEqual({
      ...newAnomalySheet('CMD-9', 'vt'),
      poste: 'Poste 77',
      centre: 'Lille',
      installation: 'Baies alimentations',
      installationName: 'Baie 2',
      subject: 'Baie 2 non câblée',
      description: 'voir plan',
      blocking: true,
      photos: ['p1'],
      reserve: { cahierId: 'c1', reserveId: 'r3', reserveNumber: 3, cahierTitle: 'Cahier VT Poste 77' },
    });
  });

  it('takes a unit fiche’s own title and identification, and leaves both empty without a citing fiche', () => {
    const unit = [{ id: 'f3', kind: 'unit', templateTitle: 'Signaux lumineux', identification: 'CV 14', records: { a: { value: 'R3' } } }];
    expect(sheetDraft(notebook(unit), 'c1', reserve, '')).toMatchObject({ installation: 'Signaux lumineux', installationName: 'CV 14' });
    expect(sheetDraft(notebook([]), 'c1', { ...reserve, blocking: null }, '')).toMatchObject({ installation: '', installationName: '', blocking: false });
  });
});

describe('the sheets linked to the reserves', () => {
  const view = (id: string, number: number, status: AnomalySheetView['fa']['status'], cahierId: string, reserveId: string, closure = ''): AnomalySheetView => ({
    id,
    revision: 1,
    sync: null,
    fa: {
      ...newAnomalySheet('', 'vt'),
      number,
      status,
      reserve: { cahierId, reserveId, reserveNumber: 1 },
      closure: closure ? { observation: closure, signature: { name: 'A', function: 'B', date: '2026-12-18' } } : null,
    },
  });

  it('keeps this notebook’s sheets, a cancelled one giving way to another, and words the lift from a closed one', () => {
    const links = reserveSheetLinks(
      { items: [view('a', 1, 'annulee', 'c1', 'r1'), view('b', 2, 'cloturee', 'c1', 'r1', 'Lampe changée'), view('c', 3, 'a_envoyer', 'c2', 'r2'), view('d', 4, 'envoyee', 'c1', 'r2')] },
      'c1',
    );
    expect([...links.entries()].map(([reserve, link]) => [reserve, link.number, link.label])).toEqual([
      ['r1', 2, 'Clôturée'],
      ['r2', 4, 'Envoyée'],
    ]);
    expect(sheetLiftNote(links.get('r1')!)).toBe('Levée suite à la clôture de la FA n°2 : Lampe changée');
    expect(sheetLiftNote({ number: 5 })).toBe('Levée suite à la clôture de la FA n°5');
  });

  describe('lifted automatically from their closure', () => {
    beforeEach(() => window.localStorage.clear());
    const open = (id: string, number: number): Reserve => ({ id, number, identification: id, observations: '', blocking: null, lift: null, photos: [] });
    const lifted = { ...open('r5', 5), lift: { date: '2026-12-01', name: 'X', function: '', visa: 'X', observations: '', signedBy: 'x', signedName: 'X', signedAt: '' } };
    const copy = () =>
      ({
        reserves: [open('r1', 1), open('r2', 2), open('r3', 3), open('r4', 4), lifted],
        fiches: [{ id: 'f', kind: 'unit', records: { o1: { value: 'R1', name: '', date: '', visa: '' } } }],
      }) as unknown as Notebook;
    const signedBy = (sheet: AnomalySheetView, account?: string, name = 'Karim HADDAD') => ({
      ...sheet,
      fa: { ...sheet.fa, closure: { ...sheet.fa.closure!, signature: { name, function: 'Chef de poste', date: '2026-12-18', account } } },
    });
    const own = { name: 'MARTIN', date: '2026-12-20', visa: 'AMA', signedBy: 'me', signedName: 'Anne MARTIN', signedAt: '2026-12-20T08:00:00Z' };

    it('chooses the closed sheets with a closure whose reserve is still open here and not opted out of', () => {
      skipAutolift('c1', 'r4');
      const sheets = automaticLifts('c1', copy(), {
        items: [
          view('closed', 1, 'cloturee', 'c1', 'r1', 'Lampe changée'),
          view('without-closure', 2, 'cloturee', 'c1', 'r2'),
          view('sent', 3, 'envoyee', 'c1', 'r3', 'x'),
          view('opted-out', 4, 'cloturee', 'c1', 'r4', 'x'),
          view('already-lifted', 5, 'cloturee', 'c1', 'r5', 'x'),
          view('elsewhere', 6, 'cloturee', 'c2', 'r1', 'x'),
        ],
      });
      expect(sheets.map((sheet) => sheet.id)).toEqual(['closed']);
    });

    it('lifts under the closure’s signer when he is another account, else under the user’s own stamp, and settles the cells', () => {
      const notebook = copy();
      applyAutomaticLifts(notebook, [signedBy(view('a', 7, 'cloturee', 'c1', 'r1', 'Lampe changée'), 'acc-karim'), signedBy(view('b', 8, 'cloturee', 'c1', 'r2', ''), undefined, '')], own, 'Responsable VT');
      const [first, second] = notebook.reserves;
      expect(first.lift).toMatchObject({ name: 'HADDAD', date: '2026-12-18', function: 'Chef de poste', signedBy: 'acc-karim', observations: 'Levée suite à la clôture de la FA n°7 : Lampe changée' });
      expect(second.lift).toMatchObject({ name: 'MARTIN', date: '2026-12-18', function: 'Responsable VT', signedBy: 'me', observations: 'Levée suite à la clôture de la FA n°8' });
      expect((notebook.fiches[0] as unknown as { records: Record<string, { value: string }> }).records.o1.value).toBe('C');
    });
  });
});
