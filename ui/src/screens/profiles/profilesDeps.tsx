// What the Profiles screen takes from the rest of the page: the profile,
// settings and version stores, the launcher bridge and the page log. The
// page uses its own; tests hand in stores over a launcher of their own.

import { createContext, useContext, type ReactNode } from 'react';
import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { useProfileStore } from '../../stores/profileStore';
import { useSettingsStore } from '../../stores/settingsStore';
import { useVersionStore } from '../../stores/versionStore';

export interface ProfilesDeps {
  useProfileStore: typeof useProfileStore;
  useSettingsStore: typeof useSettingsStore;
  useVersionStore: typeof useVersionStore;
  invoke: InvokeFn;
  log: PageLog;
}

export const pageProfilesDeps: ProfilesDeps = {
  useProfileStore,
  useSettingsStore,
  useVersionStore,
  invoke: (name, args) => launcherInvoke(name, args),
  log: pageLog,
};

const ProfilesDepsContext = createContext<ProfilesDeps>(pageProfilesDeps);

export function ProfilesDepsProvider({ deps, children }: { deps: ProfilesDeps; children: ReactNode }) {
  return <ProfilesDepsContext.Provider value={deps}>{children}</ProfilesDepsContext.Provider>;
}

export function useProfilesDeps(): ProfilesDeps {
  return useContext(ProfilesDepsContext);
}
