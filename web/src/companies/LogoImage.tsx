// A company or project logo by its hash; a placeholder icon while it loads,
// without a hash, or when the logo cannot be read.

import { useEffect, useState } from 'react';
import { companiesClient } from '../api/companies';
import { TrainIcon } from '../components/icons';

export function LogoImage({ hash, label, size = 44 }: { hash: string | null | undefined; label: string; size?: number }) {
  const [logo, setLogo] = useState<{ hash: string; url: string }>();
  useEffect(() => {
    if (!hash) return;
    let current = true;
    companiesClient
      .logo(hash)
      .then((url) => {
        if (current) setLogo({ hash, url });
      })
      .catch(() => undefined);
    return () => {
      current = false;
    };
  }, [hash]);
  const url = hash && logo?.hash === hash ? logo.url : undefined;
  return (
    <span className="logo-image" style={{ width: size, height: size }}>
      {url ? <img src={url} alt={label} /> : <TrainIcon size={Math.round(size / 2)} />}
    </span>
  );
}
