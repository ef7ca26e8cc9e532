// The Profiles screen over a fake launcher for the screen's tests: real
// profile, settings, version and mod stores and a real account manager over
// the launcher, the screen at "/profiles" in a router with Home at "/".

import { render } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { onAccountChanged } from '../../accounts/events';
import { ToastProvider } from '../../components/Toast';
import { I18nProvider } from '../../i18n';
import type { FakeLauncher } from '../../lib/testing/fakeLauncher';
import { createProfileStore } from '../../stores/profileStore';
import { createSettingsStore } from '../../stores/settingsStore';
import { createVersionStore } from '../../stores/versionStore';
import { managerOver } from '../accounts/accountsTestbed';
import { createModStore } from './modStore';
import ProfilesScreen from './ProfilesScreen';
import { ProfilesDepsProvider, type ProfilesDeps } from './profilesDeps';

export function renderProfilesScreen(launcher: FakeLauncher) {
  const storeDeps = { invoke: launcher.invoke, listen: launcher.listen, log: launcher.log, track: launcher.track, now: launcher.now };
  const accounts = managerOver(launcher);
  const deps: ProfilesDeps = {
    useProfileStore: createProfileStore(storeDeps),
    useSettingsStore: createSettingsStore(storeDeps),
    useVersionStore: createVersionStore(storeDeps),
    useModStore: createModStore(storeDeps),
    accounts: () => accounts,
    onAccountChanged: (handler: () => void) => onAccountChanged(handler),
    invoke: launcher.invoke,
    listen: launcher.listen,
    log: launcher.log,
    now: launcher.now,
    random: () => 0.5,
  };
  const router = createMemoryRouter(
    [
      { path: '/', element: <p data-testid="home-route">Home</p> },
      { path: '/profiles', element: <ProfilesScreen /> },
    ],
    { initialEntries: ['/profiles'] },
  );
  render(
    <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
      <ToastProvider>
        <ProfilesDepsProvider deps={deps}>
          <RouterProvider router={router} />
        </ProfilesDepsProvider>
      </ToastProvider>
    </I18nProvider>,
  );
  return { router, accounts, deps };
}
