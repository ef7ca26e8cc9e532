// The road from Play (or a partner's quick join) to a started game, shared
// by the Home and Partners screens: preconditions, the account and its
// renewal, the install of a missing version, and the hand-over to the game
// store.

import type { InvokeFn } from '../../lib/bridge';
import type { PageLog } from '../../lib/pageLog';
import type { LaunchGameFn } from '../../stores/gameStore';
import type { Account, InstalledVersion, Profile, ServerTarget } from '../../lib/types';
import { ExplainedFailure } from '../../errors/classifyError';
import { partnerLaunchList, type Partner } from './partners';

export const RESOURCE_WARNING_DISMISSED_KEY = 'ov_resource_warning_dismissed';
export const LOW_MEMORY_THRESHOLD_MB = 1536;
export const LOW_DISK_THRESHOLD_GB = 10;

export const MESSAGES = {
  noProfile: 'Please create a profile first',
  noAccount: 'No account associated with this profile. Please set up an account first.',
  accountExpired: 'Account authentication has expired. Please re-authenticate.',
  refreshFailed: 'Failed to refresh authentication. Please re-authenticate.',
  downloadFailedRetry: 'Download failed. Please try again.',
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

// What the Home screen's error panel is given: the failure's text, or, when
// the text alone cannot tell the cause, the text with its cause named.
export type LaunchError = string | ExplainedFailure;

export type AccountCheck = { ok: true; account: Account } | { ok: false; message: string; error: LaunchError };

function accountFailure(message: string, error: LaunchError = message): AccountCheck {
  return { ok: false, message, error };
}

// The profile's own account when it names one (a removed account is not
// replaced by the active one), else the active account; valid and renewed
// when its game token is about to expire.
export async function resolveLaunchAccount(
  accounts: LaunchAccounts,
  profile: Profile,
  afterValidation?: () => void,
): Promise<AccountCheck> {
  const account = profile.accountId ? (accounts.getAccount(profile.accountId) ?? null) : accounts.getActiveAccount();
  if (!account) {
    // The same words either way; the panel tells a removed account apart
    // and offers its own ways forward.
    return profile.accountId
      ? accountFailure(MESSAGES.noAccount, new ExplainedFailure(MESSAGES.noAccount, 'accountRemoved'))
      : accountFailure(MESSAGES.noAccount);
  }
  if (!accounts.isAccountValid(account)) return accountFailure(MESSAGES.accountExpired);
  afterValidation?.();
  try {
    return { ok: true, account: await accounts.refreshAccountIfNeeded(account) };
  } catch (error) {
    // A renewal that got no answer names its cause: the sign-in still holds.
    if (error instanceof ExplainedFailure) return accountFailure(error.message, error);
    return accountFailure(error instanceof Error ? error.message : MESSAGES.refreshFailed);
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

// Hands the launch to the game store without waiting for it; the
// launcher's answer is told as soon as it comes: `onStarted` once the game
// has started (the overlay may then say so), `onFailed` for a launch the
// launcher refused or failed, whatever the cause, so the overlay never
// plays on over a failure.
function startGame(
  deps: LaunchFlowDeps,
  profile: Profile,
  server: ServerTarget | null,
  partners: readonly Partner[],
  answer: { onStarted(): void; onFailed(error: string): void },
) {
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
    )
    .then((result) => {
      if (result.started) answer.onStarted();
      else answer.onFailed(result.error);
    });
}

export interface HomeLaunchOptions {
  server?: ServerTarget | null;
  skipResourceCheck?: boolean;
  lowMemory: boolean;
  lowDisk: boolean;
  resourceWarningDismissed: boolean;
  partners: readonly Partner[];
  setError(error: LaunchError | null): void;
  openResourceDialog(server: ServerTarget | null): void;
  // Step 10: the animation is shown and the launch start time recorded.
  onLaunching(): void;
  // The launcher answered that the game started.
  onLaunchStarted(): void;
  // The launcher answered the launch with a failure (the game store keeps
  // its text for the error panel): the animation ends at once.
  onLaunchFailed(): void;
  // A press refused because a game, a launch or an install is under way,
  // told by the translation key of its text; without it the press is only
  // logged.
  showRefusal?(textKey: string): void;
}

// What stops a press before anything starts: a launch, an install or a game
// already under way. The press is logged and left; the caller says whether
// and where the player hears of it.
export type LaunchBlocker = 'gameRunning' | 'busy' | null;

export function launchBlocker(deps: LaunchFlowDeps): LaunchBlocker {
  const game = deps.gameState();
  const versions = deps.versionState();
  if (!game.isLaunching && !versions.isDownloading && !game.isGameRunning) return null;
  deps.log.warn(
    `[Launch] Click ignored — isLaunching=${game.isLaunching}, isDownloading=${versions.isDownloading}, isGameRunning=${game.isGameRunning}`,
  );
  return game.isGameRunning ? 'gameRunning' : 'busy';
}

// The texts of a join refused on the Partners screen or on Home's partner
// rows, by translation key.
export const BLOCKER_TEXT_KEYS: Record<Exclude<LaunchBlocker, null>, string> = {
  gameRunning: 'errors.gameRunning.message',
  busy: 'errors.launchBusy',
};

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

  const blocker = launchBlocker(deps);
  if (blocker) {
    options.showRefusal?.(BLOCKER_TEXT_KEYS[blocker]);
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
    options.setError(account.error);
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
  startGame(deps, profile, server, options.partners, {
    onStarted: () => options.onLaunchStarted(),
    onFailed: () => options.onLaunchFailed(),
  });
  return 'launched';
}

export interface PartnerJoinOptions {
  partners: readonly Partner[];
  // The screen's error panel: a failure the player must act on, explained
  // and with its ways forward as on Home; null clears it.
  setError(error: LaunchError | null): void;
  // A join refused because a game, a launch or an install is under way,
  // told by the translation key of its text.
  showRefusal(textKey: string): void;
  // Shows the animation and records the partner click.
  onLaunching(): void;
  // The launcher answered that the game started.
  onLaunchStarted(): void;
  // The launcher answered the join with a failure: the animation ends at
  // once; the failure's text goes to the error panel through `setError`.
  onLaunchFailed(): void;
}

// The Partners screen's join: no low-resource warning; a failure goes to
// the screen's error panel.
export async function runPartnerJoin(
  deps: LaunchFlowDeps,
  server: ServerTarget,
  options: PartnerJoinOptions,
): Promise<'launched' | 'failed' | 'refused'> {
  const profile = deps.selectedProfile();
  if (!profile) {
    options.setError(MESSAGES.noProfile);
    return 'failed';
  }
  // The same check as Play, before the animation or any request: the
  // launcher would refuse the launch, and the player hears of it here.
  const blocker = launchBlocker(deps);
  if (blocker) {
    options.showRefusal(BLOCKER_TEXT_KEYS[blocker]);
    return 'refused';
  }
  options.setError(null);
  const account = await resolveLaunchAccount(deps.accounts, profile);
  if (!account.ok) {
    options.setError(account.error);
    return 'failed';
  }
  const install = await ensureVersionInstalled(deps, profile.version);
  if (!install.ok) {
    if (!install.cancelled) options.setError(install.message);
    return 'failed';
  }
  options.onLaunching();
  startGame(deps, profile, server, options.partners, {
    onStarted: () => options.onLaunchStarted(),
    onFailed: (error) => {
      options.onLaunchFailed();
      options.setError(error);
    },
  });
  return 'launched';
}

export function resourceWarningDismissed(storage: Pick<Storage, 'getItem'> | null): boolean {
  try {
    return storage?.getItem(RESOURCE_WARNING_DISMISSED_KEY) === 'true';
  } catch {
    return false;
  }
}
