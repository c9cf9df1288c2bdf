// Commands the native side does not serve yet. A screen that needs one does not
// call it: its section waits, hidden, until the command is served and leaves
// this list.

const NOT_SERVED: ReadonlySet<string> = new Set([
]);

export const served = (command: string): boolean => !NOT_SERVED.has(command);
