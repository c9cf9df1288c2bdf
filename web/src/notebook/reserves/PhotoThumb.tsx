// A plain thumbnail of a reserve photo, read from this workstation when it is drawn.

import type { PhotoReference } from './ReservePhotos';
import { usePhoto } from './ReservePhotos';

export function PhotoThumb({ id, name }: PhotoReference) {
  const source = usePhoto(id);
  return (
    <span className="cvr-thumb" title={name}>
      {source ? <img src={source} alt={name} loading="lazy" /> : <span className="cvr-thumb-missing">{source === undefined ? '…' : 'Photo non synchronisée'}</span>}
    </span>
  );
}
