// How another screen opens one memo: a window event that the shell takes,
// opening "Mémos" on that memo.

export const MEMO_EVENT = 'corvantile:memo';

export function openMemo(memoId: string): void {
  window.dispatchEvent(new CustomEvent(MEMO_EVENT, { detail: memoId }));
}
