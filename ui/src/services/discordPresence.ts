// Discord rich presence: connected while the setting is on (taken as on
// until the settings are loaded), showing the game while it runs and the
// launcher otherwise.

import { useEffect, useRef, useState } from 'react';
import { invoke as launcherInvoke, type InvokeFn } from '../lib/bridge';
import { pageLog, type PageLog } from '../lib/pageLog';
import { useGameStore } from '../stores/gameStore';
import { useProfileStore } from '../stores/profileStore';
import { useSettingsStore } from '../stores/settingsStore';

export interface DiscordPresenceDeps {
  invoke: InvokeFn;
  log: PageLog;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createDiscordPresenceHook(deps: DiscordPresenceDeps) {
  const { invoke, log } = deps;

  return function useDiscordPresence(): void {
    const enabled = useSettingsStore((state) => state.settings?.discordRichPresence ?? true);
    const isGameRunning = useGameStore((state) => state.isGameRunning);
    const version = useProfileStore((state) => state.selectedProfile?.version);
    const [connected, setConnected] = useState(false);
    const connectedRef = useRef(false);
    const wasRunning = useRef(false);
    const versionRef = useRef(version);
    versionRef.current = version;
    connectedRef.current = connected;

    useEffect(() => {
      if (enabled && !connected) {
        invoke('discord_connect')
          .then(() => {
            setConnected(true);
            log.info('[Discord RPC] Connected');
          })
          .catch((error) => log.warn(`[Discord RPC] Failed to connect: ${message(error)}`));
      } else if (!enabled && connected) {
        invoke('discord_disconnect')
          .then(() => {
            setConnected(false);
            log.info('[Discord RPC] Disconnected');
          })
          .catch((error) => log.warn(`[Discord RPC] Failed to disconnect: ${message(error)}`));
      }
    }, [enabled, connected]);

    useEffect(() => {
      if (!enabled || !connected) return;
      if (isGameRunning && !wasRunning.current) {
        invoke('discord_set_playing', { version: versionRef.current || 'Unknown' }).catch((error) =>
          log.warn(`[Discord RPC] Failed to set playing: ${message(error)}`),
        );
      } else if (!isGameRunning && wasRunning.current) {
        invoke('discord_set_launcher').catch((error) =>
          log.warn(`[Discord RPC] Failed to set launcher: ${message(error)}`),
        );
      }
      wasRunning.current = isGameRunning;
    }, [isGameRunning, enabled, connected]);

    useEffect(
      () => () => {
        if (connectedRef.current) invoke('discord_disconnect').catch(() => undefined);
      },
      [],
    );
  };
}

export const useDiscordPresence = createDiscordPresenceHook({ invoke: launcherInvoke, log: pageLog });
