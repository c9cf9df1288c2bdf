// A screen's way to open a place in Google Maps: the opening, and the notice
// of its refusal (what to fill in, or the link to open by hand) to render.

import { useState, type ReactNode } from 'react';
import { AlertBanner } from '../components/AlertBanner';
import { openInMaps } from './places';

export function useMapsOpening(): { open: (position: string | undefined, address: string | undefined, directions?: boolean) => void; refusal: ReactNode } {
  const [refused, setRefused] = useState<string | null>(null);
  const open = (position: string | undefined, address: string | undefined, directions = false) => {
    setRefused(null);
    void openInMaps(position, address, directions).then(setRefused);
  };
  const refusal = refused ? <AlertBanner message={refused} onClose={() => setRefused(null)} /> : null;
  return { open, refusal };
}
