// Recognises the refusal of a command while an update prepares its backup:
// the one error code that screens act on, since the next try will pass.

export const UPDATE_PAUSE_MESSAGE = 'Mise à jour en préparation. Les écritures sont temporairement suspendues.';

export function isUpdatePause(failure: unknown): boolean {
  if (typeof failure !== 'object' || failure === null) return false;
  const { code, message } = failure as { code?: unknown; message?: unknown };
  return code === 'UpdatePaused' || (code === 'Validation' && message === UPDATE_PAUSE_MESSAGE);
}
