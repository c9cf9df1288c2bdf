// Commands the screens do not call yet: not served by the native side. A
// screen that needs one waits, hidden, until the command leaves this list.

const NOT_SERVED: ReadonlySet<string> = new Set([
  // The update centre polls it; offered once the centre is walked against the update server double.
  'updates_status',
]);

export const served = (command: string): boolean => !NOT_SERVED.has(command);
