// A launcher with an accounts store, the sign-in chain and a profile count
// of its own, a real account manager over it, and the screen in a router
// with the Profiles route beside it, for the Accounts screen's tests.

import { render } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { AccountManager } from '../../accounts/AccountManager';
import { ToastProvider } from '../../components/Toast';
import { I18nProvider } from '../../i18n';
import { fakeLauncher, type FakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import type { Account, AccountsData } from '../../lib/types';
import AccountsScreen from './AccountsScreen';
import { AccountsDepsProvider, type AccountsDeps } from './accountsDeps';

export const SIGN_IN_CODE = 'M.C-test-code';
export const SIGN_IN_VERIFIER = 'verifier-0123456789';

export function offlineAccount(username: string, id = `offline-${username}`): Account {
  return {
    id,
    type: 'OFFLINE',
    profile: { username, uuid: `uuid-${username}` },
    authState: 'offline',
    createdAt: '2026-01-02T03:04:05.000Z',
    lastUsedAt: '2026-01-02T03:04:05.000Z',
  };
}

function signInChain(): Record<string, Handler> {
  return {
    generate_oauth_url: () => ({ url: 'https://login.example.test/authorize?x=1', state: 'state-1', code_verifier: SIGN_IN_VERIFIER }),
    open_oauth_webview: () => SIGN_IN_CODE,
    exchange_code_for_tokens: ({ authCode, codeVerifier }) => {
      if (authCode !== SIGN_IN_CODE || codeVerifier !== SIGN_IN_VERIFIER) throw 'Token exchange failed: invalid_grant';
      return { access_token: 'ms-access', refresh_token: 'ms-refresh', expires_in: 3600 };
    },
    authenticate_xbox_live: () => ({ Token: 'xbl', DisplayClaims: { xui: [{ uhs: 'uhs' }] } }),
    authenticate_xsts: () => ({ Token: 'xsts', DisplayClaims: { xui: [{ uhs: 'uhs' }] } }),
    authenticate_minecraft: () => ({ access_token: 'game-token', expires_in: 86400 }),
    fetch_minecraft_profile: () => ({ id: '0123456789abcdef0123456789abcdef', name: 'Alex', skins: [] }),
  };
}

// A real account manager over a stand-in launcher, quiet on the console
// and with no web service.
export function managerOver(launcher: FakeLauncher): AccountManager {
  return new AccountManager({
    invoke: launcher.invoke,
    now: launcher.now,
    log: launcher.log,
    console: { log: () => undefined, error: () => undefined },
    track: launcher.track,
    registerUsername: async () => undefined,
    pingUsername: async () => undefined,
  });
}

export function makeAccountsBed(stored: AccountsData = { accounts: [] }, profiles = 0) {
  const store = { data: structuredClone(stored), profiles };
  const launcher = fakeLauncher({
    get_accounts: () => structuredClone(store.data),
    save_accounts: ({ accountsData }) => {
      store.data = accountsData as AccountsData;
      return null;
    },
    clear_skin_loader_cache: () => 1,
    open_browser_url: () => null,
    ...signInChain(),
  });
  launcher.setNow(Date.parse('2026-03-01T00:00:00Z'));
  const manager = managerOver(launcher);
  let notified = 0;
  const listeners = new Set<() => void>();
  const deps: AccountsDeps = {
    accounts: () => manager,
    invoke: launcher.invoke,
    countProfiles: async () => store.profiles,
    notifyAccountChanged: () => {
      notified++;
      for (const listener of listeners) listener();
    },
    onAccountChanged: (handler) => {
      listeners.add(handler);
      return () => listeners.delete(handler);
    },
    gamePages: { website: 'https://game.example.test/', purchase: 'https://game.example.test/buy' },
    log: launcher.log,
  };
  return {
    store,
    launcher,
    manager,
    deps,
    notified: () => notified,
  };
}

export type AccountsBed = ReturnType<typeof makeAccountsBed>;

const quietEvents = { track: () => undefined, setLanguage: () => undefined };

export function renderAccounts(bed: AccountsBed) {
  const router = createMemoryRouter(
    [
      { path: '/accounts', element: <AccountsScreen /> },
      { path: '/profiles', element: <p data-testid="profiles-route">Profiles</p> },
    ],
    { initialEntries: ['/accounts'] },
  );
  render(
    <I18nProvider usageEvents={quietEvents}>
      <ToastProvider>
        <AccountsDepsProvider deps={bed.deps}>
          <RouterProvider router={router} />
        </AccountsDepsProvider>
      </ToastProvider>
    </I18nProvider>,
  );
  return router;
}
