// The road from Play (or a partner's quick join) to a started game, shared
// by the Home and Partners screens: preconditions, the account and its
// renewal, the install of a missing version, and the hand-over to the game
// store.

import type { InvokeFn } from '../../lib/bridge';
import type { PageLog } from '../../lib/pageLog';
import type { LaunchGameFn } from '../../stores/gameStore';
import type { Account, InstalledVersion, Profile, ServerTarget } from '../../lib/types';
import { partnerLaunchList, type Partner } from './partners';

export const RESOURCE_WARNING_DISMISSED_KEY = 'ov_resource_warning_dismissed';
export const LOW_MEMORY_THRESHOLD_MB = 1536;
export const LOW_DISK_THRESHOLD_GB = 10;

export const MESSAGES = {
  noProfile: 'Please create a profile first',
  noAccount: 'No account associated with this profile. Please set up an account first.',
  accountRemoved: 'The account of this profile no longer exists. Play with the active account or choose another in the profile editor.',
  accountExpired: 'Account authentication has expired. Please re-authenticate.',
  refreshFailed: 'Failed to refresh authentication. Please re-authenticate.',
  downloadFailedRetry: 'Download failed. Please try again.',
  downloadFailed: 'Download failed',
} as const;

// The launcher's answer for an install the player stopped with Cancel.
export const DOWNLOAD_CANCELLED = 'Download cancelled';

export interface LaunchAccounts {
  getAccount(id: string): Account | undefined;
  getActiveAccount(): Account | null;
  isAccountValid(account: Account): boolean;
  refreshAccountIfNeeded(account: Account): Promise<Account>;
}

export interface LaunchFlowDeps {
  selectedProfile(): Profile | null;
  gameState(): { isLaunching: boolean; isGameRunning: boolean; launchGame: LaunchGameFn };
  versionState(): {
    isDownloading: boolean;
    error: string | null;
    installedVersions: InstalledVersion[];
    downloadVersion(versionId: string): Promise<void>;
    fetchInstalledVersions(): Promise<void>;
  };
  accounts: LaunchAccounts;
  invoke: InvokeFn;
  log: PageLog;
  // Monotonic milliseconds, for the timing lines.
  monotonicNow(): number;
}

// A failed command's text is its message; an error object's reads "Error: ".
export function failureText(error: unknown): string {
  return error instanceof Error ? `Error: ${error.message}` : String(error);
}

export type AccountCheck = { ok: true; account: Account } | { ok: false; message: string };

// The profile's own account when it names one (a removed account is not
// replaced by the active one), else the active account; valid and renewed
// when its game token is about to expire.
export async function resolveLaunchAccount(
  accounts: LaunchAccounts,
  profile: Profile,
  afterValidation?: () => void,
): Promise<AccountCheck> {
  const account = profile.accountId ? (accounts.getAccount(profile.accountId) ?? null) : accounts.getActiveAccount();
  if (!account) return { ok: false, message: profile.accountId ? MESSAGES.accountRemoved : MESSAGES.noAccount };
  if (!accounts.isAccountValid(account)) return { ok: false, message: MESSAGES.accountExpired };
  afterValidation?.();
  try {
    return { ok: true, account: await accounts.refreshAccountIfNeeded(account) };
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : MESSAGES.refreshFailed };
  }
}

export type InstallCheck =
  | { ok: true; installed: boolean }
  | { ok: false; message: string; exception: boolean; cancelled?: boolean };

// Installs the profile's version when the store does not list it, and
// confirms the install with a fresh list from the launcher.
export async function ensureVersionInstalled(deps: LaunchFlowDeps, version: string): Promise<InstallCheck> {
  if (deps.versionState().installedVersions.some((entry) => entry.id === version)) return { ok: true, installed: false };
  try {
    await deps.versionState().downloadVersion(version);
    await deps.versionState().fetchInstalledVersions();
    const installed = await deps.invoke<InstalledVersion[]>('get_installed_versions');
    if (!Array.isArray(installed) || !installed.some((entry) => entry.id === version)) {
      // The install's own failure says why (a network failure, a full
      // disk), so the error panel can explain it.
      const reason = deps.versionState().error;
      // The player pressed Cancel: nothing failed, nothing to explain.
      if (reason === DOWNLOAD_CANCELLED) return { ok: false, message: reason, exception: false, cancelled: true };
      return { ok: false, message: reason ? `Download failed: ${reason}` : MESSAGES.downloadFailedRetry, exception: false };
    }
    return { ok: true, installed: true };
  } catch (error) {
    return { ok: false, message: `Download failed: ${failureText(error)}`, exception: true };
  }
}

function startGame(deps: LaunchFlowDeps, profile: Profile, server: ServerTarget | null, partners: readonly Partner[]) {
  const modLoader = profile.modLoader && profile.modLoader !== 'vanilla' ? profile.modLoader : null;
  void deps
    .gameState()
    .launchGame(
      profile.id,
      profile.version,
      profile.javaPath,
      profile.memory,
      modLoader,
      server ? { address: server.address, port: server.port } : null,
      partnerLaunchList(partners),
    );
}

export interface HomeLaunchOptions {
  server?: ServerTarget | null;
  skipResourceCheck?: boolean;
  lowMemory: boolean;
  lowDisk: boolean;
  resourceWarningDismissed: boolean;
  partners: readonly Partner[];
  setError(message: string | null): void;
  openResourceDialog(server: ServerTarget | null): void;
  // Step 10: the animation is shown and the launch start time recorded.
  onLaunching(): void;
}

export type HomeLaunchOutcome = 'launched' | 'failed' | 'ignored' | 'warned';

// The Home screen's launch flow.
export async function runHomeLaunch(deps: LaunchFlowDeps, options: HomeLaunchOptions): Promise<HomeLaunchOutcome> {
  const { log } = deps;
  const started = deps.monotonicNow();
  const since = (from: number) => Math.round(deps.monotonicNow() - from);
  log.info('[LAUNCH TIMING] ====== Play button clicked ======');

  const profile = deps.selectedProfile();
  if (!profile) {
    options.setError(MESSAGES.noProfile);
    return 'failed';
  }

  const game = deps.gameState();
  const versions = deps.versionState();
  if (game.isLaunching || versions.isDownloading || game.isGameRunning) {
    log.warn(
      `[Launch] Click ignored — isLaunching=${game.isLaunching}, isDownloading=${versions.isDownloading}, isGameRunning=${game.isGameRunning}`,
    );
    return 'ignored';
  }

  const server = options.server ?? null;
  if (!options.skipResourceCheck && !options.resourceWarningDismissed && (options.lowMemory || options.lowDisk)) {
    options.openResourceDialog(server);
    return 'warned';
  }

  options.setError(null);

  let refreshStarted = 0;
  const account = await resolveLaunchAccount(deps.accounts, profile, () => {
    log.info(`[LAUNCH TIMING] Account validation: ${since(started)}ms`);
    refreshStarted = deps.monotonicNow();
  });
  if (!account.ok) {
    options.setError(account.message);
    return 'failed';
  }
  log.info(`[LAUNCH TIMING] Token refresh check: ${since(refreshStarted)}ms`);

  const installStarted = deps.monotonicNow();
  const install = await ensureVersionInstalled(deps, profile.version);
  if (!install.ok) {
    if (install.cancelled) log.info('[Launch] Download cancelled by the player');
    else options.setError(install.message);
    return 'failed';
  }
  log.info(
    install.installed
      ? `[LAUNCH TIMING] Version download: ${since(installStarted)}ms`
      : `[LAUNCH TIMING] Version already installed (skip download): ${since(installStarted)}ms`,
  );

  log.info(`[LAUNCH TIMING] Frontend total before invoke: ${since(started)}ms`);
  options.onLaunching();
  startGame(deps, profile, server, options.partners);
  return 'launched';
}

export interface PartnerJoinOptions {
  partners: readonly Partner[];
  showError(message: string): void;
  // Shows the animation and records the partner click.
  onLaunching(): void;
}

// The Partners screen's join: lighter checks, failures as toasts.
export async function runPartnerJoin(
  deps: LaunchFlowDeps,
  server: ServerTarget,
  options: PartnerJoinOptions,
): Promise<'launched' | 'failed'> {
  const profile = deps.selectedProfile();
  if (!profile) {
    options.showError(MESSAGES.noProfile);
    return 'failed';
  }
  const account = await resolveLaunchAccount(deps.accounts, profile);
  if (!account.ok) {
    options.showError(account.message);
    return 'failed';
  }
  const install = await ensureVersionInstalled(deps, profile.version);
  if (!install.ok) {
    if (!install.cancelled) options.showError(install.exception ? install.message : MESSAGES.downloadFailed);
    return 'failed';
  }
  options.onLaunching();
  startGame(deps, profile, server, options.partners);
  return 'launched';
}

export function resourceWarningDismissed(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(RESOURCE_WARNING_DISMISSED_KEY) === 'true';
  } catch {
    return false;
  }
}
