// Usage events of the page, queued and sent in batches to the maker's web
// service through the launcher. Unsent events are kept in local storage
// until the next start.

import { getVersion, invoke as launcherInvoke, type InvokeFn } from './bridge';
import { pageLog, type PageLog } from './pageLog';
import { createSessionId } from './sessionId';
import { STORAGE_KEYS } from './storageKeys';
import { resolveWebServiceUrl } from './webService';

export const FLUSH_INTERVAL_MS = 30_000;
export const FLUSH_THRESHOLD = 20;
export const MAX_BATCH_SIZE = 50;
export const MAX_STORED_EVENTS = 500;
export const MAX_RETRIES = 3;
export const RETRY_DELAYS_MS = [2000, 8000, 20_000];
export const EVENTS_PATH = '/api/launcher-analytics/events';

export type Platform = 'windows' | 'macos' | 'linux' | 'unknown';

export interface UsageEvent {
  sessionId: string;
  eventType: string;
  appVersion: string;
  platform: Platform;
  language: string;
  metadata?: Record<string, unknown>;
  clientTimestamp: string;
}

export interface AnalyticsDeps {
  invoke: InvokeFn;
  getVersion: () => Promise<string>;
  log: PageLog;
  localStorage: Storage | null;
  sessionStorage: Storage | null;
  userAgent: string;
  // The web service's address, resolved when needed.
  webServiceUrl: () => string | Promise<string>;
  now: () => number;
}

export function platformFromUserAgent(userAgent: string): Platform {
  const agent = userAgent.toLowerCase();
  if (agent.includes('win')) return 'windows';
  if (agent.includes('mac')) return 'macos';
  if (agent.includes('linux')) return 'linux';
  return 'unknown';
}

function retryDelay(attempt: number): number {
  return RETRY_DELAYS_MS[attempt] ?? RETRY_DELAYS_MS[RETRY_DELAYS_MS.length - 1];
}

export class AnalyticsClient {
  queue: UsageEvent[] = [];
  sessionId: string;
  appVersion = '0.0.0';
  platform: Platform;
  language = 'en';
  flushTimer: ReturnType<typeof setInterval> | null = null;
  isFlushing = false;
  initialized = false;

  constructor(private readonly deps: AnalyticsDeps) {
    this.sessionId = this.resolveSessionId();
    this.platform = platformFromUserAgent(deps.userAgent);
    this.loadBufferedEvents();
  }

  async init(): Promise<void> {
    try {
      this.appVersion = await this.deps.getVersion();
    } catch {
      this.appVersion = '0.0.0';
    }
    if (this.appVersion !== '0.0.0') {
      const storage = this.deps.localStorage;
      try {
        const previous = storage?.getItem(STORAGE_KEYS.appVersion);
        if (previous && previous !== this.appVersion) {
          this.track('app_update', { fromVersion: previous, toVersion: this.appVersion });
        }
        storage?.setItem(STORAGE_KEYS.appVersion, this.appVersion);
      } catch {
        // Storage refused: the next start sees no previous version.
      }
    }
    if (this.flushTimer === null) this.flushTimer = setInterval(() => this.flush(), FLUSH_INTERVAL_MS);
    this.initialized = true;
    this.deps.log.debug(`[Analytics] Initialized – v${this.appVersion} ${this.platform}`);
  }

  setLanguage(language: string): void {
    this.language = language;
  }

  getSessionId(): string {
    return this.sessionId;
  }

  track(eventType: string, properties?: Record<string, unknown>): void {
    const event: UsageEvent = {
      sessionId: this.sessionId,
      eventType,
      appVersion: this.appVersion,
      platform: this.platform,
      language: this.language,
      clientTimestamp: new Date(this.deps.now()).toISOString(),
    };
    if (properties) event.metadata = properties;
    this.queue.push(event);
    this.deps.log.debug(`[Analytics] Queued: ${eventType}`);
    if (this.initialized && this.queue.length >= FLUSH_THRESHOLD) this.flush();
  }

  destroy(): void {
    if (this.flushTimer !== null) {
      clearInterval(this.flushTimer);
      this.flushTimer = null;
    }
    if (this.queue.length === 0) return;
    this.flush();
    this.persistToLocalStorage();
  }

  resolveSessionId(): string {
    const storage = this.deps.sessionStorage;
    try {
      if (!storage) throw new Error('no session storage');
      const stored = storage.getItem(STORAGE_KEYS.analyticsSession);
      if (stored) return stored;
      const id = createSessionId(this.deps.now());
      storage.setItem(STORAGE_KEYS.analyticsSession, id);
      return id;
    } catch {
      return createSessionId(this.deps.now());
    }
  }

  loadBufferedEvents(): void {
    const storage = this.deps.localStorage;
    try {
      const text = storage?.getItem(STORAGE_KEYS.analyticsBuffer);
      if (!text) return;
      const events: unknown = JSON.parse(text);
      if (!Array.isArray(events) || events.length === 0) return;
      this.queue.push(...(events as UsageEvent[]));
      storage?.removeItem(STORAGE_KEYS.analyticsBuffer);
      this.deps.log.debug(`[Analytics] Loaded ${events.length} buffered events from previous session`);
    } catch {
      // Unreadable leftovers are left alone.
    }
  }

  persistToLocalStorage(): void {
    try {
      this.deps.localStorage?.setItem(
        STORAGE_KEYS.analyticsBuffer,
        JSON.stringify(this.queue.slice(0, MAX_STORED_EVENTS)),
      );
    } catch {
      // Storage full or refused: these events are lost.
    }
  }

  flush(): void {
    if (this.isFlushing || this.queue.length === 0) return;
    this.isFlushing = true;
    const batch = this.queue.splice(0, MAX_BATCH_SIZE);
    void this.sendWithRetry(batch, 0);
  }

  async sendWithRetry(batch: UsageEvent[], attempt: number): Promise<void> {
    try {
      const url = (await this.deps.webServiceUrl()) + EVENTS_PATH;
      await this.deps.invoke('post_api', { url, body: { events: batch } });
    } catch {
      this.handleFlushFailure(batch, attempt);
      return;
    }
    this.deps.log.debug(`[Analytics] Flushed ${batch.length} events`);
    this.isFlushing = false;
    if (this.queue.length >= FLUSH_THRESHOLD) this.flush();
  }

  handleFlushFailure(batch: UsageEvent[], attempt: number): void {
    if (attempt < MAX_RETRIES) {
      const delay = retryDelay(attempt);
      this.deps.log.debug(`[Analytics] Flush failed (attempt ${attempt + 1}), retrying in ${delay}ms`);
      setTimeout(() => void this.sendWithRetry(batch, attempt + 1), delay);
      return;
    }
    this.queue.unshift(...batch);
    this.deps.log.debug(`[Analytics] Flush failed after ${MAX_RETRIES} retries, ${batch.length} events re-queued`);
    this.isFlushing = false;
  }
}

function storageOf(name: 'localStorage' | 'sessionStorage'): Storage | null {
  try {
    return typeof window !== 'undefined' ? window[name] : null;
  } catch {
    return null;
  }
}

// The page's one usage-event client.
export const analytics = new AnalyticsClient({
  invoke: launcherInvoke,
  getVersion,
  log: pageLog,
  localStorage: storageOf('localStorage'),
  sessionStorage: storageOf('sessionStorage'),
  userAgent: typeof navigator !== 'undefined' ? navigator.userAgent : '',
  webServiceUrl: resolveWebServiceUrl,
  now: () => Date.now(),
});

export function track(eventType: string, properties?: Record<string, unknown>): void {
  analytics.track(eventType, properties);
}

// The start's usage events, once `init` has finished: "first_launch" on the
// very first start (remembered under "orvalis-launched"), then "app_launch"
// with the stored language.
export function recordStartEvents(client: AnalyticsClient, storage: Storage | null, referrer: string): void {
  let firstStart = false;
  let language: string | null = null;
  try {
    firstStart = storage?.getItem(STORAGE_KEYS.launched) === null;
    language = storage?.getItem(STORAGE_KEYS.language) ?? null;
  } catch {
    // Storage refused: no first-start record.
  }
  if (firstStart) {
    client.track('first_launch', referrer ? { referrer } : {});
    try {
      storage?.setItem(STORAGE_KEYS.launched, '1');
    } catch {
      // Storage refused: the next start counts as first again.
    }
  }
  client.track('app_launch', { language: language || 'en' });
}

// Start of the page: init without waiting, then the start's events.
export function startAnalytics(): Promise<void> {
  return analytics.init().then(() =>
    recordStartEvents(analytics, storageOf('localStorage'), typeof document !== 'undefined' ? document.referrer : ''),
  );
}

// The window is closing: record it, send what can be sent and keep the rest.
export function stopAnalytics(): void {
  analytics.track('app_close');
  analytics.destroy();
}
