// The mission notices that a synchronisation announces: at most 4 at once,
// each for 12 s; a notice opens the user's work.

import { useEffect, useRef, useState } from 'react';
import { listen } from '../api/transport';
import { CloseIcon } from '../components/icons';

export const MISSION_NOTICES = 'mission-notices';
export const NOTICE_MS = 12_000;
const VISIBLE = 4;

export type MissionNotice = { title: string; body: string };
type Shown = MissionNotice & { key: number };

export function MissionNotices({ onOpen }: { onOpen: () => void }) {
  const [shown, setShown] = useState<Shown[]>([]);
  const next = useRef(0);
  const timers = useRef(new Set<number>());

  useEffect(() => {
    let stop: (() => void) | undefined;
    let live = true;
    const allTimers = timers.current;
    listen<MissionNotice[]>(MISSION_NOTICES, (notices) => {
      const arrived = (Array.isArray(notices) ? notices : []).slice(0, VISIBLE).map((notice) => ({ ...notice, key: (next.current += 1) }));
      setShown((previous) => [...previous, ...arrived].slice(-VISIBLE));
      for (const { key } of arrived) {
        const timer = window.setTimeout(() => {
          allTimers.delete(timer);
          setShown((previous) => previous.filter((notice) => notice.key !== key));
        }, NOTICE_MS);
        allTimers.add(timer);
      }
    }).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      live = false;
      stop?.();
      for (const timer of allTimers) window.clearTimeout(timer);
      allTimers.clear();
    };
  }, []);

  if (shown.length === 0) return null;
  const close = (key: number) => setShown((previous) => previous.filter((notice) => notice.key !== key));
  return (
    <section className="mission-notices" aria-label="Missions">
      {shown.map((notice) => (
        <div key={notice.key} className="mission-notice" role="status">
          <button
            type="button"
            className="mission-notice-open"
            onClick={() => {
              close(notice.key);
              onOpen();
            }}
          >
            <strong>{notice.title}</strong>
            <span>{notice.body}</span>
          </button>
          <button type="button" className="mission-notice-close" aria-label="Fermer" onClick={() => close(notice.key)}>
            <CloseIcon size={16} />
          </button>
        </div>
      ))}
    </section>
  );
}
