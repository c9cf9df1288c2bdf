// The success banner of a screen: it dismisses itself after 5 seconds.

import { useEffect } from 'react';

export const NOTICE_BANNER_MS = 5000;

export function NoticeBanner({ message, onDone }: { message: string; onDone: () => void }) {
  useEffect(() => {
    if (!message) return;
    const timer = window.setTimeout(onDone, NOTICE_BANNER_MS);
    return () => window.clearTimeout(timer);
  }, [message, onDone]);
  if (!message) return null;
  return (
    <p className="notice is-success" role="status">
      {message}
    </p>
  );
}
