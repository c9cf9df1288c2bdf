// The reader of an Excel workbook (.xlsx, .xlsm): for each sheet, its name
// and its non-empty cells by reference. The file is outside bytes: its size
// and the inflated size of the parts read are bounded before anything is
// inflated, and any fault gives the one refusal "Classeur Excel illisible.".

import { unzipSync } from 'fflate';

export const UNREADABLE_WORKBOOK = 'Classeur Excel illisible.';
export const WORKBOOK_LIMIT = 50 * 1024 * 1024;
export const INFLATED_LIMIT = 200 * 1024 * 1024;

export type WorkbookSheet = { name: string; cells: Map<string, string> };

const refuse = (): never => {
  throw new Error(UNREADABLE_WORKBOOK);
};

const readPart = (name: string) => (name.startsWith('xl/') && name.endsWith('.xml')) || name.endsWith('.rels');

function parts(bytes: Uint8Array): Record<string, Uint8Array> {
  if (bytes.length > WORKBOOK_LIMIT) refuse();
  let inflated = 0;
  try {
    return unzipSync(bytes, {
      filter: (file) => {
        if (!readPart(file.name)) return false;
        // The declared sizes bound the inflation: fflate writes no part past its declared size.
        inflated += file.originalSize;
        if (inflated > INFLATED_LIMIT) refuse();
        return true;
      },
    });
  } catch {
    return refuse();
  }
}

function xml(part: Uint8Array | undefined): Document | null {
  if (!part) return null;
  let text: string;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(part);
  } catch {
    return refuse();
  }
  const document = new DOMParser().parseFromString(text, 'application/xml');
  if (document.getElementsByTagName('parsererror').length > 0) refuse();
  return document;
}

/** The descendants of that local name in any namespace, prefixed or not, in document order; a walk without recursion. */
function elements(root: Document | Element, name: string): Element[] {
  const found: Element[] = [];
  let node = root.firstElementChild;
  while (node) {
    if (node.localName === name) found.push(node);
    if (node.firstElementChild) {
      node = node.firstElementChild;
      continue;
    }
    while (node && node !== root && !node.nextElementSibling) node = node.parentElement;
    node = node && node !== root ? node.nextElementSibling : null;
  }
  return found;
}
const texts = (root: Element) => elements(root, 't').map((node) => node.textContent ?? '').join('');

function relationshipId(sheet: Element): string | null {
  const direct = sheet.getAttribute('r:id');
  if (direct) return direct;
  const other = Array.from(sheet.attributes).find((attribute) => attribute.name.endsWith(':id'));
  return other?.value ?? null;
}

const partPath = (target: string) => `xl/${target.replace(/^\/?xl\//, '').replace(/^\//, '')}`;

/** Every sheet of the workbook with its trimmed, non-empty cell values by reference ("A6"). */
export function readWorkbook(bytes: Uint8Array): WorkbookSheet[] {
  const files = parts(bytes);
  const workbook = xml(files['xl/workbook.xml']) ?? refuse();
  const shared = xml(files['xl/sharedStrings.xml']);
  const strings = shared ? elements(shared, 'si').map(texts) : [];
  const relationships = new Map<string, string>();
  const rels = xml(files['xl/_rels/workbook.xml.rels']);
  for (const relationship of rels ? elements(rels, 'Relationship') : []) {
    const id = relationship.getAttribute('Id');
    const target = relationship.getAttribute('Target');
    if (id && target) relationships.set(id, target);
  }
  return elements(workbook, 'sheet').map((sheet) => {
    const id = relationshipId(sheet);
    const target = id ? relationships.get(id) : undefined;
    const document = target ? xml(files[partPath(target)]) : null;
    const cells = new Map<string, string>();
    for (const cell of document ? elements(document, 'c') : []) {
      const reference = cell.getAttribute('r');
      if (!reference) continue;
      const type = cell.getAttribute('t');
      let value: string;
      if (type === 'inlineStr') value = elements(cell, 'is').map(texts).join('');
      else {
        value = elements(cell, 'v')[0]?.textContent ?? '';
        if (type === 's') {
          const index = Number(value);
          if (!Number.isInteger(index) || index < 0 || index >= strings.length) refuse();
          value = strings[index];
        }
      }
      const trimmed = value.trim();
      if (trimmed) cells.set(reference.toUpperCase(), trimmed);
    }
    return { name: sheet.getAttribute('name') ?? '', cells };
  });
}
