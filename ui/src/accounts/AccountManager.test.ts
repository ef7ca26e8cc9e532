import { describe, expect, it, vi } from 'vitest';
import { fakeLauncher, type Handler } from '../lib/testing/fakeLauncher';
import type { Account, AccountsData } from '../lib/types';
import { ExplainedFailure } from '../errors/classifyError';
import { AccountManager, REFRESH_FAILED_MESSAGE, RENEWAL_FAILED_PREFIX } from './AccountManager';
import { offlineUuid, sha1 } from './offlineUuid';

const NOW_S = 1_700_000_000;

// Distinct secret values, so a test can look for them in every output.
const SECRETS = {
  code: 'M.C507_SECRET-AUTH-CODE',
  verifier: 'VERIFIER-SECRET-0123456789',
  msAccess: 'EwB-MS-ACCESS-SECRET',
  msRefresh: 'M.R3-MS-REFRESH-SECRET',
  msRefresh2: 'M.R3-MS-REFRESH-ROTATED',
  xbl: 'XBL-TOKEN-SECRET',
  xsts: 'XSTS-TOKEN-SECRET',
  game: 'eyJ-GAME-ACCESS-SECRET',
};

function signInChain(): Record<string, Handler> {
  return {
    exchange_code_for_tokens: () => ({ access_token: SECRETS.msAccess, refresh_token: SECRETS.msRefresh, expires_in: 3600 }),
    refresh_microsoft_tokens: () => ({ access_token: SECRETS.msAccess, refresh_token: SECRETS.msRefresh2, expires_in: '3600' }),
    authenticate_xbox_live: () => ({ IssueInstant: 'i', NotAfter: 'n', Token: SECRETS.xbl, DisplayClaims: { xui: [{ uhs: 'uhs-1' }] } }),
    authenticate_xsts: () => ({ IssueInstant: 'i', NotAfter: 'n', Token: SECRETS.xsts, DisplayClaims: { xui: [{ uhs: 'uhs-2' }] } }),
    authenticate_minecraft: () => ({ username: 'x', roles: [], access_token: SECRETS.game, token_type: 'Bearer', expires_in: 86400 }),
    fetch_minecraft_profile: () => ({
      id: '069a79f444e94726a5befca90e38aaf5',
      name: 'Notch',
      skins: [
        { state: 'INACTIVE', url: 'http://textures.example/old' },
        { state: 'ACTIVE', url: 'http://textures.example/skin' },
      ],
      capes: [{ state: 'INACTIVE', url: 'http://textures.example/cape' }],
    }),
  };
}

// A launcher with an accounts store of its own.
function setup(stored: AccountsData = { accounts: [] }, extra: Record<string, Handler> = {}) {
  const store = { data: structuredClone(stored), saves: 0 };
  const launcher = fakeLauncher({
    get_accounts: () => structuredClone(store.data),
    save_accounts: ({ accountsData }) => {
      store.data = accountsData as AccountsData;
      store.saves++;
      return null;
    },
    ...signInChain(),
    ...extra,
  });
  launcher.setNow(NOW_S * 1000);
  const consoleLines: string[] = [];
  const record = (...values: unknown[]) => consoleLines.push(values.map(String).join(' '));
  const registered: string[] = [];
  const manager = new AccountManager({
    invoke: launcher.invoke,
    now: launcher.now,
    log: launcher.log,
    console: { log: record, error: record },
    track: launcher.track,
    registerUsername: async (name) => {
      registered.push(`register ${name}`);
    },
    pingUsername: async (name) => {
      registered.push(`ping ${name}`);
      throw new Error('API error: 503');
    },
  });
  return { launcher, manager, store, consoleLines, registered };
}

function microsoft(id: string, expiresInSeconds: number, refreshToken = SECRETS.msRefresh, authState: Account['authState'] = 'authenticated'): Account {
  return {
    id: `microsoft-${id}`,
    type: 'MICROSOFT',
    profile: { username: id, uuid: id },
    authState,
    tokens: { refreshToken, accessToken: 'old-game-token', expiresAt: NOW_S + expiresInSeconds },
    createdAt: '2025-01-01T00:00:00.000Z',
    lastUsedAt: '2025-01-01T00:00:00.000Z',
  };
}

describe('offline accounts', () => {
  it('derive their uuid from the name like the launcher does', () => {
    const hex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
    expect(hex(sha1(new TextEncoder().encode('abc')))).toBe('a9993e364706816aba3e25717850c26c9cd0d89d');
    expect(hex(sha1(new Uint8Array(0)))).toBe('da39a3ee5e6b4b0d3255bfef95601890afd80709');
    expect(hex(sha1(new TextEncoder().encode('a'.repeat(1000))))).toBe('291e9a6c66994949b57ba5e650361e98fc36b1ba');
    expect(offlineUuid('abc')).toBe('e9da528b-32c5-3107-a3e5-fadb0c302dab');
  });

  it('are added once, the first becoming active, and saved whole', async () => {
    const { manager, store, launcher, registered } = setup();
    await manager.initialize();
    const first = await manager.addAccount('OFFLINE', 'abc');
    expect(first).toMatchObject({
      id: 'offline-e9da528b-32c5-3107-a3e5-fadb0c302dab',
      type: 'OFFLINE',
      profile: { username: 'abc', uuid: 'e9da528b-32c5-3107-a3e5-fadb0c302dab' },
      authState: 'offline',
    });
    await manager.addAccount('OFFLINE', 'abc');
    await manager.addAccount('OFFLINE', 'Second');
    expect(store.data.accounts.map((a) => a.profile.username)).toEqual(['abc', 'Second']);
    expect(store.data.activeAccountId).toBe(first.id);
    expect(manager.getActiveAccount()?.id).toBe(first.id);
    expect(launcher.tracked).toEqual([
      { eventType: 'account_add', properties: { accountType: 'OFFLINE', isFirstAccount: true } },
      { eventType: 'account_add', properties: { accountType: 'OFFLINE', isFirstAccount: false } },
    ]);
    await vi.waitFor(() => expect(registered).toHaveLength(6));
    expect(registered.slice(0, 2)).toEqual(['register abc', 'ping abc']);
    expect(launcher.texts('debug')).toContain('Registered account "abc" with API');
    expect(launcher.texts('warn')).toContain('Failed to ping API for account: Error: API error: 503');
  });

  const refused = [
    { type: 'OFFLINE', name: '', message: 'Username required for offline account' },
    { type: 'LOCAL', name: 'x', message: 'Unknown account type: LOCAL' },
  ] as const;
  it.each(refused)('refuses $type "$name"', async ({ type, name, message }) => {
    const { manager, store } = setup();
    await manager.initialize();
    await expect(manager.addAccount(type as never, name)).rejects.toThrow(message);
    expect(store.saves).toBe(0);
  });
});

describe('removing and choosing accounts', () => {
  const three: AccountsData = {
    activeAccountId: 'microsoft-b',
    accounts: [microsoft('a', 3600), microsoft('b', 3600), microsoft('c', 3600)],
  };

  it('makes the first remaining account active when the active one goes, and none at the end', async () => {
    const { manager, store } = setup(three);
    await manager.initialize();
    await manager.removeAccount('microsoft-b');
    expect(store.data.activeAccountId).toBe('microsoft-a');
    await manager.removeAccount('microsoft-c');
    expect(store.data.activeAccountId).toBe('microsoft-a');
    await manager.removeAccount('microsoft-a');
    expect(store.data).toEqual({ accounts: [] });
    expect(manager.getActiveAccount()).toBeNull();
    await expect(manager.removeAccount('microsoft-a')).rejects.toThrow('Account microsoft-a not found');
  });

  it('refuses to activate an account that can neither be used nor renewed', async () => {
    const { manager, store, launcher } = setup({
      accounts: [microsoft('valid', -10), microsoft('stale', -10, '')],
    });
    await manager.initialize();
    await expect(manager.setActiveAccount('microsoft-stale')).rejects.toThrow('Account microsoft-stale is not valid');
    await expect(manager.setActiveAccount('nobody')).rejects.toThrow('Account nobody not found');
    expect(store.saves).toBe(0);
    launcher.advance(5000);
    await manager.setActiveAccount('microsoft-valid');
    expect(store.data.activeAccountId).toBe('microsoft-valid');
    expect(store.data.accounts[0].lastUsedAt).toBe(new Date((NOW_S + 5) * 1000).toISOString());
  });
});

describe('a failed load never overwrites the stored accounts', () => {
  it('reads again before a change and refuses it while the accounts cannot be read', async () => {
    const stored: AccountsData = { activeAccountId: 'microsoft-a', accounts: [microsoft('a', 3600)] };
    const { manager, store, consoleLines, launcher } = setup(stored);
    const read = launcher.handlers.get_accounts;
    launcher.handlers.get_accounts = () => {
      throw 'Failed to read accounts: Permission denied';
    };

    await manager.initialize();
    expect(manager.getAccounts()).toEqual([]);
    expect(consoleLines).toContain('Failed to load accounts, using empty data: Failed to read accounts: Permission denied');

    await expect(manager.addAccount('OFFLINE', 'abc')).rejects.toThrow('Failed to load accounts; nothing was changed');
    await expect(manager.saveAccounts()).rejects.toThrow();
    expect(store.saves).toBe(0);
    expect(store.data).toEqual(stored);

    launcher.handlers.get_accounts = read;
    await manager.addAccount('OFFLINE', 'abc');
    expect(store.data.accounts.map((a) => a.id)).toEqual(['microsoft-a', 'offline-e9da528b-32c5-3107-a3e5-fadb0c302dab']);
    expect(store.data.activeAccountId).toBe('microsoft-a');
  });

  it('passes a failed save on after changing memory', async () => {
    const { manager, consoleLines } = setup({ accounts: [] }, {
      save_accounts: () => {
        throw 'Failed to write accounts: disk full';
      },
    });
    await manager.initialize();
    await expect(manager.addAccount('OFFLINE', 'abc')).rejects.toBe('Failed to write accounts: disk full');
    expect(manager.getAccounts()).toHaveLength(1);
    expect(consoleLines).toContain('Failed to save accounts: Failed to write accounts: disk full');
  });
});

describe('Microsoft sign-in', () => {
  it('runs the chain, passing each result on, and never writes a secret anywhere', async () => {
    const { manager, launcher, consoleLines, store } = setup();
    await manager.initialize();
    const provider = manager.getProviderByType('MICROSOFT')!;
    const account = await provider.login(`  ${SECRETS.code}\n`, SECRETS.verifier);
    expect(launcher.calls.filter((c) => c.name !== 'get_accounts')).toEqual([
      { name: 'exchange_code_for_tokens', args: { authCode: SECRETS.code, codeVerifier: SECRETS.verifier } },
      { name: 'authenticate_xbox_live', args: { accessToken: SECRETS.msAccess } },
      { name: 'authenticate_xsts', args: { xblToken: SECRETS.xbl } },
      { name: 'authenticate_minecraft', args: { xstsToken: SECRETS.xsts, userHash: 'uhs-2' } },
      { name: 'fetch_minecraft_profile', args: { accessToken: SECRETS.game } },
    ]);
    expect(account).toEqual({
      id: 'microsoft-069a79f444e94726a5befca90e38aaf5',
      type: 'MICROSOFT',
      profile: { username: 'Notch', uuid: '069a79f444e94726a5befca90e38aaf5', skinUrl: 'http://textures.example/skin' },
      authState: 'authenticated',
      tokens: { refreshToken: SECRETS.msRefresh, accessToken: SECRETS.game, expiresAt: NOW_S + 86400 },
      createdAt: new Date(NOW_S * 1000).toISOString(),
      lastUsedAt: new Date(NOW_S * 1000).toISOString(),
    });
    await manager.addExistingAccount(account);
    expect(store.data.activeAccountId).toBe(account.id);

    const written = [...consoleLines, ...launcher.texts()].join('\n');
    for (const secret of Object.values(SECRETS)) expect(written).not.toContain(secret);
    expect(written).toContain('Notch');
  });

  it('needs a verifier and fails with the launcher message of a failing step', async () => {
    const { manager } = setup({ accounts: [] }, {
      fetch_minecraft_profile: () => {
        throw 'Minecraft profile fetch failed: 404 Not Found - {"error":"NOT_FOUND"}';
      },
    });
    const provider = manager.getProviderByType('MICROSOFT')!;
    await expect(provider.login('code', '')).rejects.toThrow('Code verifier is required for token exchange');
    await expect(provider.login('code', 'verifier')).rejects.toBe(
      'Minecraft profile fetch failed: 404 Not Found - {"error":"NOT_FOUND"}',
    );
  });
});

describe('renewal', () => {
  it('tells a token expiring in 299 s from one expiring in 301 s', () => {
    const { manager } = setup();
    expect(manager.needsRefresh(microsoft('a', 299))).toBe(true);
    expect(manager.needsRefresh(microsoft('a', 301))).toBe(false);
    expect(manager.isAccountValid(microsoft('a', -1))).toBe(true);
    expect(manager.isAccountValid(microsoft('a', -1, ''))).toBe(false);
  });

  it('renews before a launch, keeping id and creation time, and stores the result', async () => {
    const old = microsoft('069a79f444e94726a5befca90e38aaf5', 100);
    const { manager, store, launcher } = setup({ activeAccountId: old.id, accounts: [old] }, {
      refresh_microsoft_tokens: () => ({ access_token: SECRETS.msAccess, expires_in: 3600 }),
    });
    await manager.initialize();
    const renewed = await manager.refreshAccountIfNeeded(old);
    expect(launcher.callsTo('refresh_microsoft_tokens')).toEqual([{ refreshToken: SECRETS.msRefresh }]);
    expect(renewed).toMatchObject({
      id: old.id,
      createdAt: old.createdAt,
      authState: 'authenticated',
      // No new refresh token in the answer: the old one stays.
      tokens: { refreshToken: SECRETS.msRefresh, accessToken: SECRETS.game, expiresAt: NOW_S + 86400 },
    });
    expect(store.data.accounts).toEqual([renewed]);
    expect(await manager.refreshAccountIfNeeded(renewed)).toBe(renewed);
    const offline = await manager.addAccount('OFFLINE', 'abc');
    expect(await manager.refreshAccountIfNeeded(offline)).toBe(offline);
  });

  it('fails with the re-authenticate text and marks the stored account only when the service ended the sign-in', async () => {
    const cases = [
      // The refresh token was refused: a new sign-in is needed, and the row says so.
      { cause: 'Refresh token failed: 400 Bad Request (invalid_grant)', text: REFRESH_FAILED_MESSAGE, stored: 'expired' },
      { cause: 'Refresh token failed: 400 Bad Request (interaction_required)', text: REFRESH_FAILED_MESSAGE, stored: 'expired' },
      // No answer or a service down: the sign-in still holds and nothing is stored.
      {
        cause: 'Failed to send refresh token request: Could not connect to server',
        text: `${RENEWAL_FAILED_PREFIX}Failed to send refresh token request: Could not connect to server`,
        stored: 'authenticated',
        explanation: 'signInUnreachable',
      },
      {
        cause: 'Refresh token failed: 502 Bad Gateway',
        text: `${RENEWAL_FAILED_PREFIX}Refresh token failed: 502 Bad Gateway`,
        stored: 'authenticated',
        explanation: 'signInUnreachable',
      },
      // A refusal that does not say the sign-in ended is told as it came.
      {
        cause: 'Refresh token failed: 400 Bad Request (invalid_client)',
        text: `${RENEWAL_FAILED_PREFIX}Refresh token failed: 400 Bad Request (invalid_client)`,
        stored: 'authenticated',
      },
    ];
    for (const { cause, text, stored, explanation } of cases) {
      const old = microsoft('a', 100);
      const { manager, store, consoleLines } = setup({ accounts: [old] }, {
        refresh_microsoft_tokens: () => {
          throw cause;
        },
      });
      await manager.initialize();
      const failure = await manager.refreshAccountIfNeeded(old).then(
        () => null,
        (error: unknown) => error,
      );
      expect(failure, cause).toBeInstanceOf(Error);
      expect((failure as Error).message, cause).toBe(text);
      expect(failure instanceof ExplainedFailure ? failure.explanation : undefined, cause).toBe(explanation);
      expect(store.data.accounts.map((account) => account.authState), cause).toEqual([stored]);
      expect(store.saves, cause).toBe(stored === 'expired' ? 1 : 0);
      expect(consoleLines.some((l) => l.includes(cause)), cause).toBe(true);
    }
    const { manager } = setup();
    await expect(manager.refreshAccountIfNeeded(microsoft('b', 100, ''))).rejects.toThrow(
      'Account needs refresh but no refresh token available',
    );
  });

  it('renews expired accounts at the first start only, storing a sign-in the service ended', async () => {
    for (const { cause, saves } of [
      { cause: 'Failed to send refresh token request: offline', saves: 0 },
      { cause: 'Refresh token failed: 400 Bad Request (invalid_grant)', saves: 1 },
    ]) {
      const stored: AccountsData = {
        accounts: [microsoft('x', -100, SECRETS.msRefresh, 'expired'), microsoft('y', -100, SECRETS.msRefresh, 'expired'), microsoft('z', 5000)],
      };
      const { manager, store, launcher } = setup(stored, {
        refresh_microsoft_tokens: () => {
          throw cause;
        },
      });
      await manager.initialize();
      expect(launcher.callsTo('refresh_microsoft_tokens'), cause).toHaveLength(2);
      expect(store.saves, cause).toBe(saves);
      expect(store.data.accounts.map((a) => a.authState), cause).toEqual(['expired', 'expired', 'authenticated']);

      // A later initialize only reloads.
      await Promise.all([manager.initialize(), manager.initialize()]);
      expect(launcher.callsTo('refresh_microsoft_tokens')).toHaveLength(2);
      expect(launcher.callsTo('get_accounts')).toHaveLength(3);
      await manager.initialize();
      expect(launcher.callsTo('refresh_microsoft_tokens')).toHaveLength(2);
      expect(launcher.callsTo('get_accounts')).toHaveLength(4);
    }
  });

  it('renews once when two screens initialize together', async () => {
    const { manager, launcher, store } = setup({ accounts: [microsoft('x', -100, SECRETS.msRefresh, 'expired')] });
    await Promise.all([manager.initialize(), manager.initialize()]);
    expect(launcher.callsTo('refresh_microsoft_tokens')).toHaveLength(1);
    expect(store.data.accounts[0]).toMatchObject({ authState: 'authenticated', tokens: { refreshToken: SECRETS.msRefresh2 } });
  });
});
