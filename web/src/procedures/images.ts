// The address of a procedure image: its inline data, or its bytes asked of
// the native side by digest and shown as an object URL while on screen.

import { useEffect, useState } from 'react';
import { procedureClient, type ImageAsset } from '../api/procedures';

export function inlineAddress(image: ImageAsset): string | undefined {
  return image.data ? `data:${image.mime ?? 'image/png'};base64,${image.data}` : undefined;
}

/** Undefined while loading and after a failure (the image stays empty). */
export function useImageAddress(revisionId: string, image: ImageAsset | undefined): string | undefined {
  const inline = image ? inlineAddress(image) : undefined;
  const digest = inline ? undefined : image?.sha256;
  const mime = image?.mime ?? 'image/png';
  const [fetched, setFetched] = useState<{ digest: string; address: string }>();
  useEffect(() => {
    if (!digest) return;
    let live = true;
    let address: string | undefined;
    procedureClient.image(revisionId, digest).then(
      (bytes) => {
        address = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
        if (live) setFetched({ digest, address });
        else URL.revokeObjectURL(address);
      },
      () => undefined,
    );
    return () => {
      live = false;
      if (address) URL.revokeObjectURL(address);
    };
  }, [revisionId, digest, mime]);
  return inline ?? (fetched && fetched.digest === digest ? fetched.address : undefined);
}

/** One fetch for the full-screen viewer, which releases nothing itself: the address is revoked on close. */
export async function imageAddressOnce(revisionId: string, image: ImageAsset, made: string[]): Promise<string | null> {
  const inline = inlineAddress(image);
  if (inline) return inline;
  if (!image.sha256) return null;
  const bytes = await procedureClient.image(revisionId, image.sha256);
  const address = URL.createObjectURL(new Blob([bytes as BlobPart], { type: image.mime ?? 'image/png' }));
  made.push(address);
  return address;
}
