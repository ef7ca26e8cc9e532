import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createUpdateGate, type UpdateGateState } from './updateGate';
import type { AvailableUpdate, DownloadEvent, Updater } from './updater';
import type { PageLog } from '../lib/pageLog';

function recordingLog() {
  const lines: string[] = [];
  const at = (level: string) => (message: string) => void lines.push(`${level} ${message}`);
  const log: PageLog = { trace: at('trace'), debug: at('debug'), info: at('info'), warn: at('warn'), error: at('error') };
  return { log, lines };
}

function fakeUpdater(overrides: Partial<Updater> = {}): Updater & { restarts: number } {
  const updater = {
    restarts: 0,
    appVersion: async () => '2.1.1',
    check: async () => null,
    downloadAndInstall: async () => undefined,
    async restart() {
      updater.restarts += 1;
    },
    ...overrides,
  };
  return updater;
}

// The page's local storage, kept across the starts of one test.
function memoryStorage(): Storage {
  const items = new Map<string, string>();
  return {
    get length() {
      return items.size;
    },
    clear: () => items.clear(),
    getItem: (key) => items.get(key) ?? null,
    key: (index) => [...items.keys()][index] ?? null,
    removeItem: (key) => void items.delete(key),
    setItem: (key, value) => void items.set(key, String(value)),
  };
}

function gateWith(updater: Updater, storage: Storage = memoryStorage()) {
  const { log, lines } = recordingLog();
  const gate = createUpdateGate({
    updater,
    log,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    storage: () => storage,
  });
  const states: UpdateGateState[] = [];
  gate.store.subscribe((state) => states.push(state));
  return { gate, lines, states };
}

const never = () => new Promise<never>(() => undefined);

describe('update gate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('starts closed and checking', () => {
    const { gate } = gateWith(fakeUpdater());
    expect(gate.store.getState()).toEqual({ updateProgress: { status: 'checking' }, updateChecked: false, isBlocking: true });
  });

  // Every way a check can end without an update opens the gate.
  const passing: Array<{ name: string; check: () => Promise<AvailableUpdate | null>; status: string; line: string }> = [
    { name: 'no update', check: async () => null, status: 'up-to-date', line: 'info [Updater] No updates available, app is up to date' },
    {
      name: 'offline',
      check: () => Promise.reject('error sending request: Failed to connect to files host'),
      status: 'up-to-date',
      line: 'warn [Updater] Could not check for updates (network issue): error sending request: Failed to connect to files host',
    },
    {
      name: 'browser fetch failure',
      check: () => Promise.reject(new TypeError('Failed to fetch')),
      status: 'up-to-date',
      line: 'warn [Updater] Could not check for updates (network issue): Failed to fetch',
    },
    {
      name: 'bad manifest',
      check: () => Promise.reject('the update manifest signature does not verify'),
      status: 'error',
      line: 'error [Updater] Error checking for updates: the update manifest signature does not verify',
    },
  ];
  for (const { name, check, status, line } of passing) {
    it(`opens after ${name}`, async () => {
      const { gate, lines } = gateWith(fakeUpdater({ check }));
      await gate.checkForUpdates();
      const state = gate.store.getState();
      expect(state.updateProgress.status).toBe(status);
      expect(state.isBlocking).toBe(false);
      expect(state.updateChecked).toBe(true);
      expect(lines).toContain(line);
    });
  }

  it('opens after 10 s when the check hangs, and ignores a late answer', async () => {
    let answer: (update: AvailableUpdate | null) => void = () => undefined;
    const updater = fakeUpdater({ check: () => new Promise((resolve) => (answer = resolve)) });
    const { gate, lines } = gateWith(updater);
    const done = gate.checkForUpdates();

    await vi.advanceTimersByTimeAsync(9_999);
    expect(gate.store.getState().isBlocking).toBe(true);
    expect(gate.store.getState().updateChecked).toBe(false);

    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(gate.store.getState()).toMatchObject({ isBlocking: false, updateChecked: true, updateProgress: { status: 'up-to-date' } });
    expect(lines).toContain('warn [Updater] Update check timed out after 10s');

    answer({ version: '9.9.9' });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(gate.store.getState().updateProgress.status).toBe('up-to-date');
    expect(updater.restarts).toBe(0);
  });

  it('downloads, installs and restarts when an update is available', async () => {
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 400 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 300 } },
      { event: 'Finished' },
    ];
    let feed: (event: DownloadEvent) => void = () => undefined;
    let finishInstall: () => void = () => undefined;
    const updater = fakeUpdater({
      check: async () => ({ version: '2.2.0', currentVersion: '2.1.1' }),
      downloadAndInstall: (_update, onEvent) => {
        feed = onEvent;
        return new Promise<void>((resolve) => (finishInstall = resolve));
      },
    });
    const { gate, lines } = gateWith(updater);
    const done = gate.checkForUpdates();
    await vi.advanceTimersByTimeAsync(0);
    expect(gate.store.getState().updateProgress).toEqual({ status: 'available', version: '2.2.0', currentVersion: '2.1.1' });

    await vi.advanceTimersByTimeAsync(499);
    expect(gate.store.getState().updateProgress.status).toBe('available');
    await vi.advanceTimersByTimeAsync(1);
    expect(gate.store.getState().updateProgress).toMatchObject({ status: 'downloading', progress: 0 });

    const seen: Array<[string, number | undefined]> = [];
    for (const event of events) {
      feed(event);
      const { status, progress } = gate.store.getState().updateProgress;
      seen.push([status, progress]);
    }
    expect(seen).toEqual([
      ['downloading', 0],
      ['downloading', 25],
      ['downloading', 100],
      ['installing', 100],
    ]);
    expect(gate.store.getState().isBlocking).toBe(true);

    finishInstall();
    await vi.advanceTimersByTimeAsync(0);
    expect(gate.store.getState().updateProgress.status).toBe('restarting');
    await vi.advanceTimersByTimeAsync(799);
    expect(updater.restarts).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(updater.restarts).toBe(1);
    expect(gate.store.getState().isBlocking).toBe(true);
    expect(lines).toEqual(
      expect.arrayContaining([
        'info [Updater] Update available: 2.2.0 (current: 2.1.1)',
        'info [Updater] Starting download of version 2.2.0',
        'info [Updater] Download started, size: 400 bytes',
        'info [Updater] Download finished',
        'info [Updater] Installation complete, restarting...',
      ]),
    );
  });

  it('shows 0 % while the download has no known length', async () => {
    let feed: (event: DownloadEvent) => void = () => undefined;
    const { gate } = gateWith(
      fakeUpdater({
        check: async () => ({ version: '2.2.0' }),
        downloadAndInstall: (_update, onEvent) => {
          feed = onEvent;
          return never();
        },
      }),
    );
    void gate.checkForUpdates();
    await vi.advanceTimersByTimeAsync(500);
    feed({ event: 'Started', data: {} });
    feed({ event: 'Progress', data: { chunkLength: 1000 } });
    expect(gate.store.getState().updateProgress).toMatchObject({ status: 'downloading', progress: 0 });
  });

  // Each start of the launcher is a new gate over the same local storage.
  async function startFailing(storage: Storage, version: string) {
    const updater = fakeUpdater({
      check: async () => ({ version, currentVersion: '2.1.1' }),
      downloadAndInstall: () => Promise.reject('signature verification failed'),
    });
    const { gate, lines } = gateWith(updater, storage);
    const done = gate.checkForUpdates();
    await vi.advanceTimersByTimeAsync(500);
    await done;
    return { gate, lines, updater };
  }

  it('shows a failed install once per version, with Continue anyway letting the user in on the running version', async () => {
    const storage = memoryStorage();
    const first = await startFailing(storage, '2.2.0');
    // The failure stays on screen until the user goes on.
    expect(first.gate.store.getState()).toEqual({
      updateProgress: { status: 'error', error: 'signature verification failed', version: '2.2.0', currentVersion: '2.1.1' },
      isBlocking: true,
      updateChecked: true,
    });
    expect(first.updater.restarts).toBe(0);
    expect(first.lines).toContain('error [Updater] Update failed: signature verification failed');
    first.gate.continueAnyway();
    expect(first.gate.store.getState()).toMatchObject({ isBlocking: false, updateChecked: true, updateProgress: { status: 'up-to-date' } });

    // The next start tries the same version again; failing, it goes on
    // without showing the failure a second time, and still logs it.
    const second = await startFailing(storage, '2.2.0');
    expect(second.gate.store.getState()).toMatchObject({ isBlocking: false, updateChecked: true, updateProgress: { status: 'error', version: '2.2.0' } });
    expect(second.lines).toContain('error [Updater] Update failed: signature verification failed');

    // A newer version that fails is a new failure to show.
    const third = await startFailing(storage, '2.3.0');
    expect(third.gate.store.getState()).toMatchObject({ isBlocking: true, updateProgress: { status: 'error', version: '2.3.0' } });
  });

  it('checks only once per page load', async () => {
    const check = vi.fn(async () => null);
    const { gate } = gateWith(fakeUpdater({ check }));
    await Promise.all([gate.checkForUpdates(), gate.checkForUpdates()]);
    await gate.checkForUpdates();
    expect(check).toHaveBeenCalledTimes(1);
  });

  it('still checks when the running version cannot be read', async () => {
    const { gate, lines } = gateWith(fakeUpdater({ appVersion: () => Promise.reject('no app module') }));
    await gate.checkForUpdates();
    expect(lines).toContain('warn [Updater] Could not get current version: no app module');
    expect(gate.store.getState().isBlocking).toBe(false);
  });
});
