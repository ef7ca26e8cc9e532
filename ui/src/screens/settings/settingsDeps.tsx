// What the settings screen takes from the rest of the page. The page uses
// its own; tests hand in a launcher, a settings store and timers of their own.

import { createContext, useContext, type ReactNode } from 'react';
import { invoke as launcherInvoke, listen as launcherListen, type InvokeFn, type ListenFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { useSettingsStore } from '../../stores/settingsStore';

export interface SettingsDeps {
  invoke: InvokeFn;
  listen: ListenFn;
  log: PageLog;
  useSettingsStore: typeof useSettingsStore;
  storage: () => Storage | null;
  writeClipboard: (text: string) => Promise<void>;
  reloadPage: () => void;
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export const pageSettingsDeps: SettingsDeps = {
  invoke: (name, args) => launcherInvoke(name, args),
  listen: (event, handler) => launcherListen(event, handler),
  log: pageLog,
  useSettingsStore,
  storage: localStorageOrNull,
  writeClipboard: (text) => navigator.clipboard.writeText(text),
  reloadPage: () => window.location.reload(),
};

const SettingsDepsContext = createContext<SettingsDeps>(pageSettingsDeps);

export function SettingsDepsProvider({ deps, children }: { deps: SettingsDeps; children: ReactNode }) {
  return <SettingsDepsContext.Provider value={deps}>{children}</SettingsDepsContext.Provider>;
}

export function useSettingsDeps(): SettingsDeps {
  return useContext(SettingsDepsContext);
}
