// The maximal notebook of bench/notebook_generator.hpp, for the front end's
// benchmarks: 600 fiches (one of 40 × 120 pointed operations, a group of
// 200 × 120 cells, a survey of 1,000 rows, 597 of 4 × 30), 150 generics, 600
// reserves, 300 references and aide-mémoire lines, 60 signatures of 40,000
// characters.

import type { Fiche, Notebook } from '../web/src/notebook/model';

let seed = 2024;
export function id(): string {
  let text = '';
  for (let i = 0; i < 20; i += 1) {
    seed = (seed * 1103515245 + 12345) % 2 ** 31;
    text += '0123456789abcdef'[seed % 16];
  }
  return text;
}

const pointing = (value: string, measure: string) => ({
  value,
  name: 'DUPONT',
  date: '2024-03-05',
  visa: 'JDU',
  measure,
  signedBy: 'u-4f1c',
  signedName: 'Jean DUPONT',
  signedAt: '2024-03-05T10:12:00.000Z',
});

export function unitFiche(sections: number, operations: number, pointed = true): Fiche {
  const fiche: Fiche = { id: id(), kind: 'unit', template: 12, templateTitle: 'Signal lumineux de manœuvre', identification: 'Carré C 12', sections: [], records: {} };
  for (let s = 0; s < sections; s += 1) {
    const section = { title: `Rubrique ${s + 1} — contrôles de l’équipement`, operations: [] as Fiche['sections'][number]['operations'] };
    for (let o = 0; o < operations; o += 1) {
      const operation = { id: id(), label: `Vérifier le serrage des connexions et l’état des câbles du point ${o}`, value: o % 7 === 0, applicable: true, tolerance: o % 5 === 0 ? '± 5 %' : '', added: false };
      if (pointed) fiche.records![operation.id] = pointing(o % 9 === 0 ? 'R12' : 'C', operation.value ? '12,4 V' : '');
      section.operations.push(operation);
    }
    fiche.sections.push(section);
  }
  return fiche;
}

export function maximalNotebook(): Notebook {
  const columns = Array.from({ length: 120 }, id);
  const generic: Fiche = { id: id(), kind: 'generic', template: 12, templateTitle: 'Circuit de voie', identification: 'FG (V12)', sections: [{ title: 'Contrôles', operations: columns.map((column) => ({ id: column, label: `Point ${column}`, value: false, applicable: true, tolerance: '', added: false })) }] };
  const group: Fiche = {
    id: id(),
    kind: 'group',
    template: 100,
    templateTitle: 'Regroupements',
    identification: 'Circuits de voie',
    sections: [],
    genericId: generic.id,
    installations: Array.from({ length: 200 }, (_, i) => ({ id: id(), label: `CdV ${i}`, cells: Object.fromEntries(columns.map((column) => [column, i % 11 === 0 ? 'R3' : 'C'])), name: 'DUPONT', date: '2024-04-02', visa: 'JDU', signedBy: 'u-4f1c', signedName: '', signedAt: '', lifted: {} })),
  };
  const survey: Fiche = {
    id: id(),
    kind: 'releve',
    template: 39,
    templateTitle: 'Relevé du matériel de signalisation',
    identification: 'Relais NS1',
    sections: [],
    materialKind: 'new',
    material: Array.from({ length: 1000 }, (_, i) => ({ id: id(), designation: `Relais NS1 type ${i % 40}`, symbol: '06512345', maker: 'ANSA', seriesLetter: 'AB', seriesNumber: `1234${i % 10}`, manufactured: '2019-03-01', functionDate: '2020-07-15', function: 'Commande aiguille', line: '570000', pk: '12+300', repere: 'Baie 3' })),
  };
  const fiches = [unitFiche(40, 120), group, survey];
  while (fiches.length < 600) fiches.push(unitFiche(4, 30));
  const generics = [generic];
  while (generics.length < 150) generics.push({ ...unitFiche(4, 30, false), kind: 'generic', records: {} });
  return {
    kind: 'vt',
    template: 'ig',
    state: 'execution',
    creator: 'u-4f1c',
    creatorName: 'Jean DUPONT',
    createdAt: '2024-01-10T08:00:00.000Z',
    updatedAt: '2024-06-01T17:45:12.000Z',
    header: {
      title: 'Poste d’aiguillage de Saint-Martin', number: 'VT-2024-017', indice: 'B', editionDate: '2024-01-10', establishmentId: null, establishment: 'Infrapôle Signalisation', logoHash: null,
      uo: '', chantier: '', line: '', location: '', centre: '', perimeter: 'p'.repeat(3000), externalControl: false,
      preparation: { name: 'Jean DUPONT', function: 'Chargé VT', date: '2024-01-10', visa: 'JDU' }, responsible: { name: 'Marie MARTIN', function: 'Responsable VT', date: '2024-01-11', visa: 'MMA' }, moe: null,
    },
    references: Array.from({ length: 300 }, (_, i) => ({ id: id(), document: `PT-${i}`, editionDate: '2023-11-02', index: 'C', rectificatif: 'R2 du 2024-01-03' })),
    aideMemoire: Array.from({ length: 300 }, (_, i) => ({ id: id(), identifier: `IN ${1000 + i}`, version: '3', versionDate: '2022-05-01', title: 'Règles de maintenance' })),
    generics,
    fiches,
    reserves: Array.from({ length: 600 }, (_, k) => ({ id: id(), number: k + 1, identification: `Câble mal serré au point ${k + 1}`, observations: 'Observation', blocking: false, photos: [{ id: id(), name: 'photo.jpg' }] })),
    signatures: Object.fromEntries(Array.from({ length: 60 }, (_, i) => [`V${100 + i}`, 'data:image/png;base64,' + 'A'.repeat(40000 - 22)])),
  } as unknown as Notebook;
}
