import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../api/transport';
import { iteFocusTarget, iteIdentification, iteLogo, iteOptional, iteReleves, iteRender, iteTerminations } from './ite';
import type { MaintenanceSheet, SheetReading } from '../api/sheetDocument';

vi.mock('../api/transport', async (original) => ({ ...(await original<typeof import('../api/transport')>()), invoke: vi.fn() }));

const reading = (id: string, date: string, nature: string, values: Record<string, string>, more: Partial<SheetReading> = {}) => ({
  id,
  date,
  nature,
  agent: ' A. M. ',
  observations: ' RAS ',
  values,
  items: {},
  ...more,
});

const sheet: MaintenanceSheet = {
  typeId: 'cdv-ite',
  ligne: ' 830000 ',
  poste: 'Poste 12',
  repere: 'Z12 ',
  voie: '1',
  identification: { centre: 'Centre Nord', region: 'Est', termination: ' CIT 1400CT1 ', frequency: '  ' },
  releves: [
    reading('b', '2025-06-01', 'Contrôle', { checkShunt: '1', checkBrokenRail: '0', measured_u1: ' 12 ' }),
    reading('a', '2024-01-02', 'Maintenance', { maintenanceType: '', controlType: 'K' }),
    reading('c', '2025-07-01', 'Visite de sécurité', { maintenanceType: 'MC' }),
  ],
};

describe('the ITE values of a maintenance sheet', () => {
  it('names the identification as the ITE inputs do', () => {
    expect(iteIdentification(sheet)).toEqual({
      termination: 'CIT 1400CT1',
      emission: 'Centre Nord',
      line: '830000',
      post: 'Poste 12',
      zone: 'Z12',
      track: '1',
    });
    expect(iteIdentification({ ...sheet, identification: { centre: 'C', emission: 'E' } }).emission).toBe('E');
  });

  it('gives the readings in date order with their nature codes, check boxes and fixed fields', () => {
    expect(iteReleves(sheet)).toEqual([
      { controlType: 'K', maintenanceType: 'MP', entryDate: '2024-01-02', visaAgent: 'A. M.', notes: 'RAS' },
      { checkShunt: 'X', measured_u1: '12', controlType: 'K', entryDate: '2025-06-01', visaAgent: 'A. M.', notes: 'RAS' },
      { safetyVisitType: 'VS', entryDate: '2025-07-01', visaAgent: 'A. M.', notes: 'RAS' },
    ]);
  });

  it.each([
    ['r:b:measured_u1', 'rk:1:measured_u1'],
    ['rf:a:nature', 'rk:0:nature'],
    ['rf:a:agent', 'rk:0:visaAgent'],
    ['rf:c:date', 'rk:2:entryDate'],
    ['rf:b:observations', 'rk:1:notes'],
    ['h:voie', 'h:voie'],
    ['h:pk', null],
    ['id:termination', 'id:termination'],
    ['r:gone:measured_u1', null],
    ['rf:a', null],
    ['x:a:agent', null],
  ])('frames %s as %s, a reading by its column in date order', (path, target) => expect(iteFocusTarget(sheet, path)).toBe(target));
});

describe('the questions of the ITE maintenance editor', () => {
  const all = ['CIT 1400CT1', 'CIT 1000CT3', 'CIT 180AT', 'CIT 430AT', 'TV-TH1', 'TV-THD2'];
  it.each([
    [{ electrification: '25KV', technology: 'Birail' }, ['CIT 180AT', 'CIT 430AT']],
    [{ electrification: '25KV', technology: 'Birail', termination: ' TV-TH1 ' }, ['CIT 180AT', 'CIT 430AT', 'TV-TH1']],
    [{ electrification: '25KV', technology: 'Birail', termination: 'CIT 430AT' }, ['CIT 180AT', 'CIT 430AT']],
    [{ electrification: '1,5KV', technology: 'Birail' }, ['CIT 1000CT3', 'CIT 1400CT1']],
    [{ electrification: '25KV', technology: 'Monorail' }, ['TV-TH1', 'TV-THD2']],
    [{ electrification: '1,5KV', technology: 'Monorail', termination: 'CIT 180AT' }, ['TV-TH1', 'CIT 180AT']],
    [{ electrification: 'Sans', technology: 'Birail', termination: 'CIT 180AT' }, all],
    [{}, all],
  ])('offers for %o the terminations %o', (identification, offered) => expect(iteTerminations(identification, all)).toEqual(offered));

  it('falls back on nothing by default', () => expect(iteTerminations({ technology: 'Birail' })).toEqual([]));

  it.each([
    ['antennas', {}, true],
    ['u0Minus', {}, true],
    ['receptionStabilisation', {}, true],
    ['monoEmitter', { technology: 'Birail' }, true],
    ['monoEmitter', { technology: 'Monorail' }, false],
    ['length', { kmStart: '12,000', kmEnd: '12,800' }, true],
    ['length', { kmStart: '12,000', kmEnd: ' ' }, false],
    ['kmStart', { length: '800' }, true],
    ['kmEnd', {}, false],
    ['frequency', { length: '800' }, false],
    ['posteCentre', {}, false],
  ])('%s with %o is optional: %s', (key, identification, optional) => expect(iteOptional(key, identification)).toBe(optional));
});

describe('the ITE logo', () => {
  // A page stand-in: images load (or fail) at once, canvases record their size and what was drawn.
  const drawnLogos: { width: number; height: number; drawn: number[] }[] = [];
  const jpegBytes = [0xff, 0xd8, 0xff, 0xe0, 1, 2, 3];
  beforeEach(() => {
    drawnLogos.length = 0;
    vi.stubGlobal(
      'Image',
      class {
        onload: () => void = () => undefined;
        onerror: () => void = () => undefined;
        set src(url: string) {
          queueMicrotask(() => (url.includes('broken') ? this.onerror() : this.onload()));
        }
      },
    );
    vi.stubGlobal('document', {
      createElement: () => {
        const canvas = {
          width: 0,
          height: 0,
          getContext: () => ({
            fillRect: () => undefined,
            drawImage: (_image: unknown, ...box: number[]) => drawnLogos.push({ width: canvas.width, height: canvas.height, drawn: box }),
          }),
          toDataURL: (type: string) => `data:${type};base64,${Buffer.from(jpegBytes).toString('base64')}`,
        };
        return canvas;
      },
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    [1200, 300, 600, 150],
    [300, 1200, 150, 600],
    [400, 300, 400, 300],
    [6000, 4, 600, 1],
  ])('sends a logo of %i × %i as a JPEG of %i × %i', async (width, height, sentWidth, sentHeight) => {
    const logo = await iteLogo({ data: 'data:image/png;base64,iVBORw0KGgo=', width, height });
    expect(logo).toEqual({ jpeg: jpegBytes, width: sentWidth, height: sentHeight });
    expect(drawnLogos).toEqual([{ width: sentWidth, height: sentHeight, drawn: [0, 0, sentWidth, sentHeight] }]);
  });

  it('renders without a logo it cannot read', async () => {
    const sent: unknown[] = [];
    vi.mocked(invoke).mockImplementation(async (_command, args) => {
      sent.push((args as { logo: unknown }).logo);
      return new Uint8Array([1]);
    });
    await iteRender({ typeId: 'cdv-ite' } as MaintenanceSheet, 'pdf', { data: 'data:image/png;base64,broken', width: 1200, height: 300 });
    await iteRender({ typeId: 'cdv-ite' } as MaintenanceSheet, 'xlsx', { data: 'data:image/jpeg;base64,/9j/', width: 1200, height: 300 });
    expect(sent).toEqual([null, { jpeg: jpegBytes, width: 600, height: 150 }]);
  });
});
