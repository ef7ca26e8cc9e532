// The launcher's screens, each its own script loaded when first shown.
import { lazy } from 'react';
import { createHashRouter, type RouteObject } from 'react-router';
import { lazyStartedNow } from '../lib/lazyStartedNow';
import { AppShell } from './AppShell';

const HomeScreen = lazyStartedNow(() => import('../screens/home/HomeScreen'));
const ProfilesScreen = lazy(() => import('../screens/profiles/ProfilesScreen'));
const AccountsScreen = lazy(() => import('../screens/accounts/AccountsScreen'));
const PartnersScreen = lazy(() => import('../screens/partners/PartnersScreen'));
const SettingsScreen = lazy(() => import('../screens/settings/SettingsScreen'));

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <AppShell />,
    children: [
      { index: true, element: <HomeScreen /> },
      { path: 'profiles', element: <ProfilesScreen /> },
      { path: 'accounts', element: <AccountsScreen /> },
      { path: 'partners', element: <PartnersScreen /> },
      { path: 'settings', element: <SettingsScreen /> },
      { path: '*', element: <HomeScreen /> },
    ],
  },
];

// Screens live in the address's fragment ("index.html#/settings"): the web
// engine refuses history entries with other paths on the launcher's own
// scheme, and a reload of the fragment form always finds the document.
export function createAppRouter() {
  return createHashRouter(routes);
}
