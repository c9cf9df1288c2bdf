// The anomaly listing of a project, read on opening and again on the window
// events of a synchronisation and of a sheet saved elsewhere.

import { useCallback, useEffect, useRef, useState } from 'react';
import { anomalyClient, FA_CHANGED, type FaListing } from '../api/anomaly';
import { BUSINESS_SYNCED } from '../api/projects';
import { errorText } from '../api/errorText';

export function useFaListing(projectId: string) {
  const [listing, setListing] = useState<FaListing>();
  const [error, setError] = useState('');
  const shown = useRef(true);
  const reload = useCallback(
    () =>
      anomalyClient.list(projectId).then(
        (answer) => {
          if (!shown.current) return;
          setListing(answer);
          setError('');
        },
        (failure: unknown) => {
          if (shown.current) setError(errorText(failure));
        },
      ),
    [projectId],
  );
  useEffect(() => {
    shown.current = true;
    void reload();
    const onEvent = () => void reload();
    window.addEventListener(FA_CHANGED, onEvent);
    window.addEventListener(BUSINESS_SYNCED, onEvent);
    return () => {
      shown.current = false;
      window.removeEventListener(FA_CHANGED, onEvent);
      window.removeEventListener(BUSINESS_SYNCED, onEvent);
    };
  }, [reload]);
  return { listing, error, setError, reload };
}
