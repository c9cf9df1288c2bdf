import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { adoptPrincipalPhoto, PENDING, photoKey, photoSyncKey, sha256Hex } from './profilePhoto';

const photo = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==';
const hashOf = (text: string) => createHash('sha256').update(text, 'utf8').digest('hex');

describe('adopting the account photo', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it('hashes the UTF-8 bytes of the text, not its UTF-16 units', async () => {
    expect(await sha256Hex('Éloïse · photo')).toBe(hashOf('Éloïse · photo'));
  });

  it('takes the photo with its hash when the workstation has none', async () => {
    await adoptPrincipalPhoto({ id: 'a1', photo });
    expect(localStorage.getItem(photoKey('a1'))).toBe(photo);
    expect(localStorage.getItem(photoSyncKey('a1'))).toBe(hashOf(photo));
  });

  it.each<[string, () => void, unknown]>([
    ['a local photo of its own', () => localStorage.setItem(photoKey('a1'), 'data:image/jpeg;base64,AAAA'), photo],
    ['a change waiting to be sent', () => localStorage.setItem(photoSyncKey('a1'), PENDING), photo],
    ['a photo that is no JPEG data URL', () => undefined, 'data:image/png;base64,iVBORw0KGgo='],
    ['no photo', () => undefined, null],
  ])('keeps what is stored with %s', async (_, arrange, offered) => {
    arrange();
    const before = { ...localStorage };
    await adoptPrincipalPhoto({ id: 'a1', photo: offered });
    expect({ ...localStorage }).toEqual(before);
  });

  it('stands back when another screen stores a photo while it hashes', async () => {
    const digest = crypto.subtle.digest.bind(crypto.subtle);
    vi.spyOn(crypto.subtle, 'digest').mockImplementation(async (algorithm, data) => {
      localStorage.setItem(photoSyncKey('a1'), PENDING);
      return digest(algorithm, data);
    });
    await adoptPrincipalPhoto({ id: 'a1', photo });
    expect(localStorage.getItem(photoKey('a1'))).toBeNull();
    expect(localStorage.getItem(photoSyncKey('a1'))).toBe(PENDING);
  });

  it.each([
    ['removes the state it set', null],
    ['puts the former state back', 'b'.repeat(64)],
  ])('when the photo does not fit in storage, %s', async (_, former) => {
    if (former) localStorage.setItem(photoSyncKey('a1'), former);
    const setItem = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(function (this: Storage, key: string, value: string) {
      if (key === photoKey('a1')) throw new DOMException('quota', 'QuotaExceededError');
      setItem.call(this, key, value);
    });
    await expect(adoptPrincipalPhoto({ id: 'a1', photo })).resolves.toBeUndefined();
    expect(localStorage.getItem(photoKey('a1'))).toBeNull();
    expect(localStorage.getItem(photoSyncKey('a1'))).toBe(former);
  });
});
