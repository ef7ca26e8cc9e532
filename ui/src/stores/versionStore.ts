// The game vendor's version list, the installed versions and the progress of
// a version install started from the page.

import { create } from 'zustand';
import type { Unlisten } from '../lib/bridge';
import type {
  ClearPartialDownloadsResult,
  DownloadProgress,
  InstalledVersion,
  IntegrityReport,
  VersionManifest,
} from '../lib/types';
import { defaultStoreDeps } from './defaultDeps';
import { failureText, type StoreDeps } from './deps';

export interface VersionState {
  manifest: VersionManifest | null;
  installedVersions: InstalledVersion[];
  downloadProgress: DownloadProgress | null;
  isDownloading: boolean;
  isLoading: boolean;
  error: string | null;

  fetchManifest(): Promise<void>;
  fetchInstalledVersions(): Promise<void>;
  // Never fails: callers confirm an install by reading the installed
  // versions afterwards.
  downloadVersion(versionId: string): Promise<void>;
  // Stops the running install; it then ends with "Download cancelled" as
  // its error. Never fails.
  cancelDownload(): Promise<void>;
  setupProgressListener(): Promise<Unlisten>;
  clearPartialDownloads(): Promise<ClearPartialDownloadsResult>;
  verifyProfileIntegrity(versionId: string): Promise<IntegrityReport>;
  repairProfileIntegrity(versionId: string): Promise<IntegrityReport>;
}

export function createVersionStore(deps: StoreDeps) {
  const { invoke, listen } = deps;
  return create<VersionState>()((set, get) => {
    // Keeps the failure and passes it on.
    async function keptAndRethrown<T>(call: Promise<T>): Promise<T> {
      try {
        return await call;
      } catch (error) {
        set({ error: failureText(error) });
        throw error;
      }
    }

    return {
      manifest: null,
      installedVersions: [],
      downloadProgress: null,
      isDownloading: false,
      isLoading: false,
      error: null,

      async fetchManifest() {
        set({ isLoading: true, error: null });
        try {
          const manifest = await invoke<VersionManifest>('get_version_manifest');
          set({ manifest, isLoading: false });
        } catch (error) {
          set({ error: failureText(error), isLoading: false });
        }
      },

      async fetchInstalledVersions() {
        try {
          const installedVersions = await invoke<InstalledVersion[]>('get_installed_versions');
          set({ installedVersions });
        } catch (error) {
          set({ error: failureText(error) });
        }
      },

      async downloadVersion(versionId) {
        set({ isDownloading: true, error: null, downloadProgress: null });
        try {
          await invoke('download_version', { versionId });
          await get().fetchInstalledVersions();
          set({ isDownloading: false, downloadProgress: null });
        } catch (error) {
          set({ error: failureText(error), isDownloading: false, downloadProgress: null });
        }
      },

      async cancelDownload() {
        try {
          await invoke<boolean>('cancel_download');
        } catch (error) {
          set({ error: failureText(error) });
        }
      },

      setupProgressListener() {
        return listen<DownloadProgress>('download-progress', (downloadProgress) => set({ downloadProgress }));
      },

      clearPartialDownloads() {
        return keptAndRethrown(invoke<ClearPartialDownloadsResult>('clear_partial_downloads'));
      },

      verifyProfileIntegrity(versionId) {
        return keptAndRethrown(invoke<IntegrityReport>('verify_profile_integrity', { versionId }));
      },

      repairProfileIntegrity(versionId) {
        return keptAndRethrown(invoke<IntegrityReport>('repair_profile_integrity', { versionId }));
      },
    };
  });
}

export const useVersionStore = createVersionStore(defaultStoreDeps);
