// A partner's picture: its live favicon, else its logo, else a generic
// server icon; a picture that fails to load gives way to the next.

import { Server } from 'lucide-react';
import { partnerIcon, type Partner, type ServerStatus } from './partners';

export interface PartnerIconProps {
  partner: Partner;
  status: ServerStatus | undefined;
  failed: ReadonlySet<string>;
  onFailed(url: string): void;
  className?: string;
}

export function PartnerIcon({ partner, status, failed, onFailed, className }: PartnerIconProps) {
  const url = partnerIcon(partner, status, failed);
  if (!url) return <Server aria-hidden className={className} data-testid="partner-generic-icon" />;
  return <img src={url} alt="" className={className} onError={() => onFailed(url)} draggable={false} />;
}
