// The launcher's self-updater as the page sees it: a check that answers the
// available update (or null), a download-and-install that reports its
// progress, and the process restart that starts the new version.

import { getVersion, invoke as launcherInvoke, listen as launcherListen, type Unlisten } from '../lib/bridge';

export interface AvailableUpdate {
  // The launcher's handle on the update it found; download and install name it.
  rid?: number;
  version: string;
  currentVersion?: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: 'Started'; data?: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: unknown };

export interface Updater {
  appVersion(): Promise<string>;
  check(): Promise<AvailableUpdate | null>;
  downloadAndInstall(update: AvailableUpdate, onEvent: (event: DownloadEvent) => void): Promise<void>;
  restart(): Promise<void>;
}

type Invoke = <T>(name: string, args?: object) => Promise<T>;
type Listen = <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;

// Progress of a running download-and-install arrives as this event.
export const UPDATER_PROGRESS_EVENT = 'updater://download-progress';

export function createLauncherUpdater(
  invoke: Invoke,
  listen: Listen,
  appVersion: () => Promise<string> = () => invoke<string>('plugin:app|version'),
): Updater {
  return {
    appVersion,
    async check() {
      const answer = await invoke<AvailableUpdate | null>('plugin:updater|check');
      return answer && typeof answer === 'object' && typeof answer.version === 'string' ? answer : null;
    },
    async downloadAndInstall(update, onEvent) {
      const unlisten = await listen<DownloadEvent>(UPDATER_PROGRESS_EVENT, onEvent);
      try {
        await invoke<null>('plugin:updater|download_and_install', { rid: update.rid, onEvent: UPDATER_PROGRESS_EVENT });
      } finally {
        unlisten();
      }
    },
    restart: () => invoke<null>('plugin:process|restart').then(() => undefined),
  };
}

export const launcherUpdater: Updater = createLauncherUpdater(launcherInvoke, launcherListen, getVersion);
