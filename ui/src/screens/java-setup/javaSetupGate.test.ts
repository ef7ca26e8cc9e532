import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createJavaGate, pickWaitingMessage, WAITING_MESSAGES } from './javaSetupGate';

interface Backend {
  settings: Record<string, unknown>;
  installed: boolean;
  systemJava: boolean;
  setup: (args: { forceRedownload: boolean }) => Promise<string>;
  cancel?: (args: { javaVersion: string }) => boolean;
  failSettingsSave?: boolean;
}

const RUNTIME = '/data/Orvalis/java/bin/java';

function harness(backend: Partial<Backend>) {
  const b: Backend = {
    settings: { javaPath: 'auto', defaultMemory: 4096, javaSetupComplete: false, useSystemJava: false },
    installed: false,
    systemJava: false,
    setup: async () => RUNTIME,
    ...backend,
  };
  const calls: Array<[string, unknown]> = [];
  const invoke = async <T,>(name: string, args?: object): Promise<T> => {
    calls.push([name, args]);
    switch (name) {
      case 'get_settings':
        return { ...b.settings } as T;
      case 'save_settings':
        if (b.failSettingsSave) throw 'Failed to write settings: disk full';
        b.settings = (args as { settings: Record<string, unknown> }).settings;
        return null as T;
      case 'check_bundled_java':
        return (b.installed ? { installed: true, path: RUNTIME, version: '27+9-ea', majorVersion: 27 } : { installed: false }) as T;
      case 'check_system_java':
        return b.systemJava as T;
      case 'setup_bundled_java':
        return (await b.setup(args as { forceRedownload: boolean })) as T;
      case 'cancel_java_setup':
        if (b.cancel) return b.cancel(args as { javaVersion: string }) as T;
        break;
    }
    throw `unexpected ${name}`;
  };
  const completions: Array<string | null> = [];
  const errors: string[] = [];
  const gate = createJavaGate({
    invoke,
    log: { error: (message, ...values) => void errors.push([message, ...values].join(' ')), info: () => undefined },
    onComplete: (path) => completions.push(path),
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  });
  return { gate, calls, completions, errors, backend: b, names: () => calls.map(([name]) => name) };
}

describe('Java setup gate', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('passes at once with no path when the system Java was chosen, asking nothing else', async () => {
    const h = harness({ settings: { javaSetupComplete: true, useSystemJava: true } });
    await h.gate.start();
    expect(h.completions).toEqual([null]);
    expect(h.names()).toEqual(['get_settings']);
  });

  it('passes with the installed runtime on a normal start without saving', async () => {
    const h = harness({ settings: { javaSetupComplete: true, useSystemJava: false }, installed: true });
    await h.gate.start();
    expect(h.completions).toEqual([RUNTIME]);
    expect(h.names()).toEqual(['get_settings', 'check_bundled_java']);
  });

  it('records the flags on a first start with the runtime already present', async () => {
    const h = harness({ installed: true, settings: { javaSetupComplete: false, useSystemJava: true, defaultMemory: 2048 } });
    await h.gate.start();
    expect(h.completions).toEqual([RUNTIME]);
    expect(h.backend.settings).toEqual({ javaSetupComplete: true, useSystemJava: false, defaultMemory: 2048 });
  });

  it('downloads a deleted runtime again without asking, then completes 800 ms after "complete"', async () => {
    const h = harness({ settings: { javaSetupComplete: true, useSystemJava: false } });
    const started = h.gate.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toContainEqual(['setup_bundled_java', { forceRedownload: false }]);
    expect(h.names()).not.toContain('check_system_java');
    expect(h.gate.store.getState().state).toBe('complete');
    await vi.advanceTimersByTimeAsync(799);
    expect(h.completions).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    await started;
    expect(h.completions).toEqual([RUNTIME]);
  });

  it('follows the progress payloads and turns to "complete" on the complete stage', async () => {
    let finish: (path: string) => void = () => undefined;
    const h = harness({ setup: () => new Promise((resolve) => (finish = resolve)) });
    void h.gate.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.gate.store.getState()).toMatchObject({ state: 'downloading', progress: null });

    const percentages: number[] = [];
    for (const [stage, percentage] of [['downloading', 40], ['downloading', 100], ['extracting', 0], ['cleaning', 90], ['verifying', 95]] as const) {
      h.gate.onProgress({ stage, percentage, javaVersion: '27', status: '' });
      percentages.push(h.gate.store.getState().progress!.percentage);
      expect(h.gate.store.getState().state).toBe('downloading');
    }
    expect(percentages).toEqual([40, 100, 0, 90, 95]);
    h.gate.onProgress({ stage: 'complete', percentage: 100, javaVersion: '8', status: '' });
    expect(h.gate.store.getState().state).toBe('complete');
    expect(h.completions).toEqual([]);

    finish(RUNTIME);
    await vi.advanceTimersByTimeAsync(800);
    expect(h.completions).toEqual([RUNTIME]);
  });

  it('cancel stops the main runtime\'s download; the gate then offers Retry and Skip', async () => {
    let stop: (reason: string) => void = () => undefined;
    const h = harness({
      setup: () => new Promise((_, reject) => (stop = reject)),
      cancel: () => {
        stop('Java download cancelled');
        return true;
      },
    });
    void h.gate.start();
    await vi.advanceTimersByTimeAsync(0);
    h.gate.onProgress({ stage: 'downloading', percentage: 0, javaVersion: '27', status: 'Retrying Java 27 download...', attempt: 3 });
    expect(h.gate.store.getState().progress?.attempt).toBe(3);
    await h.gate.cancel();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.calls).toContainEqual(['cancel_java_setup', { javaVersion: '27' }]);
    expect(h.gate.store.getState()).toMatchObject({ state: 'download-cancelled', error: null });
    expect(h.completions).toEqual([]);
    expect(h.errors).toEqual([]);

    // Retry from the cancelled state downloads again.
    void h.gate.retry();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.gate.store.getState().state).toBe('downloading');
    expect(h.calls.filter(([name]) => name === 'setup_bundled_java')).toEqual([
      ['setup_bundled_java', { forceRedownload: false }],
      ['setup_bundled_java', { forceRedownload: true }],
    ]);
  });

  it('a cancel the launcher refuses (the download is over) lets the setup finish', async () => {
    let finish: (path: string) => void = () => undefined;
    const h = harness({ setup: () => new Promise((resolve) => (finish = resolve)), cancel: () => false });
    void h.gate.start();
    await vi.advanceTimersByTimeAsync(0);
    await h.gate.cancel();
    finish(RUNTIME);
    await vi.advanceTimersByTimeAsync(800);
    expect(h.completions).toEqual([RUNTIME]);
    expect(h.errors).toEqual([]);
  });

  it('without a system Java, a failed download skips to the no-Java warning, and continuing saves (true, true)', async () => {
    const h = harness({ setup: () => Promise.reject('Failed to download Java after multiple retries: timed out') });
    await h.gate.start();
    expect(h.gate.store.getState()).toMatchObject({
      state: 'download-failed',
      error: 'Failed to download Java after multiple retries: timed out',
      systemJavaFound: false,
    });
    await h.gate.skip();
    expect(h.gate.store.getState().state).toBe('no-java-warning');
    expect(h.completions).toEqual([]);

    await h.gate.continueWithoutJava();
    expect(h.completions).toEqual([null]);
    expect(h.backend.settings).toMatchObject({ javaSetupComplete: true, useSystemJava: true });

    // The next start passes at once.
    const next = harness({ settings: h.backend.settings });
    await next.gate.start();
    expect(next.completions).toEqual([null]);
    expect(next.names()).toEqual(['get_settings']);
  });

  it('with a system Java found, skipping saves the system choice and completes with no path', async () => {
    const h = harness({ systemJava: true, setup: () => Promise.reject('boom') });
    await h.gate.start();
    await h.gate.skip();
    expect(h.completions).toEqual([null]);
    expect(h.backend.settings).toMatchObject({ javaSetupComplete: true, useSystemJava: true });
  });

  it('a failed download on a later start always warns on skip: the system Java was not looked for', async () => {
    const h = harness({ systemJava: true, settings: { javaSetupComplete: true, useSystemJava: false }, setup: () => Promise.reject('boom') });
    await h.gate.start();
    expect(h.names()).not.toContain('check_system_java');
    await h.gate.skip();
    expect(h.gate.store.getState().state).toBe('no-java-warning');
  });

  it('retry forces a new download; "Download Java" does not', async () => {
    let attempts = 0;
    const h = harness({
      setup: async () => {
        attempts += 1;
        if (attempts === 1) throw 'boom';
        return RUNTIME;
      },
    });
    await h.gate.start();
    const retried = h.gate.retry();
    await vi.advanceTimersByTimeAsync(800);
    await retried;
    expect(h.completions).toEqual([RUNTIME]);

    const w = harness({ setup: () => Promise.reject('boom') });
    await w.gate.start();
    await w.gate.skip();
    void w.gate.downloadJava();
    await vi.advanceTimersByTimeAsync(0);
    const setups = [...h.calls, ...w.calls].filter(([name]) => name === 'setup_bundled_java').map(([, args]) => args);
    expect(setups).toEqual([{ forceRedownload: false }, { forceRedownload: true }, { forceRedownload: false }, { forceRedownload: false }]);
  });

  it('a failing start step or settings save ends in "download-failed" with its text', async () => {
    const h = harness({ installed: true, failSettingsSave: true });
    await h.gate.start();
    expect(h.gate.store.getState()).toMatchObject({ state: 'download-failed', error: 'Failed to write settings: disk full' });
    expect(h.errors).toContain('Error checking Java: Failed to write settings: disk full');

    const s = harness({ failSettingsSave: true });
    await s.gate.start();
    expect(s.gate.store.getState()).toMatchObject({ state: 'download-failed', error: 'Failed to write settings: disk full' });
    expect(s.completions).toEqual([]);
  });

  it('a failed save on the skip path is only logged and still lets the user in', async () => {
    const h = harness({ systemJava: true, setup: () => Promise.reject('boom') });
    await h.gate.start();
    h.backend.failSettingsSave = true;
    await h.gate.skip();
    expect(h.completions).toEqual([null]);
    expect(h.errors).toContain('Error saving settings: Failed to write settings: disk full');
  });

  it('runs its start steps once even when started twice', async () => {
    const h = harness({ installed: true, settings: { javaSetupComplete: true } });
    await Promise.all([h.gate.start(), h.gate.start()]);
    expect(h.names()).toEqual(['get_settings', 'check_bundled_java']);
    expect(h.completions).toEqual([RUNTIME]);
  });

  it('picks waiting messages uniformly from the thirty', () => {
    expect(WAITING_MESSAGES).toHaveLength(30);
    expect(pickWaitingMessage(() => 0)).toBe('Placing the blocks...');
    expect(pickWaitingMessage(() => 0.9999)).toBe('Activating beacons...');
  });
});
