// Benchmark of the maintenance screens: the list of one poste holding 500
// sheets, and the editor of a BSP sheet of 200 readings (first render, then
// every reading drawn, then one keystroke in a reading), against rendering as
// many plain rows and plain controlled inputs in the same run:
//   cd web && MAINTENANCE_SCREENS_BENCH=1 npx vitest run
// Goal: at most 2×. The editor until every reading is drawn is also set
// against its floor: the same elements and attributes it leaves in the page,
// made and rendered by React as plain elements without its components.

// bench/ has no packages of its own: the front end's, by path (the same modules its sources load).
import { act, cleanup, fireEvent, render, waitFor } from '../web/node_modules/@testing-library/react';
import { createElement as h, useState } from '../web/node_modules/react';
import { it, vi } from 'vitest';
import type { MaintenanceItem } from '../web/src/api/maintenance';
import type { Project } from '../web/src/api/projects';
import { invoke } from '../web/src/api/transport';
import { newReading, newSheet } from '../web/src/maintenance/catalogue';
import { MaintenanceEditor } from '../web/src/maintenance/MaintenanceEditor';
import { MaintenancePage } from '../web/src/maintenance/MaintenancePage';
import { CAMPAIGN_TYPES } from '../web/src/maintenance/types';
import type { MaintenanceSheet } from '../web/src/sheets/sheetDocument';
import { median } from './medians';

vi.mock('../web/src/api/transport', async (original) => ({ ...(await original<typeof import('../web/src/api/transport')>()), invoke: vi.fn() }));

const REPEAT = Number(process.env.MAINTENANCE_SCREENS_REPEAT ?? 7);
const project = { id: 'p1', name: 'Massy', number: 'CH-12', status: 'active', details: {} } as unknown as Project;
const poste = { id: 'i1', name: 'PRS Massy' };

const lampSheet = (n: number): MaintenanceSheet => ({
  ...newSheet(CAMPAIGN_TYPES.lampes, poste),
  repere: `V${n}`,
  releves: [{ ...newReading(CAMPAIGN_TYPES.lampes, 'J. Martin'), date: '2026-03-01' }],
});
const items: MaintenanceItem[] = Array.from({ length: 500 }, (_, n) => ({ id: `s${n}`, revision: 1, sheet: lampSheet(n) }));

function bspSheet(): MaintenanceSheet {
  const sheet: MaintenanceSheet = { ...newSheet(CAMPAIGN_TYPES.bsp, poste), repere: 'NF1302', pk: '17+920', identification: { pkPrci: '16+100' } };
  sheet.releves = Array.from({ length: 200 }, (_, n) => {
    const reading = newReading(CAMPAIGN_TYPES.bsp, 'J. Martin');
    reading.date = `2026-${String(1 + (n % 12)).padStart(2, '0')}-${String(1 + (n % 28)).padStart(2, '0')}`;
    for (const field of CAMPAIGN_TYPES.bsp.releve.general) if (field.kind === 'number') reading.values[field.key] = String(20 + (n % 30));
    return reading;
  });
  return sheet;
}
const readingFields = CAMPAIGN_TYPES.bsp.releve.general.length;

// Written without JSX: the benchmarks live outside the front end's sources.
function PlainRows({ count }: { count: number }) {
  return h(
    'ul',
    null,
    Array.from({ length: count }, (_, n) =>
      h('li', { key: n }, h('button', { type: 'button', title: `Fiche ${n}` }, h('strong', null, `V${n}`), ' ', h('span', null, 'Dernier relevé 01/03/2026 · 40 %'), h('span', { style: { width: '40%' } }))),
    ),
  );
}

function PlainInputs({ count }: { count: number }) {
  const [values, setValues] = useState(() => Array.from({ length: count }, (_, n) => String(n % 50)));
  return h(
    'div',
    null,
    values.map((value, n) =>
      h('input', { key: n, 'aria-label': `v${n}`, value, onChange: (event: { target: { value: string } }) => setValues((current) => current.map((v, k) => (k === n ? event.target.value : v))) }),
    ),
  );
}

// React's names of the attributes the editor's page holds.
const REACT_NAMES: Record<string, string> = { class: 'className', for: 'htmlFor', tabindex: 'tabIndex', maxlength: 'maxLength', inputmode: 'inputMode', autocomplete: 'autoComplete', viewbox: 'viewBox', readonly: 'readOnly', colspan: 'colSpan', rowspan: 'rowSpan' };
const camel = (name: string) => name.replace(/-([a-z])/g, (_, letter: string) => letter.toUpperCase());

// A node of the page as the tag, props and children of a React element.
type Plain = { tag: string; props: Record<string, unknown>; children: (Plain | string)[] };

function plainOf(node: Node): Plain | string | null {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent;
  if (!(node instanceof Element)) return null;
  const props: Record<string, unknown> = {};
  for (const { name, value } of node.attributes) {
    if (name === 'style') props.style = Object.fromEntries(value.split(';').filter((rule) => rule.includes(':')).map((rule) => rule.split(':').map((part) => part.trim())).map(([k, v]) => [camel(k), v]));
    else if (name === 'value' && (node.tagName === 'INPUT' || node.tagName === 'TEXTAREA')) props.defaultValue = value;
    else if (name === 'disabled' || name === 'checked') props[name === 'checked' ? 'defaultChecked' : name] = true;
    else props[name.startsWith('aria-') || name.startsWith('data-') ? name : (REACT_NAMES[name] ?? camel(name))] = value;
  }
  if (node.tagName === 'SELECT') props.defaultValue = (node as HTMLSelectElement).value;
  if (node.tagName === 'TEXTAREA') props.defaultValue = (node as HTMLTextAreaElement).value;
  const children = node.tagName === 'TEXTAREA' ? [] : [...node.childNodes].map(plainOf).filter((child) => child !== null);
  return { tag: node.tagName.toLowerCase(), props, children };
}

/** The React elements of a described page, made as a render makes them. */
function elementOf(plain: Plain | string, key: number): ReturnType<typeof h> | string {
  if (typeof plain === 'string') return plain;
  return h(plain.tag, { ...plain.props, key }, ...plain.children.map(elementOf));
}

async function timed(work: () => Promise<void> | void): Promise<number> {
  const start = performance.now();
  await work();
  return performance.now() - start;
}

async function compare(label: string, ours: () => Promise<void> | void, baseline: () => Promise<void> | void) {
  const times: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < REPEAT; i += 1) {
    bases.push(await timed(baseline));
    cleanup();
    times.push(await timed(ours));
    cleanup();
  }
  const [a, b] = [median(times), median(bases)];
  console.log(`${label}: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${REPEAT}`);
}

it('renders the list of 500 sheets and the editor of a BSP sheet of 200 readings', { timeout: 600_000 }, async () => {
  window.localStorage.setItem('corvantile.maintenance.preview', '');
  vi.mocked(invoke).mockImplementation(async (command) => {
    if (command === 'maintenance_list') return { items, settings: { logoHash: null }, me: 'u1', role: 'admin', canEdit: true };
    if (command === 'list_project_records') return [{ id: 'i1', kind: 'installation', fields: { name: 'PRS Massy' } }];
    // the execution diagram's documents
    if (command === 'management_list') return { items: [] };
    return null;
  });
  const user = { id: 'u1', firstName: 'L', lastName: 'G', username: 'lg', role: 'admin' as const, libraryRights: null };

  await compare(
    'list of one poste, 500 sheets, first render',
    async () => {
      render(h(MaintenancePage, { user, project, companies: [], onBack: () => undefined }));
      await waitFor(() => {
        if (!document.body.textContent?.includes('V499')) throw new Error('not yet');
      });
    },
    () => {
      render(h(PlainRows, { count: 500 }));
    },
  );

  const sheet = bspSheet();
  const editor = () =>
    h(MaintenanceEditor, { project, companies: [], poste: undefined, opened: { id: 'b1', revision: 1, sheet }, items: [], settings: { logoHash: null }, editable: true, onClose: () => undefined, onSaved: () => undefined });
  const inputs = 200 * readingFields;
  const drawnEditor = async () => {
    render(editor());
    await waitFor(
      () => {
        if (document.querySelectorAll('.mt-reading').length < 200) throw new Error('not yet');
      },
      { timeout: 30_000, interval: 5 },
    );
  };
  await compare(
    'BSP editor, 200 readings, first render',
    () => {
      render(editor());
    },
    () => {
      render(h(PlainInputs, { count: inputs }));
    },
  );

  await compare(
    'BSP editor, 200 readings, until every reading is drawn',
    drawnEditor,
    () => {
      render(h(PlainInputs, { count: inputs }));
    },
  );

  await drawnEditor();
  const drawnPage = plainOf(document.body.firstElementChild!)!;
  const drawnElements = document.body.querySelectorAll('*').length;
  cleanup();
  await compare(
    `BSP editor, 200 readings, until every reading is drawn (${drawnElements} elements) / the same elements plain`,
    drawnEditor,
    () => {
      render(h('div', null, elementOf(drawnPage, 0)));
    },
  );

  await drawnEditor();
  // Found by attribute: label queries over thousands of inputs take longer than the measures.
  const reading = document.querySelector<HTMLInputElement>('input[aria-label^="Message 1 : A · SG · UA="]')!;
  render(h(PlainInputs, { count: inputs }));
  const plain = document.querySelector<HTMLInputElement>('input[aria-label="v0"]')!;
  const times: number[] = [];
  const bases: number[] = [];
  for (let i = 0; i < REPEAT; i += 1) {
    bases.push(await timed(() => act(() => void fireEvent.change(plain, { target: { value: `${i}1` } }))));
    times.push(await timed(() => act(() => void fireEvent.change(reading, { target: { value: `${i}2` } }))));
  }
  const [a, b] = [median(times), median(bases)];
  console.log(`BSP editor, 200 readings, one keystroke: ${a.toFixed(1)} ms against ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}; median of ${REPEAT}`);
});
