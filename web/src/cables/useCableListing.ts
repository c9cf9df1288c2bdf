// The listing of a project's cable sheets, loaded after the first drawing
// and again whenever sheets change here or a synchronisation ends.

import { useCallback, useEffect, useState } from 'react';
import { CABLES_CHANGED, cableClient, type CableListing } from '../api/cables';
import { BUSINESS_SYNCED } from '../api/projects';
import { errorText } from '../api/errorText';

export function useCableListing(projectId: string) {
  const [listing, setListing] = useState<CableListing>();
  const [error, setError] = useState('');
  const reload = useCallback(
    () =>
      cableClient.list(projectId).then(
        (answer) => {
          setListing(answer);
          setError('');
        },
        (failure: unknown) => setError(errorText(failure)),
      ),
    [projectId],
  );
  useEffect(() => {
    const load = () => void reload();
    const first = window.setTimeout(load, 0);
    window.addEventListener(CABLES_CHANGED, load);
    window.addEventListener(BUSINESS_SYNCED, load);
    return () => {
      window.clearTimeout(first);
      window.removeEventListener(CABLES_CHANGED, load);
      window.removeEventListener(BUSINESS_SYNCED, load);
    };
  }, [reload]);
  return { listing, setListing, reload, error, clearError: () => setError('') };
}
