// A link that leaves the launcher: it opens in the system's browser, never
// in the launcher's own window.
import type { AnchorHTMLAttributes, MouseEvent } from 'react';
import { invoke } from '../lib/bridge';

export function openExternally(url: string): Promise<void> {
  return invoke<null>('plugin:shell|open', { path: url }).then(() => undefined);
}

export function ExternalLink({ href, onClick, children, ...props }: AnchorHTMLAttributes<HTMLAnchorElement> & { href: string }) {
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    event.preventDefault();
    openExternally(href).catch((error) => console.error('Failed to open link:', error));
  };
  return (
    <a href={href} target="_blank" rel="noopener noreferrer" onClick={open} {...props}>
      {children}
    </a>
  );
}
