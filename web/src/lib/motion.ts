// Motion the screens may play.

/** Whether the system, or this workstation's own setting, asks for reduced motion. */
export function motionReduced(): boolean {
  if (typeof window === 'undefined') return false;
  return window.matchMedia?.('(prefers-reduced-motion: reduce)').matches === true || document.documentElement.getAttribute('data-reduced-motion') === 'true';
}
