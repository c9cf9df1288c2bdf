import { describe, expect, it } from 'vitest';
import type { AnomalySheetView } from '../../api/anomaly';
import { newAnomalySheet } from '../../anomaly/rules';
import type { Notebook, Reserve } from '../model';
import { reserveSheetLinks, sheetDraft, sheetLiftNote, sheetPost } from './sheetLinks';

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
});
