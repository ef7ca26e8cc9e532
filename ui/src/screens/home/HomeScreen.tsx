// The Home screen: the player card with the Play button, the partner
// panel, the launch flow's error panel, the low-resource warning, the
// crash dialog and the first-run redirect.

import { lazy, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate } from 'react-router';
import { ErrorDisplay } from '../../errors/ErrorDisplay';
import { STARTUP_MARKS } from '../../lib/startupMarks';
import type { ServerTarget } from '../../lib/types';
import { CrashDialog } from './CrashDialog';
import { launchFlowDeps, useHomeDeps } from './homeDeps';
import { launchErrorActions, useWaysThatWork } from './launchErrorActions';
import {
  LOW_DISK_THRESHOLD_GB,
  LOW_MEMORY_THRESHOLD_MB,
  RESOURCE_WARNING_DISMISSED_KEY,
  failureText,
  resourceWarningDismissed,
  runHomeLaunch,
  type LaunchError,
} from './launchFlow';
import { useFocusFirstActionOnArrival } from './panelFocus';
import { OnboardingOverlay, type OnboardingKind } from './OnboardingOverlay';
import { PartnerPanel } from './PartnerPanel';
import { joinTarget, type Partner } from './partners';
import { usePartnerStatus } from './partnerStatus';
import { PlayArea } from './PlayArea';
import { ResourceDialog } from './ResourceDialog';
import { stopGuardActive } from './playButton';

const LaunchAnimation = lazy(() => import('./LaunchAnimation'));

export const ONBOARDING_CHECK_DELAY_MS = 50;
export const HOME_DRAWN_MARK = STARTUP_MARKS.homeDrawn;
const ELAPSED_TICK_MS = 1000;

interface HardwareMetadata {
  ramAvailableMb: number | null;
  diskAvailableGb: number | null;
}

export default function HomeScreen() {
  const deps = useHomeDeps();
  const navigate = useNavigate();
  const selectedProfile = deps.useProfileStore((state) => state.selectedProfile);
  const installedVersions = deps.useVersionStore((state) => state.installedVersions);
  const downloadProgress = deps.useVersionStore((state) => state.downloadProgress);
  const isDownloading = deps.useVersionStore((state) => state.isDownloading);
  const isGameRunning = deps.useGameStore((state) => state.isGameRunning);
  const isLaunching = deps.useGameStore((state) => state.isLaunching);
  const gameError = deps.useGameStore((state) => state.error);
  const gameStartTime = deps.useGameStore((state) => state.gameStartTime);
  const crashInfo = deps.useGameStore((state) => state.crashInfo);
  const { partners } = deps.useHomeData();
  const statuses = usePartnerStatus(partners, deps.homeStatus, deps.invoke);

  const [error, setError] = useState<LaunchError | null>(null);
  const [launchStartTime, setLaunchStartTime] = useState<number | null>(null);
  const [pendingServer, setPendingServer] = useState<ServerTarget | null>(null);
  const [resourceDialogOpen, setResourceDialogOpen] = useState(false);
  const [lowMemory, setLowMemory] = useState(false);
  const [lowDisk, setLowDisk] = useState(false);
  const [elapsed, setElapsed] = useState(0);
  const [onboarding, setOnboarding] = useState<OnboardingKind>('none');
  const [failedImages, setFailedImages] = useState<ReadonlySet<string>>(new Set());
  const [animationVisible, setAnimationVisible] = useState(false);
  // The launcher answered that the game started: the overlay may say so.
  const [gameStarted, setGameStarted] = useState(false);
  // A partner row pressed while a game, a launch or an install is under
  // way: the refusal's text key, shown in the partner panel.
  const [partnerRefusal, setPartnerRefusal] = useState<string | null>(null);
  const [, setNowTick] = useState(0);

  // The first frame that shows Home, marked once per page load: how long the
  // window takes to become useful is read from this mark.
  useEffect(() => {
    if (typeof requestAnimationFrame !== 'function' || performance.getEntriesByName(HOME_DRAWN_MARK).length > 0) return;
    requestAnimationFrame(() => performance.mark(HOME_DRAWN_MARK));
  }, []);

  // Free memory and disk, read once per mount.
  useEffect(() => {
    let mounted = true;
    deps.invoke<HardwareMetadata>('get_hardware_metadata').then(
      (metadata) => {
        if (!mounted || !metadata) return;
        if (metadata.ramAvailableMb != null && metadata.ramAvailableMb < LOW_MEMORY_THRESHOLD_MB) setLowMemory(true);
        if (metadata.diskAvailableGb != null && metadata.diskAvailableGb < LOW_DISK_THRESHOLD_GB) setLowDisk(true);
      },
      () => undefined,
    );
    return () => {
      mounted = false;
    };
  }, [deps]);

  useEffect(() => deps.useGameStore.getState().startPolling(), [deps]);

  // First run: without accounts go to Accounts, without profiles to Profiles.
  const navigated = useRef(false);
  useEffect(() => {
    let mounted = true;
    const timer = setTimeout(async () => {
      try {
        const accounts = deps.accounts();
        await accounts.initialize();
        const hasAccounts = accounts.getAccounts().length > 0;
        const profiles = deps.useProfileStore.getState();
        await profiles.fetchProfiles();
        await profiles.fetchSelectedProfile();
        const hasProfiles = deps.useProfileStore.getState().profiles.length > 0;
        if (!mounted || navigated.current) return;
        const target = !hasAccounts ? 'account' : !hasProfiles ? 'profile' : null;
        if (!target) return;
        navigated.current = true;
        try {
          navigate(target === 'account' ? '/accounts' : '/profiles', { replace: true });
        } catch {
          setOnboarding(target);
        }
      } catch (failure) {
        deps.log.error('[Onboarding] failed to check onboarding state', failure);
        if (mounted) setOnboarding('account');
      }
    }, ONBOARDING_CHECK_DELAY_MS);
    return () => {
      mounted = false;
      clearTimeout(timer);
    };
  }, [deps, navigate]);

  // The running game's clock.
  useEffect(() => {
    if (!isGameRunning) {
      setElapsed(0);
      return;
    }
    const update = () => {
      const start = deps.useGameStore.getState().gameStartTime;
      setElapsed(start === null ? 0 : Math.max(0, Math.floor((deps.wallNow() - start) / 1000)));
      setNowTick((tick) => tick + 1);
    };
    update();
    const timer = setInterval(update, ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [deps, isGameRunning, gameStartTime]);

  const launch = useCallback(
    (server: ServerTarget | null, skipResourceCheck = false, showRefusal?: (textKey: string) => void) =>
      runHomeLaunch(launchFlowDeps(deps), {
        server,
        skipResourceCheck,
        lowMemory,
        lowDisk,
        resourceWarningDismissed: resourceWarningDismissed(deps.storage()),
        partners,
        setError,
        openResourceDialog(pending) {
          setPendingServer(pending);
          setResourceDialogOpen(true);
        },
        onLaunching() {
          setGameStarted(false);
          setAnimationVisible(true);
          setLaunchStartTime(deps.wallNow());
        },
        onLaunchStarted() {
          setGameStarted(true);
        },
        onLaunchFailed() {
          setAnimationVisible(false);
        },
        showRefusal,
      }),
    [deps, lowMemory, lowDisk, partners],
  );

  const stop = useCallback(async () => {
    if (stopGuardActive(launchStartTime, deps.wallNow())) return;
    try {
      await deps.useGameStore.getState().killGame();
    } catch (failure) {
      setError(`Failed to stop game: ${failureText(failure)}`);
    }
  }, [deps, launchStartTime]);

  const onPlayPress = () => {
    if (isGameRunning) void stop();
    else void launch(null);
  };

  const onJoin = (partner: Partner) => {
    deps.track('partner_click', { partnerId: String(partner.id), partnerName: partner.name, context: 'launcher_home' });
    const target = joinTarget(partner);
    setPartnerRefusal(null);
    void launch({ address: target.address, port: target.port }, false, setPartnerRefusal);
  };

  // The refusal stands while what caused it lasts.
  useEffect(() => {
    if (!isGameRunning && !isLaunching && !isDownloading) setPartnerRefusal(null);
  }, [isGameRunning, isLaunching, isDownloading]);

  const onLaunchAnyway = (dontShowAgain: boolean) => {
    if (dontShowAgain) {
      try {
        deps.storage()?.setItem(RESOURCE_WARNING_DISMISSED_KEY, 'true');
      } catch {
        // Without storage the warning simply shows again next time.
      }
    }
    const server = pendingServer;
    setResourceDialogOpen(false);
    setPendingServer(null);
    void launch(server, true);
  };

  // A game that ends in a crash ends the launch overlay at once: the crash
  // dialog is what the user must see.
  useEffect(() => {
    if (crashInfo) setAnimationVisible(false);
  }, [crashInfo]);

  // One function for the overlay's whole life: a new one would restart its
  // timeline, and the screen renders every second while the game runs.
  const hideAnimation = useCallback(() => setAnimationVisible(false), []);

  // The ways forward the error panel may offer for a failed launch.
  const errorActions = launchErrorActions(deps, navigate, setError, () => void launch(null));

  const shownError = error ?? gameError;
  const errorPanel = useRef<HTMLDivElement>(null);
  useFocusFirstActionOnArrival(errorPanel, shownError);

  const shownActions = useWaysThatWork(deps, shownError, errorActions);
  const versionInstalled = selectedProfile
    ? installedVersions.some((entry) => entry.id === selectedProfile.version)
    : false;

  return (
    <div className="flex h-full flex-col gap-4 p-6" data-testid="home-screen">
      <div className="flex min-h-0 flex-1 gap-4">
        <deps.Card profile={selectedProfile}>
          {selectedProfile && (
            <PlayArea
              isGameRunning={isGameRunning}
              isLaunching={isLaunching}
              isDownloading={isDownloading}
              downloadProgress={downloadProgress}
              versionInstalled={versionInstalled}
              stopGuard={stopGuardActive(launchStartTime, deps.wallNow())}
              elapsedSeconds={elapsed}
              lowMemory={lowMemory}
              lowDisk={lowDisk}
              onPress={onPlayPress}
              onCancelDownload={() => void deps.useVersionStore.getState().cancelDownload()}
            />
          )}
        </deps.Card>
        <PartnerPanel
          partners={partners}
          statuses={statuses}
          failedImages={failedImages}
          onImageFailed={(url) => setFailedImages((failed) => new Set(failed).add(url))}
          onJoin={onJoin}
          refusal={partnerRefusal}
        />
      </div>

      {shownError && (
        <div ref={errorPanel} className="animate-in fade-in" data-testid="home-error">
          <ErrorDisplay
            error={shownError}
            compact={false}
            onRetry={() => {
              setError(null);
              if (deps.useProfileStore.getState().selectedProfile) void launch(null);
            }}
            onDismiss={() => setError(null)}
            actions={shownActions}
          />
        </div>
      )}

      {(resourceDialogOpen || lowMemory || lowDisk) && (
        <ResourceDialog
          open={resourceDialogOpen}
          lowMemory={lowMemory}
          lowDisk={lowDisk}
          onCancel={() => {
            setResourceDialogOpen(false);
            setPendingServer(null);
          }}
          onLaunchAnyway={onLaunchAnyway}
        />
      )}

      <CrashDialog
        crashInfo={crashInfo}
        onClose={() => deps.useGameStore.getState().dismissCrash()}
        onRepair={() => {
          const version = deps.useProfileStore.getState().selectedProfile?.version;
          deps.useGameStore.getState().dismissCrash();
          navigate('/profiles', { state: version ? { repairVersion: version } : null });
        }}
        onOpenLogs={() => {
          const profileId = deps.useProfileStore.getState().selectedProfile?.id ?? null;
          deps.invoke('open_game_logs_folder', { profileId }).catch(() => undefined);
        }}
      />

      {onboarding !== 'none' && (
        <OnboardingOverlay
          kind={onboarding}
          onGo={() => {
            const target = onboarding === 'account' ? '/accounts' : '/profiles';
            setOnboarding('none');
            navigate(target);
          }}
        />
      )}

      {animationVisible && (
        <Suspense fallback={null}>
          <LaunchAnimation isVisible={animationVisible} gameStarted={gameStarted} onComplete={hideAnimation} />
        </Suspense>
      )}
    </div>
  );
}

