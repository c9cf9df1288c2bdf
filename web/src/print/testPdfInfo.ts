// Test support: the title and creator of a PDF as poppler's pdfinfo reads them.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export function pdfInformation(bytes: Uint8Array): { title?: string; creator?: string } {
  const folder = mkdtempSync(join(tmpdir(), 'pdf-info-'));
  try {
    const file = join(folder, 'document.pdf');
    writeFileSync(file, bytes);
    const read = execFileSync('pdfinfo', [file]).toString();
    const field = (name: string) => new RegExp(`^${name}:\\s*(.*)$`, 'm').exec(read)?.[1];
    return { title: field('Title'), creator: field('Creator') };
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}
