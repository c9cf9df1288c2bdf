// Client of the update centre's commands: the journal, its check, download
// and installation, the preferences and the release notes of a start.

import type { ReleaseNotesPrompt, UpdateJournal, UpdatePreferences } from '../updates/updateModel';
import { invoke } from './transport';

export const updatesClient = {
  status: () => invoke<UpdateJournal>('updates_status'),
  check: () => invoke<UpdateJournal>('updates_check'),
  defer: () => invoke<UpdateJournal>('updates_defer'),
  download: () => invoke<UpdateJournal>('updates_download'),
  install: () => invoke<null>('updates_install', { confirmed: true }),
  preferences: (preferences: UpdatePreferences) => invoke<UpdateJournal>('updates_preferences', { preferences }),
  profileReady: (seen: boolean) => invoke<ReleaseNotesPrompt>('updates_profile_ready', { seen }),
};
