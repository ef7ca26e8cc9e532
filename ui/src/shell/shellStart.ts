// What the shell does when it first mounts: fill the stores, check the
// launcher-managed Java runtimes, watch the game and the downloads.

type Unlisten = () => void;

export interface ShellStores {
  profiles: { profiles: unknown[]; fetchProfiles(): Promise<void>; fetchSelectedProfile(): Promise<void> };
  versions: { manifest: unknown; fetchManifest(): Promise<void>; fetchInstalledVersions(): Promise<void>; setupProgressListener(): Promise<Unlisten> };
  settings: {
    settings: unknown;
    fetchSettings(): Promise<void>;
    checkBundledJava(): Promise<unknown>;
    checkBundledJava8(): Promise<unknown>;
    checkBundledNeoForgeJdk(): Promise<unknown>;
    checkBundledNeoForgeJdk21(): Promise<unknown>;
    detectJava(): Promise<void>;
  };
  game: { checkGameRunning(): Promise<boolean> };
}

export const GAME_CHECK_INTERVAL_MS = 5000;

export interface ShellTimers {
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

const ignore = () => undefined;

// Returns what undoes it when the shell unmounts.
export function startShell(stores: () => ShellStores, timers: ShellTimers = globalThis as unknown as ShellTimers): () => void {
  const { profiles, versions, settings, game } = stores();

  if (profiles.profiles.length === 0) {
    void profiles.fetchProfiles().catch(ignore);
    void profiles.fetchSelectedProfile().catch(ignore);
  }
  if (!versions.manifest) {
    void versions.fetchManifest().catch(ignore);
    void versions.fetchInstalledVersions().catch(ignore);
  }
  if (!settings.settings) {
    void settings.fetchSettings().catch(ignore);
    // A failed check skips those after it; Java detection runs either way.
    void settings
      .checkBundledJava()
      .then(() => settings.checkBundledJava8())
      .then(() => settings.checkBundledNeoForgeJdk())
      .then(() => settings.checkBundledNeoForgeJdk21())
      .catch(ignore)
      .finally(() => void settings.detectJava().catch(ignore));
  }

  void game.checkGameRunning().catch(ignore);
  const poll = timers.setInterval(() => void stores().game.checkGameRunning().catch(ignore), GAME_CHECK_INTERVAL_MS);

  let unlisten: Unlisten | null = null;
  let stopped = false;
  versions
    .setupProgressListener()
    .then((stop) => {
      if (stopped) stop();
      else unlisten = stop;
    })
    .catch((error) => console.error('Failed to listen to download progress:', error));

  return () => {
    stopped = true;
    timers.clearInterval(poll);
    unlisten?.();
  };
}
