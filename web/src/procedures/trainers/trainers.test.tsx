import { fireEvent, render, screen, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import type { Block, ProcedureDocument } from '../../api/procedures';
import { ProcedureReader } from '../ProcedureReader';

const invoke = vi.hoisted(() => vi.fn(async () => new Uint8Array([137, 80, 78, 71])));
vi.mock('../../api/transport', async (original) => ({ ...(await original<typeof import('../../api/transport')>()), invoke }));

const figure = (id: string, name: string, text: string): Block => ({ id, kind: 'image', text, image: { sha256: id.repeat(64), mime: 'image/png', name } });
const draw = (blocks: Block[]) => {
  const document: ProcedureDocument = { procedureId: 'p', reference: 'INS-501', title: 'Essais', version: 'A', owner: '', effectiveAt: null, rightsVerified: true, sections: [{ id: 's', title: 'Essais', blocks }] };
  return render(<ProcedureReader document={document} revisionId="rev" search="" status="published" pdf={{}} />);
};
const trainer = (name: string) => screen.getByRole('region', { name });
const heading = (region: HTMLElement) => within(region).getByRole('heading', { level: 4 }).textContent;
const press = (region: HTMLElement, name: string) => fireEvent.click(within(region).getByRole('button', { name }));

describe('trainers in a procedure document', () => {
  it('take the place of their two images, whatever folder names them, with the caption under them', () => {
    draw([figure('a', 'media/interactif-joint-brule-ite.png', 'Figure 3 – Joint brûlé'), figure('b', 'interactif-rail-casse-ite.png', 'Figure 4 – Rail cassé'), figure('c', 'interactif-rail-casse-ite.png.bak', 'Photo')]);
    expect(trainer('Essai de joint brûlé').closest('figure')).toHaveTextContent(/Figure 3 – Joint brûlé$/);
    expect(trainer('Essai de rail cassé')).toBeInTheDocument();
    // Only the third, an ordinary image, is asked of the native side.
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith('procedure_image', { revisionId: 'rev', sha256: 'c'.repeat(64) });
  });

  it('step with the buttons and arrow keys, mark steps done, and start again from the last step', () => {
    draw([figure('a', 'interactif-joint-brule-ite.png', '')]);
    const region = trainer('Essai de joint brûlé');
    expect(heading(region)).toBe('Étape 1 / 7 · État initial');
    expect(within(region).getByRole('button', { name: 'Précédent' })).toBeDisabled();
    press(region, 'Étape suivante');
    fireEvent.keyDown(region, { key: 'ArrowRight' });
    expect(heading(region)).toBe('Étape 3 / 7 · Occupation de zX');
    expect(within(region).getAllByText('✓')).toHaveLength(2);
    fireEvent.keyDown(region, { key: 'ArrowLeft' });
    expect(heading(region)).toBe('Étape 2 / 7 · Court-circuit du joint — file 1');
    press(region, '7 Libération de zX');
    expect(within(region).queryByRole('button', { name: 'Étape suivante' })).toBeNull();
    fireEvent.keyDown(region, { key: 'ArrowRight' });
    expect(heading(region)).toBe('Étape 7 / 7 · Libération de zX');
    press(region, 'Recommencer');
    expect(heading(region)).toBe('Étape 1 / 7 · État initial');
  });

  it('burnt joint: shows relays, chips and the track label of a step, and a test change returns to the initial state', () => {
    draw([figure('a', 'interactif-joint-brule-ite.png', '')]);
    const region = trainer('Essai de joint brûlé');
    press(region, 'Étape suivante');
    press(region, 'Étape suivante');
    expect(within(region).getByRole('img', { name: 'Occupation de zX : relais zX Bas, relais zY Haut ou chute' })).toBeInTheDocument();
    expect(within(region).getByText('Shunt')).toBeInTheDocument();
    const zX = within(region).getByText('Relais zX').closest('.trainer-relay') as HTMLElement;
    expect(zX).toHaveTextContent('Relais zX✓ AttenduBasChute ou maintien bas');
    expect(within(region).getByText('Relais zY').closest('.trainer-relay')).toHaveTextContent('Relais zYAdmisHaut ou chuteMaintien haut ou chute');
    press(region, 'Simultané');
    expect(heading(region)).toBe('Étape 1 / 7 · État initial');
    expect(within(region).getByText('Essai simultané')).toBeInTheDocument();
    expect(within(region).queryByText('Shunt')).toBeNull();
    press(region, 'Voie occupée');
    expect(heading(region)).toBe('Étape 1 / 5 · État initial');
    expect(within(region).getByText('MT32065 § 10.2.1.1.2').tagName).toBe('EM');
  });

  it('broken rail, inconclusive CIT example: cut 3 stays up, asks for the shunt test and the validation fails', () => {
    draw([figure('b', 'interactif-rail-casse-ite.png', '')]);
    const region = trainer('Essai de rail cassé');
    expect(within(region).getByText('Aucun relevé')).toBeInTheDocument();
    press(region, 'Essai non concluant');
    press(region, '6 Débranchement 3');
    expect(heading(region)).toBe('Étape 6 / 8 · Débranchement 3');
    expect(region).toHaveTextContent('Débrancher la connexion 3 — CIT émission — connexion file 1 (+). La connexion précédente est reconnectée.');
    expect(region).toHaveTextContent('Relais haut : appliquer puis retirer un shunt nul. Le relais redevient haut : la détection du rail cassé est non acquise.');
    expect(within(region).getByText('Toujours excité')).toBeInTheDocument();
    const rows = within(region).getAllByRole('row').map((row) => row.textContent);
    expect(rows.slice(1)).toEqual(['Voie libre2246HautExcitation ✓', 'Déb. 12221BasZone 3 ✓', 'Déb. 22319,5BasZone 3 ✓', 'Déb. 33647,5HautZone 1 ✗']);
    press(region, 'Étape suivante');
    expect(region).toHaveTextContent('U2 32,6 % — supérieur à 15 % : déséquilibre à rechercher');
    press(region, 'Étape suivante');
    const action = within(region).getByRole('heading', { level: 4 }).parentElement as HTMLElement;
    expect(action).toHaveClass('is-failure');
    expect(action).toHaveTextContent('Essai non valide : un point n’est pas en zone 3 et le relais est resté haut.');
    expect(action).toHaveTextContent('Appliquer la procédure de recherche A (puis A bis) de l’annexe Q.');
  });

  it('broken rail settings: 1 500 V bridging, the TV warning, and the unelectrified track without bridging', () => {
    draw([figure('b', 'interactif-rail-casse-ite.png', '')]);
    const region = trainer('Essai de rail cassé');
    press(region, '1 500 V');
    press(region, 'Étape suivante');
    expect(within(region).getByRole('img', { name: 'Où ponter ?' })).toHaveTextContent('Ponter tous les ID et DPPo situés entre les deux LT encadrantes');
    expect(within(region).getByText('DPPo', { selector: 'dt' })).toBeInTheDocument();
    expect(within(region).getByText('Liaisons isolées pontées')).toBeInTheDocument();
    press(region, 'Sans CIT (TV)');
    expect(heading(region)).toBe('Étape 1 / 5 · Vérifications préalables');
    press(region, 'Étape suivante');
    expect(region).toHaveTextContent('Ne pas ponter l’ID CLS du montage monorail');
    press(region, 'Voie non électrifiée');
    expect(within(region).queryByRole('group', { name: 'Électrification' })).toBeNull();
    expect(within(within(region).getByRole('list', { name: 'Étapes' })).getAllByRole('listitem').map((item) => item.textContent)).toEqual(['1 Vérifications préalables', '2 Relevé à voie libre', '3 Discontinuité', '4 Validation']);
    press(region, '3 Discontinuité');
    expect(region).toHaveTextContent('Réaliser la discontinuité : une liaison à la voie, à la boîte de desserte.');
    press(region, 'Étape suivante');
    expect(within(region).getByRole('heading', { level: 4 }).parentElement).toHaveClass('is-success');
    expect(region).not.toHaveTextContent('Retirer tous les pontages');
    press(region, 'Essai non concluant');
    press(region, '4 Validation');
    expect(region).toHaveTextContent('Voie non électrifiée : il n’existe pas de procédure de recherche');
  });
});
