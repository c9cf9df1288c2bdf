// The lint rule of the layers (eslint.config.js) on small sources: what each
// layer may import at each depth, and who may call the native side.
import { ESLint } from 'eslint';
import { describe, expect, it } from 'vitest';

const eslint = new ESLint({ cwd: `${__dirname}/..`, allowInlineConfig: false });

async function refusedBy(filePath: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath });
  return result.messages.map((message) => message.ruleId ?? message.message);
}

const imports = 'no-restricted-imports';
const syntax = 'no-restricted-syntax';

describe('the layers lint rule', () => {
  it.each([
    // base: the base alone, at every depth, in every form of import
    ['src/lib/a.ts', "import { projectsClient } from '../api/projects';", [imports]],
    ['src/lib/a.ts', "import { Button } from '../components/Button';", []],
    ['src/components/projectDocument/a.tsx', "import { Button } from '../Button';", []],
    ['src/components/projectDocument/a.tsx', "import { pageAllowed } from '../../platform/rights';", [imports]],
    ['src/components/a.tsx', "const reader = import('../references/pdfViewer/PdfReader');", [syntax]],
    ['src/components/a.tsx', "type Reader = typeof import('../references/pdfViewer/PdfReader');", [syntax]],
    ['src/components/a.tsx', "import type { Project } from '../api/projects';", [imports]],
    ['src/print/a.ts', "export { batteryPdf } from '../battery/documents';", [imports]],
    ['src/lib/a.test.ts', "import { FORM_SHAPES } from '../geo/catalogue';", [imports]],
    // platform: the base and the platform
    ['src/api/a.ts', "import { consultationView } from './libraryModel';", []],
    ['src/api/a.ts', "import { referenceKey } from '../platform/rights';", []],
    ['src/api/a.ts', "import { upgradeLegacy } from '../maintenance/mt476';", [imports]],
    ['src/api/a.ts', "import type { WorkSheet } from '../worksheets/model';", []],
    ['src/api/a.ts', "import { type WorkSheet, newSheet } from '../worksheets/model';", [imports]],
    ['src/api/a.ts', "const model = import('../worksheets/model');", [syntax]],
    ['src/api/a.ts', "import type { CentralSignInProps } from '../shell/AppShell';", [imports]],
    ['src/platform/a.ts', "import { AppShell } from '../shell/AppShell';", [imports]],
    // features: anything but the frame
    ['src/battery/a.ts', "import { safetyClient } from '../safety/client';", []],
    ['src/battery/a.ts', "import { AppShell } from '../shell/AppShell';", [imports]],
    ['src/battery/a.ts', "import { shellish } from '../shellish/a';", []],
    ['src/pages/projects/a.ts', "import { AppShell } from '../../shell/AppShell';", [imports]],
    ['src/pages/projects/a.ts', "import { SettingsCard } from '../settings/SettingsCard';", []],
    ['src/battery/a.test.ts', "import { AppShell } from '../shell/AppShell';", [imports]],
    ['src/sheets/a.ts', "import { SHEET_MODELS } from '../../build-tools/sheetModels';", []],
    // the frame: anything
    ['src/shell/a.ts', "import { BatteryTestsPage } from '../battery/BatteryTestsPage';", []],
  ])('%s: %s', async (filePath, code, refused) => {
    expect(await refusedBy(filePath, code)).toEqual(refused);
  });
});

describe('the native calls lint rule', () => {
  it.each([
    ['src/api/a.ts', "import { invoke } from './transport';", []],
    ['src/platform/a.ts', "import { invoke } from '../api/transport';", [imports]],
    ['src/battery/a.ts', "import { invoke } from '../api/transport';", [imports]],
    ['src/notebook/material/a.ts', "import { invoke as call } from '../../api/transport';", [imports]],
    ['src/battery/a.ts', "import { InvokeError, listen } from '../api/transport';", []],
    ['src/battery/a.ts', "void window.__CORVANTILE_BRIDGE__?.invoke('x', '', 'application/json');", [syntax]],
    ['src/battery/a.ts', "void fetch('/__invoke/battery_list');", [syntax]],
    ['src/battery/a.test.ts', "import { invoke } from '../api/transport';", []],
    ['src/battery/a.testing.ts', "import { invoke } from '../api/transport';", []],
  ])('%s: %s', async (filePath, code, refused) => {
    expect(await refusedBy(filePath, code)).toEqual(refused);
  });
});
