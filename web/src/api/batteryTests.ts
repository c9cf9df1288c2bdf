// Client of the battery test commands.

import { invoke } from './transport';

export type BatteryTestDocument = Record<string, unknown>;

export type BatteryTestItem = { doc: BatteryTestDocument; id: string; revision: number };

export type BatteryTestSaved = { doc: BatteryTestDocument; id: string; revision: number };

/** The window event after a battery test was saved or deleted. */
export const BATTERY_TESTS_CHANGED = 'corvantile-battery-tests-changed';

export const batteryTestsClient = {
  list: (projectId: string) => invoke<{ canEdit: boolean; items: BatteryTestItem[] }>('battery_test_list', { projectId }),
  save: (projectId: string, id: string | null, expectedRevision: number, doc: BatteryTestDocument, localOnly = false) =>
    invoke<BatteryTestSaved>('battery_test_save', { projectId, id, expectedRevision, doc, localOnly }),
  remove: (projectId: string, id: string, expectedRevision: number) => invoke<null>('battery_test_delete', { projectId, id, expectedRevision }),
  saveFile: (projectId: string, bytes: Uint8Array, fileNameHint: string) => invoke<string | null>('battery_test_save_file', { projectId, bytes, fileNameHint }),
};
