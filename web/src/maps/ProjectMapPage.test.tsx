import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Project } from '../api/projects';
import { InvokeError, invoke } from '../api/transport';
import { calls, serve } from '../api/nativeDouble.testing';
import type { MapEntry, MapFeature } from '../api/maps';
import { emptyFeature } from './mapModel';
import { ProjectMapPage } from './ProjectMapPage';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
// No WebGL here: the map cannot be created and the page works from its list.
vi.mock('maplibre-gl', () => ({
  default: {
    Map: class {
      constructor() {
        throw new Error('Failed to initialize WebGL');
      }
    },
  },
}));

const project = { id: 'p1', name: 'Massy', number: 'CH-12', companyId: null, status: 'active', details: {} } as unknown as Project;
const feature = (title: string, change: Partial<MapFeature> = {}): MapFeature => ({
  ...emptyFeature('poste'),
  title,
  coordinates: [[2.3, 48.8]],
  createdBy: 'u1',
  createdAt: '2026-01-01T00:00:00Z',
  updatedBy: 'u1',
  updatedAt: '2026-01-01T00:00:00Z',
  ...change,
});
const entry = (id: string, event: MapFeature, sync: MapEntry['sync'] = null): MapEntry => ({ id, revision: 1, event, sync });
const saved = (args: Record<string, unknown>) => entry(String(args.id ?? `new-${calls('map_feature_save').length}`), args.event as MapFeature, 'pending');

function open(items: MapEntry[], options: { canManage?: boolean; status?: string; handlers?: Parameters<typeof serve>[0] } = {}) {
  serve({
    map_features_list: () => ({ items, canManage: options.canManage ?? true, me: 'u1', role: 'responsable' }),
    map_feature_save: saved,
    maps_open: () => null,
    list_project_records: () => [],
    ...options.handlers,
  });
  render(<ProjectMapPage project={{ ...project, status: (options.status ?? 'active') as Project['status'] }} onBack={() => undefined} />);
}

describe('the project map page without a map', () => {
  beforeEach(() => {
    vi.mocked(invoke).mockReset();
  });

  it('shows the fallback notice, searches without folding accents and caps the list at 300', async () => {
    const many = Array.from({ length: 299 }, (_, index) => entry(`r${index}`, feature(`Repère ${index}`, { kind: 'repere' })));
    open([entry('a', feature('Poste PRCI 12'), 'pending'), entry('b', feature('Accès', { kind: 'acces', notes: 'près du prci' })), ...many]);
    expect(await screen.findByText('301 éléments · 300 premiers affichés')).toBeInTheDocument();
    expect(screen.getByText('Fond IGN inaccessible. Les éléments enregistrés restent disponibles dans la liste.')).toBeInTheDocument();
    expect(within(screen.getByRole('list')).getAllByRole('button')).toHaveLength(300);
    expect(screen.getByRole('button', { name: /^Poste PRCI 12\s*Poste · À synchroniser$/ })).toBeInTheDocument();
    const search = screen.getByRole('searchbox', { name: 'Rechercher un élément' });
    fireEvent.change(search, { target: { value: ' PRCI ' } });
    expect(screen.getByText('2 éléments')).toBeInTheDocument();
    fireEvent.change(search, { target: { value: 'acces' } });
    expect(screen.getByText('0 élément')).toBeInTheDocument();
  });

  it.each([
    ['an agent', { canManage: false }],
    ['a completed project', { status: 'completed' }],
  ])('gives %s reading and directions but no writing control', async (_, options) => {
    open([entry('z', feature('Zone nord', { kind: 'zone', coordinates: [[2.25, 48.5], [2.3, 48.5], [2.3, 48.6]] }))], options);
    fireEvent.click(await screen.findByRole('button', { name: /Zone nord/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Itinéraire Google Maps (premier sommet)' }));
    await waitFor(() => expect(calls('maps_open')).toEqual([{ url: 'https://www.google.com/maps/dir/?api=1&destination=48.5,2.25' }]));
    for (const name of ['Modifier', 'Supprimer', '+ Repère', 'Importer une carte My Maps / KML']) expect(screen.queryByRole('button', { name })).toBeNull();
  });

  it('adds a poste by typed coordinates, keeps a refused draft with the native message, then saves it', async () => {
    let refuse = true;
    open([entry('a', feature('Poste A'))], {
      handlers: {
        map_feature_save: (args) => {
          if (refuse) throw new InvokeError('La carte a changé entre-temps : rechargez-la avant de continuer.', 'validation');
          return saved(args);
        },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: '+ Poste' }));
    const form = screen.getByRole('form', { name: 'Ajouter · Poste' });
    expect(within(form).getByRole('button', { name: 'Enregistrer' })).toBeDisabled();
    fireEvent.change(within(form).getByRole('textbox', { name: 'Nom' }), { target: { value: 'Poste PRS 4' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Saisir des coordonnées' }));
    expect(within(form).getByRole('button', { name: 'Saisir des coordonnées' })).toBeDisabled();
    fireEvent.change(within(form).getByRole('spinbutton', { name: 'Latitude 1' }), { target: { value: '48.85' } });
    fireEvent.click(within(form).getByRole('button', { name: 'Enregistrer' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('La carte a changé entre-temps : rechargez-la avant de continuer.');
    expect(within(form).getByRole('textbox', { name: 'Nom' })).toHaveValue('Poste PRS 4');
    refuse = false;
    fireEvent.click(within(form).getByRole('button', { name: 'Enregistrer' }));
    const card = await screen.findByRole('region', { name: 'Fiche : Poste PRS 4' });
    expect(within(card).getByRole('button', { name: 'Itinéraire Google Maps' })).toBeInTheDocument();
    expect(calls('map_feature_save').at(-1)).toEqual({
      projectId: 'p1',
      id: null,
      expectedRevision: 0,
      event: { ...emptyFeature('poste'), title: 'Poste PRS 4', coordinates: [[2.5, 48.85]] },
    });
    expect(screen.getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Poste APoste', 'Poste PRS 4Poste · À synchroniser']);
  });

  it('deletes a feature after confirmation, sending the stored feature marked deleted', async () => {
    const stored = feature('Poste A');
    open([entry('a', stored), entry('b', feature('Poste B'))]);
    fireEvent.click(await screen.findByRole('button', { name: /Poste A/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirmer la suppression' }));
    await waitFor(() => expect(screen.getByText('1 élément')).toBeInTheDocument());
    expect(calls('map_feature_save')).toEqual([{ projectId: 'p1', id: 'a', expectedRevision: 1, event: { ...stored, deleted: true } }]);
    expect(screen.queryByRole('region', { name: /Fiche/ })).toBeNull();
  });
});

const fiveKml = `<kml><Document><name>Ligne</name><Folder><name>Postes</name>${['Un', 'Deux', 'Trois', 'Quatre', 'Cinq']
  .map((name, index) => `<Placemark><name>Poste ${name}</name><Point><coordinates>2.${index},48</coordinates></Point></Placemark>`)
  .join('')}</Folder></Document></kml>`;

describe('the import and purge dialogs', () => {
  beforeEach(() => {
    vi.mocked(invoke).mockReset();
  });

  it('stops at the third save, keeps the two saved ones, and skips them on the next attempt', async () => {
    let failures = 1;
    open([], {
      handlers: {
        map_kml_load: () => ({ kml: fiveKml, source: 'carte.kml' }),
        map_feature_save: (args) => {
          if (calls('map_feature_save').length === 3 && failures-- > 0) throw new InvokeError('Repère incomplet : coordonnées invalides.', 'validation');
          return saved(args);
        },
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Importer une carte My Maps / KML' }));
    const dialog = screen.getByRole('dialog', { name: 'Importer une carte Google My Maps' });
    fireEvent.change(within(dialog).getByRole('textbox', { name: 'Lien Google My Maps' }), { target: { value: ' https://www.google.com/maps/d/embed?mid=abc ' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Charger' }));
    fireEvent.click(await within(dialog).findByRole('button', { name: 'Importer 5 éléments' }));
    expect(await within(dialog).findByRole('alert')).toHaveTextContent('Repère incomplet : coordonnées invalides. — 2 éléments importés avant l’erreur.');
    expect(screen.getByText('2 éléments')).toBeInTheDocument();
    expect(within(dialog).getByText('2 déjà sur la carte')).toBeInTheDocument();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Importer 3 éléments' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('map_kml_load')).toEqual([{ source: 'https://www.google.com/maps/d/embed?mid=abc' }]);
    expect(screen.getByText('5 éléments')).toBeInTheDocument();
  });

  it('fills the position of an installation from an imported poste', async () => {
    const installation = { id: 'i1', projectId: 'p1', kind: 'installation', parentId: 's1', equipmentId: null, revision: 3, fields: { name: 'PRCI 12', position: '' } };
    open([], {
      handlers: {
        list_project_records: () => [installation, { ...installation, id: 'i2', fields: { name: 'PRCI 12', position: '48.1, 2.2' } }],
        'plugin:dialog|open': () => '/srv/carte.kml',
        map_kml_load: () => ({
          kml: '<kml><Document><Placemark><name>Poste PRCI-12</name><Point><coordinates>2.5,46.25</coordinates></Point></Placemark></Document></kml>',
          source: 'carte.kml',
        }),
        save_project_record: () => 'i1',
      },
    });
    fireEvent.click(await screen.findByRole('button', { name: 'Importer une carte My Maps / KML' }));
    fireEvent.click(screen.getByRole('button', { name: 'Choisir un fichier KML / KMZ' }));
    expect(await screen.findByText('Renseigner la position GPS de 1 poste de Données d’entrée')).toBeInTheDocument();
    expect(screen.getByText('PRCI 12 ← Poste PRCI-12')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Importer 1 élément' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('plugin:dialog|open')).toEqual([{ options: { multiple: false, filters: [{ name: 'Carte KML / KMZ', extensions: ['kml', 'kmz'] }] } }]);
    expect(calls('save_project_record')).toEqual([{ input: { ...installation, fields: { name: 'PRCI 12', position: '46.250000, 2.500000' } } }]);
  });

  it('deletes the features of a ticked layer after confirmation and closes', async () => {
    const layerEntries = Array.from({ length: 12 }, (_, index) => entry(`l${index}`, feature(`P${index}`, { notes: 'Calque My Maps : Postes' })));
    open([...layerEntries, entry('x', feature('Autre'))]);
    fireEvent.click(await screen.findByRole('button', { name: 'Supprimer un import' }));
    const dialog = screen.getByRole('dialog', { name: 'Supprimer un import' });
    expect(within(dialog).getByRole('button', { name: 'Supprimer élément' })).toBeDisabled();
    fireEvent.click(within(dialog).getByRole('checkbox', { name: 'Supprimer le calque Postes' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Supprimer 12 éléments' }));
    expect(within(dialog).getByRole('alert')).toHaveTextContent(
      '12 éléments seront retirés de la carte pour toute l’équipe après synchronisation. Les postes des Données d’entrée ne sont pas touchés.',
    );
    fireEvent.click(within(dialog).getByRole('button', { name: 'Confirmer la suppression' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(calls('map_feature_save').map((args) => [args.id, (args.event as MapFeature).deleted])).toEqual(layerEntries.map(({ id }) => [id, true]));
    expect(screen.getByText('1 élément')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Supprimer un import' })).toBeNull();
  });
});
