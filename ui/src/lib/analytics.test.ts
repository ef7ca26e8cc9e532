import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AnalyticsClient, platformFromUserAgent, recordStartEvents, type AnalyticsDeps, type UsageEvent } from './analytics';
import { fakeLauncher } from './testing/fakeLauncher';

class MemoryStorage implements Storage {
  private items = new Map<string, string>();
  get length() {
    return this.items.size;
  }
  clear() {
    this.items.clear();
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  key(index: number) {
    return [...this.items.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
  setItem(key: string, value: string) {
    this.items.set(key, String(value));
  }
}

const EVENTS_URL = 'http://127.0.0.1:9/api/launcher-analytics/events';

function client(options: { version?: string | null; local?: Storage; session?: Storage | null; failSends?: boolean } = {}) {
  const launcher = fakeLauncher({
    post_api: () => {
      if (options.failSends) throw 'Request failed: connection refused';
      return { ok: true };
    },
  });
  const local = options.local ?? new MemoryStorage();
  const deps: AnalyticsDeps = {
    invoke: launcher.invoke,
    getVersion: async () => {
      if (options.version === null) throw 'no version';
      return options.version ?? '2.1.1';
    },
    log: launcher.log,
    localStorage: local,
    sessionStorage: options.session === undefined ? new MemoryStorage() : options.session,
    userAgent: 'Mozilla/5.0 (X11; Linux x86_64) QtWebEngine/6.4.2 Chrome/102.0.5005.177',
    webServiceUrl: () => 'http://127.0.0.1:9',
    now: launcher.now,
  };
  return { launcher, local, analytics: new AnalyticsClient(deps) };
}

const batches = (launcher: ReturnType<typeof fakeLauncher>) =>
  launcher.callsTo('post_api').map((call) => (call.body as { events: UsageEvent[] }).events);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('usage events', () => {
  it('builds events with the session, version, platform, language and time', async () => {
    const { launcher, analytics } = client();
    analytics.track('app_close');
    await analytics.init();
    analytics.setLanguage('de');
    analytics.track('language_change', { fromLanguage: 'en', toLanguage: 'de' });
    expect(analytics.queue).toEqual([
      {
        sessionId: analytics.getSessionId(),
        eventType: 'app_close',
        appVersion: '0.0.0',
        platform: 'linux',
        language: 'en',
        clientTimestamp: new Date(launcher.now()).toISOString(),
      },
      {
        sessionId: analytics.getSessionId(),
        eventType: 'language_change',
        appVersion: '2.1.1',
        platform: 'linux',
        language: 'de',
        metadata: { fromLanguage: 'en', toLanguage: 'de' },
        clientTimestamp: new Date(launcher.now()).toISOString(),
      },
    ]);
    expect(launcher.texts('debug')).toEqual([
      '[Analytics] Queued: app_close',
      '[Analytics] Initialized – v2.1.1 linux',
      '[Analytics] Queued: language_change',
    ]);
  });

  it('keeps one session id per browsing session, and a fresh one without session storage', () => {
    const session = new MemoryStorage();
    const first = client({ session }).analytics.getSessionId();
    expect(first).toMatch(/^\d+-[0-9a-z]{1,13}$/);
    expect(session.getItem('orvalis-analytics-session')).toBe(first);
    expect(client({ session }).analytics.getSessionId()).toBe(first);
    expect(client({ session: null }).analytics.getSessionId()).toMatch(/^\d+-[0-9a-z]{1,13}$/);
  });

  const agents: Array<[string, string]> = [
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'linux'],
    ['Something else', 'unknown'],
  ];
  it.each(agents)('reads the platform of %j as %s', (agent, platform) => {
    expect(platformFromUserAgent(agent)).toBe(platform);
  });

  it('records an update once when a newer version starts', async () => {
    const local = new MemoryStorage();
    local.setItem('orvalis-app-version', '2.0.0');
    const first = client({ local, version: '2.1.1' });
    await first.analytics.init();
    expect(first.analytics.queue.map((e) => [e.eventType, e.metadata])).toEqual([
      ['app_update', { fromVersion: '2.0.0', toVersion: '2.1.1' }],
    ]);
    expect(local.getItem('orvalis-app-version')).toBe('2.1.1');
    const second = client({ local, version: '2.1.1' });
    await second.analytics.init();
    expect(second.analytics.queue).toEqual([]);
    first.analytics.destroy();
    second.analytics.destroy();
  });

  it('keeps 0.0.0 and the stored version when the version cannot be read', async () => {
    const local = new MemoryStorage();
    local.setItem('orvalis-app-version', '2.0.0');
    const { analytics } = client({ local, version: null });
    await analytics.init();
    expect(analytics.appVersion).toBe('0.0.0');
    expect(local.getItem('orvalis-app-version')).toBe('2.0.0');
    expect(analytics.queue).toEqual([]);
    analytics.destroy();
  });
});

describe('sending', () => {
  it('sends at the 20th event and the rest on the next tick', async () => {
    const { launcher, analytics } = client();
    await analytics.init();
    for (let i = 0; i < 25; i++) analytics.track(`e${i}`);
    await vi.advanceTimersByTimeAsync(0);
    expect(batches(launcher).map((b) => b.length)).toEqual([20]);
    expect(launcher.callsTo('post_api')[0].url).toBe(EVENTS_URL);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(batches(launcher)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches(launcher).map((b) => b.map((e) => e.eventType))).toEqual([
      Array.from({ length: 20 }, (_, i) => `e${i}`),
      ['e20', 'e21', 'e22', 'e23', 'e24'],
    ]);
    expect(launcher.texts('debug')).toContain('[Analytics] Flushed 5 events');
    analytics.destroy();
  });

  it('waits for init before sending at the threshold', async () => {
    const { launcher, analytics } = client();
    for (let i = 0; i < 30; i++) analytics.track('early');
    await vi.advanceTimersByTimeAsync(0);
    expect(batches(launcher)).toEqual([]);
    await analytics.init();
    analytics.track('late');
    await vi.advanceTimersByTimeAsync(0);
    // 31 waiting: one batch of 31 capped at 50, sent at once.
    expect(batches(launcher).map((b) => b.length)).toEqual([31]);
    analytics.destroy();
  });

  it('sends at most 50 per batch and goes on while 20 or more wait', async () => {
    const { launcher, analytics } = client();
    for (let i = 0; i < 120; i++) analytics.track('e');
    await analytics.init();
    analytics.flush();
    await vi.advanceTimersByTimeAsync(0);
    expect(batches(launcher).map((b) => b.length)).toEqual([50, 50, 20]);
    analytics.destroy();
  });

  it('retries a batch after 2, 8 and 20 s, then puts it back in front of the queue', async () => {
    const { launcher, analytics } = client({ failSends: true });
    await analytics.init();
    analytics.track('a');
    analytics.track('b');
    analytics.flush();
    analytics.track('c');
    await vi.advanceTimersByTimeAsync(0);
    expect(batches(launcher)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1999);
    expect(batches(launcher)).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches(launcher)).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(8000);
    expect(batches(launcher)).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(19_999);
    expect(batches(launcher)).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(batches(launcher)).toHaveLength(4);
    expect(batches(launcher).every((b) => b.map((e) => e.eventType).join() === 'a,b')).toBe(true);
    expect(analytics.queue.map((e) => e.eventType)).toEqual(['a', 'b', 'c']);
    expect(analytics.isFlushing).toBe(false);
    expect(launcher.texts('debug').filter((t) => t.includes('Flush failed'))).toEqual([
      '[Analytics] Flush failed (attempt 1), retrying in 2000ms',
      '[Analytics] Flush failed (attempt 2), retrying in 8000ms',
      '[Analytics] Flush failed (attempt 3), retrying in 20000ms',
      '[Analytics] Flush failed after 3 retries, 2 events re-queued',
    ]);
    analytics.destroy();
  });
});

describe('keeping events across starts', () => {
  it('stores up to 500 unsent events at unload and sends them at the next start', async () => {
    const local = new MemoryStorage();
    const { launcher, analytics } = client({ local, failSends: true });
    for (let i = 0; i < 600; i++) analytics.track(`e${i}`);
    analytics.destroy();
    await vi.advanceTimersByTimeAsync(0);
    // The last send took the first 50; the next 500 are kept.
    expect(batches(launcher).map((b) => b.length)).toEqual([50]);
    const kept = JSON.parse(local.getItem('orvalis-analytics-buffer')!) as UsageEvent[];
    expect(kept).toHaveLength(500);
    expect(kept[0].eventType).toBe('e50');

    const next = client({ local });
    expect(next.analytics.queue).toHaveLength(500);
    expect(next.analytics.queue[0].sessionId).toBe(analytics.getSessionId());
    expect(local.getItem('orvalis-analytics-buffer')).toBeNull();
    expect(next.launcher.texts('debug')).toEqual(['[Analytics] Loaded 500 buffered events from previous session']);
  });

  const unreadable = ['{"events": 1}', 'not json', '[]'];
  it.each(unreadable)('ignores a stored buffer %j and leaves it', (text) => {
    const local = new MemoryStorage();
    local.setItem('orvalis-analytics-buffer', text);
    const { analytics } = client({ local });
    expect(analytics.queue).toEqual([]);
    expect(local.getItem('orvalis-analytics-buffer')).toBe(text);
  });

  it('stops its timer at unload', async () => {
    const { launcher, analytics } = client();
    await analytics.init();
    analytics.destroy();
    analytics.track('after');
    await vi.advanceTimersByTimeAsync(120_000);
    expect(batches(launcher)).toEqual([]);
  });
});

describe('start events', () => {
  it('records the first start once, and the launch with the stored language every time', () => {
    const local = new MemoryStorage();
    const first = client({ local });
    recordStartEvents(first.analytics, local, 'https://example.net/');
    expect(first.analytics.queue.map((e) => [e.eventType, e.metadata])).toEqual([
      ['first_launch', { referrer: 'https://example.net/' }],
      ['app_launch', { language: 'en' }],
    ]);
    expect(local.getItem('orvalis-launched')).toBe('1');

    local.setItem('orvalis-language', 'fr');
    const later = client({ local });
    recordStartEvents(later.analytics, local, '');
    expect(later.analytics.queue.map((e) => [e.eventType, e.metadata])).toEqual([['app_launch', { language: 'fr' }]]);
  });

  it('leaves an empty referrer out', () => {
    const local = new MemoryStorage();
    const { analytics } = client({ local });
    recordStartEvents(analytics, local, '');
    expect(analytics.queue[0]).toMatchObject({ eventType: 'first_launch', metadata: {} });
  });
});
