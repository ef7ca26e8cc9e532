// The Home screen's five partner rows for one-press joining.

import { Link } from 'react-router';
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import { PartnerIcon } from './PartnerIcon';
import { homePartnerRows, plainServerText, type Partner, type ServerStatus } from './partners';

const RANK_COLOURS = ['bg-amber-500', 'bg-sky-500', 'bg-emerald-500', 'bg-purple-500', 'bg-rose-500'];

export interface PartnerPanelProps {
  partners: readonly Partner[];
  // null: the server did not answer its last ping.
  statuses: ReadonlyMap<string, ServerStatus | null>;
  failedImages: ReadonlySet<string>;
  onImageFailed(url: string): void;
  onJoin(partner: Partner): void;
  // The translation key of a refused join, shown under the rows the player
  // pressed; null when there is none.
  refusal?: string | null;
}

export function PartnerPanel({ partners, statuses, failedImages, onImageFailed, onJoin, refusal = null }: PartnerPanelProps) {
  const { t } = useTranslation();
  const rows = homePartnerRows(partners);
  if (rows.length === 0) return null;
  return (
    <section data-testid="partner-panel" className="hidden w-80 shrink-0 flex-col gap-2 rounded-2xl border border-white/10 bg-ov-dark-900/80 p-4 lg:flex">
      <div className="flex items-start justify-between gap-2">
        <div>
          <h2 className="text-base font-bold">{t('home.partnerServers')}</h2>
          <p className="text-xs text-muted-foreground">{t('home.clickToQuickJoin')}</p>
        </div>
        <Link to="/partners" className="text-xs text-ov-orange hover:underline">
          {t('home.viewAllServers')}
        </Link>
      </div>
      <ol className="flex flex-col gap-1.5">
        {rows.map((partner, index) => {
          const status = statuses.get(partner.serverIp);
          return (
            <li key={`${partner.id}-${index}`}>
              <button
                type="button"
                data-testid="partner-row"
                onClick={() => onJoin(partner)}
                className="flex w-full items-center gap-3 rounded-lg bg-white/5 p-2 text-left transition-colors hover:bg-white/10"
              >
                <div className="relative">
                  <PartnerIcon
                    partner={partner}
                    status={status ?? undefined}
                    failed={failedImages}
                    onFailed={onImageFailed}
                    className="size-10 rounded-md object-cover"
                  />
                  <span
                    className={cn(
                      'absolute -left-1.5 -top-1.5 rounded-full px-1 text-[0.6rem] font-bold text-white',
                      RANK_COLOURS[index],
                    )}
                  >
                    #{index + 1}
                  </span>
                </div>
                <div className="min-w-0 flex-1">
                  <p className="truncate text-sm font-semibold">{plainServerText(partner.name)}</p>
                  <p className="flex items-center gap-1 truncate text-xs text-muted-foreground">
                    <span
                      data-testid="partner-dot"
                      data-state={status ? 'online' : status === null ? 'unreachable' : 'checking'}
                      title={status ? 'Online' : status === null ? 'Unreachable' : 'Checking...'}
                      className={cn('size-1.5 rounded-full', status ? 'bg-green-500' : status === null ? 'bg-destructive' : 'bg-gray-500')}
                    />
                    {partner.serverIp}
                  </p>
                </div>
                {status && (
                  <span data-testid="partner-players" className="text-xs text-muted-foreground">
                    {status.online}/{status.max}
                  </span>
                )}
              </button>
            </li>
          );
        })}
      </ol>
      {refusal && (
        <p
          role="alert"
          data-testid="partner-refusal"
          className="rounded-lg border border-destructive/40 bg-destructive/10 px-3 py-2 text-xs text-white/90"
        >
          {t(refusal)}
        </p>
      )}
    </section>
  );
}
