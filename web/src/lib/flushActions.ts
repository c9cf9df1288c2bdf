// The flush actions awaited before a synchronisation run: an open editor
// with unsaved changes adds its save, and removes it when it closes. A
// failing action stops the run with its message.

type FlushAction = () => Promise<void>;

const actions = new Set<FlushAction>();

/** Adds `action`; the returned function removes it. */
export function addFlushAction(action: FlushAction): () => void {
  actions.add(action);
  return () => {
    actions.delete(action);
  };
}

/** Awaits every action in turn; the first failure is thrown. */
export async function runFlushActions(): Promise<void> {
  for (const action of [...actions]) await action();
}
