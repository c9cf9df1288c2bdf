import { describe, expect, it } from 'vitest';
import type { AnomalySheet } from '../api/anomaly';
import { MAX_PHOTOS, emptyAcknowledgement, emptyDecision, posteSuggestions, topUpPhotos, withReturn } from './editorRules';
import { shownOptions } from './FaCombobox';
import { anomalySheetPdfName, pdfSafeText } from './pdfText';
import {
  dateDisplay,
  faCounts,
  faSigner,
  faTitle,
  installationTypes,
  isClosedReprise,
  needsReminder,
  newAnomalySheet,
  nextNumberFor,
  numberRanges,
  statusAfterSending,
  today,
} from './rules';
import { batchMail, sendSheetsDraft, withSendingSignature } from './sending';

const sheet = (changes: Partial<AnomalySheet> = {}): AnomalySheet => ({ ...newAnomalySheet('LC-1', 'vt'), poste: 'SEI 13', subject: 'Rack', ...changes });
const signature = (date: string) => ({ name: 'Lucie GARNIER', function: 'Responsable VT', date });
const reserve = { cahierId: 'c1', reserveId: 'r1', reserveNumber: 4, cahierTitle: 'Cahier VT SEI 13' };

// A seeded generator of strings mixing the characters the rules treat apart.
function randomStrings(seed: number, count: number): string[] {
  const pieces = ['a', 'é', ' ', '\u00a0', '\u202f', '\u2011', '\u2010', '—', '–', '’', '€', 'Œ', '😀', '\n', '\t', '/', ':', '°', '_', '.', '-', 'ß', 'ж', '\u0007', '中', '  '];
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  return Array.from({ length: count }, () => Array.from({ length: Math.floor(next() * 200) }, () => pieces[Math.floor(next() * pieces.length)]).join(''));
}

describe('the display rules', () => {
  it('title a sheet by its register', () => {
    expect(faTitle({ origin: 'Essais', number: 4 })).toBe('FA VT n°4');
    expect(faTitle({ origin: 'Contrôles', number: 3 })).toBe('FA Contrôles n°3');
    expect(faTitle({ origin: 'VT', number: 12 })).toBe('FA VT n°12');
  });

  it('recognise a lifted reserve sent for information, and the status it takes once sent', () => {
    const closure = { observation: 'FAIT', signature: signature('2026-05-02') };
    const table: [Partial<AnomalySheet>, boolean][] = [
      [{ reprise: true, reserve, closure }, true],
      [{ reprise: true, reserve }, false],
      [{ reprise: true, closure }, false],
      [{ reprise: false, reserve, closure }, false],
    ];
    for (const [changes, expected] of table) {
      expect(isClosedReprise(sheet(changes))).toBe(expected);
      expect(statusAfterSending(sheet(changes))).toBe(expected ? 'cloturee' : 'envoyee');
    }
  });

  it('want a reminder after more than 15 whole days without acknowledgement', () => {
    const now = new Date(2026, 4, 20, 9, 30);
    const table: [Partial<AnomalySheet>, boolean][] = [
      [{ status: 'envoyee', sent: signature('2026-05-04') }, true],
      [{ status: 'envoyee', sent: signature('2026-05-05') }, false],
      [{ status: 'envoyee', sent: signature('') }, false],
      [{ status: 'envoyee', sent: null }, false],
      [{ status: 'envoyee', sent: signature('2026-05-01'), acknowledged: signature('2026-05-03') }, false],
      [{ status: 'ar_moe', sent: signature('2026-05-01') }, false],
    ];
    for (const [changes, expected] of table) expect(needsReminder(sheet(changes), now)).toBe(expected);
  });

  it('write number ranges', () => {
    const table: [number[], string][] = [
      [[1, 2, 3, 5, 7, 8], '1 à 3, 5, 7, 8'],
      [[4, 2, 3, 9], '2 à 4, 9'],
      [[5, 6], '5, 6'],
      [[7, 7], '7'],
      [[], ''],
      [[7, 3, 4, 5], '3 à 5, 7'],
    ];
    for (const [numbers, expected] of table) expect(numberRanges(numbers)).toBe(expected);
  });

  it('give every number of random lists back once, in order', () => {
    let state = 3;
    for (let round = 0; round < 300; round += 1) {
      const numbers = Array.from({ length: round % 40 }, () => {
        state = (state * 1103515245 + 12345) % 2147483648;
        return 1 + (state % 60);
      });
      const listed = numberRanges(numbers)
        .split(', ')
        .filter(Boolean)
        .flatMap((part) => {
          const [from, to] = part.split(' à ').map(Number);
          return to === undefined ? [from] : Array.from({ length: to - from + 1 }, (_, k) => from + k);
        });
      expect(listed).toEqual([...new Set(numbers)].sort((a, b) => a - b));
    }
  });

  it('show dates, today, next numbers, the signer and the installation kinds', () => {
    expect(dateDisplay('2024-03-05')).toBe('05/03/2024');
    expect(dateDisplay('2024-3-05')).toBe('');
    expect(today(new Date(2026, 0, 7))).toBe('2026-01-07');
    expect(nextNumberFor({ nextNumber: 31 }, 'vt')).toBe(31);
    expect(nextNumberFor({ nextNumber: 31 }, 'controles')).toBe(1);
    expect(nextNumberFor({ nextNumber: 31, nextNumbers: { vt: 31, controles: 8 } }, 'controles')).toBe(8);
    expect(faSigner({ firstName: 'Éloïse', lastName: 'Brûlé ' })).toEqual({ name: 'Éloïse BRÛLÉ', function: 'Responsable VT', date: '' });
    expect(installationTypes).toHaveLength(50);
    expect(installationTypes).toContain('Balises fixes, polarisées, commutables');
    expect(installationTypes.at(-1)).toBe('Télésurveillance coffrets SIAM');
    expect(newAnomalySheet('LC', 'controles')).toMatchObject({ number: 0, origin: 'Contrôles', orderNumber: 'LC', status: 'a_envoyer', photos: [] });
  });

  it('count the sheets of a list', () => {
    const now = new Date(2026, 4, 20);
    const views = (
      [
        { status: 'a_envoyer', blocking: true },
        { status: 'envoyee', sent: signature('2026-04-01') },
        { status: 'ar_moe', blocking: true },
        { status: 'cloturee', blocking: true },
        { status: 'annulee' },
      ] as Partial<AnomalySheet>[]
    ).map((changes) => ({ fa: sheet(changes) }));
    expect(faCounts(views, now)).toEqual({ all: 5, open: 3, blocking: 2, reminder: 1, a_envoyer: 1, envoyee: 1, ar_moe: 1, cloturee: 1, annulee: 1 });
  });
});

describe('the PDF texts', () => {
  it('keep what the standard font draws and mark the rest, a character at a time', () => {
    expect(pdfSafeText(undefined)).toBe('');
    expect(pdfSafeText('Rack 😀 hors\u00a0terre\u2011A')).toBe('Rack ? hors terre-A');
    expect(pdfSafeText('500 MΩ ≥ 0,5 M\u2126 → U−T')).toBe('500 MOhm >= 0,5 MOhm -> U-T');
    expect(pdfSafeText('Œuvre – “n°3” — 5 € • …\tfin\n')).toBe('Œuvre – “n°3” — 5 € • …\tfin\n');
    expect(pdfSafeText('ж\u0007')).toBe('??');
  });

  it('give random strings a text made only of drawable units, which the filter keeps as it is', () => {
    const drawable = /^[\n\t\u0020-\u00ff\u0152\u0153\u2013\u2014\u2018-\u201a\u201c-\u201e\u2022\u2026\u20ac]*$/;
    for (const text of randomStrings(5, 400)) {
      const safe = pdfSafeText(text);
      expect(safe).toMatch(drawable);
      expect(pdfSafeText(safe)).toBe(safe);
    }
  });

  it('name a sheet’s PDF from its title, project, poste and subject', () => {
    const name = anomalySheetPdfName(sheet({ number: 12, subject: 'Rack/batteries : terre   absente' }), '1234');
    expect(name).toBe('FA VT n°12 1234 SEI 13 Rack batteries terre absente.pdf');
    const long = anomalySheetPdfName(sheet({ number: 1, subject: 'x'.repeat(300) }), 'CH');
    expect(long).toBe(`${'FA VT n°1 CH SEI 13 '.concat('x'.repeat(300)).slice(0, 120)}.pdf`);
  });

  it('name random sheets with safe, trimmed, single-spaced names of at most 120 characters', () => {
    for (const subject of randomStrings(9, 300)) {
      const name = anomalySheetPdfName(sheet({ number: 3, subject, poste: subject.slice(0, 9) }), 'CH 7');
      const stem = name.slice(0, -4);
      expect(name.endsWith('.pdf')).toBe(true);
      expect(Array.from(stem).length).toBeLessThanOrEqual(120);
      expect(stem).toMatch(/^[\p{L}\p{N} °_.-]*$/u);
      expect(stem).not.toMatch(/ {2}|^ | $/);
      expect(stem.startsWith('FA VT n°3 CH 7')).toBe(true);
    }
  });
});

describe('the editor rules', () => {
  it('bring in the reserve photos after the last one kept', () => {
    const table: [string[], string[], string[]][] = [
      [['a', 'b'], ['a', 'b', 'c', 'd'], ['a', 'b', 'c', 'd']],
      [['b'], ['a', 'b', 'c'], ['b', 'c']],
      [[], ['a', 'b'], ['a', 'b']],
      [['c'], ['a', 'b', 'c'], ['c']],
      [['x'], ['a'], ['x', 'a']],
    ];
    for (const [kept, reserve, expected] of table) expect(topUpPhotos(kept, reserve)).toEqual(expected);
    expect(topUpPhotos([], Array.from({ length: 20 }, (_, k) => `p${k}`))).toHaveLength(MAX_PHOTOS);
  });

  it('save the MOE return normalised', () => {
    const sent = sheet({ status: 'envoyee', sent: signature('2026-05-01') });
    const withAck = withReturn(sent, { acknowledged: { name: ' M. Roy ', function: 'MOE', date: '2026-05-03' }, decision: emptyDecision() });
    expect(withAck).toMatchObject({ status: 'ar_moe', decision: null, closure: null });
    const nameOnly = withReturn({ ...sent, status: 'ar_moe' }, { acknowledged: { ...emptyAcknowledgement(), name: 'Roy' }, decision: emptyDecision() });
    expect(nameOnly).toMatchObject({ status: 'envoyee', acknowledged: null });
    const yesOnly = withReturn(sent, { acknowledged: emptyAcknowledgement(), decision: { ...emptyDecision(), studyRequired: true } });
    expect(yesOnly.decision?.studyRequired).toBe(true);
    const spaces = withReturn(sent, { acknowledged: emptyAcknowledgement(), decision: { ...emptyDecision(), observations: '   ', decision: ' ' } });
    expect(spaces.decision).toBeNull();
  });

  it('suggest the named installations, sorted the French way with their centres', () => {
    const record = (name: string, centres?: string) => ({ id: name, projectId: 'p', kind: 'installation' as const, parentId: null, equipmentId: null, revision: 1, fields: { name, ...(centres ? { centres } : {}) } });
    const found = posteSuggestions([record('Poste 10'), record('  '), record('poste 9', '[{"id":"1","n":"CENTRE A"},{"id":"2","n":" "}]'), { ...record('Base'), kind: 'site' }, record('Évry')]);
    expect(found).toEqual([
      { name: 'Évry', centres: [] },
      { name: 'poste 9', centres: ['CENTRE A'] },
      { name: 'Poste 10', centres: [] },
    ]);
  });

  it('filter the suggestions by what is typed', () => {
    const options = ['Châssis', 'Baies alimentations', 'Baies informatiques'];
    expect(shownOptions(options, '')).toEqual(options);
    expect(shownOptions(options, 'baies')).toEqual(['Baies alimentations', 'Baies informatiques']);
    expect(shownOptions(options, 'Châssis')).toEqual(options);
    expect(shownOptions(options, 'zz')).toEqual([]);
  });
});

describe('the mails of a batch', () => {
  const project = { number: 'CH-12', name: 'Massy' };
  const signer = faSigner({ firstName: 'Lucie', lastName: 'Garnier' });

  it('write the subject and body of a first sending', () => {
    const sheets = [3, 4, 5, 7].map((number) => sheet({ number, subject: `Objet ${number}`, blocking: number === 4 || number === 5, installationName: number === 3 ? 'ALIZET' : '' }));
    const { subject, body } = batchMail(sheets, project, signer, false);
    expect(subject).toBe('FA VT n°3 à 5, 7 – CH-12 – 4 fiches d’anomalie');
    expect(body).toBe(
      [
        'Bonjour,',
        '',
        'Veuillez trouver ci-joint 4 fiches d’anomalie VT du chantier Massy (CH-12), avec le bordereau d’envoi :',
        '',
        '- FA VT n°3 – SEI 13 – ALIZET – Objet 3',
        '- FA VT n°4 – SEI 13 – Objet 4 (BLOQUANTE)',
        '- FA VT n°5 – SEI 13 – Objet 5 (BLOQUANTE)',
        '- FA VT n°7 – SEI 13 – Objet 7',
        '',
        'Attention : FA bloquantes pour l’avancement des VT : n°4, 5.',
        '',
        'Merci de compléter la partie « Décision MOE » de chaque fiche et de nous la retourner.',
        '',
        'Cordialement,',
        'Lucie GARNIER',
        'Responsable VT',
        '',
      ].join('\n'),
    );
  });

  it('expect no decision for lifted reserves alone, and remind without status words', () => {
    const closure = { observation: 'FAIT', signature: signature('2026-05-02') };
    const reprises = [sheet({ number: 2, origin: 'Contrôles', reprise: true, reserve, closure, blocking: true })];
    const first = batchMail(reprises, project, signer, false);
    expect(first.subject).toBe('FA Contrôles n°2 – CH-12 – 1 fiche d’anomalie');
    expect(first.body).toContain('- FA Contrôles n°2 – SEI 13 – Rack (REPRISE réalisée – pour information)');
    expect(first.body).toContain('Reprise déjà réalisée par nos équipes contrôles, transmise pour information et clôturée : n°2.\n\nAucune décision n’est attendue.');
    expect(first.body).not.toContain('Attention');
    const reminder = batchMail([sheet({ number: 9 })], project, signer, true);
    expect(reminder.subject).toBe('Relance – FA VT n°9 – CH-12 – 1 fiche d’anomalie');
    expect(reminder.body).toContain('nous n’avons pas reçu de retour pour les fiches d’anomalie suivantes du chantier Massy (CH-12) :');
  });

  it('refuse a batch mixing both registers before drawing anything', async () => {
    const views = [sheet({ number: 1 }), sheet({ number: 2, origin: 'Contrôles' })].map((fa, k) => ({ id: `s${k}`, revision: 1, fa, sync: null }));
    const project = { id: 'p1', number: 'CH-12', name: 'Massy', details: {} } as unknown as Parameters<typeof sendSheetsDraft>[0];
    await expect(sendSheetsDraft(project, views, signer, false)).rejects.toMatchObject({ message: 'Envoyez les FA VT et les FA contrôles séparément.' });
  });

  it('stamp the signer and today on a first sending only', () => {
    expect(withSendingSignature(sheet(), signer, '2026-05-20').sent).toEqual({ name: 'Lucie GARNIER', function: 'Responsable VT', date: '2026-05-20' });
    const already = sheet({ sent: signature('2026-01-02') });
    expect(withSendingSignature(already, signer, '2026-05-20').sent?.date).toBe('2026-01-02');
  });
});
