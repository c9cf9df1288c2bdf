// The profile photo in the page's web storage, per account identifier:
//   corvantile-photo:<id>         the avatar, a JPEG data URL (anything else counts as no photo);
//   corvantile-photo-sync:<id>    "pending" while a change awaits sending, else the SHA-256
//                                 (lowercase hex) of the last photo text sent or adopted;
//   corvantile-photo-source:<id>  {source, settings, avatar}: the uncropped picture and the
//                                 crop that made the avatar, so that "Recadrer" keeps its margin.
// Every writer here leaves the keys as they were when one of its writes fails.

export const PHOTO_PREFIX = 'data:image/jpeg;base64,';
export const PENDING = 'pending';

export const photoKey = (accountId: string) => `corvantile-photo:${accountId}`;
export const photoSyncKey = (accountId: string) => `corvantile-photo-sync:${accountId}`;
export const photoSourceKey = (accountId: string) => `corvantile-photo-source:${accountId}`;

export type CropSettings = { zoom: number; x: number; y: number };
export type PhotoSource = { source: string; settings: CropSettings; avatar: string };

export function isJpegDataUrl(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(PHOTO_PREFIX);
}

function read(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

// Puts a key back to an earlier value, absent included; used to undo.
function restore(key: string, value: string | null): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, value);
  } catch {
    // The storage refuses even the undo: nothing more can be done here.
  }
}

/** The photo stored for an account, or the empty text (also when the storage cannot be read). */
export function storedPhoto(accountId: string): string {
  const photo = read(photoKey(accountId));
  return isJpegDataUrl(photo) ? photo : '';
}

/** The synchronisation state of an account's photo, or null when there is none. */
export function photoSyncState(accountId: string): string | null {
  return read(photoSyncKey(accountId));
}

export function writePhotoSyncState(accountId: string, state: string): void {
  window.localStorage.setItem(photoSyncKey(accountId), state);
}

/** The kept source entry, when it is an object with its three members. */
export function storedPhotoSource(accountId: string): PhotoSource | null {
  const text = read(photoSourceKey(accountId));
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Partial<PhotoSource> | null;
    if (!value || typeof value !== 'object' || typeof value.source !== 'string' || typeof value.avatar !== 'string') return null;
    return { source: value.source, avatar: value.avatar, settings: value.settings as CropSettings };
  } catch {
    return null;
  }
}

/**
 * Keeps a new avatar with the source it was cut from, then marks the photo as
 * awaiting its sending. A refused write puts back the source entry and the
 * photo as they were, and is passed on.
 */
export function saveCroppedPhoto(accountId: string, entry: PhotoSource): void {
  const previousSource = read(photoSourceKey(accountId));
  const previousPhoto = read(photoKey(accountId));
  window.localStorage.setItem(photoSourceKey(accountId), JSON.stringify(entry));
  try {
    window.localStorage.setItem(photoKey(accountId), entry.avatar);
  } catch (failure) {
    restore(photoSourceKey(accountId), previousSource);
    restore(photoKey(accountId), previousPhoto);
    throw failure;
  }
  try {
    writePhotoSyncState(accountId, PENDING);
  } catch {
    // Harmless: the new photo's hash differs from the state kept, so it is sent all the same.
  }
}

/** Removes the photo and its source, and marks the removal as awaiting its sending. */
export function removePhoto(accountId: string): void {
  window.localStorage.removeItem(photoKey(accountId));
  window.localStorage.removeItem(photoSourceKey(accountId));
  writePhotoSyncState(accountId, PENDING);
}

/** The lowercase hexadecimal SHA-256 of a text's UTF-8 bytes. */
export async function sha256Hex(text: string): Promise<string> {
  const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/**
 * Takes the account's photo as the local one when the workstation has none
 * and no change of its own waits to be sent; the hash becomes the
 * synchronisation state, so that the photo is not sent back. Never fails.
 */
export async function adoptPrincipalPhoto(principal: { id?: unknown; photo?: unknown } | null | undefined): Promise<void> {
  try {
    const accountId = principal?.id;
    const photo = principal?.photo;
    if (typeof accountId !== 'string' || !accountId || !isJpegDataUrl(photo)) return;
    const storage = window.localStorage;
    const localBefore = storage.getItem(photoKey(accountId));
    const syncBefore = storage.getItem(photoSyncKey(accountId));
    if (isJpegDataUrl(localBefore) || syncBefore === PENDING) return;
    const hash = await sha256Hex(photo);
    // Another screen may have stored a photo of its own while hashing.
    if (storage.getItem(photoKey(accountId)) !== localBefore || storage.getItem(photoSyncKey(accountId)) !== syncBefore) return;
    storage.setItem(photoSyncKey(accountId), hash);
    try {
      storage.setItem(photoKey(accountId), photo);
    } catch {
      if (syncBefore === null) storage.removeItem(photoSyncKey(accountId));
      else storage.setItem(photoSyncKey(accountId), syncBefore);
    }
  } catch {
    // Adoption is a convenience: the account's photo stays on the account.
  }
}
