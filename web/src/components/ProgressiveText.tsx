// A paragraph whose text appears progressively, 4 characters every 16 ms,
// while its accessible label is always the whole text. Whole at once when no
// animation is asked for or when reduced motion is asked.

import { useEffect, useState } from 'react';
import { motionReduced } from '../lib/motion';

export const REVEAL_STEP = 4;
export const REVEAL_INTERVAL_MS = 16;

export function ProgressiveText({ text, animate = false, className }: { text: string; animate?: boolean; className?: string }) {
  const progressive = animate && !motionReduced();
  const [shown, setShown] = useState(progressive ? 0 : text.length);
  useEffect(() => {
    if (!progressive) {
      setShown(text.length);
      return;
    }
    setShown(0);
    const timer = window.setInterval(() => {
      setShown((current) => {
        const next = Math.min(text.length, current + REVEAL_STEP);
        if (next >= text.length) window.clearInterval(timer);
        return next;
      });
    }, REVEAL_INTERVAL_MS);
    return () => window.clearInterval(timer);
  }, [text, progressive]);
  return (
    <p className={className} aria-label={text}>
      <span aria-hidden="true">{text.slice(0, shown)}</span>
    </p>
  );
}
