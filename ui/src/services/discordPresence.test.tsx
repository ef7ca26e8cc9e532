// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { Profile, Settings } from '../lib/types';
import { useGameStore } from '../stores/gameStore';
import { useProfileStore } from '../stores/profileStore';
import { useSettingsStore } from '../stores/settingsStore';
import { createDiscordPresenceHook } from './discordPresence';

const settings = (discordRichPresence: boolean) => ({ discordRichPresence }) as Settings;

function presence(handlers: Parameters<typeof fakeLauncher>[0] = {}) {
  const launcher = fakeLauncher({
    discord_connect: () => null,
    discord_disconnect: () => null,
    discord_set_playing: () => null,
    discord_set_launcher: () => null,
    ...handlers,
  });
  return { launcher, useDiscordPresence: createDiscordPresenceHook(launcher) };
}

// Lets answered calls and the renders they cause settle.
const settle = () => act(async () => {});

beforeEach(() => {
  useSettingsStore.setState({ settings: null });
  useGameStore.setState({ isGameRunning: false });
  useProfileStore.setState({ selectedProfile: null });
});
afterEach(() => {
  useSettingsStore.setState({ settings: null });
  useGameStore.setState({ isGameRunning: false });
});

describe('useDiscordPresence', () => {
  it('connects before the settings arrive and disconnects when they turn it off', async () => {
    const { launcher, useDiscordPresence } = presence();
    renderHook(() => useDiscordPresence());
    await settle();
    expect(launcher.names()).toEqual(['discord_connect']);
    act(() => useSettingsStore.setState({ settings: settings(false) }));
    await settle();
    expect(launcher.names()).toEqual(['discord_connect', 'discord_disconnect']);
    expect(launcher.texts('info')).toEqual(['[Discord RPC] Connected', '[Discord RPC] Disconnected']);
  });

  it('shows the game while it runs and the launcher after, and disconnects on unmount', async () => {
    const { launcher, useDiscordPresence } = presence();
    useProfileStore.setState({ selectedProfile: { id: 'p', version: '1.21.4' } as Profile });
    const view = renderHook(() => useDiscordPresence());
    await settle();
    act(() => useGameStore.setState({ isGameRunning: true }));
    await settle();
    act(() => useGameStore.setState({ isGameRunning: false }));
    await settle();
    act(() => useProfileStore.setState({ selectedProfile: null }));
    act(() => useGameStore.setState({ isGameRunning: true }));
    await settle();
    view.unmount();
    await settle();
    expect(launcher.calls).toEqual([
      { name: 'discord_connect', args: {} },
      { name: 'discord_set_playing', args: { version: '1.21.4' } },
      { name: 'discord_set_launcher', args: {} },
      { name: 'discord_set_playing', args: { version: 'Unknown' } },
      { name: 'discord_disconnect', args: {} },
    ]);
  });

  it('only logs when the presence commands are not there', async () => {
    const { launcher, useDiscordPresence } = presence({ discord_connect: undefined as never });
    delete launcher.handlers.discord_connect;
    const view = renderHook(() => useDiscordPresence());
    await settle();
    act(() => useGameStore.setState({ isGameRunning: true }));
    await settle();
    view.unmount();
    await settle();
    expect(launcher.names()).toEqual(['discord_connect']);
    expect(launcher.texts('warn')).toEqual(['[Discord RPC] Failed to connect: Not implemented: discord_connect']);
  });
});
