import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startShell, type ShellStores } from './shellStart';

function stores(options: { loaded?: boolean; failAt?: string } = {}) {
  const calls: string[] = [];
  let unlistened = 0;
  const step = (name: string) => () => {
    calls.push(name);
    return options.failAt === name ? Promise.reject(`${name} failed`) : Promise.resolve(undefined);
  };
  const s: ShellStores = {
    profiles: { profiles: options.loaded ? [{}] : [], fetchProfiles: step('fetchProfiles'), fetchSelectedProfile: step('fetchSelectedProfile') },
    versions: {
      manifest: options.loaded ? {} : null,
      fetchManifest: step('fetchManifest'),
      fetchInstalledVersions: step('fetchInstalledVersions'),
      setupProgressListener: () => {
        calls.push('listen download-progress');
        return Promise.resolve(() => void (unlistened += 1));
      },
    },
    settings: {
      settings: options.loaded ? {} : null,
      fetchSettings: step('fetchSettings'),
      checkBundledJava: step('checkBundledJava'),
      checkBundledJava8: step('checkBundledJava8'),
      checkBundledNeoForgeJdk: step('checkBundledNeoForgeJdk'),
      checkBundledNeoForgeJdk21: step('checkBundledNeoForgeJdk21'),
      detectJava: step('detectJava'),
    },
    game: { checkGameRunning: () => (calls.push('checkGameRunning'), Promise.resolve(false)) },
  };
  return { s, calls, unlistened: () => unlistened };
}

describe('shell start', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('fills empty stores, chains the Java checks and then detects Java', async () => {
    const { s, calls } = stores();
    const stop = startShell(() => s);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(
      expect.arrayContaining(['fetchProfiles', 'fetchSelectedProfile', 'fetchManifest', 'fetchInstalledVersions', 'fetchSettings', 'checkGameRunning', 'listen download-progress']),
    );
    const java = calls.filter((c) => c.startsWith('checkBundled') || c === 'detectJava');
    expect(java).toEqual(['checkBundledJava', 'checkBundledJava8', 'checkBundledNeoForgeJdk', 'checkBundledNeoForgeJdk21', 'detectJava']);
    stop();
  });

  it('skips the checks after a failed one but still detects Java', async () => {
    const { s, calls } = stores({ failAt: 'checkBundledJava8' });
    const stop = startShell(() => s);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((c) => c.startsWith('checkBundled') || c === 'detectJava')).toEqual(['checkBundledJava', 'checkBundledJava8', 'detectJava']);
    stop();
  });

  it('leaves loaded stores alone', async () => {
    const { s, calls } = stores({ loaded: true });
    const stop = startShell(() => s);
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['checkGameRunning', 'listen download-progress']);
    stop();
  });

  it('polls the game every 5 s until unmounted, then drops the progress subscription', async () => {
    const { s, calls, unlistened } = stores({ loaded: true });
    const stop = startShell(() => s);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls.filter((c) => c === 'checkGameRunning')).toHaveLength(4);
    stop();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(calls.filter((c) => c === 'checkGameRunning')).toHaveLength(4);
    expect(unlistened()).toBe(1);
  });
});
