// The heading of the shell's own pages: the product eyebrow, the page title as
// the main heading and a subtitle.

import { useScreenHeading } from './screenFocus';

export function PageTitle({ title, subtitle }: { title: string; subtitle: string }) {
  const screenHeading = useScreenHeading();
  return (
    <header className="page-title">
      <span className="eyebrow">CORVANTILE STUDIO</span>
      <h1 {...screenHeading}>{title}</h1>
      <p>{subtitle}</p>
    </header>
  );
}
