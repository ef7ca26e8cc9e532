// Which account a profile plays with, as its card shows it: the account the
// profile names, else the launcher's active account ("↻" marks the latter).

import type { Account, Profile } from '../../lib/types';

export interface AccountsView {
  accounts: Account[];
  active: Account | null;
}

export interface CardAccount {
  account: Account | null;
  line: string;
}

export function cardAccount(profile: Pick<Profile, 'accountId'>, view: AccountsView): CardAccount {
  if (profile.accountId) {
    const account = view.accounts.find((candidate) => candidate.id === profile.accountId) ?? null;
    return { account, line: account?.profile.username ?? 'No account' };
  }
  return { account: view.active, line: `↻ ${view.active?.profile.username ?? 'No active account'}` };
}

