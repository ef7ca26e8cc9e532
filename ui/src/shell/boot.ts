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
  analytics: { init(): Promise<void>; track(eventType: string, properties?: Record<string, unknown>): void; destroy(): void };
  session: { start(): void; stop(): void };
  storage: Pick<Storage, 'getItem' | 'setItem'> | null;
  referrer: string;
  onUnload(handler: () => void): void;
  render(): void;
  rootHasChildren(): boolean;
  splash(): { classList: { add(name: string): void }; remove(): void } | null;
  nextFrame(callback: () => void): void;
  later(callback: () => void, ms: number): void;
}

export const LAUNCHED_KEY = 'orvalis-launched';
export const LANGUAGE_KEY = 'orvalis-language';
export const SPLASH_REMOVE_DELAY_MS = 200;

// Terminal colour sequences that the launcher's log lines may carry.
// eslint-disable-next-line no-control-regex
const ANSI_ESCAPES = /\u001b\[[0-9;]*[A-Za-z]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_ESCAPES, '');
}

export function copyToConsole(target: ConsoleLike, record: LauncherLogRecord): void {
  const message = stripAnsi(String(record?.message ?? ''));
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

function read(storage: BootDeps['storage'], key: string): string | null {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

function write(storage: BootDeps['storage'], key: string, value: string) {
  try {
    storage?.setItem(key, value);
  } catch {
    // Without storage the page counts every start as a first one.
  }
}

export function bootPage(deps: BootDeps): void {
  deps.listen('log://log', (record) => copyToConsole(deps.console, record)).catch((error) =>
    deps.console.error('Failed to subscribe to launcher logs:', error),
  );

  deps.log.info('Orvalis frontend starting...');

  deps.analytics
    .init()
    .then(() => {
      if (read(deps.storage, LAUNCHED_KEY) === null) {
        write(deps.storage, LAUNCHED_KEY, '1');
        deps.analytics.track('first_launch', deps.referrer ? { referrer: deps.referrer } : undefined);
      }
      deps.analytics.track('app_launch', { language: read(deps.storage, LANGUAGE_KEY) ?? 'en' });
    })
    .catch((error) => deps.console.error('Failed to start usage events:', error));

  deps.session.start();

  deps.onUnload(() => {
    deps.analytics.track('app_close');
    deps.analytics.destroy();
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
