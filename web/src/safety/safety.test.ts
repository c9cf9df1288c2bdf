import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { User } from '../api/authClient';
import type { Company, Project } from '../api/projects';
import { pdfPageTexts } from '../sheets/pdfText';
import { briefingPdf, reglesValue } from './briefingPdf';
import { isolationPdf } from './isolationPdf';
import { LABEL_TABLES, labelsFor, offeredLangs, type Labels } from './labels';
import { listDetail, newBriefing, newIsolation, newNotice, pdfFileName, pointsDiscussed, toggleRule, typePoint, type Briefing } from './model';
import { noticePdf } from './noticePdf';
import { runsOf, swapArabicParentheses } from './pdfKit';
import { rulesPosterPdf } from './rulesPoster';

// The Arabic fonts come from Debian's fonts-noto-core, as the build serves them.
vi.stubGlobal('fetch', async (url: string) => {
  const name = /NotoSansArabic-(Regular|Bold)\.ttf/.exec(String(url));
  if (!name) return new Response(null, { status: 404 });
  return new Response(readFileSync(`/usr/share/fonts/truetype/noto/${name[0]}`));
});

const user = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', role: 'technician' } as User;
const project = { id: 'p1', name: 'Poste de Lyon', number: 'P-2041', companyId: 'c1', status: 'active', details: { line: '830 000', post: 'PRS Lyon' } } as unknown as Project;
const companies = [{ id: 'c1', name: 'Rail Sud', logoHash: null }] as unknown as Company[];
const now = new Date(2026, 11, 18, 8, 5);

// Test tables: the shipped French one completed with marked texts, and an
// Arabic one made of two test words for every text (not a translation).
const completeFrench: Labels = { ...LABEL_TABLES.fr, attest: '[attestation]', ruleAnnonce: '[règle annonce]', ruleOrdre: '[règle ordre]', rulesPill: '[pastille]', rulesSlogan: '[slogan]' };
const arabicTest: Labels = {
  ...Object.fromEntries(Object.keys(completeFrench).map((key) => [key, 'نص تجريبي'])),
  at: ' - ',
  ruleNo: 'القاعدة ',
  rules: Array.from({ length: 10 }, () => ({ key: 'قاعدة', text: 'نص القاعدة التجريبي' })),
};
const page = { logo: null, projectName: project.name, projectNumber: project.number };

function briefing(change: (doc: Briefing) => Briefing = (doc) => doc): Briefing {
  return change(newBriefing({ user, project, companies, team: null, now }));
}

describe('new safety documents', () => {
  it('lists the user alone without a team, the members still in it otherwise, each with the company as entity', () => {
    expect(briefing().participants.map((p) => [p.nom, p.entite])).toEqual([['Lucie Garnier', 'Rail Sud']]);
    const team = [{ name: 'Ana Lopez' }, { name: 'Paul Roy', state: 'removed' }, { name: 'Eli Noor', state: 'active' }];
    expect(newBriefing({ user, project, companies, team, now }).participants.map((p) => p.nom)).toEqual(['Ana Lopez', 'Eli Noor']);
  });

  it('starts a briefing with its defaults: line, PPE, rules and signing ticked, time and date of now', () => {
    const doc = briefing();
    expect(doc.items.epi).toEqual({ on: true, value: 'THV complète + Chaussures de sécurité + Casque' });
    expect(doc.items.ligne).toEqual({ on: true, value: '830 000' });
    expect([doc.items.regles.on, doc.items.emargement.on, doc.items.sst.on]).toEqual([true, true, false]);
    expect([doc.date, doc.heure, doc.joindreRegles, doc.lang]).toEqual(['2026-12-18', '08:05', true, undefined]);
    expect(Object.keys(doc.items)).toHaveLength(26);
  });

  it('starts a notice with two empty persons and an isolation sheet with its batteries, indices and functions', () => {
    expect(newNotice({ project, now }).contacts).toHaveLength(2);
    const sheet = newIsolation({ project, now });
    expect(sheet.batteries.map((b) => b.label)).toEqual(['24V P', '24V L', '230 V', '']);
    expect(sheet.indices).toEqual(['Sans indice', 'Indice n° ….', 'Indice n° ….', 'Indice n° ….', 'Indice n° ….', 'Indice n° ….', 'Phase provisoire', 'Phase provisoire']);
    expect(sheet.contacts.map((c) => c.fonction)).toEqual(['Responsable VT', 'Technicien VT']);
    expect([sheet.poste, listDetail(sheet)]).toEqual(['PRS Lyon', 'A4 paysage · 24V P, 24V L, 230 V']);
  });
});

describe('briefing points', () => {
  it('counts the lookout points only with ASP, the worksite type when one is chosen', () => {
    const plain = briefing();
    expect(pointsDiscussed(plain)).toEqual({ ticked: 4, counted: 19 });
    expect(pointsDiscussed({ ...plain, asp: true, typeChantier: 'mobile' })).toEqual({ ticked: 5, counted: 26 });
  });

  it('ticks a point on a typed value and `regles` on a ticked rule, numbers printed in order', () => {
    let doc = typePoint(briefing(), 'sst', 'Marc');
    expect(doc.items.sst).toEqual({ on: true, value: 'Marc' });
    doc = { ...doc, items: { ...doc.items, regles: { on: false, value: '' } } };
    doc = toggleRule(toggleRule(doc, 6), 1);
    expect(doc.items.regles.on).toBe(true);
    expect(reglesValue(doc, completeFrench)).toBe('Oui – règle(s) n°2, 7');
    expect(reglesValue(toggleRule(doc, 6), completeFrench)).toBe('Oui – règle(s) n°2');
  });

  it('names briefing files by date and language', () => {
    expect(pdfFileName(briefing(), project.name)).toBe('Poste de Lyon - Briefing sécurité 18-12-2026');
    expect(pdfFileName({ ...briefing(), lang: 'ar' }, project.name)).toBe('Poste de Lyon - Briefing sécurité 18-12-2026 (AR)');
    expect(pdfFileName(newIsolation({ project, now }), project.name)).toBe('Poste de Lyon - Suivi isolement PRS Lyon (A4)');
  });
});

describe('label tables', () => {
  const asp = () => ({ briefing: { ...briefing(), asp: true } });
  it.each([
    ['the plain briefing', () => ({ briefing: briefing() })],
    ['the ASP briefing', asp],
    ['the rules poster', () => 'poster' as const],
  ])('prints %s in French from the shipped table alone, and offers no other language', (_, needs) => {
    expect(labelsFor('fr', needs())).toBe(LABEL_TABLES.fr);
    expect(offeredLangs(needs())).toEqual(['fr']);
  });

  it('refuses a language without its texts in French, by their French wording and never by a key', () => {
    for (const [lang, name] of [['en', 'anglais'], ['ar', 'arabe']] as const)
      for (const needs of [asp(), 'poster' as const]) {
        const message = (() => {
          try {
            labelsFor(lang, needs);
          } catch (error) {
            return (error as Error).message;
          }
        })()!;
        expect(message).toMatch(new RegExp(`^Impression en ${name} impossible : textes absents de la table des libellés \\(« [^»]+ », .* et \\d+ autres\\)`));
        for (const key of ['rulesTitle1', 'briefingTitle', 'realisePar', 'rules)', 'attest']) expect(message).not.toContain(key);
      }
    expect(() => labelsFor('fr', 'poster', { ...LABEL_TABLES, fr: { ...LABEL_TABLES.fr, rules: [] } })).toThrow(/\(les 10 règles\)/);
  });
});

describe('right-to-left runs', () => {
  it.each([
    ['(المشاركون)', ')المشاركون('],
    ['المشاركون (RIE)', 'المشاركون (RIE)'],
    ['(٣ أيام)', ')٣ أيام('],
    ['(2 أيام)', '(2 أيام)'],
  ])('swaps the parentheses of an Arabic-only part: %s', (text, swapped) => expect(swapArabicParentheses(text)).toBe(swapped));

  it('cuts mixed text into Arabic and Latin runs, neutral signs with the run before', () => {
    expect(runsOf('المشاركون : 12 EPI / THV')).toEqual([
      { arabic: true, text: 'المشاركون : 12 ' },
      { arabic: false, text: 'EPI / THV' },
    ]);
    expect(runsOf('(RIE) عامل')).toEqual([
      { arabic: false, text: '(RIE) ' },
      { arabic: true, text: 'عامل' },
    ]);
  });
});

describe('safety PDFs', () => {
  it('prints the lookout part as one "sans objet" line without ASP, and the attached poster with rules 2 and 7 marked', async () => {
    const doc = toggleRule(toggleRule(briefing(), 6), 1);
    const texts = await pdfPageTexts(await briefingPdf(doc, completeFrench, page));
    expect(texts).toHaveLength(3);
    expect(texts[0]).toContain('Sans objet : chantier sans annonce (ASP).');
    expect(texts[0]).not.toContain('Délai d’annonce');
    expect(texts[0]).toContain('Oui - règle(s) n°2, 7');
    expect(texts[1]).toContain('NOM ET SIGNATURE DES PARTICIPANTS');
    expect(texts[1]).toContain('[attestation]');
    expect(texts[2].match(/Abordée le 18\/12\/2026/g)).toHaveLength(2);
    expect(texts[2]).toContain('APPLIQUONS-LES !');
    const asp = await pdfPageTexts(await briefingPdf({ ...doc, asp: true, typeChantier: 'fixe', joindreRegles: false }, completeFrench, page));
    expect(asp[0]).toContain('[règle annonce]');
    expect(asp[0]).toContain('Itinérant');
    expect(asp.join(' ')).not.toContain('Sans objet');
  });

  it('prints from the shipped French table: decorative texts left out, the hand-written ones as blank lines', async () => {
    const shipped = LABEL_TABLES.fr;
    const asp = await pdfPageTexts(await briefingPdf({ ...briefing(), asp: true }, shipped, page));
    const poster = (await pdfPageTexts(await rulesPosterPdf('fr', shipped, page))).join(' ');
    for (const text of [...asp, poster]) expect(text).not.toMatch(/undefined|attest|rule(Annonce|Ordre|sPill|sSlogan)/);
    expect(asp[0]).toContain('Dégagement');
    expect(asp[1]).toContain('NOM ET SIGNATURE DES PARTICIPANTS');
    expect(poster).toContain('LES 10 RÈGLES');
    expect(poster).toContain('Je ne circule jamais dans la zone');
  });

  it('prints one row per participant past twenty, and each on the attendance page', async () => {
    const many = briefing((doc) => ({ ...doc, joindreRegles: false, participants: Array.from({ length: 25 }, (_, n) => ({ id: String(n), nom: `Agent ${n + 1}`, entite: 'Rail Sud' })) }));
    const texts = await pdfPageTexts(await briefingPdf(many, completeFrench, page));
    const attendance = texts.slice(1).join(' ');
    for (let n = 1; n <= 25; n += 1) expect(attendance).toContain(`Agent ${n} `);
  });

  it('prints PROV columns for a provisional index, and A3 at 420/297 of A4', async () => {
    const sheet = newIsolation({ project, now });
    const a4 = await isolationPdf(sheet, page);
    const texts = await pdfPageTexts(a4);
    expect(texts[0].match(/PROV POSE/g)).toHaveLength(2);
    expect(texts[0]).toContain('Généré avec Corvantile Studio · A4 paysage');
    const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
    const size = async (bytes: Uint8Array) => (await (await pdfjs.getDocument({ data: bytes.slice() }).promise).getPage(1)).getViewport({ scale: 1 });
    const a3 = await isolationPdf({ ...sheet, format: 'A3' }, page);
    expect([(await size(a4)).width, (await size(a4)).height].map(Math.round)).toEqual([842, 595]);
    expect([(await size(a3)).width, (await size(a3)).height].map(Math.round)).toEqual([1191, 842]);
  });

  it('writes documents that poppler and qpdf read: Noto Sans Arabic embedded, Arabic words, page sizes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'safety-pdfs-'));
    const write = (name: string, bytes: Uint8Array) => {
      const path = join(dir, name);
      writeFileSync(path, bytes);
      return path;
    };
    const arabic = write('briefing-ar.pdf', await briefingPdf({ ...briefing(), lang: 'ar', participants: [{ id: '1', nom: 'محمد علي', entite: 'Rail Sud' }] }, arabicTest, page));
    // A site name longer than its identity cell, as a site's own name often is.
    const longSite = 'Poste 12 Arras - renouvellement de la signalisation lumineuse';
    const files = [
      arabic,
      write('briefing-fr.pdf', await briefingPdf(briefing((doc) => ({ ...doc, chantier: longSite })), completeFrench, page)),
      write('rules-ar.pdf', await rulesPosterPdf('ar', arabicTest, page)),
      write('notice.pdf', await noticePdf(newNotice({ project, now }), page)),
      write('isolation-a3.pdf', await isolationPdf({ ...newIsolation({ project, now }), format: 'A3' }, page)),
    ];
    for (const file of files) execFileSync('qpdf', ['--check', file]);
    const fonts = execFileSync('pdffonts', [arabic]).toString();
    expect(fonts).toMatch(/NotoSansArabic-Regular\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes/);
    expect(fonts).toMatch(/NotoSansArabic-Bold\s+CID TrueType\s+Identity-H\s+yes\s+yes\s+yes/);
    const text = execFileSync('pdftotext', [arabic, '-']).toString().normalize('NFKC');
    expect(text).toContain('نص تجريبي');
    expect(text).toContain('محمد علي');
    const sizes = (file: string) => [...execFileSync('pdfinfo', ['-f', '1', '-l', '99', file]).toString().matchAll(/Page\s+\d+ size:\s+([\d.]+ x [\d.]+)/g)].map((match) => match[1]);
    expect(new Set(sizes(arabic))).toEqual(new Set(['595.28 x 841.89']));
    expect(sizes(files[4])).toEqual(['1190.55 x 841.89']);
    expect(sizes(files[3])).toEqual(['841.89 x 595.28']);
    // The identity panel prints the site name whole, on two lines at most.
    const firstPage = execFileSync('pdftotext', ['-f', '1', '-l', '1', files[1], '-']).toString().replace(/\s+/g, ' ');
    expect(firstPage).toContain(longSite);
    // Each names its own title and the program as its creator.
    const info = (file: string) => Object.fromEntries([...execFileSync('pdfinfo', [file]).toString().matchAll(/^(Title|Creator):\s*(.*)$/gm)].map((m) => [m[1], m[2]]));
    expect(files.map(info)).toEqual([
      { Title: `${arabicTest.briefingTitle} 18/12/2026`, Creator: 'Corvantile Studio' },
      { Title: `${completeFrench.briefingTitle} 18/12/2026`, Creator: 'Corvantile Studio' },
      { Title: `${arabicTest.rulesTitle1} ${arabicTest.rulesTitle2}`, Creator: 'Corvantile Studio' },
      { Title: 'Installation en service', Creator: 'Corvantile Studio' },
      { Title: 'Feuille de suivi de l\'isolement', Creator: 'Corvantile Studio' },
    ]);
    if (process.env.SAFETY_PDFS) for (const file of files) writeFileSync(join(process.env.SAFETY_PDFS, file.split('/').pop()!), readFileSync(file));
  });
});
