// What the Accounts screen takes from the rest of the page: the account
// manager, the launcher bridge, the profile list, the "accountChanged"
// window event and the game's web pages. The page uses its own; tests hand
// in a manager over a launcher of their own.

import { createContext, useContext, type ReactNode } from 'react';
import { AccountManager } from '../../accounts/AccountManager';
import { notifyAccountChanged, onAccountChanged } from '../../accounts/events';
import { invoke as launcherInvoke, type InvokeFn } from '../../lib/bridge';
import { pageLog, type PageLog } from '../../lib/pageLog';
import { useProfileStore } from '../../stores/profileStore';

export type AccountsManager = Pick<
  AccountManager,
  | 'initialize'
  | 'getAccounts'
  | 'getActiveAccount'
  | 'addAccount'
  | 'addExistingAccount'
  | 'setActiveAccount'
  | 'removeAccount'
  | 'getProviderByType'
>;

// The game's own pages that the purchase links open.
export interface GamePages {
  website: string;
  purchase: string;
}

export const GAME_PAGES: GamePages = {
  website: 'https://www.minecraft.net/',
  purchase: 'https://www.minecraft.net/store/minecraft-java-bedrock-edition-pc',
};

export interface AccountsDeps {
  accounts: () => AccountsManager;
  invoke: InvokeFn;
  // Reloads the profile list and answers how many profiles there are.
  countProfiles: () => Promise<number>;
  notifyAccountChanged: () => void;
  onAccountChanged: (handler: () => void) => () => void;
  gamePages: GamePages;
  log: PageLog;
}

export const pageAccountsDeps: AccountsDeps = {
  accounts: () => AccountManager.getInstance(),
  invoke: (name, args) => launcherInvoke(name, args),
  countProfiles: async () => {
    await useProfileStore.getState().fetchProfiles();
    return useProfileStore.getState().profiles.length;
  },
  notifyAccountChanged: () => notifyAccountChanged(),
  onAccountChanged: (handler) => onAccountChanged(handler),
  gamePages: GAME_PAGES,
  log: pageLog,
};

const AccountsDepsContext = createContext<AccountsDeps>(pageAccountsDeps);

export function AccountsDepsProvider({ deps, children }: { deps: AccountsDeps; children: ReactNode }) {
  return <AccountsDepsContext.Provider value={deps}>{children}</AccountsDepsContext.Provider>;
}

export function useAccountsDeps(): AccountsDeps {
  return useContext(AccountsDepsContext);
}
