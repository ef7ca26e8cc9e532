// The page's root: translations, toasts, then the update gate, the Java
// setup gate and the screens, in that order.
import { Suspense, useCallback, useEffect, useState } from 'react';
import { RouterProvider } from 'react-router';
import { ToastProvider } from './components/Toast';
import { I18nProvider } from './i18n';
import { useDiscordPresence } from './services/discordPresence';
import { useHudSync } from './services/hudSync';
import { createAppRouter } from './shell/router';
import { UpdateOverlay } from './shell/UpdateOverlay';
import { useUpdateGate } from './shell/updateGate';
import { useSettingsStore } from './stores/settingsStore';
import { lazyStartedNow } from './lib/lazyStartedNow';
import { markStartup, STARTUP_MARKS } from './lib/startupMarks';

const JavaSetupOverlay = lazyStartedNow(() => import('./screens/java-setup/JavaSetupOverlay'));

let router: ReturnType<typeof createAppRouter> | null = null;
function appRouter() {
  router ??= createAppRouter();
  return router;
}

// The Java gate passes once per page load.
let javaGatePassed = false;

function AppContent() {
  const { updateProgress, updateChecked, isBlocking, continueAnyway } = useUpdateGate();
  useHudSync();
  useDiscordPresence();
  const [javaReady, setJavaReady] = useState(javaGatePassed);

  const onJavaReady = useCallback((path: string | null) => {
    if (path) useSettingsStore.getState().setBundledJavaPath(path);
    javaGatePassed = true;
    markStartup(STARTUP_MARKS.javaGatePassed);
    setJavaReady(true);
    useSettingsStore
      .getState()
      .detectJava()
      .catch((error) => console.error('Failed to detect Java:', error));
  }, []);

  if (isBlocking || !updateChecked) return <UpdateOverlay progress={updateProgress} onContinue={continueAnyway} />;
  markStartup(STARTUP_MARKS.updateGateOpen);
  if (!javaReady) {
    return (
      <Suspense fallback={<UpdateOverlay progress={{ status: 'checking' }} />}>
        <JavaSetupOverlay onComplete={onJavaReady} />
      </Suspense>
    );
  }
  return <RouterProvider router={appRouter()} />;
}

export function App() {
  // No browser context menu anywhere in the launcher.
  useEffect(() => {
    const block = (event: Event) => event.preventDefault();
    document.addEventListener('contextmenu', block);
    return () => document.removeEventListener('contextmenu', block);
  }, []);

  return (
    <I18nProvider>
      <ToastProvider>
        <AppContent />
      </ToastProvider>
    </I18nProvider>
  );
}
