// The two kinds of account: offline ones, made by the page from a name, and
// Microsoft ones, signed in through the launcher's sign-in steps (the
// launcher talks to Microsoft, Xbox Live and the game's services; the page
// passes each step's result to the next).
//
// Tokens and codes never reach a log: progress lines name the steps, the
// user name and the profile id, and give only the lengths of secrets.

import type { InvokeFn } from '../lib/bridge';
import type { Account, AccountProfile, AccountType } from '../lib/types';
import { offlineUuid } from './offlineUuid';

// A game token that expires within this many seconds is renewed first.
export const REFRESH_MARGIN_SECONDS = 300;
const DEFAULT_EXPIRES_IN = 3600;
const DEFAULT_TOKEN_TYPE = 'Bearer';

export interface AuthProvider {
  readonly accountType: AccountType;
  login(...args: string[]): Promise<Account>;
  refresh(account: Account): Promise<Account>;
  logout(account: Account): Promise<void>;
  getProfile(account: Account): AccountProfile;
  isValid(account: Account): boolean;
  needsRefresh?(account: Account): boolean;
  canRefresh?(account: Account): boolean;
  createAccount?(username: string): Account;
}

export interface ProviderDeps {
  invoke: InvokeFn;
  // Wall-clock milliseconds.
  now: () => number;
  // Where the sign-in progress goes (the web view's developer console).
  console: Pick<Console, 'log' | 'error'>;
}

function isoNow(deps: Pick<ProviderDeps, 'now'>): string {
  return new Date(deps.now()).toISOString();
}

function nowSeconds(deps: Pick<ProviderDeps, 'now'>): number {
  return deps.now() / 1000;
}

function wholeNumber(value: unknown, fallback: number): number {
  if (value === undefined || value === null) return fallback;
  const n = typeof value === 'number' ? Math.trunc(value) : Number.parseInt(String(value), 10);
  return Number.isFinite(n) ? n : fallback;
}

export class OfflineAuthProvider implements AuthProvider {
  readonly accountType = 'OFFLINE' as const;

  constructor(private readonly deps: Pick<ProviderDeps, 'now'>) {}

  async login(username?: string): Promise<Account> {
    if (!username) throw new Error('Offline login requires username');
    return this.createAccount(username);
  }

  createAccount(username: string): Account {
    const uuid = offlineUuid(username);
    const now = isoNow(this.deps);
    return {
      id: `offline-${uuid}`,
      type: 'OFFLINE',
      profile: { username, uuid },
      authState: 'offline',
      createdAt: now,
      lastUsedAt: now,
    };
  }

  async refresh(account: Account): Promise<Account> {
    return { ...account, authState: 'offline', lastUsedAt: isoNow(this.deps) };
  }

  async logout(): Promise<void> {}

  getProfile(account: Account): AccountProfile {
    return account.profile;
  }

  isValid(account: Account): boolean {
    return account.type === 'OFFLINE';
  }
}

// What the Microsoft token steps give.
interface MicrosoftTokens {
  accessToken: string;
  refreshToken: string;
  expiresIn: number;
  tokenType: string;
}

interface XboxAnswer {
  IssueInstant?: string;
  NotAfter?: string;
  Token: string;
  DisplayClaims?: { xui?: Array<{ uhs?: string }> };
}

interface GameLoginAnswer {
  username?: string;
  roles?: unknown[];
  access_token: string;
  token_type?: string;
  expires_in?: number;
}

interface GameProfileAnswer {
  id: string;
  name: string;
  skins?: Array<{ state?: string; url?: string }>;
  capes?: Array<{ state?: string; url?: string }>;
}

interface TokenAnswer {
  access_token: string;
  refresh_token?: string;
  expires_in?: number | string;
  token_type?: string;
}

function activeUrl(items: GameProfileAnswer['skins']): string | undefined {
  return items?.find((item) => item.state === 'ACTIVE')?.url;
}

// Why a renewal failed, told from the launcher's message:
// - 'ended': the account service refused the refresh token (its OAuth error
//   code says the sign-in is over); only a new sign-in helps;
// - 'unreachable': a service gave no answer (no network, no name, refused,
//   timed out, cut off) or a 5xx; the sign-in still holds and the same
//   renewal works once the service answers;
// - 'other': any other refusal.
export type RenewalFailureCause = 'ended' | 'unreachable' | 'other';

const SIGN_IN_ENDED = /^Refresh token failed: 4\d\d .*\((invalid_grant|interaction_required|consent_required|login_required)\)$/;
const NO_ANSWER =
  /^(Failed to send refresh token request|Failed to read refresh response text|Xbox Live request failed|XSTS request failed|Minecraft authentication request failed|Minecraft profile request failed): /;
const SERVICE_DOWN =
  /^(Refresh token failed|Xbox Live authentication failed|XSTS authentication failed|Minecraft authentication failed|Minecraft profile fetch failed): 5\d\d /;

export function renewalFailureCause(message: string): RenewalFailureCause {
  if (SIGN_IN_ENDED.test(message)) return 'ended';
  if (NO_ANSWER.test(message) || SERVICE_DOWN.test(message)) return 'unreachable';
  return 'other';
}

// A renewal that failed while the sign-in may still hold: the account is
// left as it was.
export class RenewalFailed extends Error {
  constructor(
    message: string,
    readonly reason: Exclude<RenewalFailureCause, 'ended'>,
  ) {
    super(message);
    this.name = 'RenewalFailed';
  }
}

function readTokens(answer: TokenAnswer, previousRefreshToken = ''): MicrosoftTokens {
  return {
    accessToken: answer.access_token,
    refreshToken: answer.refresh_token || previousRefreshToken,
    expiresIn: wholeNumber(answer.expires_in, DEFAULT_EXPIRES_IN),
    tokenType: answer.token_type ?? DEFAULT_TOKEN_TYPE,
  };
}

export class MicrosoftAuthProvider implements AuthProvider {
  readonly accountType = 'MICROSOFT' as const;

  constructor(private readonly deps: ProviderDeps) {}

  // Signs in with the authorization code and PKCE verifier of the sign-in
  // window. Every failing step fails with the launcher's message unchanged.
  async login(authCode: string, codeVerifier?: string): Promise<Account> {
    if (!codeVerifier) throw new Error('Code verifier is required for token exchange');
    const code = authCode.trim();
    this.deps.console.log(
      `[Microsoft sign-in] Exchanging code (length ${code.length}, verifier length ${codeVerifier.length})`,
    );
    const answer = await this.deps.invoke<TokenAnswer>('exchange_code_for_tokens', { authCode: code, codeVerifier });
    const tokens = readTokens(answer);
    this.deps.console.log(
      `[Microsoft sign-in] Got Microsoft tokens (access ${tokens.accessToken.length} chars, refresh ${tokens.refreshToken.length} chars)`,
    );
    return this.completeAuthentication(tokens);
  }

  // Renews the account. When the service says the sign-in has ended, the
  // account comes back marked "expired" (it needs a new sign-in); any other
  // failure fails with RenewalFailed and leaves the account as it was.
  async refresh(account: Account): Promise<Account> {
    if (!account.tokens) throw new Error('No tokens available for refresh');
    try {
      this.deps.console.log(`[Microsoft sign-in] Renewing ${account.profile.username}`);
      const refreshToken = account.tokens.refreshToken;
      const answer = await this.deps.invoke<TokenAnswer>('refresh_microsoft_tokens', { refreshToken });
      const renewed = await this.completeAuthentication(readTokens(answer, refreshToken));
      return { ...renewed, id: account.id, createdAt: account.createdAt };
    } catch (error) {
      this.deps.console.error(`[Microsoft sign-in] Renewal failed for ${account.profile.username}:`, error);
      const message = error instanceof Error ? error.message : String(error);
      const cause = renewalFailureCause(message);
      if (cause === 'ended') return { ...account, authState: 'expired' };
      throw new RenewalFailed(message, cause);
    }
  }

  // From the Microsoft tokens on: Xbox Live, XSTS, the game login and the
  // game profile.
  async completeAuthentication(microsoft: MicrosoftTokens): Promise<Account> {
    const { invoke, console } = this.deps;
    console.log('[Microsoft sign-in] Xbox Live');
    const xbox = await invoke<XboxAnswer>('authenticate_xbox_live', { accessToken: microsoft.accessToken });
    console.log('[Microsoft sign-in] XSTS');
    const xsts = await invoke<XboxAnswer>('authenticate_xsts', { xblToken: xbox.Token });
    const userHash = xsts.DisplayClaims?.xui?.[0]?.uhs;
    if (!userHash) throw new Error('XSTS answer holds no user hash');
    console.log('[Microsoft sign-in] Game login');
    const game = await invoke<GameLoginAnswer>('authenticate_minecraft', { xstsToken: xsts.Token, userHash });
    const gameExpiresIn = wholeNumber(game.expires_in, DEFAULT_EXPIRES_IN);
    console.log(`[Microsoft sign-in] Game token (${game.access_token.length} chars, ${gameExpiresIn} s)`);
    const profile = await invoke<GameProfileAnswer>('fetch_minecraft_profile', { accessToken: game.access_token });
    console.log(`[Microsoft sign-in] Profile ${profile.name} (${profile.id})`);

    const accountProfile: AccountProfile = { username: profile.name, uuid: profile.id };
    const skinUrl = activeUrl(profile.skins);
    const capeUrl = activeUrl(profile.capes);
    if (skinUrl) accountProfile.skinUrl = skinUrl;
    if (capeUrl) accountProfile.capeUrl = capeUrl;
    const now = isoNow(this.deps);
    return {
      id: `microsoft-${profile.id}`,
      type: 'MICROSOFT',
      profile: accountProfile,
      authState: 'authenticated',
      tokens: {
        refreshToken: microsoft.refreshToken,
        accessToken: game.access_token,
        expiresAt: Math.floor(nowSeconds(this.deps) + gameExpiresIn),
      },
      createdAt: now,
      lastUsedAt: now,
    };
  }

  async logout(): Promise<void> {}

  getProfile(account: Account): AccountProfile {
    return account.profile;
  }

  isValid(account: Account): boolean {
    if (account.type !== 'MICROSOFT' || !account.tokens) return false;
    return account.tokens.expiresAt > nowSeconds(this.deps) + REFRESH_MARGIN_SECONDS || this.canRefresh(account);
  }

  needsRefresh(account: Account): boolean {
    if (account.type !== 'MICROSOFT' || !account.tokens) return false;
    return account.tokens.expiresAt <= nowSeconds(this.deps) + REFRESH_MARGIN_SECONDS;
  }

  canRefresh(account: Account): boolean {
    return account.type === 'MICROSOFT' && !!account.tokens?.refreshToken;
  }
}
