// The reference the user is reading: the document assistant takes it as its
// current document; the PDF reader sets it to the reference it opens.

export type CurrentReference = { id: string; number: string; title: string; version: string; sha256: string };

let current: CurrentReference | null = null;

export const currentReference = () => current;

export function setCurrentReference(reference: CurrentReference) {
  current = reference;
}

export function clearCurrentReference() {
  current = null;
}
