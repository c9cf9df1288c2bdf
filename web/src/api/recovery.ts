// Client of the recovery commands that the shell calls.

import { invoke } from './transport';

/** Confirms a close or quit that the native side holds back for the recovery drafts. */
export const confirmExit = () => invoke<null>('cloud_recovery_confirm_exit');
