import { fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { User } from '../api/authClient';
import type { Company, Project } from '../api/projects';
import { invoke } from '../api/transport';
import { runFlushActions } from '../lib/flushActions';
import { newBriefing, newNotice, type SafetyDocument } from './model';
import { SafetyEditor } from './SafetyEditor';
import { SafetyFolderTile } from './SafetyFolderTile';
import { SafetyPage } from './SafetyPage';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));
const native = vi.mocked(invoke);

const user = { id: 'u1', firstName: 'Lucie', lastName: 'Garnier', username: 'lgarnier', role: 'technician' } as User;
const project = { id: 'p', name: 'Poste de Lyon', number: 'CH-31', status: 'active', companyId: 'c1', details: { post: 'PRS Lyon' } } as unknown as Project;
const companies = [{ id: 'c1', name: 'Rail Sud', logoHash: null }] as unknown as Company[];
const briefing = newBriefing({ user, project, companies, team: null });
const listed = (docs: SafetyDocument[], canEdit = true) => ({ canEdit, items: docs.map((doc, n) => ({ id: `d${n}`, revision: 1, doc })) });

afterEach(() => native.mockReset());

describe('the safety screens', () => {
  it('counts briefings apart from the other documents on the folder tile', async () => {
    native.mockResolvedValue(listed([briefing, briefing, newNotice({ project })]));
    render(<SafetyFolderTile project={project} onOpen={() => undefined} />);
    await screen.findByRole('button', { name: 'Sécurité : 2 briefings, 1 fiche ou affiche' });
  });

  it('offers no creation to a reader, nor on a completed project', async () => {
    for (const [canEdit, status] of [[false, 'active'], [true, 'completed']] as const) {
      native.mockResolvedValue(listed([briefing], canEdit));
      const view = render(<SafetyPage user={user} project={{ ...project, status }} companies={companies} onBack={() => undefined} />);
      await screen.findByText('Briefing sécurité', { selector: 'h3' });
      for (const button of screen.getAllByRole('button', { name: 'Nouveau' })) expect(button).toBeDisabled();
      expect(screen.queryByRole('button', { name: 'Supprimer' })).toBeNull();
      view.unmount();
    }
  });

  it('clears the worksite type on a second click, and saves nothing before a synchronisation run', async () => {
    render(<SafetyEditor project={project} companies={companies} editable opened={{ id: 'd0', revision: 2, doc: { ...briefing, asp: true } }} onClose={() => undefined} />);
    const fixe = screen.getByRole('radio', { name: 'Fixe' });
    fireEvent.click(fixe);
    expect(fixe).toHaveAttribute('aria-checked', 'true');
    expect(screen.getByText('4 / 26')).toBeInTheDocument();
    fireEvent.click(fixe);
    expect(fixe).toHaveAttribute('aria-checked', 'false');
    fireEvent.change(screen.getByRole('textbox', { name: 'SST' }), { target: { value: 'Marc' } });
    expect(screen.getByRole('checkbox', { name: 'SST' })).toBeChecked();
    await runFlushActions();
    expect(native).not.toHaveBeenCalledWith('safety_save', expect.anything());
    expect(screen.getByRole('button', { name: 'Enregistrer' })).toBeEnabled();
  });
});
