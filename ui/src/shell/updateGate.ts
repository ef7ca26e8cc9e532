// The self-update gate that stands before everything else on the page: it
// checks for a new launcher version, installs one when found and restarts,
// and otherwise opens as soon as the check ends. A failed, slow or offline
// check never keeps the user out.

import { useLayoutEffect } from 'react';
import { useStore } from 'zustand';
import { createStore, type StoreApi } from 'zustand/vanilla';
import { pageLog, type PageLog } from '../lib/pageLog';
import { launcherUpdater, type AvailableUpdate, type DownloadEvent, type Updater } from './updater';

export type UpdateStatus = 'checking' | 'available' | 'downloading' | 'installing' | 'restarting' | 'up-to-date' | 'error';

export interface UpdateProgress {
  status: UpdateStatus;
  progress?: number;
  version?: string;
  currentVersion?: string;
  error?: string;
}

export interface UpdateGateState {
  updateProgress: UpdateProgress;
  updateChecked: boolean;
  isBlocking: boolean;
}

export const CHECK_TIMEOUT_MS = 10_000;
export const DOWNLOAD_DELAY_MS = 500;
export const RESTART_DELAY_MS = 800;

// Failures of the check that mean "could not reach the update server".
const NETWORK_MARKERS = ['network', 'fetch', 'connect', 'Failed to fetch', 'Network request failed'];

// The version whose update failed and was shown: a later start that fails
// on the same version lets the player in without showing it again.
export const FAILED_UPDATE_KEY = 'orvalis-update-failed-version';

export interface UpdateGateDeps {
  updater: Updater;
  log: PageLog;
  sleep?: (ms: number) => Promise<void>;
  storage?: () => Storage | null;
}

export interface UpdateGate {
  store: StoreApi<UpdateGateState>;
  checkForUpdates(): Promise<void>;
  // Opens the gate from the error view ("Continue anyway").
  continueAnyway(): void;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return String(error);
}

const defaultSleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function localStorageOrNull(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

export function createUpdateGate({ updater, log, sleep = defaultSleep, storage = localStorageOrNull }: UpdateGateDeps): UpdateGate {
  const store = createStore<UpdateGateState>(() => ({
    updateProgress: { status: 'checking' },
    updateChecked: false,
    isBlocking: true,
  }));
  let started = false;

  const set = (patch: Partial<UpdateGateState>) => store.setState(patch);

  function readFailedVersion(): string | null {
    try {
      return storage()?.getItem(FAILED_UPDATE_KEY) ?? null;
    } catch {
      return null;
    }
  }
  function rememberFailedVersion(version: string) {
    try {
      storage()?.setItem(FAILED_UPDATE_KEY, version);
    } catch (error) {
      log.warn(`[Updater] Could not remember the failed update: ${messageOf(error)}`);
    }
  }
  const setProgress = (progress: UpdateProgress) => set({ updateProgress: progress });

  async function downloadAndInstall(update: AvailableUpdate, currentVersion: string | undefined) {
    log.info(`[Updater] Starting download of version ${update.version}`);
    set({ isBlocking: true, updateProgress: { status: 'downloading', progress: 0, version: update.version, currentVersion } });
    let total = 0;
    let received = 0;
    try {
      await updater.downloadAndInstall(update, (event: DownloadEvent) => {
        switch (event.event) {
          case 'Started':
            total = Number(event.data?.contentLength ?? 0) || 0;
            log.info(`[Updater] Download started, size: ${total} bytes`);
            break;
          case 'Progress':
            received += Number(event.data?.chunkLength ?? 0) || 0;
            setProgress({
              ...store.getState().updateProgress,
              status: 'downloading',
              progress: total > 0 ? Math.min(100, (received / total) * 100) : 0,
            });
            break;
          case 'Finished':
            log.info('[Updater] Download finished');
            setProgress({ ...store.getState().updateProgress, status: 'installing' });
            break;
        }
      });
      log.info('[Updater] Installation complete, restarting...');
      setProgress({ ...store.getState().updateProgress, status: 'restarting' });
      await sleep(RESTART_DELAY_MS);
      await updater.restart();
    } catch (error) {
      const message = messageOf(error);
      log.error(`[Updater] Update failed: ${message}`);
      // The failure of a version is shown once, with Continue anyway; each
      // later start tries that version again and, failing, goes on quietly.
      const shownBefore = readFailedVersion() === update.version;
      if (!shownBefore) rememberFailedVersion(update.version);
      set({
        updateProgress: { status: 'error', error: message, version: update.version, currentVersion },
        isBlocking: !shownBefore,
        updateChecked: true,
      });
    }
  }

  async function checkForUpdates() {
    if (started) return;
    started = true;

    log.info('[Updater] Checking for updates...');
    let currentVersion: string | undefined;
    try {
      currentVersion = await updater.appVersion();
      log.info(`[Updater] Current app version: ${currentVersion}`);
    } catch (error) {
      log.warn(`[Updater] Could not get current version: ${messageOf(error)}`);
    }
    log.info('[Updater] Calling check()...');
    set({ isBlocking: true, updateProgress: { status: 'checking' } });

    let update: AvailableUpdate | null;
    try {
      let timedOut = false;
      const timeout = sleep(CHECK_TIMEOUT_MS).then(() => {
        timedOut = true;
        return null;
      });
      update = await Promise.race([updater.check(), timeout]);
      if (timedOut) log.warn('[Updater] Update check timed out after 10s');
    } catch (error) {
      const message = messageOf(error);
      log.error(`[Updater] Exception during update check: ${message}`);
      if (error instanceof Error && error.stack) log.error(`[Updater] Stack trace: ${error.stack}`);
      if (NETWORK_MARKERS.some((marker) => message.includes(marker))) {
        log.warn(`[Updater] Could not check for updates (network issue): ${message}`);
        set({ updateProgress: { status: 'up-to-date' }, isBlocking: false, updateChecked: true });
      } else {
        log.error(`[Updater] Error checking for updates: ${message}`);
        set({ updateProgress: { status: 'error', error: message }, isBlocking: false, updateChecked: true });
      }
      return;
    }

    log.info(`[Updater] check() returned: ${update ? `Update object (version: ${update.version})` : 'null'}`);
    if (!update) {
      log.info('[Updater] No updates available, app is up to date');
      set({ updateProgress: { status: 'up-to-date' }, isBlocking: false, updateChecked: true });
      return;
    }

    const shownCurrent = update.currentVersion ?? currentVersion;
    log.info(`[Updater] Update available: ${update.version} (current: ${shownCurrent})`);
    setProgress({ status: 'available', version: update.version, currentVersion: shownCurrent });
    await sleep(DOWNLOAD_DELAY_MS);
    await downloadAndInstall(update, shownCurrent);
  }

  function continueAnyway() {
    set({ updateProgress: { status: 'up-to-date' }, isBlocking: false, updateChecked: true });
  }

  return { store, checkForUpdates, continueAnyway };
}

// The page's one gate; the check runs once per page load.
export const updateGate = createUpdateGate({ updater: launcherUpdater, log: pageLog });

export function useUpdateGate(gate: UpdateGate = updateGate) {
  const state = useStore(gate.store);
  // Started as the gate mounts, before its first frame is painted: the
  // check's round trips then overlap that frame instead of following it.
  useLayoutEffect(() => {
    void gate.checkForUpdates();
  }, [gate]);
  return { ...state, continueAnyway: gate.continueAnyway };
}
