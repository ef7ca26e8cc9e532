// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AccountManager } from '../accounts/AccountManager';
import { ToastProvider } from '../components/Toast';
import { I18nProvider } from '../i18n';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { Account, AccountsData } from '../lib/types';
import { managerOver } from '../screens/accounts/accountsTestbed';
import { AccountMenu } from './TopBar';

MotionGlobalConfig.skipAnimations = true;
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function account(username: string, extra: Partial<Account> = {}): Account {
  return {
    id: `offline-${username}`,
    type: 'OFFLINE',
    profile: { username, uuid: username },
    authState: 'offline',
    createdAt: '2026-01-01T00:00:00Z',
    lastUsedAt: '2026-01-01T00:00:00Z',
    ...extra,
  };
}

describe('top bar account menu', () => {
  it('says why an account that cannot be used is not switched to', async () => {
    // A Microsoft account whose sign-in expired and cannot be renewed.
    const expired = account('Ghost', { id: 'microsoft-ghost', type: 'MICROSOFT', authState: 'expired' });
    let stored: AccountsData = { activeAccountId: 'offline-Steve', accounts: [account('Steve'), expired] };
    const launcher = fakeLauncher({
      get_accounts: () => structuredClone(stored),
      save_accounts: ({ accountsData }) => {
        stored = accountsData as AccountsData;
        return null;
      },
    });
    const manager = managerOver(launcher);
    vi.spyOn(AccountManager, 'getInstance').mockReturnValue(manager);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    render(
      <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
        <ToastProvider>
          <MemoryRouter>
            <AccountMenu />
          </MemoryRouter>
        </ToastProvider>
      </I18nProvider>,
    );
    const trigger = screen.getByTestId('account-menu');
    await waitFor(() => expect(trigger.textContent).toContain('Steve'));
    await act(async () => {
      fireEvent.keyDown(trigger, { key: 'Enter' });
    });
    const items = await screen.findAllByTestId('account-menu-item');
    await act(async () => {
      fireEvent.click(items[1]);
    });
    const toast = await screen.findByTestId('toast');
    expect(toast.dataset.type).toBe('error');
    expect(toast.textContent).toContain('Could not switch to Ghost: Account microsoft-ghost is not valid');
    expect(stored.activeAccountId).toBe('offline-Steve');
    expect(trigger.textContent).toContain('Steve');
  });
});
