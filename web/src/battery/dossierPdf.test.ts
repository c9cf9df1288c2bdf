import { describe, expect, it } from 'vitest';
import { pdfPageTexts } from '../sheets/pdfText';
import { dossierPdf, withUnit } from './dossierPdf';
import { newTest, testTitle } from './testDocument';
import { pdfInformation } from '../print/testPdfInfo';

let counter = 0;
const newId = () => `id-${(counter += 1)}`;

describe('battery dossier', () => {
  it.each([
    ['3600', 'Ah', '3600 Ah'],
    ['3600 ah', 'Ah', '3600 ah'],
    ['25 C', '°C', '25 C'],
    ['', 'V', '—'],
    ['54.6', 'V', '54,6 V'],
    ['2,26 V', 'V', '2,26 V'],
  ])('writes %j in %s as %j: the unit once, a decimal comma', (value, unit, shown) => {
    expect(withUnit(value, unit)).toBe(shown);
  });

  it('lays out its sections, numbers the last entries after the checks and writes the footer', async () => {
    const test = { ...newTest({ station: 'P12', userName: 'Anne Martin' }, newId), reference: 'DVT-042' };
    const bare = (await pdfPageTexts(dossierPdf({ test, projectName: 'Ligne N', projectNumber: 'P-1', logo: null }))).map((page) => page.replace(/\s+/g, ' '));
    expect(bare[0]).toContain('Dossier de Vérifications Techniques');
    expect(bare[0]).toContain('2.4 MODE DE CHARGE DE LA BATTERIE');
    expect(bare[0]).not.toContain('CONTRÔLES AUTOMATIQUES');
    expect(bare.at(-1)).toContain('Aucun enregistrement du banc de décharge importé.');
    expect(bare[0]).toContain("DVT-042 - 01a"); // the en dash through the standard fonts cleaner
    expect(bare[0]).toContain(`Page 1 / ${bare.length}`);
    expect(pdfInformation(dossierPdf({ test, projectName: 'Ligne N', projectNumber: 'P-1', logo: null }))).toEqual({
      title: `Dossier de vérifications techniques · ${testTitle(test)}`,
      creator: 'Corvantile Studio',
    });

    const checked = { ...test, etatInitial: '100' };
    const withChecks = (await pdfPageTexts(dossierPdf({ test: checked, projectName: 'Ligne N', projectNumber: 'P-1', logo: null }))).join(' ').replace(/\s+/g, ' ');
    expect(withChecks).toContain('2.4 CONTRÔLES AUTOMATIQUES');
    expect(withChecks).toContain('2.5 MODE DE CHARGE DE LA BATTERIE');
  });
});
