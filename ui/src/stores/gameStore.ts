// Whether the game runs or is being launched, and what to show after it
// crashed.

import { create } from 'zustand';
import type { GameCrashInfo, PartnerServerInfo, ServerTarget } from '../lib/types';
import { defaultStoreDeps } from './defaultDeps';
import { failureText, type StoreDeps } from './deps';

export const GAME_POLL_INTERVAL_MS = 500;

// How a launch ended: the game started, or the launcher refused or failed
// it with the text kept in the store's `error`.
export type LaunchResult = { started: true } | { started: false; error: string };

// Starts the game of a profile, optionally joining a server right away; the
// partner servers go into the game's multiplayer list.
export interface LaunchGameFn {
  (
    profileId: string,
    version: string,
    javaPath: string,
    memory: number,
    modLoader?: string | null,
    server?: ServerTarget | null,
    partners?: PartnerServerInfo[] | null,
  ): Promise<LaunchResult>;
}

export interface GameState {
  isGameRunning: boolean;
  isLaunching: boolean;
  error: string | null;
  // Wall-clock milliseconds when the launch answered.
  gameStartTime: number | null;
  lastGameVersion: string | null;
  crashInfo: GameCrashInfo | null;

  // Never fails: a failed launch leaves its text in `error` and answers it.
  launchGame: LaunchGameFn;
  checkGameRunning(): Promise<boolean>;
  killGame(): Promise<void>;
  // Returns the function that stops the polling.
  startPolling(): () => void;
  dismissCrash(): void;
}

export function createGameStore(deps: StoreDeps) {
  const { invoke, log, track, now } = deps;
  return create<GameState>()((set, get) => ({
    isGameRunning: false,
    isLaunching: false,
    error: null,
    gameStartTime: null,
    lastGameVersion: null,
    crashInfo: null,

    async launchGame(profileId, version, javaPath, memory, modLoader, server, partners) {
      const started = now();
      log.info(
        `Launching game: profile=${profileId}, version=${version}, memory=${memory}MB, modLoader=${modLoader || 'none'}`,
      );
      if (server) log.info(`Server connection: ${server.address}:${server.port}`);
      if (partners && partners.length > 0) log.info(`Writing ${partners.length} partner servers to multiplayer list`);

      set({ isLaunching: true, error: null });
      try {
        await invoke('launch_game', {
          profileId,
          version,
          javaPath,
          memory,
          modLoader: modLoader || null,
          serverAddress: server ? server.address : null,
          serverPort: server && server.port !== 0 ? server.port : null,
          partners: partners ?? [],
        });
        log.info(`[LAUNCH TIMING] invoke('launch_game') round-trip: ${Math.round(now() - started)}ms`);
        log.info('Game launched successfully');
        set({ isLaunching: false, isGameRunning: true, gameStartTime: now(), lastGameVersion: version });
        track('game_launch', { mcVersion: version, modLoader: modLoader || 'vanilla', hasServer: Boolean(server) });
        return { started: true };
      } catch (error) {
        log.error('Failed to launch game:', error);
        const text = failureText(error);
        set({ error: text, isLaunching: false });
        return { started: false, error: text };
      }
    },

    async checkGameRunning() {
      let running: boolean;
      try {
        running = await invoke<boolean>('is_game_running');
      } catch (error) {
        log.error('Failed to check game status:', error);
        set({ error: failureText(error) });
        return false;
      }

      const { isGameRunning, gameStartTime, lastGameVersion } = get();
      if (!(isGameRunning && !running)) {
        set({ isGameRunning: running });
        return running;
      }

      // The game has just stopped. Mark it at once, so that another poller
      // answering meanwhile does not report the same exit again.
      log.info('Game stopped running');
      set({ isGameRunning: false, gameStartTime: null });
      const exit: Record<string, unknown> = {};
      if (gameStartTime !== null) exit.sessionDurationSeconds = Math.round((now() - gameStartTime) / 1000);
      if (lastGameVersion) exit.mcVersion = lastGameVersion;
      track('game_exit', exit);

      let crash: GameCrashInfo | null = null;
      try {
        crash = await invoke<GameCrashInfo | null>('get_game_crash_info');
      } catch {
        crash = null;
      }
      if (crash) {
        log.warn(`Game crashed with exit code ${crash.exitCode}`);
        set({ crashInfo: crash });
      }
      return false;
    },

    async killGame() {
      log.info('Killing game process');
      try {
        await invoke('kill_game');
        log.info('Game process killed');
        set({ isGameRunning: false, isLaunching: false });
      } catch (error) {
        log.error('Failed to kill game:', error);
        set({ error: failureText(error) });
      }
    },

    startPolling() {
      const timer = setInterval(() => void get().checkGameRunning(), GAME_POLL_INTERVAL_MS);
      return () => clearInterval(timer);
    },

    dismissCrash() {
      set({ crashInfo: null });
    },
  }));
}

export const useGameStore = createGameStore(defaultStoreDeps);
