import { describe, expect, it } from 'vitest';
import type { Company } from '../../api/projects';
import { newNotebook } from '../words';
import { establishmentChoice, headerBanner, initials, partyFromCompany, selectableCompanies, withHolders } from './coverRules';

const company = (id: string, name: string, deletedAt: string | null = null, logoHash: string | null = null): Company => ({
  id,
  name,
  logoHash,
  revision: 1,
  createdBy: null,
  deletedAt,
  projectCount: 0,
});

describe('the cover page rules', () => {
  it('prints the holders in the order chosen and takes the first as establishment', () => {
    const a = partyFromCompany(company('a', 'Alpha', null, 'f'.repeat(64)));
    const b = partyFromCompany(company('b', 'Bêta'));
    const cover = { ...newNotebook().header, logoHash: 'e'.repeat(64) };
    const both = withHolders(cover, [a, b]);
    expect([both.establishmentId, both.establishment, both.logoHash]).toEqual(['a', 'Alpha / Bêta', null]);
    const alone = withHolders(both, [b]);
    expect([alone.establishmentId, alone.establishment]).toEqual(['b', 'Bêta']);
    expect(withHolders(both, []).establishmentId).toBeNull();
  });
  it('offers a deleted company only to a notebook that uses it', () => {
    const companies = [company('z', 'Zêta'), company('d', 'Delta', '2026-01-01')];
    expect(selectableCompanies(companies, []).map((c) => c.id)).toEqual(['z']);
    expect(selectableCompanies(companies, ['d']).map((c) => c.id)).toEqual(['d', 'z']);
  });
  it('words the banner and the initials', () => {
    expect(headerBanner('controles')).toBe('CAHIER DE CONTRÔLES — DOMAINE SIGNALISATION');
    expect(headerBanner('vt')).toBe('CAHIER DE VÉRIFICATIONS TECHNIQUES — DOMAINE SIGNALISATION');
    expect(initials('  jean  dupont martin ')).toBe('JD');
    expect(initials(' ')).toBe('?');
  });
});

describe('establishmentChoice', () => {
  const listed = [company('c1', 'Signaux du Nord'), company('c2', 'Voies et Caténaires')];
  // The empty choice reads the cover's text even when a listed company is chosen or matches it.
  it.each([
    [{ establishmentId: 'c1', establishment: 'Signaux du Nord' }, 'c1', 'Signaux du Nord'],
    [{ establishmentId: 'c1', establishment: 'Signaux du Nord / Voies et Caténaires' }, 'c1', 'Signaux du Nord / Voies et Caténaires'],
    [{ establishmentId: null, establishment: ' signaux du nord ' }, 'c1', ' signaux du nord '],
    [{ establishmentId: null, establishment: 'Agence de Lille' }, '', 'Agence de Lille'],
    [{ establishmentId: null, establishment: '' }, '', 'Choisir…'],
    [{ establishmentId: 'gone', establishment: 'Signaux du Nord' }, 'c1', 'Signaux du Nord'],
    [{ establishmentId: 'gone', establishment: 'Agence de Lille' }, '', 'Agence de Lille'],
  ])('%j shows %s with the empty choice %s', (header, value, emptyLabel) => {
    expect(establishmentChoice(header, listed)).toEqual({ value, emptyLabel });
  });
});
