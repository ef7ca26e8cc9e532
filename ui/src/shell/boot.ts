// How the page starts: copy the launcher's log records into the developer
// console, start the usage-event client and session tracking, render, and
// fade the splash out once the first screen is drawn.

import type { PageLog } from '../lib/pageLog';

type Unlisten = () => void;

export interface LauncherLogRecord {
  message: string;
  level: number;
}

export type ConsoleLike = Pick<Console, 'debug' | 'info' | 'warn' | 'error'>;

export interface BootDeps {
  listen(event: string, handler: (payload: LauncherLogRecord) => void): Promise<Unlisten>;
  log: PageLog;
  console: ConsoleLike;
  // The usage-event client: started (with the start's own events) without
  // waiting, and stopped when the window closes.
  usageEvents: { start(): Promise<void>; stop(): void };
  session: { start(): void; stop(): void };
  onUnload(handler: () => void): void;
  render(): void;
  rootHasChildren(): boolean;
  splash(): { classList: { add(name: string): void }; remove(): void } | null;
  nextFrame(callback: () => void): void;
  later(callback: () => void, ms: number): void;
}

export const SPLASH_REMOVE_DELAY_MS = 200;

// Terminal colour sequences that the launcher's log lines may carry.
// eslint-disable-next-line no-control-regex
const ANSI_ESCAPES = /\u001b\[[0-9;]*[A-Za-z]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_ESCAPES, '');
}

// The launcher writes the page's own console lines into its log under this
// target; copying those records back into the console would echo each of
// them again, without end.
const CONSOLE_ECHO = /^(?:\[[^\]]*\]){2}\[webview::console\]/;

export function isConsoleEcho(message: string): boolean {
  return CONSOLE_ECHO.test(message);
}

export function copyToConsole(target: ConsoleLike, record: LauncherLogRecord): void {
  const message = stripAnsi(String(record?.message ?? ''));
  if (isConsoleEcho(message)) return;
  switch (record?.level) {
    case 5:
      target.error(message);
      break;
    case 4:
      target.warn(message);
      break;
    case 1:
    case 2:
      target.debug(message);
      break;
    default:
      target.info(message);
  }
}

export function bootPage(deps: BootDeps): void {
  deps.listen('log://log', (record) => copyToConsole(deps.console, record)).catch((error) =>
    deps.console.error('Failed to subscribe to launcher logs:', error),
  );

  deps.log.info('Orvalis frontend starting...');

  deps.usageEvents.start().catch((error) => deps.console.error('Failed to start usage events:', error));

  deps.session.start();

  deps.onUnload(() => {
    deps.usageEvents.stop();
    deps.session.stop();
  });

  deps.render();

  const waitForFirstScreen = () => {
    if (!deps.rootHasChildren()) {
      deps.nextFrame(waitForFirstScreen);
      return;
    }
    const splash = deps.splash();
    if (splash) {
      splash.classList.add('hidden');
      deps.later(() => splash.remove(), SPLASH_REMOVE_DELAY_MS);
    }
    deps.log.info('Orvalis frontend initialized');
  };
  deps.nextFrame(waitForFirstScreen);
}
