// What the Home and Partners screens take from the rest of the page: the
// stores, the account manager, the launcher bridge, the page log, the
// usage-event client and the partner list. The page uses its own; tests
// hand in stores and a launcher of their own.

import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import { AccountManager } from '../../accounts/AccountManager';
import { analytics } from '../../lib/analytics';
import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { useGameStore } from '../../stores/gameStore';
import { useProfileStore } from '../../stores/profileStore';
import { useVersionStore } from '../../stores/versionStore';
import type { Profile } from '../../lib/types';
import type { LaunchFlowDeps } from './launchFlow';
import { PlayerCard } from './PlayerCard';
import type { StatusTable } from './partnerStatus';
import { useHomeData as pageUseHomeData, type HomeData } from './useHomeData';

export interface ScreenAccounts extends Pick<
  AccountManager,
  'initialize' | 'getAccounts' | 'getAccount' | 'getActiveAccount' | 'isAccountValid' | 'refreshAccountIfNeeded'
> {}

// The card the Play button sits at the foot of.
export type HomeCardComponent = ComponentType<{ profile: Profile | null; children?: ReactNode }>;

export interface HomeDeps {
  Card: HomeCardComponent;
  useGameStore: typeof useGameStore;
  useVersionStore: typeof useVersionStore;
  useProfileStore: typeof useProfileStore;
  accounts: () => ScreenAccounts;
  invoke: InvokeFn;
  log: PageLog;
  track: (eventType: string, properties?: Record<string, unknown>) => void;
  storage: () => Storage | null;
  useHomeData: () => HomeData;
  homeStatus: StatusTable;
  partnersStatus: StatusTable;
  monotonicNow: () => number;
  wallNow: () => number;
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function PagePlayerCard({ children }: { profile: Profile | null; children?: ReactNode }) {
  return <PlayerCard>{children}</PlayerCard>;
}

export const pageHomeDeps: HomeDeps = {
  Card: PagePlayerCard,
  useGameStore,
  useVersionStore,
  useProfileStore,
  accounts: () => AccountManager.getInstance(),
  invoke: (name, args) => launcherInvoke(name, args),
  log: pageLog,
  track: (eventType, properties) => analytics.track(eventType, properties),
  storage: localStorageOrNull,
  useHomeData: pageUseHomeData,
  homeStatus: new Map(),
  partnersStatus: new Map(),
  monotonicNow: () => performance.now(),
  wallNow: () => Date.now(),
};

const HomeDepsContext = createContext<HomeDeps>(pageHomeDeps);

export function HomeDepsProvider({ deps, children }: { deps: HomeDeps; children: ReactNode }) {
  return <HomeDepsContext.Provider value={deps}>{children}</HomeDepsContext.Provider>;
}

export function useHomeDeps(): HomeDeps {
  return useContext(HomeDepsContext);
}

export function launchFlowDeps(deps: HomeDeps): LaunchFlowDeps {
  return {
    selectedProfile: () => deps.useProfileStore.getState().selectedProfile,
    gameState: () => deps.useGameStore.getState(),
    versionState: () => deps.useVersionStore.getState(),
    accounts: deps.accounts(),
    invoke: deps.invoke,
    log: deps.log,
    monotonicNow: deps.monotonicNow,
  };
}
