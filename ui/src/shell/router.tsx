// The launcher's screens, each its own script loaded when first shown.
import { lazy } from 'react';
import { createBrowserRouter, createHashRouter, type RouteObject } from 'react-router';
import { AppShell } from './AppShell';

const HomeScreen = lazy(() => import('../screens/home/HomeScreen'));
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

// The launcher serves the page document for every screen path, so a reload
// on "/settings" comes back to Settings.
export const USE_BROWSER_HISTORY = true;

// The window opens the document by its file name; the screens live at "/".
export function normaliseStartPath(location: Pick<Location, 'pathname' | 'search' | 'hash'>, history: Pick<History, 'replaceState' | 'state'>) {
  if (location.pathname === '/index.html') history.replaceState(history.state, '', `/${location.search}${location.hash}`);
}

export function createAppRouter() {
  if (!USE_BROWSER_HISTORY) return createHashRouter(routes);
  normaliseStartPath(window.location, window.history);
  return createBrowserRouter(routes);
}
