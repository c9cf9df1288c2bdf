// DOM matchers (toBeDisabled, toHaveFocus, …) for every vitest file run in
// jsdom, and room for asynchronous waits on a loaded two-core CI machine; a
// file run in node loads none of it.
if (typeof document !== 'undefined') {
  const { configure } = await import('@testing-library/react');
  await import('@testing-library/jest-dom/vitest');
  configure({ asyncUtilTimeout: 5000 });
}

// A module, for the top-level awaits.
export {};
