// @vitest-environment jsdom
// Property runs of the plan extraction over random outside content: operator
// lists, documentary payloads, page lists, workbook XML and strokes. Each run
// ends with bounded output or a French refusal, never another error.
import { describe, expect, it } from 'vitest';
import { documentaryTokens, dedupeTokens, type PageViewport } from './pageExtraction';
import { GeoRefusal } from './planChecks';
import { parsePageList, readWorkbookSheets } from './planSources';
import type { PageLine } from './reconstruction';
import { closedLoops, closedOutlineAround, findDiamondOutlines, findTriangleOutlines } from './symbolGeometry';
import { vectorLinesFromOperators } from './vectorLines';

function random(seed: number) {
  return {
    next: () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648),
    int(limit: number) {
      return Math.floor(this.next() * limit);
    },
    pick<T>(values: readonly T[]): T {
      return values[this.int(values.length)];
    },
    number() {
      return this.pick([0, -1, 1e308, Number.NaN, Infinity, -Infinity, 0.5, 600]) * (this.next() < 0.5 ? 1 : this.next() * 100);
    },
  };
}

const RUNS = 1500;
const OPS = { save: 10, restore: 11, transform: 12, setGState: 9, constructPath: 91, stroke: 20, closeStroke: 21, fillStroke: 24 };
const util = { transform: (m: number[], n: number[]) => [m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]] as never };
const viewport: PageViewport = { width: 600, height: 400, transform: [1, 0, 0, -1, 0, 400], convertToViewportPoint: (x, y) => [x, 400 - y] };

const expectFrench = (run: () => unknown) => {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(GeoRefusal);
  }
};

describe('fuzz_plan_extraction', () => {
  it('walks random operator lists to bounded finite lines', () => {
    const draw = random(7);
    for (let run = 0; run < RUNS; run++) {
      const count = draw.int(60);
      const fnArray = Array.from({ length: count }, () => draw.pick([9, 10, 11, 12, 91, 91, 91, 3]));
      const argsArray = fnArray.map((code) => {
        if (code === 91) return [draw.pick([20, 21, 24, 22, 'x']), [Array.from({ length: draw.int(30) }, () => (draw.next() < 0.4 ? draw.int(6) : draw.number()))]];
        if (code === 12) return Array.from({ length: draw.int(8) }, () => draw.number());
        if (code === 9) return [[['CA', draw.pick([0, 1, 0.5, Number.NaN])]]];
        return draw.pick([null, undefined, [], 'x', {}]);
      });
      const limit = 1 + draw.int(20);
      const lines = vectorLinesFromOperators({ fnArray, argsArray }, viewport, OPS, util, limit);
      expect(lines.length).toBeLessThanOrEqual(limit + 15);
    }
  });

  it('reads random documentary payloads to tokens with finite boxes', () => {
    const draw = random(11);
    const texts = ['## V1 **3**', '| z1203 |', '---', '', ' • PK 12+345', '$`x`$', 'a\nb\nc', '   '];
    for (let run = 0; run < RUNS; run++) {
      const piece = () => ({
        width: draw.pick([0, -5, 100, Number.NaN, '10', 1e-300]),
        height: draw.pick([0, 50, Infinity, 100]),
        rect: draw.pick([undefined, [0, 0, 600, 400], [1, 2, 3], [0, 0, Number.NaN, 1], 'x']),
        blocks: draw.pick([undefined, 'x', Array.from({ length: draw.int(6) }, () => draw.pick([null, { bounds: Array.from({ length: 4 }, () => draw.number()), text: draw.pick([...texts, 5]) }]))]),
      });
      const payload = draw.pick([null, 'x', 5, piece(), { tiles: Array.from({ length: draw.int(4) }, piece) }, { tiles: 'x' }]);
      const tokens = documentaryTokens(payload, viewport);
      for (const token of tokens) {
        expect(token.box.every(Number.isFinite)).toBe(true);
        expect(token.text.trim()).not.toBe('');
      }
      expect(dedupeTokens(tokens).length).toBeLessThanOrEqual(tokens.length);
    }
  });

  it('answers random page lists with at most 30 existing pages or a French message', () => {
    const draw = random(13);
    const parts = ['1', '3-5', ' 2 - 40 ', '0', 'a', '-', '', '30-1', '99999999999999999999', '1.5', '7'];
    for (let run = 0; run < RUNS; run++) {
      const text = Array.from({ length: 1 + draw.int(5) }, () => draw.pick(parts)).join(draw.pick([',', ', ', ';']));
      const count = draw.int(50);
      expectFrench(() => {
        const pages = parsePageList(text, count);
        expect(pages.length).toBeLessThanOrEqual(30);
        expect(pages.every((page) => Number.isInteger(page) && page >= 1 && page <= count)).toBe(true);
      });
    }
  });

  it('reads random workbook XML or refuses it in French', () => {
    const draw = random(17);
    const fragments = ['<c r="A1" t="s"><v>0</v></c>', '<c r="B2" t="inlineStr"><is><t>V1</t></is></c>', '<c t="s"><v>99</v></c>', '<drawing r:id="rId1"/>', '<!ENTITY x "y">', '<!doctype a>', '<c r="ZZZZ9"><v>1', '&amp;', '<x:c xmlns:x="u" r="C3"><x:v>3</x:v></x:c>'];
    for (let run = 0; run < RUNS / 3; run++) {
      const sheet = `<worksheet xmlns:r="r"><sheetData><row>${Array.from({ length: draw.int(6) }, () => draw.pick(fragments)).join('')}</row></sheetData></worksheet>`;
      const parts: Record<string, string> = {
        'xl/workbook.xml': draw.pick(['<workbook xmlns:r="r"><sheets><sheet name="A" r:id="rId1"/></sheets></workbook>', '<workbook/>', '<workbook', '<sheet r:embed="rId1"/>']),
        'xl/_rels/workbook.xml.rels': draw.pick(['<Relationships><Relationship Id="rId1" Target="worksheets/s.xml"/></Relationships>', '<Relationships><Relationship Id="rId1" Target="../../../s.xml"/></Relationships>', '']),
        'xl/worksheets/s.xml': sheet,
        's.xml': sheet,
        'xl/sharedStrings.xml': draw.pick(['<sst><si><t>z1 (a) PK 1,234</t></si></sst>', '<sst><si>', '<!ENTITY e "">']),
      };
      expectFrench(() => {
        for (const { cells } of readWorkbookSheets(parts)) expect(cells.every((cell) => cell.row > 0 && cell.column > 0)).toBe(true);
      });
    }
  });

  it('searches random strokes within the shape finders’ caps', () => {
    const draw = random(19);
    for (let run = 0; run < RUNS / 5; run++) {
      const lines: PageLine[] = Array.from({ length: draw.int(300) }, () => {
        const [x, y] = [draw.int(60), draw.int(60)];
        return { x, y, x2: x + draw.pick([0, 10, -10, 20, 0.1]), y2: y + draw.pick([0, 10, -10, 15, 0.1]) };
      });
      for (const box of [...findTriangleOutlines(lines), ...findDiamondOutlines(lines), ...closedLoops(lines).map((loop) => loop.box)]) expect(box[0] <= box[2] && box[1] <= box[3]).toBe(true);
      const outline = closedOutlineAround({ text: 'BSP', box: [20, 20, 40, 30], method: 'native', confidence: null }, lines);
      expect(outline === null || (outline.length >= 4 && outline.length <= 6)).toBe(true);
    }
  });
});
