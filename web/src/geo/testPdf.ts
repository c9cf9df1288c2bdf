// A one-page PDF written by hand for the reader tests: a content stream in
// user space (y upwards), optional text annotations and graphics states.

export type TestAnnotation = { title: string; contents: string; rect: [number, number, number, number] };

export function handWrittenPdf(content: string, options: { width?: number; height?: number; annotations?: TestAnnotation[]; pages?: number } = {}): Uint8Array {
  const { width = 600, height = 400, annotations = [], pages = 1 } = options;
  const objects: string[] = [];
  const add = (body: string) => objects.push(body) && objects.length;
  const catalogue = add('');
  const pageTree = add('');
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>');
  const clear = add('<< /Type /ExtGState /CA 0 >>');
  const opaque = add('<< /Type /ExtGState /CA 1 >>');
  const stream = add(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  const notes = annotations.map((note) => add(`<< /Type /Annot /Subtype /FreeText /DA (/F1 8 Tf) /T (${note.title}) /Contents (${note.contents}) /Rect [${note.rect.join(' ')}] >>`));
  const kids = Array.from({ length: pages }, () =>
    add(
      `<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${stream} 0 R ` +
        `/Resources << /Font << /F1 ${font} 0 R >> /ExtGState << /Clear ${clear} 0 R /Opaque ${opaque} 0 R >> >>` +
        (notes.length ? ` /Annots [${notes.map((id) => `${id} 0 R`).join(' ')}]` : '') +
        ' >>',
    ),
  );
  objects[catalogue - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((id) => `${id} 0 R`).join(' ')}] /Count ${pages} >>`;
  let text = '%PDF-1.7\n';
  const offsets = objects.map((body, index) => {
    const offset = text.length;
    text += `${index + 1} 0 obj\n${body}\nendobj\n`;
    return offset;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n${offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`).join('')}`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${catalogue} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new TextEncoder().encode(text);
}

export async function openTestPdf(bytes: Uint8Array) {
  const pdfjs = await import('pdfjs-dist/legacy/build/pdf.mjs');
  return pdfjs.getDocument({ data: bytes, standardFontDataUrl: `${process.cwd()}/node_modules/pdfjs-dist/standard_fonts/`, isEvalSupported: false }).promise;
}
