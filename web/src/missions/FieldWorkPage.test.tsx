import { render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { FieldWorkPage, SYNC_NOW } from './FieldWorkPage';

const invoke = vi.hoisted(() => vi.fn());
vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke }));

describe('the synchronisation line of "Mon travail"', () => {
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockImplementation(async (command: string) => (command === 'list_projects' ? [] : null));
  });

  it.each([
    ['up to date', { pullIncomplete: false }, 'À jour'],
    ['waiting while the last run left pages to receive', { pullIncomplete: true }, 'Réception en attente'],
  ])('reads %s', async (_, props, line) => {
    render(<FieldWorkPage online {...props} />);
    expect(await screen.findByText(line)).toBeInTheDocument();
  });

  it('waits for its reception while the run it asked for goes on', async () => {
    const asked = vi.fn();
    window.addEventListener(SYNC_NOW, asked);
    render(<FieldWorkPage online />);
    await screen.findByText('À jour');
    screen.getByRole('button', { name: 'Actualiser' }).click();
    expect(await screen.findByText('Réception en attente')).toBeInTheDocument();
    expect(asked).toHaveBeenCalledTimes(1);
    window.removeEventListener(SYNC_NOW, asked);
  });
});
