// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { MAX_ACCOUNTS, MAX_ACCOUNTS_MESSAGE } from './accountRules';
import { makeAccountsBed, offlineAccount, renderAccounts, SIGN_IN_CODE, type AccountsBed } from './accountsTestbed';
import { setUpScreenTests } from '../../lib/testing/screenTests';
import type { Account } from '../../lib/types';

setUpScreenTests();

function accounts(count: number) {
  const list = Array.from({ length: count }, (_, i) => offlineAccount(`Player${i + 1}`));
  return { activeAccountId: list[0]?.id, accounts: list };
}

async function shown(bed: AccountsBed) {
  const router = renderAccounts(bed);
  await screen.findByTestId('accounts-screen');
  await waitFor(() => expect(bed.launcher.callsTo('get_accounts').length).toBeGreaterThan(0));
  return router;
}

async function openOffline() {
  fireEvent.click(await screen.findByTestId('add-offline'));
  return screen.findByTestId('offline-dialog');
}

function type(text: string) {
  fireEvent.change(screen.getByTestId('offline-username'), { target: { value: text } });
}

const banner = () => screen.queryByTestId('accounts-error')?.textContent ?? null;

// The failure as the user can see it: inside the open dialog (the rest of
// the screen lies under its backdrop and is hidden from assistive
// technology), else on the screen.
function seenFailure(dialogTestId: string | null): string | null {
  const notices = screen.queryAllByTestId('accounts-error');
  if (notices.length === 0) return null;
  expect(notices).toHaveLength(1);
  const [notice] = notices;
  expect(notice.closest('[aria-hidden="true"]')).toBeNull();
  if (dialogTestId) expect(screen.getByTestId(dialogTestId).contains(notice)).toBe(true);
  return notice.textContent;
}

describe('Accounts: offline names', () => {
  it.each([
    ['ab', 'Username must be at least 3 characters', true],
    ['abc', null, false],
    ['a-b', 'Username can only contain letters, numbers, and underscores', true],
    ['abc ', 'Username can only contain letters, numbers, and underscores', true],
    [' abc', 'Username can only contain letters, numbers, and underscores', true],
    ['a bc', 'Username can only contain letters, numbers, and underscores', true],
    ['Steve_1234567890', null, false],
    ['', null, true],
  ])('"%s" shows %s', async (typed, error, disabled) => {
    await shown(makeAccountsBed());
    await openOffline();
    type(typed);
    expect(screen.queryByTestId('offline-username-error')?.textContent ?? null).toBe(error);
    expect((screen.getByTestId('offline-add') as HTMLButtonElement).disabled).toBe(disabled);
  });

  it('cuts the name off at 16 characters and counts what is kept', async () => {
    await shown(makeAccountsBed());
    const dialog = await openOffline();
    type('abcdefghijklmnopq');
    expect((screen.getByTestId('offline-username') as HTMLInputElement).value).toBe('abcdefghijklmnop');
    expect(dialog.textContent).toContain('16/16 characters (a-z, A-Z, 0-9, _)');
  });
});

describe('Accounts: adding an offline account', () => {
  it('shows the welcome card, adds the first account as the active one and goes on to Profiles', async () => {
    const bed = makeAccountsBed();
    const router = await shown(bed);
    expect(screen.getByTestId('accounts-welcome').textContent).toContain("Welcome! Let's set up your account");
    await openOffline();
    type('Steve');
    fireEvent.keyDown(screen.getByTestId('offline-username'), { key: 'Enter' });
    fireEvent.submit(screen.getByTestId('offline-username').closest('form')!);
    await screen.findByTestId('profiles-route');
    expect(router.state.historyAction).toBe('REPLACE');
    expect(bed.store.data.accounts.map((a) => a.profile.username)).toEqual(['Steve']);
    expect(bed.store.data.activeAccountId).toBe(bed.store.data.accounts[0].id);
    expect(screen.getByTestId('toast').textContent).toContain('Account added successfully!');
    expect(bed.notified()).toBe(1);
  });

  it('stays on the screen when profiles exist, and adding a known name again replaces that account', async () => {
    const bed = makeAccountsBed({ accounts: [] }, 1);
    await shown(bed);
    for (const round of [1, 2]) {
      await openOffline();
      type('Steve');
      fireEvent.click(screen.getByTestId('offline-add'));
      await waitFor(() => expect(screen.queryByTestId('offline-dialog')).toBeNull());
      expect(screen.getAllByTestId('account-row')).toHaveLength(1);
      expect(bed.notified()).toBe(round);
    }
    expect(bed.store.data.accounts).toHaveLength(1);
    expect(screen.queryByTestId('profiles-route')).toBeNull();
  });

  it('shows a failed save in the banner and keeps the dialog open', async () => {
    const bed = makeAccountsBed({ accounts: [] }, 1);
    bed.launcher.handlers.save_accounts = () => {
      throw 'Failed to save accounts: disk full';
    };
    await shown(bed);
    await openOffline();
    type('Steve');
    fireEvent.click(screen.getByTestId('offline-add'));
    await waitFor(() => expect(banner()).toBe('Failed to save accounts: disk full'));
    expect(seenFailure('offline-dialog')).toBe('Failed to save accounts: disk full');
    expect((screen.getByTestId('offline-username') as HTMLInputElement).value).toBe('Steve');
    expect((screen.getByTestId('offline-add') as HTMLButtonElement).textContent).toBe('Add Account');
    // Closed, the dialog leaves the failure on the screen until the next operation.
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByTestId('offline-dialog')).toBeNull());
    expect(seenFailure(null)).toBe('Failed to save accounts: disk full');
  });
});

describe('Accounts: the 20-account limit', () => {
  const attempts: Array<[string, () => Promise<void>, string]> = [
    [
      'offline add',
      async () => {
        await openOffline();
        type('Newcomer');
        fireEvent.click(screen.getByTestId('offline-add'));
      },
      'offline-dialog',
    ],
    [
      'Microsoft sign-in',
      async () => {
        fireEvent.click(await screen.findByTestId('add-microsoft'));
        fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
      },
      'microsoft-dialog',
    ],
    [
      'manual completion',
      async () => {
        fireEvent.click(await screen.findByTestId('add-microsoft'));
        fireEvent.click(await screen.findByText('Advanced Options'));
        fireEvent.change(screen.getByTestId('microsoft-code'), { target: { value: SIGN_IN_CODE } });
        fireEvent.click(screen.getByTestId('microsoft-complete'));
      },
      'microsoft-dialog',
    ],
  ];

  it.each(attempts)('refuses the %s with 20 accounts before any launcher call, in its dialog', async (_, attempt, dialog) => {
    const bed = makeAccountsBed(accounts(MAX_ACCOUNTS), 1);
    await shown(bed);
    await screen.findAllByTestId('account-row');
    const before = bed.launcher.names().length;
    await attempt();
    await waitFor(() => expect(banner()).toBe(MAX_ACCOUNTS_MESSAGE));
    expect(seenFailure(dialog)).toBe(MAX_ACCOUNTS_MESSAGE);
    expect(bed.launcher.names().slice(before)).toEqual([]);
    expect(bed.store.data.accounts).toHaveLength(MAX_ACCOUNTS);
  });

  it('adds the 20th account', async () => {
    const bed = makeAccountsBed(accounts(MAX_ACCOUNTS - 1), 1);
    await shown(bed);
    await screen.findAllByTestId('account-row');
    await attempts[0][1]();
    await waitFor(() => expect(screen.getAllByTestId('account-row')).toHaveLength(MAX_ACCOUNTS));
    expect(banner()).toBeNull();
  });
});

describe('Accounts: Microsoft sign-in', () => {
  async function signIn(bed: AccountsBed) {
    await shown(bed);
    fireEvent.click(await screen.findByTestId('add-microsoft'));
    fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
  }

  it('adds the signed-in account through the sign-in window, without a toast', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    await signIn(bed);
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    const names = screen.getAllByTestId('account-name').map((n) => n.textContent);
    expect(names).toEqual(['Player1', 'Alex']);
    expect(bed.launcher.callsTo('open_oauth_webview')).toEqual([
      { oauthUrl: 'https://login.example.test/authorize?x=1', expectedState: 'state-1' },
    ]);
    expect(bed.store.data.accounts[1].type).toBe('MICROSOFT');
    expect(screen.queryByTestId('toast')).toBeNull();
  });

  it.each([
    ['the user closed the window', 'Authentication window was closed', null, true],
    ['the window was cancelled', 'OAuth flow cancelled by user', null, true],
    ['the sign-in timed out', 'Authentication timeout - please try again', 'Authentication failed: Authentication timeout - please try again', true],
  ])('%s', async (_, failure, shownError, dialogStays) => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.open_oauth_webview = () => {
      throw failure;
    };
    await signIn(bed);
    await waitFor(() => expect(bed.launcher.callsTo('open_oauth_webview')).toHaveLength(1));
    await waitFor(() => expect(screen.getByTestId('microsoft-sign-in').textContent).toBe('Sign in with Microsoft'));
    expect(banner()).toBe(shownError);
    expect(seenFailure('microsoft-dialog')).toBe(shownError);
    expect(screen.queryByTestId('microsoft-dialog') !== null).toBe(dialogStays);
    expect(bed.store.data.accounts).toHaveLength(1);
  });

  it('a sign-in given up by closing the dialog does not disturb the next one', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    const windows: Array<{ resolve: (code: string) => void; reject: (failure: string) => void }> = [];
    bed.launcher.handlers.open_oauth_webview = () => new Promise((resolve, reject) => windows.push({ resolve, reject }));
    await signIn(bed);
    await waitFor(() => expect(windows).toHaveLength(1));
    fireEvent.click(within(screen.getByTestId('microsoft-dialog')).getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());

    fireEvent.click(screen.getByTestId('add-microsoft'));
    fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
    await waitFor(() => expect(windows).toHaveLength(2));
    // The launcher cancels the first window for the second one.
    await act(async () => windows[0].reject('Authentication cancelled'));
    expect(screen.getByTestId('microsoft-sign-in').textContent).toBe('Authenticating...');
    await act(async () => windows[1].resolve(SIGN_IN_CODE));
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    expect(bed.store.data.accounts.map((a) => a.profile.username)).toEqual(['Player1', 'Alex']);
    expect(banner()).toBeNull();
  });

  it('a failing step of the chain reads as an error object', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.authenticate_xsts = () => ({ Token: 'xsts', DisplayClaims: { xui: [] } });
    await signIn(bed);
    await waitFor(() => expect(banner()).toBe('Authentication failed: Error: XSTS answer holds no user hash'));
  });

  it('an account without the game opens "Minecraft Not Found"; "Try Another Account" reopens the sign-in', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.fetch_minecraft_profile = () => {
      throw 'Minecraft profile fetch failed: 404 Not Found';
    };
    await signIn(bed);
    const missing = await screen.findByTestId('game-missing-dialog');
    expect(screen.queryByTestId('microsoft-dialog')).toBeNull();
    expect(banner()).toBeNull();
    fireEvent.click(within(missing).getByText('Try Another Account'));
    await screen.findByTestId('microsoft-dialog');
    expect(screen.queryByTestId('game-missing-dialog')).toBeNull();
  });

  it('"Purchase Minecraft" in the game-missing dialog opens the purchase page', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.fetch_minecraft_profile = () => {
      throw 'Minecraft profile fetch failed: 404 Not Found';
    };
    await signIn(bed);
    fireEvent.click(within(await screen.findByTestId('game-missing-dialog')).getByText('Purchase Minecraft'));
    await waitFor(() => expect(bed.launcher.callsTo('open_browser_url')).toEqual([{ url: 'https://game.example.test/buy' }]));
    expect(screen.queryByTestId('game-missing-dialog')).toBeNull();
  });

  it('the first account signed in without profiles leads to Profiles', async () => {
    const bed = makeAccountsBed();
    await signIn(bed);
    await screen.findByTestId('profiles-route');
  });

  // XSTS refusals in the service's own shape, as the launcher passes them on.
  const xstsRefusal = (xerr: number, redirect: string | null, message = '') =>
    `XSTS authentication failed: 401 Unauthorized - ${JSON.stringify({
      Identity: '0',
      Message: message,
      ...(redirect === null ? {} : { Redirect: redirect }),
      XErr: xerr,
    })}`;

  it.each([
    {
      name: 'no Xbox profile yet: create one at the address the answer names',
      failure: xstsRefusal(2148916233, 'https://start.ui.xboxlive.com/CreateAccount'),
      text: 'This Microsoft account has no Xbox profile yet. Create one, then sign in again.',
      link: ['Create an Xbox profile', 'https://start.ui.xboxlive.com/CreateAccount'],
    },
    {
      name: 'a child account: an adult adds it to a family',
      failure: xstsRefusal(2148916238, 'https://start.ui.xboxlive.com/AddChildToFamily'),
      text: 'This is a child account: an adult must add it to a Microsoft family before it can sign in. Then sign in again.',
      link: ['Add to a family', 'https://start.ui.xboxlive.com/AddChildToFamily'],
    },
    {
      name: 'an address that is no https link is not offered',
      failure: xstsRefusal(2148916233, 'javascript:alert(1)'),
      text: 'This Microsoft account has no Xbox profile yet. Create one, then sign in again.',
      link: null,
    },
    {
      name: 'any other refusal: its code and the service\'s words',
      failure: xstsRefusal(2148916235, null, 'The service is not available in your country.'),
      text: 'Xbox Live refused this account (error 2148916235).The service is not available in your country.',
      link: null,
    },
  ])('Xbox Live refuses the account: $name', async ({ failure, text, link }) => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.authenticate_xsts = () => {
      throw failure;
    };
    await signIn(bed);
    await waitFor(() => expect(seenFailure('microsoft-dialog')).toBe(text + (link ? link[0] : '')));
    // Plain words, never the service's answer.
    expect(banner()).not.toContain('{');
    expect(banner()).not.toContain('XErr');
    const button = screen.queryByTestId('xbox-refusal-link');
    if (!link) {
      expect(button).toBeNull();
      return;
    }
    fireEvent.click(button!);
    await waitFor(() => expect(bed.launcher.callsTo('open_browser_url')).toEqual([{ url: link[1] }]));

    // Done what it says: signing in again adds the account.
    bed.launcher.handlers.authenticate_xsts = () => ({ Token: 'xsts', DisplayClaims: { xui: [{ uhs: 'uhs' }] } });
    fireEvent.click(screen.getByTestId('microsoft-sign-in'));
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    expect(bed.store.data.accounts.map((a) => a.profile.username)).toEqual(['Player1', 'Alex']);
  });
});

describe('Accounts: completing a sign-in by hand', () => {
  async function manual(bed: AccountsBed, code: string) {
    await shown(bed);
    fireEvent.click(await screen.findByTestId('add-microsoft'));
    fireEvent.click(await screen.findByText('Advanced Options'));
    fireEvent.change(screen.getByTestId('microsoft-code'), { target: { value: code } });
    fireEvent.click(screen.getByTestId('microsoft-complete'));
  }

  it.each([
    ['a blank code', '   ', 'Please enter the authorization code'],
    ['a code without a sign-in attempt (no verifier)', SIGN_IN_CODE, 'Login failed: Code verifier is required for token exchange'],
  ])('%s', async (_, code, message) => {
    const bed = makeAccountsBed(accounts(1), 1);
    await manual(bed, code);
    await waitFor(() => expect(banner()).toBe(message));
    expect(seenFailure('microsoft-dialog')).toBe(message);
    expect(bed.store.data.accounts).toHaveLength(1);
  });

  it('redeems a pasted code with the verifier of the last attempt and shows the toast', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    // The window answers nothing: the dialog stays open with the verifier kept.
    bed.launcher.handlers.open_oauth_webview = () => '';
    await shown(bed);
    fireEvent.click(await screen.findByTestId('add-microsoft'));
    fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
    await waitFor(() => expect(bed.launcher.callsTo('open_oauth_webview')).toHaveLength(1));
    await waitFor(() => expect(screen.getByTestId('microsoft-sign-in').textContent).toBe('Sign in with Microsoft'));
    fireEvent.click(screen.getByText('Advanced Options'));
    fireEvent.change(screen.getByTestId('microsoft-code'), { target: { value: ` ${SIGN_IN_CODE} ` } });
    fireEvent.click(screen.getByTestId('microsoft-complete'));
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    expect(bed.store.data.accounts.map((a) => a.profile.username)).toEqual(['Player1', 'Alex']);
    expect(screen.getByTestId('toast').textContent).toContain('Account added successfully!');
  });

  it('forgets the verifier once a pasted code is redeemed: a later code has none', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.open_oauth_webview = () => '';
    await shown(bed);
    fireEvent.click(await screen.findByTestId('add-microsoft'));
    fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
    await waitFor(() => expect(screen.getByTestId('microsoft-sign-in').textContent).toBe('Sign in with Microsoft'));
    for (const round of [1, 2]) {
      if (round === 2) fireEvent.click(await screen.findByTestId('add-microsoft'));
      if (!screen.queryByTestId('microsoft-code')) fireEvent.click(await screen.findByText('Advanced Options'));
      fireEvent.change(screen.getByTestId('microsoft-code'), { target: { value: SIGN_IN_CODE } });
      fireEvent.click(screen.getByTestId('microsoft-complete'));
      if (round === 1) await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    }
    await waitFor(() => expect(seenFailure('microsoft-dialog')).toBe('Login failed: Code verifier is required for token exchange'));
    expect(bed.launcher.callsTo('exchange_code_for_tokens')).toHaveLength(1);
  });
});

describe('Accounts: an account whose sign-in has ended', () => {
  const ended = (): Account => ({
    id: 'microsoft-0123456789abcdef0123456789abcdef',
    type: 'MICROSOFT',
    profile: { username: 'Alex', uuid: '0123456789abcdef0123456789abcdef' },
    authState: 'expired',
    tokens: { refreshToken: 'revoked', accessToken: 'old', expiresAt: 1 },
    createdAt: '2026-01-02T03:04:05.000Z',
    lastUsedAt: '2026-01-02T03:04:05.000Z',
  });

  it('is marked on its row until it signs in again, through the row\'s own button', async () => {
    const player = offlineAccount('Player1');
    const bed = makeAccountsBed({ activeAccountId: player.id, accounts: [player, ended()] }, 1);
    // The renewal at start-up is refused too: the sign-in stays ended.
    bed.launcher.handlers.refresh_microsoft_tokens = () => {
      throw 'Refresh token failed: 400 Bad Request (invalid_grant)';
    };
    await shown(bed);
    const rows = await screen.findAllByTestId('account-row');
    await waitFor(() => expect(rows.map((row) => row.getAttribute('data-signed-out'))).toEqual(['false', 'true']));
    expect(within(rows[1]).getByTestId('account-signed-out').textContent).toBe('Sign-in expired');
    expect(within(rows[0]).queryByTestId('account-sign-in-again')).toBeNull();

    fireEvent.click(within(rows[1]).getByTestId('account-sign-in-again'));
    fireEvent.click(await screen.findByTestId('microsoft-sign-in'));
    await waitFor(() => expect(screen.queryByTestId('microsoft-dialog')).toBeNull());
    // The new sign-in replaced the stored account, and the mark is gone.
    expect(bed.store.data.accounts.map((a) => [a.profile.username, a.authState])).toEqual([
      ['Player1', 'offline'],
      ['Alex', 'authenticated'],
    ]);
    await waitFor(() =>
      expect(screen.getAllByTestId('account-row').map((row) => row.getAttribute('data-signed-out'))).toEqual(['false', 'false']),
    );
    expect(screen.queryByTestId('account-signed-out')).toBeNull();
  });
});

describe('Accounts: the list', () => {
  it('makes an account active, and shows why an invalid one cannot be', async () => {
    const expired = { ...offlineAccount('Ghost'), id: 'microsoft-ghost', type: 'MICROSOFT' as const, authState: 'expired' as const };
    const bed = makeAccountsBed({ activeAccountId: 'offline-Player1', accounts: [offlineAccount('Player1'), offlineAccount('Player2'), expired] }, 1);
    await shown(bed);
    const rows = await screen.findAllByTestId('account-row');
    fireEvent.click(within(rows[1]).getByTestId('account-set-active'));
    await waitFor(() => expect(screen.getAllByTestId('account-row')[1].dataset.active).toBe('true'));
    expect(bed.store.data.activeAccountId).toBe('offline-Player2');
    expect(bed.notified()).toBe(1);
    fireEvent.click(within(screen.getAllByTestId('account-row')[2]).getByTestId('account-set-active'));
    await waitFor(() => expect(banner()).toBe('Error: Account microsoft-ghost is not valid'));
  });

  it('removes an account after confirmation; removing the active one activates the first left', async () => {
    const bed = makeAccountsBed(accounts(3), 1);
    await shown(bed);
    const rows = await screen.findAllByTestId('account-row');
    fireEvent.click(within(rows[0]).getByTestId('account-remove'));
    const confirm = await screen.findByRole('alertdialog');
    expect(confirm.textContent).toContain('Are you sure you want to remove the account "Player1"? This action cannot be undone.');
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.getAllByTestId('account-row')).toHaveLength(2));
    await waitFor(() => expect(screen.queryByRole('alertdialog')).toBeNull());
    expect(screen.getAllByTestId('account-row')[0].dataset.active).toBe('true');
    expect(bed.store.data.activeAccountId).toBe('offline-Player2');
  });

  it('shows a refused removal in its confirmation, which stays open', async () => {
    const bed = makeAccountsBed(accounts(2), 1);
    bed.launcher.handlers.save_accounts = () => {
      throw 'Failed to save accounts: disk full';
    };
    await shown(bed);
    fireEvent.click(within((await screen.findAllByTestId('account-row'))[1]).getByTestId('account-remove'));
    const confirm = await screen.findByRole('alertdialog');
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(banner()).not.toBeNull());
    const notice = screen.getByTestId('accounts-error');
    expect(confirm.contains(notice)).toBe(true);
    expect(notice.closest('[aria-hidden="true"]')).toBeNull();
    expect(screen.getByRole('alertdialog')).toBe(confirm);
  });

  it.each([
    [0, 'No profiles found to clear', 'success'],
    [1, 'Skin & cape cache cleared for 1 profile', 'success'],
    [3, 'Skin & cape cache cleared for 3 profiles', 'success'],
    [-1, 'Failed to clear skin cache', 'error'],
  ])('clearing the skin caches of %i profiles', async (cleared, message, kind) => {
    const bed = makeAccountsBed(accounts(1), 1);
    bed.launcher.handlers.clear_skin_loader_cache = () => {
      if (cleared < 0) throw 'Failed to read profiles';
      return cleared;
    };
    await shown(bed);
    const row = (await screen.findAllByTestId('account-row'))[0];
    fireEvent.click(within(row).getByText('Clear cache'));
    const toast = await screen.findByTestId('toast');
    expect(toast.textContent).toContain(message);
    expect(toast.dataset.type).toBe(kind);
  });

  it('follows "accountChanged" from elsewhere in the page', async () => {
    const bed = makeAccountsBed(accounts(1), 1);
    await shown(bed);
    await screen.findAllByTestId('account-row');
    await act(async () => {
      await bed.manager.addAccount('OFFLINE', 'FromTopBar');
      bed.deps.notifyAccountChanged();
    });
    expect(screen.getAllByTestId('account-name').map((n) => n.textContent)).toEqual(['Player1', 'FromTopBar']);
  });
});
