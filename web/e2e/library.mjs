// Signed reference libraries for the documentary double: the PDF objects it
// serves and the catalogue payload it signs, for the walks that install one.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { call } from './ui.mjs';

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');
const stamp = (seconds) => new Date(seconds * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');
const author = { id: 'a-1', displayName: 'Anne Roy' };
const updatedAt = '2024-02-01T09:00:00Z';

/** `bytes` kept in the double's objects `folder` under their SHA-256, checked by qpdf first. */
export function keepObject(folder, bytes) {
  const path = join(folder, `${sha256(bytes)}.pdf`);
  writeFileSync(path, bytes);
  execFileSync('qpdf', ['--check', path], { stdio: 'ignore' });
  return bytes;
}

/**
 * Version `version` of the signed library, published an hour ago for 30 days: one document of one edition and one
 * file per entry { key, number, title, label, pages, bytes, originalName, metadata } (ids d-, e- and f-<key>; the
 * edition's metadata empty unless given), and the NS1 library `ns1` when given.
 */
export function signedLibrary(version, documents, ns1) {
  const now = Date.now() / 1000;
  return {
    schemaVersion: 5,
    libraryId: 'com.corvantile.studio.references',
    libraryVersion: version,
    publishedAt: stamp(now - 3600),
    expiresAt: stamp(now + 30 * 86400),
    documents: documents.map(({ key, number, title, label, pages, bytes, originalName, metadata = {} }) => ({
      id: `d-${key}`,
      number,
      title,
      aliases: [],
      revision: 1,
      author,
      updatedAt,
      categoryIds: [],
      editions: [
        {
          id: `e-${key}`,
          label,
          revision: 1,
          metadata,
          author,
          updatedAt,
          files: [{ id: `f-${key}`, sha256: sha256(bytes), size: bytes.length, pages, originalName, kind: 'document' }],
          validations: [],
        },
      ],
    })),
    categories: [],
    relations: [],
    withdrawals: [],
    restoresVersion: null,
    ...(ns1 ? { ns1 } : {}),
  };
}

/**
 * The assistant of the bound workstation on `page` answers from the one passage `cited` of the library ("[1]"
 * after `answer`), its account holding every library right; the account is checked.
 */
export async function citedAnswer(doubles, page, cited, answer) {
  await doubles.control({
    op: 'set',
    zorvin_explain: { passages: [cited], answer: { text: `${answer} [1].`, citations: [1], status: 'answered' }, quality: { level: 'strong', reason: 'Un passage exact.' }, elapsedMs: 5 },
  });
  await doubles.control({ op: 'set', principal: { revision: 5, libraryRights: { procedures: true, ns1: true, references: true, knowledge: true } } });
  const [checked, account] = await call(page, 'cloud_check');
  assert.equal(checked, true, JSON.stringify(account));
}
