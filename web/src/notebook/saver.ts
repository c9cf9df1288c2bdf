// The working copy of an open notebook and its automatic save: every change
// is applied to a deep copy, saved 800 ms after the last one, one save at a
// time with the revision the previous save answered. Screens read its state
// through subscribe/snapshot.

import type { CahierAnswer } from '../api/cahierVt';
import { InvokeError } from '../api/transport';
import { errorText } from '../api/errorText';
import type { Notebook } from './model';

export type SaveStatus = 'idle' | 'dirty' | 'saving' | 'error';

export type SaverSnapshot = {
  working: Notebook;
  answer: CahierAnswer;
  revision: number;
  status: SaveStatus;
  error: string;
};

export type SaveCall = (id: string, revision: number, cahier: Notebook, seenActs: string[] | null) => Promise<CahierAnswer>;

export const AUTOSAVE_DELAY_MS = 800;
export const FLUSH_FAILED = 'Enregistrement du cahier impossible : corrigez l’erreur affichée puis réessayez.';

export class NotebookSaver {
  private snapshot: SaverSnapshot;
  private counter = 0;
  private dirty = false;
  private pending: Promise<void> | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private shown = true;
  private readonly listeners = new Set<() => void>();

  constructor(
    answer: CahierAnswer,
    private readonly saveCall: SaveCall,
    private readonly saved: (answer: CahierAnswer) => void,
    private readonly delay = AUTOSAVE_DELAY_MS,
  ) {
    this.snapshot = { working: answer.cahier as Notebook, answer, revision: answer.revision, status: 'idle', error: '' };
  }

  readonly subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  readonly current = () => this.snapshot;

  private publish(next: Partial<SaverSnapshot>) {
    this.snapshot = { ...this.snapshot, ...next };
    for (const listener of this.listeners) listener();
  }

  /** Applies `apply` to a deep copy of the working copy, which becomes the working copy. */
  change(apply: (copy: Notebook) => void) {
    const copy = structuredClone(this.snapshot.working);
    apply(copy);
    this.counter += 1;
    this.dirty = true;
    this.publish({ working: copy, status: this.snapshot.status === 'saving' ? 'saving' : 'dirty' });
    this.schedule();
  }

  /** A change saved at once, without waiting for the timer. */
  changeNow(apply: (copy: Notebook) => void): Promise<void> {
    this.change(apply);
    clearTimeout(this.timer);
    return this.save();
  }

  private schedule() {
    clearTimeout(this.timer);
    if (this.shown) this.timer = setTimeout(() => void this.save(), this.delay);
  }

  /** Saves the working copy once the save in flight has finished. */
  async save(): Promise<void> {
    clearTimeout(this.timer);
    while (this.pending) await this.pending;
    if (!this.dirty) return;
    const counter = this.counter;
    const { answer, revision, working } = this.snapshot;
    this.publish({ status: 'saving' });
    const run = (async () => {
      try {
        const saved = await this.saveCall(answer.id, revision, working, answer.collaborationEvents ?? null);
        this.saved(saved);
        if (counter === this.counter) {
          this.dirty = false;
          this.publish({ answer: saved, revision: saved.revision, working: saved.cahier as Notebook, status: 'idle', error: '' });
        } else {
          this.publish({ answer: saved, revision: saved.revision, status: 'dirty' });
          this.schedule();
        }
      } catch (refusal) {
        this.publish({ status: 'error', error: errorText(refusal) });
      }
    })();
    this.pending = run;
    await run;
    this.pending = null;
  }

  /** Saves what is pending; fails in French when changes are left unsaved. */
  async flush(): Promise<void> {
    while (this.pending) await this.pending;
    if (this.dirty) await this.save();
    if (this.dirty) throw new InvokeError(FLUSH_FAILED, 'Validation');
  }

  get busy() {
    return this.pending !== null;
  }

  /** Adopts an answer from elsewhere unless changes are pending or it is older. */
  adopt(answer: CahierAnswer) {
    if (!this.shown || this.dirty || this.pending || answer.revision < this.snapshot.revision) return;
    this.publish({ answer, revision: answer.revision, working: answer.cahier as Notebook });
  }

  /** Back to the last answer's record; the changes since are dropped. */
  cancelChanges() {
    clearTimeout(this.timer);
    this.counter = 0;
    this.dirty = false;
    this.publish({ working: this.snapshot.answer.cahier as Notebook, status: 'idle', error: '' });
  }

  /** A failure outside the saves (export, next edition): shown in the banner. */
  fail(text: string) {
    this.publish({ error: text, status: this.snapshot.status === 'idle' ? 'error' : this.snapshot.status });
  }

  /** The answer after the shared pointing was activated elsewhere on the page. */
  markAnswer(answer: CahierAnswer) {
    this.publish({ answer });
  }

  /** The page is shown again (a remount): changes are saved on their timer. */
  open() {
    this.shown = true;
  }

  close() {
    this.shown = false;
    clearTimeout(this.timer);
  }
}
