import { describe, expect, it } from 'vitest';
import { bootPage, copyToConsole, type BootDeps, type LauncherLogRecord } from './boot';

function bootHarness(stored: Record<string, string> = {}, options: { referrer?: string; failListen?: boolean } = {}) {
  const steps: string[] = [];
  const storage = new Map(Object.entries(stored));
  const frames: Array<() => void> = [];
  const timers: Array<[() => void, number]> = [];
  let unload: () => void = () => undefined;
  let logHandler: (record: LauncherLogRecord) => void = () => undefined;
  let rootFilled = false;
  let initDone: () => void = () => undefined;
  const splash = { classes: [] as string[], removed: false };
  const consoleLines: string[] = [];
  const at = (level: string) => (message: string) => void steps.push(`log.${level} ${message}`);

  const deps: BootDeps = {
    listen: (event, handler) => {
      steps.push(`listen ${event}`);
      logHandler = handler;
      return options.failListen ? Promise.reject('no bridge') : Promise.resolve(() => undefined);
    },
    log: { trace: at('trace'), debug: at('debug'), info: at('info'), warn: at('warn'), error: at('error') },
    console: {
      debug: (m: string) => void consoleLines.push(`debug ${m}`),
      info: (m: string) => void consoleLines.push(`info ${m}`),
      warn: (m: string) => void consoleLines.push(`warn ${m}`),
      error: (...m: unknown[]) => void consoleLines.push(`error ${m.join(' ')}`),
    },
    analytics: {
      init: () => {
        steps.push('analytics.init');
        return new Promise((resolve) => (initDone = resolve));
      },
      track: (type, props) => void steps.push(`track ${type} ${JSON.stringify(props)}`),
      destroy: () => void steps.push('analytics.destroy'),
    },
    session: { start: () => void steps.push('session.start'), stop: () => void steps.push('session.stop') },
    storage: { getItem: (k) => storage.get(k) ?? null, setItem: (k, v) => void storage.set(k, v) },
    referrer: options.referrer ?? '',
    onUnload: (handler) => {
      steps.push('onUnload');
      unload = handler;
    },
    render: () => void steps.push('render'),
    rootHasChildren: () => rootFilled,
    splash: () => ({ classList: { add: (name) => void splash.classes.push(name) }, remove: () => void (splash.removed = true) }),
    nextFrame: (callback) => void frames.push(callback),
    later: (callback, ms) => void timers.push([callback, ms]),
  };
  return {
    deps,
    steps,
    storage,
    splash,
    consoleLines,
    frame: () => frames.shift()?.(),
    frameCount: () => frames.length,
    timers,
    fillRoot: () => (rootFilled = true),
    finishInit: async () => {
      initDone();
      await new Promise((resolve) => setTimeout(resolve, 0));
    },
    unload: () => unload(),
    emitLog: (record: LauncherLogRecord) => logHandler(record),
  };
}

describe('page boot', () => {
  it('starts in order and records the first launch once', async () => {
    const h = bootHarness({}, { referrer: 'https://orvalis.app/download' });
    bootPage(h.deps);
    expect(h.steps).toEqual([
      'listen log://log',
      'log.info Orvalis frontend starting...',
      'analytics.init',
      'session.start',
      'onUnload',
      'render',
    ]);
    await h.finishInit();
    expect(h.steps.slice(6)).toEqual([
      'track first_launch {"referrer":"https://orvalis.app/download"}',
      'track app_launch {"language":"en"}',
    ]);
    expect(h.storage.get('orvalis-launched')).toBe('1');

    const again = bootHarness({ 'orvalis-launched': '1', 'orvalis-language': 'de' });
    bootPage(again.deps);
    await again.finishInit();
    expect(again.steps.filter((s) => s.startsWith('track'))).toEqual(['track app_launch {"language":"de"}']);
  });

  it('closes the session and the usage events when the window unloads', () => {
    const h = bootHarness();
    bootPage(h.deps);
    h.steps.length = 0;
    h.unload();
    expect(h.steps).toEqual(['track app_close undefined', 'analytics.destroy', 'session.stop']);
  });

  it('hides the splash at the first frame with a rendered root and removes it 200 ms later', () => {
    const h = bootHarness();
    bootPage(h.deps);
    h.frame();
    h.frame();
    expect(h.splash.classes).toEqual([]);
    expect(h.frameCount()).toBe(1);
    h.fillRoot();
    h.frame();
    expect(h.splash.classes).toEqual(['hidden']);
    expect(h.splash.removed).toBe(false);
    expect(h.timers.map(([, ms]) => ms)).toEqual([200]);
    h.timers[0][0]();
    expect(h.splash.removed).toBe(true);
    expect(h.frameCount()).toBe(0);
    expect(h.steps).toContain('log.info Orvalis frontend initialized');
  });

  it('goes on when the log subscription fails', async () => {
    const h = bootHarness({}, { failListen: true });
    bootPage(h.deps);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.consoleLines).toContain('error Failed to subscribe to launcher logs: no bridge');
    expect(h.steps).toContain('render');
  });

  it('copies launcher records into the console at their level without colour codes', () => {
    const lines: string[] = [];
    const target = {
      debug: (m: string) => void lines.push(`debug ${m}`),
      info: (m: string) => void lines.push(`info ${m}`),
      warn: (m: string) => void lines.push(`warn ${m}`),
      error: (m: string) => void lines.push(`error ${m}`),
    };
    const records: LauncherLogRecord[] = [
      { level: 1, message: 'trace line' },
      { level: 2, message: 'debug line' },
      { level: 3, message: '\u001b[32mINFO\u001b[0m ready' },
      { level: 4, message: '\u001b[1;33mWARN\u001b[0m slow' },
      { level: 5, message: 'broken' },
    ];
    for (const record of records) copyToConsole(target, record);
    expect(lines).toEqual(['debug trace line', 'debug debug line', 'info INFO ready', 'warn WARN slow', 'error broken']);
  });
});
