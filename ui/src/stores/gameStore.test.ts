import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import { createGameStore } from './gameStore';

function game(handlers: Parameters<typeof fakeLauncher>[0] = {}) {
  const launcher = fakeLauncher({ launch_game: () => null, ...handlers });
  return { launcher, store: createGameStore(launcher) };
}

describe('gameStore.launchGame', () => {
  it('sends every argument, logs the launch and marks the game running', async () => {
    const { launcher, store } = game();
    launcher.handlers.launch_game = () => {
      launcher.advance(1234.4);
      return null;
    };
    const partners = [{ name: 'Hub', ip: 'play.example.net', port: 25565 }];
    await expect(
      store.getState().launchGame('p1', '1.21.4', 'auto', 4096, 'fabric', { address: 'mc.example.net', port: 25570 }, partners),
    ).resolves.toEqual({ started: true });
    expect(launcher.callsTo('launch_game')).toEqual([
      {
        profileId: 'p1',
        version: '1.21.4',
        javaPath: 'auto',
        memory: 4096,
        modLoader: 'fabric',
        serverAddress: 'mc.example.net',
        serverPort: 25570,
        partners,
      },
    ]);
    expect(launcher.texts('info')).toEqual([
      'Launching game: profile=p1, version=1.21.4, memory=4096MB, modLoader=fabric',
      'Server connection: mc.example.net:25570',
      'Writing 1 partner servers to multiplayer list',
      "[LAUNCH TIMING] invoke('launch_game') round-trip: 1234ms",
      'Game launched successfully',
    ]);
    expect(store.getState()).toMatchObject({
      isLaunching: false,
      isGameRunning: true,
      gameStartTime: launcher.now(),
      lastGameVersion: '1.21.4',
      error: null,
    });
    expect(launcher.tracked).toEqual([
      { eventType: 'game_launch', properties: { mcVersion: '1.21.4', modLoader: 'fabric', hasServer: true } },
    ]);
  });

  const optional = [
    { label: 'no loader, server or partners', loader: '', server: null, sent: { modLoader: null, serverAddress: null, serverPort: null, partners: [] } },
    { label: 'a server on port 0', loader: 'forge', server: { address: 'mc.example.net', port: 0 }, sent: { modLoader: 'forge', serverAddress: 'mc.example.net', serverPort: null, partners: [] } },
  ];
  it.each(optional)('sends none for $label', async ({ loader, server, sent }) => {
    const { launcher, store } = game();
    await store.getState().launchGame('p1', '1.8.9', '/usr/bin/java', 2048, loader, server);
    expect(launcher.callsTo('launch_game')[0]).toMatchObject(sent);
    expect(launcher.texts('info')[0]).toBe(
      `Launching game: profile=p1, version=1.8.9, memory=2048MB, modLoader=${loader || 'none'}`,
    );
    expect(launcher.tracked[0].properties).toMatchObject({ modLoader: loader || 'vanilla', hasServer: server !== null });
  });

  it('keeps a launch failure for the caller to read', async () => {
    const { launcher, store } = game({
      launch_game: () => {
        throw 'Version 1.21.4 is not installed. Please download it first.';
      },
    });
    const run = store.getState().launchGame('p1', '1.21.4', 'auto', 4096);
    expect(store.getState().isLaunching).toBe(true);
    await expect(run).resolves.toEqual({
      started: false,
      error: 'Version 1.21.4 is not installed. Please download it first.',
    });
    expect(store.getState()).toMatchObject({
      isLaunching: false,
      isGameRunning: false,
      error: 'Version 1.21.4 is not installed. Please download it first.',
    });
    expect(launcher.texts('error')).toEqual(['Failed to launch game: Version 1.21.4 is not installed. Please download it first.']);
    expect(launcher.tracked).toEqual([]);
  });
});

describe('gameStore.checkGameRunning', () => {
  it('records the exit with the play time and shows a crash', async () => {
    const { launcher, store } = game({
      is_game_running: () => false,
      get_game_crash_info: () => ({ exitCode: 1, logTail: 'boom' }),
    });
    store.setState({ isGameRunning: true, gameStartTime: launcher.now(), lastGameVersion: '1.21.4' });
    launcher.advance(61_600);
    await expect(store.getState().checkGameRunning()).resolves.toBe(false);
    expect(launcher.tracked).toEqual([{ eventType: 'game_exit', properties: { sessionDurationSeconds: 62, mcVersion: '1.21.4' } }]);
    expect(store.getState()).toMatchObject({ isGameRunning: false, gameStartTime: null, crashInfo: { exitCode: 1 } });
    expect(launcher.texts()).toEqual(['Game stopped running', 'Game crashed with exit code 1']);
    store.getState().dismissCrash();
    expect(store.getState().crashInfo).toBeNull();
  });

  it('treats a failed crash query as no crash, and reports one exit to two pollers', async () => {
    const { launcher, store } = game({
      is_game_running: () => false,
      get_game_crash_info: () => {
        throw 'busy';
      },
    });
    store.setState({ isGameRunning: true, gameStartTime: null, lastGameVersion: null });
    const [a, b] = await Promise.all([store.getState().checkGameRunning(), store.getState().checkGameRunning()]);
    expect([a, b]).toEqual([false, false]);
    expect(launcher.tracked).toEqual([{ eventType: 'game_exit', properties: {} }]);
    expect(store.getState()).toMatchObject({ isGameRunning: false, crashInfo: null });
    expect(launcher.callsTo('get_game_crash_info')).toHaveLength(1);
  });

  it('follows the answer without a transition, and keeps a failed check without changing the state', async () => {
    const { launcher, store } = game({ is_game_running: () => true });
    await expect(store.getState().checkGameRunning()).resolves.toBe(true);
    expect(store.getState().isGameRunning).toBe(true);
    expect(launcher.names()).toEqual(['is_game_running']);

    launcher.handlers.is_game_running = () => {
      throw 'Lock error';
    };
    await expect(store.getState().checkGameRunning()).resolves.toBe(false);
    expect(store.getState()).toMatchObject({ isGameRunning: true, error: 'Lock error' });
    expect(launcher.texts('error')).toEqual(['Failed to check game status: Lock error']);
  });

  it('sees no exit after the page stopped the game itself', async () => {
    const { launcher, store } = game({ kill_game: () => null, is_game_running: () => false });
    store.setState({ isGameRunning: true, isLaunching: true });
    await store.getState().killGame();
    expect(store.getState()).toMatchObject({ isGameRunning: false, isLaunching: false });
    await store.getState().checkGameRunning();
    expect(launcher.tracked).toEqual([]);
    expect(launcher.callsTo('get_game_crash_info')).toEqual([]);
    expect(launcher.texts()).toEqual(['Killing game process', 'Game process killed']);
  });

  it('keeps a failed stop', async () => {
    const { launcher, store } = game({
      kill_game: () => {
        throw 'Failed to kill game process';
      },
    });
    store.setState({ isGameRunning: true });
    await store.getState().killGame();
    expect(store.getState()).toMatchObject({ isGameRunning: true, error: 'Failed to kill game process' });
    expect(launcher.texts('error')).toEqual(['Failed to kill game: Failed to kill game process']);
  });
});

describe('gameStore.startPolling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('checks every 500 ms until stopped', async () => {
    const { launcher, store } = game({ is_game_running: () => false });
    const stop = store.getState().startPolling();
    await vi.advanceTimersByTimeAsync(1499);
    expect(launcher.callsTo('is_game_running')).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(launcher.callsTo('is_game_running')).toHaveLength(3);
    stop();
    await vi.advanceTimersByTimeAsync(5000);
    expect(launcher.callsTo('is_game_running')).toHaveLength(3);
  });
});
