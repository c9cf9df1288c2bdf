// @vitest-environment jsdom
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  adoptPrincipalPhoto,
  photoSyncState,
  removePhoto,
  saveCroppedPhoto,
  sha256Hex,
  storedPhoto,
  storedPhotoSource,
} from './profilePhoto';

const AVATAR = 'data:image/jpeg;base64,QVZBVEFS';
const SOURCE = 'data:image/jpeg;base64,U09VUkNF';
const CENTRAL = 'data:image/jpeg;base64,Q0VOVFJBTA==';

// The storage refuses to write one key, as a full quota does.
function refuseWriting(key: string) {
  const setItem = Storage.prototype.setItem;
  return vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, name: string, value: string) {
    if (name === key) throw new DOMException('quota', 'QuotaExceededError');
    setItem.call(this, name, value);
  });
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe('the photo keys of web storage', () => {
  it.each([
    ['a JPEG data URL', AVATAR, AVATAR],
    ['a PNG data URL', 'data:image/png;base64,AAAA', ''],
    ['any other text', 'photo.jpg', ''],
  ])('reads %s as the photo it is', (_, value, photo) => {
    localStorage.setItem('corvantile-photo:u1', value);
    expect(storedPhoto('u1')).toBe(photo);
    expect(storedPhoto('u2')).toBe('');
  });

  it('keeps a new crop under the three keys of the account', () => {
    localStorage.setItem('corvantile-photo-sync:u1', 'abc');
    saveCroppedPhoto('u1', { source: SOURCE, settings: { zoom: 1.5, x: -0.2, y: 0.3 }, avatar: AVATAR });
    expect(localStorage.getItem('corvantile-photo:u1')).toBe(AVATAR);
    expect(localStorage.getItem('corvantile-photo-sync:u1')).toBe('pending');
    expect(JSON.parse(localStorage.getItem('corvantile-photo-source:u1')!)).toEqual({
      source: SOURCE,
      settings: { zoom: 1.5, x: -0.2, y: 0.3 },
      avatar: AVATAR,
    });
    expect(storedPhotoSource('u1')?.source).toBe(SOURCE);
  });

  it.each([
    ['put back', '{"source":"old","settings":{"zoom":1,"x":0,"y":0},"avatar":"old"}'],
    ['removed', null],
  ])('when the avatar cannot be stored, the previous source entry is %s and nothing is marked pending', (_, previous) => {
    if (previous !== null) localStorage.setItem('corvantile-photo-source:u1', previous);
    localStorage.setItem('corvantile-photo-sync:u1', 'abc');
    refuseWriting('corvantile-photo:u1');
    expect(() => saveCroppedPhoto('u1', { source: SOURCE, settings: { zoom: 1, x: 0, y: 0 }, avatar: AVATAR })).toThrow();
    expect(localStorage.getItem('corvantile-photo-source:u1')).toBe(previous);
    expect(localStorage.getItem('corvantile-photo:u1')).toBeNull();
    expect(photoSyncState('u1')).toBe('abc');
  });

  it('removing the photo drops the photo and its source and marks the change pending', () => {
    saveCroppedPhoto('u1', { source: SOURCE, settings: { zoom: 1, x: 0, y: 0 }, avatar: AVATAR });
    localStorage.setItem('corvantile-photo-sync:u1', 'abc');
    removePhoto('u1');
    expect(storedPhoto('u1')).toBe('');
    expect(localStorage.getItem('corvantile-photo-source:u1')).toBeNull();
    expect(photoSyncState('u1')).toBe('pending');
  });

  it.each([
    ['not JSON', '{'],
    ['without its source', '{"avatar":"a"}'],
    ['null', 'null'],
  ])('a source entry %s counts as none', (_, text) => {
    localStorage.setItem('corvantile-photo-source:u1', text);
    expect(storedPhotoSource('u1')).toBeNull();
  });
});

describe('sha256Hex', () => {
  it.each([
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    // Two bytes in UTF-8 (c3 a9), not one code unit.
    ['é', createHash('sha256').update(Buffer.from([0xc3, 0xa9])).digest('hex')],
  ])('hashes the UTF-8 bytes of %j in lowercase hexadecimal', async (text, hash) => {
    expect(await sha256Hex(text)).toBe(hash);
  });
});

describe('adopting the central photo after a sign-in', () => {
  it('takes a JPEG photo when the workstation has none, with its hash as the synchronisation state', async () => {
    await adoptPrincipalPhoto({ id: 'u1', photo: CENTRAL });
    expect(storedPhoto('u1')).toBe(CENTRAL);
    expect(photoSyncState('u1')).toBe(await sha256Hex(CENTRAL));
  });

  it.each<[string, Record<string, string>, unknown]>([
    ['a local photo exists', { 'corvantile-photo:u1': AVATAR }, CENTRAL],
    ['a change awaits sending', { 'corvantile-photo-sync:u1': 'pending' }, CENTRAL],
    ['the central photo is no JPEG data URL', {}, 'data:image/png;base64,AAAA'],
    ['the central photo is missing', {}, null],
  ])('leaves everything as it is when %s', async (_, stored, photo) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    await adoptPrincipalPhoto({ id: 'u1', photo });
    expect(Object.fromEntries(Object.entries(localStorage))).toEqual(stored);
  });

  it('gives way to a photo chosen while it was hashing', async () => {
    const digest = crypto.subtle.digest.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, 'digest').mockImplementation(async (algorithm, data) => {
      localStorage.setItem('corvantile-photo:u1', AVATAR);
      localStorage.setItem('corvantile-photo-sync:u1', 'pending');
      return digest(algorithm, data);
    });
    await adoptPrincipalPhoto({ id: 'u1', photo: CENTRAL });
    expect(storedPhoto('u1')).toBe(AVATAR);
    expect(photoSyncState('u1')).toBe('pending');
  });

  it.each([
    ['puts the synchronisation state back', 'abc'],
    ['removes the synchronisation state it set', null],
  ])('when the photo cannot be stored, %s', async (_, former) => {
    if (former !== null) localStorage.setItem('corvantile-photo-sync:u1', former);
    refuseWriting('corvantile-photo:u1');
    await expect(adoptPrincipalPhoto({ id: 'u1', photo: CENTRAL })).resolves.toBeUndefined();
    expect(photoSyncState('u1')).toBe(former);
    expect(storedPhoto('u1')).toBe('');
  });
});
