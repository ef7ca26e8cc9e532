// Brings the maker's HUD mod up to date in every profile, once per page
// load, shortly after start so it does not compete with the first screen.

import { useEffect } from 'react';
import { invoke as launcherInvoke, type InvokeFn } from '../lib/bridge';
import { pageLog, type PageLog } from '../lib/pageLog';
import type { HudSyncAllResult } from '../lib/types';

export const HUD_SYNC_DELAY_MS = 2000;

export interface HudSyncDeps {
  invoke: InvokeFn;
  log: PageLog;
  console: Pick<Console, 'log'>;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function logHudSyncResult(result: HudSyncAllResult, deps: Pick<HudSyncDeps, 'log' | 'console'>): void {
  const { log } = deps;
  for (const build of result.results) {
    const count = build.profiles_updated.length;
    if (build.error) log.warn(`[HUD Sync] ${build.version}: Failed - ${build.error}`);
    else if (build.updated) log.info(`[HUD Sync] ${build.version}: Updated, synced to ${count} profiles`);
    else if (count > 0) log.info(`[HUD Sync] ${build.version}: Synced to ${count} profiles`);
    else deps.console.log(`[HUD Sync] ${build.version}: Already up to date`);
  }
  if (result.total_profiles_updated > 0) {
    log.info(`[HUD Sync] Complete: ${result.total_profiles_updated} profiles updated`);
  } else {
    log.info('[HUD Sync] Complete: All profiles up to date');
  }
}

// A hook with its own once-per-page flag.
export function createHudSyncHook(deps: HudSyncDeps) {
  let hasSynced = false;

  async function sync() {
    deps.log.info('[HUD Sync] Timer fired, calling sync_hud_mods...');
    deps.log.info('[HUD Sync] Starting background HUD mod sync...');
    try {
      const result = await deps.invoke<HudSyncAllResult>('sync_hud_mods');
      logHudSyncResult(result, deps);
    } catch (error) {
      deps.log.error(`[HUD Sync] Failed: ${message(error)}`);
    }
  }

  return function useHudSync(): void {
    useEffect(() => {
      const mounted = `[HUD Sync] Hook mounted, hasSynced: ${hasSynced}`;
      deps.log.info(mounted);
      deps.console.log(mounted);
      if (hasSynced) {
        deps.log.info('[HUD Sync] Already synced, skipping');
        return;
      }
      deps.log.info('[HUD Sync] Scheduling sync in 2 seconds...');
      const timer = setTimeout(() => {
        hasSynced = true;
        void sync();
      }, HUD_SYNC_DELAY_MS);
      return () => clearTimeout(timer);
    }, []);
  };
}

export const useHudSync = createHudSyncHook({ invoke: launcherInvoke, log: pageLog, console });
