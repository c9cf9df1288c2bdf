// The saves of the open request, one after the other: a save waits for the
// one under way, an unchanged request is not sent again, and an answer that
// comes back while the user kept typing only gives the newer request its id
// and revision.

import type { Ns1Request } from '../api/ns1';

export const SAVING = 'Enregistrement…';
export const SAVED = 'Enregistré localement';
export const SAVE_FAILED = 'Échec : brouillon conservé à l’écran';

/** A JSON text of a value whose object keys are sorted, so that key order never counts as a change. */
export function canonicalText(value: unknown): string {
  return JSON.stringify(value, (_key, entry: unknown) =>
    entry && typeof entry === 'object' && !Array.isArray(entry)
      ? Object.fromEntries(Object.entries(entry as Record<string, unknown>).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)))
      : entry,
  );
}

export type RequestSaverHooks = {
  open: () => Ns1Request | null;
  replace: (request: Ns1Request) => void;
  status: (text: string) => void;
  send: (request: Ns1Request) => Promise<Ns1Request>;
};

export class RequestSaver {
  private running: Promise<unknown> | null = null;
  lastSavedText = '';

  constructor(private readonly hooks: RequestSaverHooks) {}

  /** Whether the open request differs from the last saved one. */
  unsaved(): boolean {
    const open = this.hooks.open();
    return open !== null && canonicalText(open) !== this.lastSavedText;
  }

  /** Waits for the save under way, if any, whatever its outcome. */
  async settle(): Promise<void> {
    while (this.running) await this.running.catch(() => undefined);
  }

  async save(): Promise<Ns1Request> {
    await this.settle();
    const request = this.hooks.open();
    if (!request) throw { message: 'Aucune demande' };
    if (canonicalText(request) === this.lastSavedText) return request;
    this.hooks.status(SAVING);
    const run = this.hooks.send(request);
    this.running = run;
    try {
      const saved = await run;
      this.lastSavedText = canonicalText(saved);
      const open = this.hooks.open();
      if (open === request) this.hooks.replace(saved);
      else if (open) this.hooks.replace({ ...open, id: saved.id, revision: saved.revision });
      this.hooks.status(SAVED);
      return saved;
    } catch (failure) {
      this.hooks.status(SAVE_FAILED);
      throw failure;
    } finally {
      if (this.running === run) this.running = null;
    }
  }
}
