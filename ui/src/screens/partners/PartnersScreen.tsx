// The maker's partner servers as a grid of cards with live status; one
// press joins a server with the selected profile.

import { Loader2, Server } from 'lucide-react';
import { lazy, Suspense, useCallback, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { ScreenHeader } from '../../components/ScreenHeader';
import { useToast } from '../../components/Toast';
import { ErrorDisplay } from '../../errors/ErrorDisplay';
import { useTranslation } from '../../i18n';
import { cn } from '../../lib/utils';
import { launchFlowDeps, useHomeDeps } from '../home/homeDeps';
import { launchErrorActions, useWaysThatWork } from '../home/launchErrorActions';
import { runPartnerJoin, type LaunchError } from '../home/launchFlow';
import { useFocusFirstActionOnArrival } from '../home/panelFocus';
import { PartnerIcon } from '../home/PartnerIcon';
import { joinTarget, partnerGridEntries, plainServerText, type Partner } from '../home/partners';
import { usePartnerStatus } from '../home/partnerStatus';

const LaunchAnimation = lazy(() => import('../home/LaunchAnimation'));

export const HIGHLIGHTED_ENTRIES = 5;

const RANK_GRADIENTS = [
  'from-yellow-400/30 to-orange-500/30 border-amber-400 shadow-lg shadow-amber-500/30',
  'from-sky-400/30 to-blue-600/30 border-transparent',
  'from-green-400/30 to-green-600/30 border-transparent',
  'from-purple-500/30 to-indigo-600/30 border-transparent',
  'from-pink-400/30 to-rose-600/30 border-transparent',
];

export default function PartnersScreen() {
  const deps = useHomeDeps();
  const { t } = useTranslation();
  const { showToast } = useToast();
  const { partners, isLoading, error: partnersUnavailable } = deps.useHomeData();
  const statuses = usePartnerStatus(partners, deps.partnersStatus, deps.invoke);
  const [failedImages, setFailedImages] = useState<ReadonlySet<string>>(new Set());
  const [animationVisible, setAnimationVisible] = useState(false);
  // The launcher answered that the game started: the overlay may say so.
  const [gameStarted, setGameStarted] = useState(false);
  // A failed join the player must act on: explained, with its ways
  // forward, until acted on or replaced by the next join.
  const [error, setError] = useState<LaunchError | null>(null);
  const errorPanel = useRef<HTMLDivElement>(null);
  useFocusFirstActionOnArrival(errorPanel, error);
  const lastJoined = useRef<Partner | null>(null);
  const navigate = useNavigate();
  const entries = partnerGridEntries(partners);
  // One function for the overlay's whole life: a new one would restart it.
  const hideAnimation = useCallback(() => setAnimationVisible(false), []);

  const join = (entry: Partner) => {
    const target = joinTarget(entry);
    lastJoined.current = entry;
    void runPartnerJoin(
      launchFlowDeps(deps),
      { address: target.address, port: target.port },
      {
        partners,
        setError,
        showRefusal: (textKey) => showToast(t(textKey), 'error'),
        onLaunchFailed: hideAnimation,
        onLaunchStarted: () => setGameStarted(true),
        onLaunching() {
          setGameStarted(false);
          setAnimationVisible(true);
          deps.track('partner_click', {
            partnerId: String(entry.id),
            partnerName: entry.name,
            context: 'launcher_partners',
          });
        },
      },
    );
  };

  // The panel's retry and its other ways forward join the same server again.
  const rejoin = () => {
    setError(null);
    if (lastJoined.current) join(lastJoined.current);
  };

  const errorActions = useWaysThatWork(deps, error, launchErrorActions(deps, navigate, setError, rejoin));

  return (
    <div className="flex h-full flex-col gap-4 overflow-auto p-6" data-testid="partners-screen">
      <ScreenHeader icon={Server} title={t('partners.title')} subtitle={t('partners.subtitle')} />

      {error && (
        <div ref={errorPanel} className="animate-in fade-in" data-testid="partners-error">
          <ErrorDisplay
            error={error}
            compact={false}
            onRetry={rejoin}
            onDismiss={() => setError(null)}
            actions={errorActions}
          />
        </div>
      )}

      {entries.length === 0 ? (
        // The list is fetched once per page load: once that fetch has ended
        // without partners, say so instead of spinning for the page's life.
        <div
          data-testid="partners-empty"
          data-loading={isLoading ? 'true' : 'false'}
          className="flex items-center gap-3 rounded-xl border border-white/10 bg-ov-dark-900/80 p-6"
        >
          {isLoading && <Loader2 className="size-5 animate-spin" aria-hidden />}
          <span>{t(isLoading ? 'partners.loading' : partnersUnavailable ? 'errors.checkInternet.message' : 'mods.notAvailable')}</span>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2 lg:grid-cols-3">
          {entries.map((entry, index) => {
            const status = statuses.get(entry.serverIp);
            const highlighted = index < HIGHLIGHTED_ENTRIES;
            const description = status?.motd || entry.description || 'Join this amazing server!';
            return (
              <button
                key={`${entry.id}-${index}`}
                type="button"
                data-testid="partner-card"
                data-highlighted={highlighted ? 'true' : 'false'}
                onClick={() => join(entry)}
                className={cn(
                  'group relative flex items-start gap-3 rounded-xl border p-4 text-left transition-all',
                  highlighted
                    ? cn('bg-ov-dark-900 bg-gradient-to-br hover:shadow-xl hover:shadow-white/10', RANK_GRADIENTS[index])
                    : 'border-white/10 bg-ov-dark-900/70 hover:border-ov-orange',
                )}
              >
                {highlighted && (
                  <span
                    data-testid="partner-rank"
                    className="absolute right-2 top-2 flex size-7 items-center justify-center rounded-full bg-black/60 text-xs font-bold"
                  >
                    #{index + 1}
                  </span>
                )}
                <div className={cn('relative shrink-0 rounded-lg', highlighted && 'ring-2 ring-white/30')}>
                  <PartnerIcon
                    partner={entry}
                    status={status ?? undefined}
                    failed={failedImages}
                    onFailed={(url) => setFailedImages((failed) => new Set(failed).add(url))}
                    className="size-12 rounded-lg object-cover"
                  />
                  {highlighted && (
                    <span className="absolute -bottom-1 -left-1 rounded bg-black/70 px-1 text-[0.6rem] font-bold">#{index + 1}</span>
                  )}
                </div>
                {/* Highlighted cards keep the corner free for the rank badge. */}
                <div className={cn('min-w-0 flex-1', highlighted && 'pr-8')}>
                  <p data-testid="partner-name" className="truncate font-semibold">
                    {plainServerText(entry.name)}
                  </p>
                  <p className="truncate text-xs text-muted-foreground">{entry.serverIp}</p>
                  <p data-testid="partner-description" className="mt-1 line-clamp-2 text-xs">
                    {plainServerText(description)}
                  </p>
                  <p className="mt-1 flex items-center gap-1.5 text-xs">
                    <span className={cn('size-2 rounded-full', status ? 'bg-green-500' : status === null ? 'bg-destructive' : 'bg-gray-500')} />
                    <span data-testid="partner-state">{status ? 'Online' : status === null ? 'Unreachable' : 'Checking...'}</span>
                    {status && (
                      <span className="text-muted-foreground">
                        {status.online}/{status.max}
                      </span>
                    )}
                  </p>
                </div>
              </button>
            );
          })}
        </div>
      )}

      {animationVisible && (
        <Suspense fallback={null}>
          <LaunchAnimation isVisible={animationVisible} gameStarted={gameStarted} onComplete={hideAnimation} />
        </Suspense>
      )}
    </div>
  );
}
