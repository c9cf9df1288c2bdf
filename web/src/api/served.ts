// Commands the screens do not call yet: not served by the native side. A
// screen that needs one waits, hidden, until the command leaves this list.

const NOT_SERVED: ReadonlySet<string> = new Set([]);

export const served = (command: string): boolean => !NOT_SERVED.has(command);
