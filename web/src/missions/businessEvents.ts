// The window events after which the mission screens read their listing again.

import { useEffect } from 'react';
import { BUSINESS_CHANGED, BUSINESS_SYNCED } from '../api/projects';

/** Runs `reload` now and after each synchronisation or business change. */
export function useBusinessReload(reload: () => void) {
  useEffect(() => {
    reload();
    window.addEventListener(BUSINESS_SYNCED, reload);
    window.addEventListener(BUSINESS_CHANGED, reload);
    return () => {
      window.removeEventListener(BUSINESS_SYNCED, reload);
      window.removeEventListener(BUSINESS_CHANGED, reload);
    };
  }, [reload]);
}
