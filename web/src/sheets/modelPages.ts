// The pages a model prints as it stands: each worksheet cut at its manual
// page breaks, in workbook order.

import type { PageDescriptor, SheetModel } from './model';
import { PAPER } from './draw';

export interface ModelPage {
  descriptor: PageDescriptor;
  size: [number, number];
  orientation: 'portrait' | 'landscape';
}

export function modelPages(model: SheetModel): ModelPage[] {
  const pages: ModelPage[] = [];
  for (const sheet of model.sheets) {
    const [first, , last] = sheet.area;
    const cuts = [first - 1, ...sheet.breaks.filter((b) => b >= first && b < last), last];
    const [w, h] = PAPER[sheet.page.paper] ?? PAPER[9];
    const size: [number, number] = sheet.page.orientation === 'landscape' ? [h, w] : [w, h];
    for (let i = 1; i < cuts.length; i += 1) {
      pages.push({ descriptor: { sheet: sheet.name, rows: [cuts[i - 1] + 1, cuts[i]] }, size, orientation: sheet.page.orientation });
    }
  }
  return pages;
}
