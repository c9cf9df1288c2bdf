// Test support: the text of each page of a PDF document, read by PDF.js.

export async function pdfPageTexts(bytes: Uint8Array): Promise<string[]> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const standardFontDataUrl = `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`;
  const doc = await pdfjs.getDocument({ data: bytes.slice(), standardFontDataUrl, isEvalSupported: false }).promise;
  const pages: string[] = [];
  for (let n = 1; n <= doc.numPages; n += 1) {
    const content = await (await doc.getPage(n)).getTextContent();
    pages.push(content.items.map((item) => ('str' in item ? item.str : '')).join(' ').replace(/\s+/g, ' '));
  }
  await doc.destroy();
  return pages;
}

/** Test support: the boxes [x, y, width, height] of the pictures placed on one page, in points from the top-left corner. */
export async function pdfPageImages(bytes: Uint8Array, pageNumber: number): Promise<[number, number, number, number][]> {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  const doc = await pdfjs.getDocument({ data: bytes.slice(), isEvalSupported: false }).promise;
  const page = await doc.getPage(pageNumber);
  const height = page.view[3] - page.view[1];
  const { fnArray, argsArray } = await page.getOperatorList();
  const boxes: [number, number, number, number][] = [];
  const saved: number[][] = [];
  let matrix = [1, 0, 0, 1, 0, 0];
  fnArray.forEach((op, index) => {
    if (op === pdfjs.OPS.save) saved.push(matrix);
    else if (op === pdfjs.OPS.restore) matrix = saved.pop() ?? [1, 0, 0, 1, 0, 0];
    else if (op === pdfjs.OPS.transform) {
      const [a, b, c, d, e, f] = argsArray[index] as number[];
      const [A, B, C, D, E, F] = matrix;
      matrix = [a * A + b * C, a * B + b * D, c * A + d * C, c * B + d * D, e * A + f * C + E, e * B + f * D + F];
    } else if (op === pdfjs.OPS.paintImageXObject) {
      const [a, , , d, e, f] = matrix;
      boxes.push([e, height - f - d, a, d].map((value) => Math.round(value * 10) / 10) as [number, number, number, number]);
    }
  });
  await doc.destroy();
  return boxes;
}
