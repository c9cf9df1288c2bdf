// The rules of the central sign-in screen that do not draw anything: how a
// failed restore turns into the reconnection mode, what the restore button
// says, and when the restore runs by itself.

import { errorText } from '../api/errorText';

export const RECONNECT_MESSAGE =
  'Cette session a été fermée. Cliquez sur « Se reconnecter » pour ouvrir une nouvelle session. Vos données sont conservées.';

// A refusal of the session itself, unless it speaks of the device or of the
// stored secrets, which a new sign-in would not mend.
const KEPT_AS_IS = /appareil révoqu|coffre|trousseau/i;
const SESSION_CLOSED = /révoqu|refus|réauthentif/i;

/** What a failed restore becomes: the reconnection mode with its message, or the failure unchanged. */
export function restoreFailure(text: string): { reconnect: boolean; message: string } {
  if (!KEPT_AS_IS.test(text) && SESSION_CLOSED.test(text)) return { reconnect: true, message: RECONNECT_MESSAGE };
  return { reconnect: false, message: text };
}

export type RestoreOffer = { reconnect: boolean; knownAccount: boolean; deviceUnlock: boolean };

export function restoreButtonLabel({ reconnect, knownAccount, deviceUnlock }: RestoreOffer): string {
  if (reconnect) return 'Se reconnecter au compte central';
  if (!knownAccount) return 'Continuer avec ma session enregistrée';
  return deviceUnlock ? 'Déverrouiller' : 'Continuer avec ce compte';
}

/** The restore runs by itself only on a device unlock of a known account, when the shell gave no reason. */
export function automaticRestoreWanted(offer: RestoreOffer & { reason: string }): boolean {
  return offer.deviceUnlock && offer.knownAccount && !offer.reconnect && !offer.reason;
}

let automaticRestoreTried = false;

/** True the first time in the life of the page, whatever became of that try. */
export function claimAutomaticRestore(): boolean {
  if (automaticRestoreTried) return false;
  automaticRestoreTried = true;
  return true;
}

export function forgetAutomaticRestoreForTests(): void {
  automaticRestoreTried = false;
}

/** A failure of the screen's own wording, shown as it stands. */
export class SignInFailure extends Error {}

/** The text of a failure as the screen shows it. */
export function failureText(failure: unknown): string {
  return failure instanceof SignInFailure ? failure.message : errorText(failure);
}
