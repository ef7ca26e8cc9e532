// What the Profiles screen takes from the rest of the page: the profile,
// settings, version and mod stores, the account manager with its
// "accountChanged" window event, the launcher bridge and the page log.
// The page uses its own; tests hand in stores over a launcher of their own.

import { createContext, useContext, type ReactNode } from 'react';
import { AccountManager } from '../../accounts/AccountManager';
import { onAccountChanged } from '../../accounts/events';
import { invoke as launcherInvoke, listen as launcherListen, type InvokeFn, type ListenFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { defaultStoreDeps } from '../../stores/defaultDeps';
import { useProfileStore } from '../../stores/profileStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { useVersionStore } from '../../stores/versionStore';
import { createModStore, type ModStore } from './modStore';

// The part of the account manager the cards and the editor read.
export type ProfileAccounts = Pick<AccountManager, 'initialize' | 'getAccounts' | 'getAccount' | 'getActiveAccount'>;

export interface ProfilesDeps {
  useProfileStore: typeof useProfileStore;
  useSettingsStore: typeof useSettingsStore;
  useVersionStore: typeof useVersionStore;
  useModStore: ModStore;
  accounts: () => ProfileAccounts;
  onAccountChanged: (handler: () => void) => () => void;
  invoke: InvokeFn;
  listen: ListenFn;
  log: PageLog;
  now: () => number;
  random: () => number;
}

// The page's mod store lives from the first visit of the Profiles screen
// until the page unloads; its presets are asked for once on creation.
let pageModStore: ModStore | null = null;
function modStoreOfPage(): ModStore {
  if (!pageModStore) {
    pageModStore = createModStore(defaultStoreDeps);
    pageModStore.getState().fetchPresets().catch(() => undefined);
  }
  return pageModStore;
}

export const pageProfilesDeps: ProfilesDeps = {
  useProfileStore,
  useSettingsStore,
  useVersionStore,
  get useModStore() {
    return modStoreOfPage();
  },
  accounts: () => AccountManager.getInstance(),
  onAccountChanged: (handler) => onAccountChanged(handler),
  invoke: (name, args) => launcherInvoke(name, args),
  listen: (event, handler) => launcherListen(event, handler),
  log: pageLog,
  now: () => Date.now(),
  random: () => Math.random(),
};

const ProfilesDepsContext = createContext<ProfilesDeps>(pageProfilesDeps);

export function ProfilesDepsProvider({ deps, children }: { deps: ProfilesDeps; children: ReactNode }) {
  return <ProfilesDepsContext.Provider value={deps}>{children}</ProfilesDepsContext.Provider>;
}

export function useProfilesDeps(): ProfilesDeps {
  return useContext(ProfilesDepsContext);
}
