// A page around the Home and Partners screens for their tests: real stores
// and a real account manager over a fake launcher.

import { render } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { AccountManager } from '../../accounts/AccountManager';
import { ToastProvider } from '../../components/Toast';
import { I18nProvider } from '../../i18n';
import { fakeLauncher, type FakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import type { Account, Profile } from '../../lib/types';
import { createGameStore } from '../../stores/gameStore';
import { createProfileStore } from '../../stores/profileStore';
import { createVersionStore } from '../../stores/versionStore';
import { HomeCard } from './HomeCard';
import { HomeDepsProvider, type HomeDeps } from './homeDeps';
import { createHomeData } from './useHomeData';

export const NOW_MS = 1_700_000_000_000;

export function profile(overrides: Partial<Profile> = {}): Profile {
  return {
    id: 'Survival',
    name: 'Survival',
    accountId: '',
    version: '1.21.4',
    javaPath: 'auto',
    memory: 4096,
    createdAt: '2026-01-01T00:00:00Z',
    modLoader: 'vanilla',
    modPreset: 'none',
    ...overrides,
  };
}

export function offlineAccount(name = 'Steve'): Account {
  return {
    id: `offline-${name}`,
    type: 'OFFLINE',
    profile: { username: name, uuid: '00000000-0000-3000-8000-000000000000' },
    authState: 'offline',
    createdAt: '2026-01-01T00:00:00Z',
    lastUsedAt: '2026-01-01T00:00:00Z',
  };
}

export function microsoftAccount(expiresInSeconds: number): Account {
  return {
    id: 'microsoft-abc',
    type: 'MICROSOFT',
    profile: { username: 'Alex', uuid: 'abc' },
    authState: 'authenticated',
    tokens: { refreshToken: 'refresh-1', accessToken: 'game-1', expiresAt: NOW_MS / 1000 + expiresInSeconds },
    createdAt: '2026-01-01T00:00:00Z',
    lastUsedAt: '2026-01-01T00:00:00Z',
  };
}

// The sign-in chain's answers for a renewal.
export const RENEWAL_HANDLERS: Record<string, Handler> = {
  refresh_microsoft_tokens: () => ({ access_token: 'ms-2', refresh_token: 'refresh-2', expires_in: 3600 }),
  authenticate_xbox_live: () => ({ Token: 'xbl', DisplayClaims: { xui: [{ uhs: 'u' }] } }),
  authenticate_xsts: () => ({ Token: 'xsts', DisplayClaims: { xui: [{ uhs: 'u' }] } }),
  authenticate_minecraft: () => ({ access_token: 'game-2', expires_in: 86400 }),
  fetch_minecraft_profile: () => ({ id: 'abc', name: 'Alex', skins: [], capes: [] }),
};

export interface TestbedOptions {
  profiles?: Profile[];
  selected?: string | null;
  accounts?: Account[];
  activeAccountId?: string;
  installed?: string[];
  partners?: unknown[] | null;
  handlers?: Record<string, Handler>;
}

export interface Testbed {
  launcher: FakeLauncher;
  deps: HomeDeps;
  installed: string[];
  storage: Storage;
}

export function makeTestbed(options: TestbedOptions = {}): Testbed {
  const profiles = options.profiles ?? [profile()];
  const installed = [...(options.installed ?? [])];
  const startAccounts = options.accounts ?? [offlineAccount()];
  let accountsData = { activeAccountId: options.activeAccountId ?? startAccounts[0]?.id, accounts: startAccounts };
  const launcher = fakeLauncher({
    get_profiles: () => profiles,
    get_selected_profile: () =>
      (options.selected === undefined ? profiles[0] : profiles.find((entry) => entry.id === options.selected)) ?? null,
    update_profile: (args) => {
      const index = profiles.findIndex((entry) => entry.id === args.id);
      const { id: _id, ...changes } = args as Partial<Profile> & { id: string };
      profiles[index] = { ...profiles[index], ...changes };
      return profiles[index];
    },
    get_accounts: () => accountsData,
    save_accounts: (args) => {
      accountsData = args.accountsData as typeof accountsData;
      return null;
    },
    get_installed_versions: () => installed.map((id) => ({ id, type: 'release', lastPlayed: null })),
    get_hardware_metadata: () => ({ ramAvailableMb: 8000, diskAvailableGb: 100 }),
    download_version: (args) => {
      installed.push(String(args.versionId));
      return null;
    },
    launch_game: () => null,
    is_game_running: () => false,
    get_game_crash_info: () => null,
    kill_game: () => null,
    fetch_api: () => ({ data: options.partners ?? [] }),
    ping_minecraft_server: () => {
      throw 'Connection failed: refused';
    },
    open_game_logs_folder: () => null,
    'plugin:app|web_service': () => 'http://127.0.0.1:9/',
    ...RENEWAL_HANDLERS,
    ...options.handlers,
  });
  launcher.setNow(NOW_MS);
  const storeDeps = { invoke: launcher.invoke, listen: launcher.listen, log: launcher.log, track: launcher.track, now: launcher.now };
  const accounts = new AccountManager({
    invoke: launcher.invoke,
    now: launcher.now,
    log: launcher.log,
    console: { log: () => undefined, error: () => undefined },
    track: launcher.track,
    registerUsername: async () => null,
    pingUsername: async () => null,
  });
  const values = new Map<string, string>();
  const storage = {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => void values.set(key, String(value)),
    removeItem: (key: string) => void values.delete(key),
    clear: () => values.clear(),
    key: () => null,
    get length() {
      return values.size;
    },
  } as Storage;
  const useProfileStore = createProfileStore(storeDeps);
  const selected = options.selected === undefined ? profiles[0] : profiles.find((entry) => entry.id === options.selected);
  useProfileStore.setState({ profiles, selectedProfile: selected ?? null });
  const useVersionStore = createVersionStore(storeDeps);
  useVersionStore.setState({ installedVersions: installed.map((id) => ({ id, type: 'release', lastPlayed: null })) });
  const homeData = createHomeData({
    invoke: launcher.invoke,
    log: launcher.log,
    webServiceUrl: async () => 'http://127.0.0.1:9',
  });
  const deps: HomeDeps = {
    Card: HomeCard,
    useGameStore: createGameStore(storeDeps),
    useVersionStore,
    useProfileStore,
    accounts: () => accounts,
    invoke: launcher.invoke,
    log: launcher.log,
    track: launcher.track,
    storage: () => storage,
    useHomeData: homeData.useHomeData,
    homeStatus: new Map(),
    partnersStatus: new Map(),
    monotonicNow: launcher.now,
    wallNow: launcher.now,
  };
  return { launcher, deps, installed, storage };
}

export async function loadAccounts(bed: Testbed): Promise<void> {
  await bed.deps.accounts().initialize();
}

// A screen Home leads to, standing in with its name and what Home handed it.
function Landing({ name }: { name: string }) {
  const state: unknown = useLocation().state;
  return (
    <p data-testid="landing" data-state={JSON.stringify(state ?? null)}>
      {name}
    </p>
  );
}

// The screen under the page's providers and a router with the routes it
// leads to; rendering it again re-renders the screen in place.
export function screenTree(bed: Testbed, screen: ReactNode, path = '/') {
  return (
    <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
      <ToastProvider>
        <HomeDepsProvider deps={bed.deps}>
          <MemoryRouter initialEntries={[path]}>
            <Routes>
              <Route path="/" element={screen} />
              <Route path="/partners" element={screen} />
              <Route path="/accounts" element={<p>accounts screen</p>} />
              <Route path="/profiles" element={<Landing name="profiles screen" />} />
              <Route path="/settings" element={<Landing name="settings screen" />} />
            </Routes>
          </MemoryRouter>
        </HomeDepsProvider>
      </ToastProvider>
    </I18nProvider>
  );
}

export function renderScreen(bed: Testbed, screen: ReactNode, path = '/') {
  return render(screenTree(bed, screen, path));
}

// A launch the launcher answers only after `ms` (a Java that is slow to
// start): with the game started, or with the refusal's text.
export function slowLaunch(ms: number, refusal?: string): Handler {
  return () =>
    new Promise((resolve, reject) => {
      setTimeout(() => (refusal === undefined ? resolve(null) : reject(refusal)), ms);
    });
}

// The Java refusal a launch answers when the profile's Java is too old.
export const JAVA_TOO_OLD_REFUSAL =
  "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java, or download the launcher's own Java in Settings → Java → Advanced Java Options.";

// Every caption the launch overlay shows while `step` moves time on, in
// order, without repeats.
export async function captionsWhile(steps: number, step: () => Promise<void>): Promise<string[]> {
  const seen: string[] = [];
  for (let i = 0; i <= steps; i++) {
    const shown = screenCaption();
    if (shown !== null && seen[seen.length - 1] !== shown) seen.push(shown);
    if (i < steps) await step();
  }
  return seen;
}

function screenCaption(): string | null {
  const captions = document.querySelectorAll('[data-testid="launch-caption"]');
  return captions.length ? (captions[captions.length - 1].textContent ?? '') : null;
}
