// The profile photo of an account as the front end keeps it in web storage:
// the avatar, the synchronisation state (the SHA-256 of the last photo sent
// or adopted, or "pending" while a change waits) and the uncropped source.

export const PHOTO_PREFIX = 'data:image/jpeg;base64,';
export const PENDING = 'pending';

export const photoKey = (accountId: string) => `corvantile-photo:${accountId}`;
export const photoSyncKey = (accountId: string) => `corvantile-photo-sync:${accountId}`;
export const photoSourceKey = (accountId: string) => `corvantile-photo-source:${accountId}`;

export function isJpegDataUrl(value: unknown): value is string {
  return typeof value === 'string' && value.startsWith(PHOTO_PREFIX);
}

/** The photo stored for an account, or the empty text. */
export function storedPhoto(accountId: string): string {
  try {
    const photo = window.localStorage.getItem(photoKey(accountId));
    return isJpegDataUrl(photo) ? photo : '';
  } catch {
    return '';
  }
}

/** The lowercase hexadecimal SHA-256 of the UTF-8 bytes of `text`. */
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
