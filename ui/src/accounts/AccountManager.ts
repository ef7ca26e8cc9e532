// The user's accounts: loaded from the launcher, changed in memory and
// written back whole. One instance per page.
//
// The set is written only over a set that was read: when the last read
// failed, a change reads it again first and is refused while it cannot be
// read, so a passing read failure never replaces "accounts.json" with an
// empty list.

import { registerUsername as apiRegister, pingUsername as apiPing } from '../lib/api';
import { analytics } from '../lib/analytics';
import { invoke as launcherInvoke, type InvokeFn } from '../lib/bridge';
import { pageLog, type PageLog } from '../lib/pageLog';
import type { Account, AccountsData, AccountType } from '../lib/types';
import { ExplainedFailure } from '../errors/classifyError';
import { MicrosoftAuthProvider, OfflineAuthProvider, RenewalFailed, type AuthProvider } from './providers';

export interface AccountManagerDeps {
  invoke: InvokeFn;
  now: () => number;
  log: PageLog;
  console: Pick<Console, 'log' | 'error'>;
  track: (eventType: string, properties?: Record<string, unknown>) => void;
  registerUsername: (username: string) => Promise<unknown>;
  pingUsername: (username: string) => Promise<unknown>;
}

// The sign-in has ended: the account service refused the refresh token.
export const REFRESH_FAILED_MESSAGE = 'Failed to refresh authentication. Please re-authenticate.';
// The renewal failed without an answer that says the sign-in ended; the
// launcher's message follows.
export const RENEWAL_FAILED_PREFIX = 'Could not renew the sign-in: ';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export class AccountManager {
  private static instance: AccountManager | null = null;

  static getInstance(): AccountManager {
    AccountManager.instance ??= new AccountManager(defaultDeps());
    return AccountManager.instance;
  }

  private accountsData: AccountsData = { accounts: [] };
  private readonly providers = new Map<AccountType, AuthProvider>();
  private initialized = false;
  private firstInitialization: Promise<void> | null = null;
  // Whether `accountsData` holds what the launcher stores.
  private loaded = false;

  constructor(private readonly deps: AccountManagerDeps) {
    this.providers.set('OFFLINE', new OfflineAuthProvider(deps));
    this.providers.set('MICROSOFT', new MicrosoftAuthProvider(deps));
  }

  async initialize(): Promise<void> {
    if (this.initialized) {
      await this.loadAccounts();
      return;
    }
    // Screens that mount together share the first initialization, so an
    // expired account is renewed once (a second renewal with the same,
    // already rotated refresh token would fail and mark it expired).
    this.firstInitialization ??= (async () => {
      await this.loadAccounts();
      await this.refreshExpiredAccounts();
      this.initialized = true;
    })();
    try {
      await this.firstInitialization;
    } catch (error) {
      this.firstInitialization = null;
      throw error;
    }
  }

  async loadAccounts(): Promise<void> {
    try {
      const data = await this.deps.invoke<AccountsData>('get_accounts');
      this.accountsData = { ...data, accounts: [...(data?.accounts ?? [])] };
      this.loaded = true;
    } catch (error) {
      this.deps.console.error('Failed to load accounts, using empty data:', error);
      this.accountsData = { accounts: [] };
      this.loaded = false;
    }
  }

  async saveAccounts(): Promise<void> {
    if (!this.loaded) {
      const error = new Error('Accounts were not loaded; not saving over them');
      this.deps.console.error('Failed to save accounts:', error);
      throw error;
    }
    try {
      await this.deps.invoke('save_accounts', { accountsData: this.accountsData });
    } catch (error) {
      this.deps.console.error('Failed to save accounts:', error);
      throw error;
    }
  }

  // Before a change: the set in memory must be the stored one.
  private async ensureLoaded(): Promise<void> {
    if (this.loaded) return;
    await this.loadAccounts();
    if (!this.loaded) throw new Error('Failed to load accounts; nothing was changed');
  }

  async addAccount(accountType: AccountType, username?: string): Promise<Account> {
    const provider = this.getProviderByType(accountType);
    if (!provider) throw new Error(`Unknown account type: ${accountType}`);
    if (accountType === 'OFFLINE' && !username) throw new Error('Username required for offline account');
    if (!provider.createAccount || !username) throw new Error('Microsoft accounts are added after signing in');
    await this.ensureLoaded();
    const account = provider.createAccount(username);
    await this.store(account);
    return account;
  }

  async addExistingAccount(account: Account): Promise<void> {
    await this.ensureLoaded();
    await this.store(account);
  }

  // Adds or replaces the account, saves, records a new one and registers
  // its name with the web service in the background.
  private async store(account: Account): Promise<void> {
    const accounts = this.accountsData.accounts;
    const index = accounts.findIndex((existing) => existing.id === account.id);
    const appended = index < 0;
    if (appended) {
      accounts.push(account);
      if (accounts.length === 1) this.accountsData.activeAccountId = account.id;
    } else {
      accounts[index] = account;
    }
    await this.saveAccounts();
    if (appended) {
      this.deps.track('account_add', { accountType: account.type, isFirstAccount: accounts.length === 1 });
    }
    void this.registerAccountWithApi(account.profile.username);
  }

  async removeAccount(id: string): Promise<void> {
    await this.ensureLoaded();
    const account = this.getAccount(id);
    if (!account) throw new Error(`Account ${id} not found`);
    if (account.authState === 'authenticated') await this.getProvider(account)?.logout(account);
    this.accountsData.accounts = this.accountsData.accounts.filter((existing) => existing.id !== id);
    if (this.accountsData.activeAccountId === id) {
      this.accountsData.activeAccountId = this.accountsData.accounts[0]?.id;
    }
    await this.saveAccounts();
  }

  async setActiveAccount(id: string): Promise<void> {
    await this.ensureLoaded();
    const account = this.getAccount(id);
    if (!account) throw new Error(`Account ${id} not found`);
    if (!this.isAccountValid(account)) throw new Error(`Account ${id} is not valid`);
    this.accountsData.activeAccountId = id;
    account.lastUsedAt = new Date(this.deps.now()).toISOString();
    await this.saveAccounts();
  }

  getActiveAccount(): Account | null {
    const id = this.accountsData.activeAccountId;
    return id ? (this.getAccount(id) ?? null) : null;
  }

  getAccounts(): Account[] {
    return [...this.accountsData.accounts];
  }

  getAccount(id: string): Account | undefined {
    return this.accountsData.accounts.find((account) => account.id === id);
  }

  isAccountValid(account: Account): boolean {
    return this.getProvider(account)?.isValid(account) ?? false;
  }

  needsRefresh(account: Account): boolean {
    return this.getProvider(account)?.needsRefresh?.(account) ?? false;
  }

  getProvider(account: Account): AuthProvider | undefined {
    return this.getProviderByType(account.type);
  }

  getProviderByType(accountType: AccountType): AuthProvider | undefined {
    return this.providers.get(accountType);
  }

  // The account to launch with: renewed and stored first when its game
  // token expires within five minutes. A renewal the account service
  // refused marks the stored account as needing a new sign-in and fails
  // with REFRESH_FAILED_MESSAGE; one that got no answer fails as a
  // connection problem and changes nothing stored.
  async refreshAccountIfNeeded(account: Account): Promise<Account> {
    const provider = this.getProvider(account);
    if (!provider) throw new Error(`Unknown account type: ${account.type}`);
    if (account.type === 'OFFLINE' || !this.needsRefresh(account)) return account;
    if (!provider.canRefresh?.(account)) throw new Error('Account needs refresh but no refresh token available');
    let renewed: Account;
    try {
      renewed = await provider.refresh(account);
    } catch (error) {
      this.deps.console.error('Account renewal before launch failed:', errorText(error));
      const message = `${RENEWAL_FAILED_PREFIX}${errorText(error)}`;
      if (error instanceof RenewalFailed && error.reason === 'unreachable') {
        throw new ExplainedFailure(message, 'signInUnreachable');
      }
      throw new Error(message);
    }
    if (renewed.authState === 'expired') {
      this.deps.console.error('Account renewal before launch failed:', `the sign-in of ${account.profile.username} has ended`);
      await this.markExpired(renewed);
      throw new Error(REFRESH_FAILED_MESSAGE);
    }
    try {
      await this.ensureLoaded();
      this.replace(renewed);
      await this.saveAccounts();
      return renewed;
    } catch (error) {
      this.deps.console.error('Account renewal before launch failed:', errorText(error));
      throw new Error(`${RENEWAL_FAILED_PREFIX}${errorText(error)}`);
    }
  }

  // Stores that the account needs a new sign-in; the Accounts screen shows
  // it on the account's row until the account signs in again. A store that
  // cannot be written only costs the mark.
  private async markExpired(account: Account): Promise<void> {
    try {
      await this.ensureLoaded();
      if (this.replace(account)) await this.saveAccounts();
    } catch (error) {
      this.deps.console.error('Failed to store the expired sign-in:', errorText(error));
    }
  }

  private replace(account: Account): boolean {
    const index = this.accountsData.accounts.findIndex((existing) => existing.id === account.id);
    if (index < 0) return false;
    this.accountsData.accounts[index] = account;
    return true;
  }

  async refreshExpiredAccounts(): Promise<void> {
    let replaced = false;
    for (const account of [...this.accountsData.accounts]) {
      if (account.authState !== 'expired' || !account.tokens) continue;
      try {
        const provider = this.getProvider(account);
        if (!provider) throw new Error(`Unknown account type: ${account.type}`);
        const renewed = await provider.refresh(account);
        replaced = this.replace(renewed) || replaced;
      } catch (error) {
        this.deps.console.error(`Failed to refresh account ${account.id}:`, errorText(error));
      }
    }
    if (replaced) await this.saveAccounts();
  }

  async registerAccountWithApi(username: string): Promise<void> {
    const { log } = this.deps;
    try {
      await this.deps.registerUsername(username);
      log.debug(`Registered account "${username}" with API`);
    } catch (error) {
      log.warn('Failed to register account with API:', error);
    }
    try {
      await this.deps.pingUsername(username);
      log.debug(`Pinged API for account "${username}"`);
    } catch (error) {
      log.warn('Failed to ping API for account:', error);
    }
  }
}

function defaultDeps(): AccountManagerDeps {
  return {
    invoke: launcherInvoke,
    now: () => Date.now(),
    log: pageLog,
    console,
    track: (eventType, properties) => analytics.track(eventType, properties),
    registerUsername: apiRegister,
    pingUsername: apiPing,
  };
}
