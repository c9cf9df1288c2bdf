// Commands the screens do not call yet: not served by the native side, or, for
// the project team, served but not yet walked with the screens that read it
// (missions, safety briefing, project page). A screen that needs one waits,
// hidden, until the command leaves this list.

const NOT_SERVED: ReadonlySet<string> = new Set([
  'project_team',
]);

export const served = (command: string): boolean => !NOT_SERVED.has(command);
