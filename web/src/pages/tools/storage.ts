// The field tools' web storage: one JSON object per tool. Reading or writing
// never fails: a refused or unreadable entry counts as absent.

export function readStoredObject(key: string): Record<string, unknown> | undefined {
  try {
    const text = window.localStorage.getItem(key);
    if (text === null) return undefined;
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

export function writeStoredObject(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage keeps the screen as it is.
  }
}

/** The typed texts of a stored object laid over their defaults; what is not a text keeps its default. */
export function overlayTexts<T extends Record<string, string>>(defaults: T, stored: Record<string, unknown> | undefined): T {
  const result: Record<string, string> = { ...defaults };
  if (stored) {
    for (const key of Object.keys(defaults)) {
      const value = stored[key];
      if (typeof value === 'string') result[key] = value;
    }
  }
  return result as T;
}
