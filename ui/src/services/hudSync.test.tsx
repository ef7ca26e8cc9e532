// @vitest-environment jsdom
import { renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { HudSyncAllResult } from '../lib/types';
import { createHudSyncHook } from './hudSync';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

function hook(answer: () => HudSyncAllResult) {
  const launcher = fakeLauncher({ sync_hud_mods: answer });
  const consoleLines: string[] = [];
  const useHudSync = createHudSyncHook({ invoke: launcher.invoke, log: launcher.log, console: { log: (line: string) => consoleLines.push(line) } });
  return { launcher, consoleLines, useHudSync };
}

const mixed: HudSyncAllResult = {
  results: [
    { version: '1.21.1', updated: false, profiles_updated: [], error: 'Failed to fetch MD5: timeout' },
    { version: '1.21.4', updated: true, profiles_updated: ['a', 'b', 'c'], error: null },
    { version: '1.21.11', updated: false, profiles_updated: ['d'], error: null },
    { version: '26.1.2', updated: false, profiles_updated: [], error: null },
  ],
  total_profiles_updated: 4,
};

describe('useHudSync', () => {
  it('syncs once, 2 s after mounting, and logs each build', async () => {
    const { launcher, consoleLines, useHudSync } = hook(() => mixed);
    const first = renderHook(() => useHudSync());
    await vi.advanceTimersByTimeAsync(1999);
    expect(launcher.names()).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(launcher.names()).toEqual(['sync_hud_mods']);
    expect(launcher.lines).toEqual([
      { level: 'info', text: '[HUD Sync] Hook mounted, hasSynced: false' },
      { level: 'info', text: '[HUD Sync] Scheduling sync in 2 seconds...' },
      { level: 'info', text: '[HUD Sync] Timer fired, calling sync_hud_mods...' },
      { level: 'info', text: '[HUD Sync] Starting background HUD mod sync...' },
      { level: 'warn', text: '[HUD Sync] 1.21.1: Failed - Failed to fetch MD5: timeout' },
      { level: 'info', text: '[HUD Sync] 1.21.4: Updated, synced to 3 profiles' },
      { level: 'info', text: '[HUD Sync] 1.21.11: Synced to 1 profiles' },
      { level: 'info', text: '[HUD Sync] Complete: 4 profiles updated' },
    ]);
    expect(consoleLines).toEqual(['[HUD Sync] Hook mounted, hasSynced: false', '[HUD Sync] 26.1.2: Already up to date']);
    first.unmount();

    renderHook(() => useHudSync());
    await vi.advanceTimersByTimeAsync(5000);
    expect(launcher.names()).toEqual(['sync_hud_mods']);
    expect(launcher.texts().slice(-2)).toEqual(['[HUD Sync] Hook mounted, hasSynced: true', '[HUD Sync] Already synced, skipping']);
  });

  it('does not sync when unmounted before the wait ends, and logs a failed call', async () => {
    const { launcher, useHudSync } = hook(() => {
      throw 'Not implemented: sync_hud_mods';
    });
    renderHook(() => useHudSync()).unmount();
    await vi.advanceTimersByTimeAsync(5000);
    expect(launcher.names()).toEqual([]);

    renderHook(() => useHudSync());
    await vi.advanceTimersByTimeAsync(2000);
    expect(launcher.texts('error')).toEqual(['[HUD Sync] Failed: Not implemented: sync_hud_mods']);
  });

  it('says all is up to date when nothing changed', async () => {
    const { launcher, useHudSync } = hook(() => ({
      results: [{ version: '1.21.4', updated: false, profiles_updated: [], error: null }],
      total_profiles_updated: 0,
    }));
    renderHook(() => useHudSync());
    await vi.advanceTimersByTimeAsync(2000);
    expect(launcher.texts().slice(-1)[0]).toBe('[HUD Sync] Complete: All profiles up to date');
  });
});
