import { describe, expect, it } from 'vitest';
import { bootPage, copyToConsole, type BootDeps, type LauncherLogRecord } from './boot';

function bootHarness(options: { failListen?: boolean; failUsage?: boolean } = {}) {
  const steps: string[] = [];
  const frames: Array<() => void> = [];
  const timers: Array<[() => void, number]> = [];
  let unload: () => void = () => undefined;
  let logHandler: (record: LauncherLogRecord) => void = () => undefined;
  let rootFilled = false;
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
    usageEvents: {
      start: () => {
        steps.push('usage.start');
        return options.failUsage ? Promise.reject('no storage') : Promise.resolve();
      },
      stop: () => void steps.push('usage.stop'),
    },
    session: { start: () => void steps.push('session.start'), stop: () => void steps.push('session.stop') },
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
    splash,
    consoleLines,
    frame: () => frames.shift()?.(),
    frameCount: () => frames.length,
    timers,
    fillRoot: () => (rootFilled = true),
    unload: () => unload(),
    emitLog: (record: LauncherLogRecord) => logHandler(record),
  };
}

describe('page boot', () => {
  it('starts in order: log copy, first line, usage events, session, render', () => {
    const h = bootHarness();
    bootPage(h.deps);
    expect(h.steps).toEqual([
      'listen log://log',
      'log.info Orvalis frontend starting...',
      'usage.start',
      'session.start',
      'onUnload',
      'render',
    ]);
  });

  it('closes the session and the usage events when the window unloads', () => {
    const h = bootHarness();
    bootPage(h.deps);
    h.steps.length = 0;
    h.unload();
    expect(h.steps).toEqual(['usage.stop', 'session.stop']);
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

  it('goes on when the log subscription or the usage events fail', async () => {
    const h = bootHarness({ failListen: true, failUsage: true });
    bootPage(h.deps);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(h.consoleLines).toContain('error Failed to subscribe to launcher logs: no bridge');
    expect(h.consoleLines).toContain('error Failed to start usage events: no storage');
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

  it("does not echo the page's own console lines that the launcher logged", () => {
    const lines: string[] = [];
    const target = { debug: (m: string) => void lines.push(m), info: (m: string) => void lines.push(m), warn: () => undefined, error: () => undefined };
    copyToConsole(target, { level: 2, message: '[2026-12-17 04:36:17][DEBUG][webview::console] app://localhost/assets/index.js:9: hello' });
    copyToConsole(target, { level: 2, message: '\u001b[2m[2026-12-17 04:36:17]\u001b[0m[DEBUG][webview::console] x' });
    copyToConsole(target, { level: 3, message: '[2026-12-17 04:36:17][INFO][webview:index.js:55] Orvalis frontend starting...' });
    copyToConsole(target, { level: 3, message: 'a line that mentions [webview::console] later' });
    expect(lines).toEqual(['[2026-12-17 04:36:17][INFO][webview:index.js:55] Orvalis frontend starting...', 'a line that mentions [webview::console] later']);
  });
});
