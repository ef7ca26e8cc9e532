// The frame around every screen: background, top bar, the routed screen,
// footer and the game log panel.
import { Suspense, useEffect } from 'react';
import { Outlet } from 'react-router';
import { useGameStore } from '../stores/gameStore';
import { useLogStore } from '../stores/logStore';
import { useProfileStore } from '../stores/profileStore';
import { useSettingsStore } from '../stores/settingsStore';
import { useVersionStore } from '../stores/versionStore';
import { Footer } from './Footer';
import { LogViewer } from './LogViewer';
import { ParallaxBackground } from './ParallaxBackground';
import { useConsoleSpace } from './consoleSpace';
import { useLogViewerShortcut } from './logViewerShortcut';
import { startShell } from './shellStart';
import { TopBar } from './TopBar';
import { markStartup, STARTUP_MARKS } from '../lib/startupMarks';

export function ScreenLoading() {
  return (
    <div className="flex h-full min-h-64 items-center justify-center" data-testid="screen-loading">
      <div className="size-8 animate-spin rounded-full border-2 border-ov-orange border-t-transparent" />
    </div>
  );
}

const toggleLogViewer = () => useLogStore.getState().toggleVisibility();

export function AppShell() {
  const isGameRunning = useGameStore((s) => s.isGameRunning);
  const selectedProfileId = useProfileStore((s) => s.selectedProfile?.id ?? null);
  const autoOpenConsole = useSettingsStore((s) => s.settings?.autoOpenConsole ?? false);
  const consoleSpace = useConsoleSpace();

  useEffect(() => markStartup(STARTUP_MARKS.shellMounted), []);

  useEffect(
    () =>
      startShell(() => ({
        profiles: useProfileStore.getState(),
        versions: useVersionStore.getState(),
        settings: useSettingsStore.getState(),
        game: useGameStore.getState(),
      })),
    [],
  );

  useLogViewerShortcut(toggleLogViewer);

  useEffect(() => {
    if (isGameRunning && autoOpenConsole) useLogStore.getState().show();
  }, [isGameRunning, autoOpenConsole]);

  return (
    <div className="relative flex h-full flex-col overflow-hidden" data-testid="app-shell">
      <ParallaxBackground image="/Banner1.png" intensity={10} />
      <div className="relative z-10 flex min-h-0 flex-1 flex-col" style={consoleSpace} data-testid="shell-content">
        <TopBar />
        <main className="scrollbar-hide min-h-0 flex-1 overflow-y-auto">
          <Suspense fallback={<ScreenLoading />}>
            <Outlet />
          </Suspense>
        </main>
        <Footer />
      </div>
      <LogViewer profileId={selectedProfileId} isGameRunning={isGameRunning} />
    </div>
  );
}
