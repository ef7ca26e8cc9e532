import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { GameLogRead } from '../lib/types';
import { createLogStore, detectLogLevel, parseLogLine } from './logStore';

describe('parseLogLine', () => {
  it('reads the game log layout', () => {
    expect(parseLogLine('[12:00:01] [Render thread/WARN]: text', 4)).toEqual({
      index: 4,
      raw: '[12:00:01] [Render thread/WARN]: text',
      level: 'WARN',
      timestamp: '12:00:01',
      thread: 'Render thread',
      source: '',
      message: 'text',
    });
    expect(parseLogLine('[09:10:11] [main/info] [net.minecraft.Client]: Loading', 0)).toMatchObject({
      level: 'INFO',
      thread: 'main',
      source: 'net.minecraft.Client',
      message: 'Loading',
    });
  });

  const keywords: Array<[string, string]> = [
    ['\tat x.y', 'INFO'],
    ['Exception: fatal error here', 'FATAL'],
    ['an Error and a warning', 'ERROR'],
    ['warn: low memory', 'WARN'],
    ['some debug output', 'DEBUG'],
    ['trace id 5', 'TRACE'],
  ];
  it.each(keywords)('gives %j the level %s by keyword', (line, level) => {
    expect(detectLogLevel(line)).toBe(level);
    expect(parseLogLine(line, 0)).toMatchObject({ level, message: line, thread: '', timestamp: '', source: '' });
  });
});

describe('LogStore reading', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function reader(answers: Array<GameLogRead | string>) {
    const launcher = fakeLauncher({
      get_game_log: () => {
        const next = answers.shift();
        if (next === undefined) return { lines: [], position: 0, fileSize: 0, truncated: false };
        if (typeof next === 'string') throw next;
        return next;
      },
    });
    return { launcher, store: createLogStore(launcher) };
  }

  it('starts afresh, reads every 500 ms from its position and numbers the entries on', async () => {
    const { launcher, store } = reader([
      { lines: ['[10:00:00] [main/INFO]: one', 'two'], position: 40, fileSize: 40, truncated: false },
      { lines: [], position: 40, fileSize: 40, truncated: false },
      'Profile gone',
      { lines: ['three'], position: 50, fileSize: 50, truncated: false },
    ]);
    store.setState({ entries: [parseLogLine('old', 0)], filePosition: 99, _nextIndex: 7, follow: false, truncated: true });
    const stop = store.getState().startPolling('p1');
    expect(store.getState()).toMatchObject({ entries: [], filePosition: 0, fileSize: 0, truncated: false, isPolling: true, _nextIndex: 0, follow: true });

    await vi.advanceTimersByTimeAsync(2000);
    expect(launcher.callsTo('get_game_log')).toEqual([
      { profileId: 'p1', position: 0 },
      { profileId: 'p1', position: 40 },
      { profileId: 'p1', position: 40 },
      { profileId: 'p1', position: 40 },
    ]);
    expect(store.getState().entries.map((e) => [e.index, e.message])).toEqual([
      [0, 'one'],
      [1, 'two'],
      [2, 'three'],
    ]);
    expect(store.getState()).toMatchObject({ filePosition: 50, fileSize: 50, _nextIndex: 3 });
    expect(launcher.texts('error')).toEqual(['[LogStore] Poll failed: Profile gone']);
    stop();
    await vi.advanceTimersByTimeAsync(2000);
    expect(launcher.callsTo('get_game_log')).toHaveLength(4);
  });

  it('keeps the lines of a truncated read: the start of a log the game wrote anew', async () => {
    const { store } = reader([
      { lines: ['[10:00:00] [main/INFO]: one'], position: 40, fileSize: 40, truncated: false },
      { lines: ['[10:00:05] [main/INFO]: new start', 'next'], position: 20, fileSize: 20, truncated: true },
      { lines: [], position: 20, fileSize: 20, truncated: false },
    ]);
    const stop = store.getState().startPolling('p1');
    await vi.advanceTimersByTimeAsync(1000);
    expect(store.getState()).toMatchObject({ filePosition: 20, fileSize: 20, truncated: true, _nextIndex: 3 });
    expect(store.getState().entries.map((e) => [e.index, e.message])).toEqual([
      [0, 'one'],
      [1, 'new start'],
      [2, 'next'],
    ]);
    await vi.advanceTimersByTimeAsync(500);
    expect(store.getState()).toMatchObject({ truncated: false, _nextIndex: 3 });
    stop();
  });

  it('drops an answer that arrives after the reading stopped', async () => {
    let answer: (read: GameLogRead) => void = () => undefined;
    const launcher = fakeLauncher({ get_game_log: () => new Promise<GameLogRead>((resolve) => (answer = resolve)) });
    const store = createLogStore(launcher);
    const stop = store.getState().startPolling('p1');
    await vi.advanceTimersByTimeAsync(500);
    stop();
    answer({ lines: ['late'], position: 5, fileSize: 5, truncated: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(store.getState().entries).toEqual([]);
    expect(store.getState().filePosition).toBe(0);
  });
});

describe('LogStore viewer state', () => {
  it('toggles, filters and clears', () => {
    const store = createLogStore(fakeLauncher());
    const s = () => store.getState();
    s().toggleVisibility();
    expect(s().isVisible).toBe(true);
    s().hide();
    expect(s().isVisible).toBe(false);
    s().show();
    s().toggleLevelFilter('DEBUG');
    s().toggleLevelFilter('TRACE');
    s().toggleLevelFilter('DEBUG');
    expect([...s().levelFilters]).toEqual(['TRACE']);
    s().setSearchQuery('error');
    s().clearFilters();
    expect(s().searchQuery).toBe('');
    expect(s().levelFilters.size).toBe(0);
    store.setState({ entries: [parseLogLine('x', 0)], filePosition: 10, _nextIndex: 1, isPolling: true });
    s().clearEntries();
    expect(s()).toMatchObject({ entries: [], filePosition: 0, _nextIndex: 0, isPolling: true });
    s().stopPolling();
    expect(s().isPolling).toBe(false);
  });
});
