import { describe, expect, it } from 'vitest';
import { launchFlowDeps } from './homeDeps';
import { loadAccounts, makeTestbed, microsoftAccount, offlineAccount, profile, type Testbed } from './homeTestbed';
import { errorText, ExplainedFailure } from '../../errors/classifyError';
import { MESSAGES, runHomeLaunch, runPartnerJoin, type HomeLaunchOptions, type LaunchError } from './launchFlow';
import type { Partner } from './partners';

const PARTNERS: Partner[] = [
  { id: 1, name: 'Alpha', serverIp: 'alpha.example', serverPort: 25570 },
  { id: 2, name: 'Beta', serverIp: 'beta.example' },
  { id: 3, name: 'Gamma', serverIp: 'gamma.example', serverPort: 0 },
];

interface Run {
  outcome: string;
  errors: Array<LaunchError | null>;
  dialog: unknown[];
  launching: number;
  // The launcher's answer: the game started, or the overlay ends at once.
  started: number;
  failed: number;
  refusals: string[];
}

async function home(bed: Testbed, options: Partial<HomeLaunchOptions> = {}): Promise<Run> {
  await loadAccounts(bed);
  const run: Run = { outcome: '', errors: [], dialog: [], launching: 0, started: 0, failed: 0, refusals: [] };
  run.outcome = await runHomeLaunch(launchFlowDeps(bed.deps), {
    lowMemory: false,
    lowDisk: false,
    resourceWarningDismissed: false,
    partners: PARTNERS,
    setError: (message) => run.errors.push(message),
    openResourceDialog: (server) => run.dialog.push(server),
    onLaunching: () => run.launching++,
    onLaunchStarted: () => run.started++,
    onLaunchFailed: () => run.failed++,
    showRefusal: (key) => run.refusals.push(key),
    ...options,
  });
  // Let the unawaited launch reach the launcher.
  await Promise.resolve();
  await Promise.resolve();
  return run;
}

const lastError = (run: Run) => run.errors[run.errors.length - 1] ?? null;

// What stops a launch before the game is asked, and the words the error
// panel gets for it, the same for Play and for a partner's join.
const PRECONDITION_CASES: Array<{ name: string; bed: () => Testbed; message: string; explanation?: string }> = [
  { name: 'no profile', bed: () => makeTestbed({ profiles: [], selected: null }), message: MESSAGES.noProfile },
  {
    name: 'removed account named by the profile, though an active one exists',
    bed: () => makeTestbed({ profiles: [profile({ accountId: 'offline-Gone' })], accounts: [offlineAccount()] }),
    message: MESSAGES.noAccount,
    explanation: 'accountRemoved',
  },
  { name: 'no accounts at all', bed: () => makeTestbed({ accounts: [] }), message: MESSAGES.noAccount },
  {
    name: 'expired Microsoft account without a refresh token',
    bed: () => {
      const account = microsoftAccount(-60);
      account.tokens!.refreshToken = '';
      return makeTestbed({ accounts: [account] });
    },
    message: MESSAGES.accountExpired,
  },
  ...[
    // The account service refused the refresh token: the sign-in has ended.
    { cause: 'Refresh token failed: 400 Bad Request (invalid_grant)', message: MESSAGES.refreshFailed },
    // No answer, or a service down: the sign-in still holds.
    {
      cause: 'Failed to send refresh token request: Could not resolve host: login.live.com',
      message: 'Could not renew the sign-in: Failed to send refresh token request: Could not resolve host: login.live.com',
      explanation: 'signInUnreachable',
    },
    {
      cause: 'Refresh token failed: 503 Service Unavailable',
      message: 'Could not renew the sign-in: Refresh token failed: 503 Service Unavailable',
      explanation: 'signInUnreachable',
    },
    {
      step: 'authenticate_xbox_live',
      cause: 'Xbox Live request failed: Timeout was reached',
      message: 'Could not renew the sign-in: Xbox Live request failed: Timeout was reached',
      explanation: 'signInUnreachable',
    },
    // Any other refusal says what it was.
    {
      cause: 'Refresh token failed: 429 Too Many Requests',
      message: 'Could not renew the sign-in: Refresh token failed: 429 Too Many Requests',
    },
  ].map(({ step = 'refresh_microsoft_tokens', cause, message, explanation }) => ({
    name: `renewal fails: ${cause}`,
    bed: () =>
      makeTestbed({
        accounts: [microsoftAccount(100)],
        installed: ['1.21.4'],
        handlers: {
          [step]: () => {
            throw cause;
          },
        },
      }),
    message,
    explanation,
  })),
  {
    name: 'version still missing after the install',
    bed: () => makeTestbed({ handlers: { download_version: () => null } }),
    message: MESSAGES.downloadFailedRetry,
  },
  {
    name: 'the install fails and says why',
    bed: () =>
      makeTestbed({
        handlers: {
          download_version: () => {
            throw 'Failed to fetch version details: connection refused. Check your internet connection.';
          },
        },
      }),
    message: 'Download failed: Failed to fetch version details: connection refused. Check your internet connection.',
  },
  {
    name: 'the confirming list fails',
    bed: () =>
      makeTestbed({
        handlers: {
          get_installed_versions: () => {
            throw 'Failed to read versions';
          },
        },
      }),
    message: 'Download failed: Failed to read versions',
  },
];

describe('the Home launch flow', () => {
  it('stops with the matching message when a precondition fails, launching nothing', async () => {
    const cases = PRECONDITION_CASES;
    for (const testCase of cases) {
      const bed = testCase.bed();
      const run = await home(bed);
      expect(run.outcome, testCase.name).toBe('failed');
      const error = lastError(run);
      // The panel reads the launch's own words; a removed account is named as such beside them.
      expect(errorText(error), testCase.name).toBe(testCase.message);
      expect(error instanceof ExplainedFailure ? error.explanation : undefined, testCase.name).toBe(testCase.explanation);
      expect(bed.launcher.callsTo('launch_game'), testCase.name).toEqual([]);
      expect(run.launching, testCase.name).toBe(0);
    }
  });

  it('refuses a press while launching, downloading or running, with the warn line and the refusal for the caller', async () => {
    for (const { text, ...flags } of [
      { isLaunching: true, isDownloading: false, isGameRunning: false, text: 'errors.launchBusy' },
      { isLaunching: false, isDownloading: true, isGameRunning: false, text: 'errors.launchBusy' },
      { isLaunching: false, isDownloading: false, isGameRunning: true, text: 'errors.gameRunning.message' },
    ]) {
      const bed = makeTestbed({ installed: ['1.21.4'] });
      bed.deps.useGameStore.setState({ isLaunching: flags.isLaunching, isGameRunning: flags.isGameRunning });
      bed.deps.useVersionStore.setState({ isDownloading: flags.isDownloading });
      const run = await home(bed);
      expect(run.outcome).toBe('ignored');
      expect(run.errors).toEqual([]);
      // The same refusal as the Partners screen's, for the caller to show where the player pressed.
      expect(run.refusals).toEqual([text]);
      expect(run.launching).toBe(0);
      expect(bed.launcher.texts('warn')).toContain(
        `[Launch] Click ignored — isLaunching=${flags.isLaunching}, isDownloading=${flags.isDownloading}, isGameRunning=${flags.isGameRunning}`,
      );
      expect(bed.launcher.callsTo('launch_game')).toEqual([]);
    }
  });

  it('opens the low-resource dialog with the pending server unless dismissed or skipped', async () => {
    const server = { address: 'alpha.example', port: 25570 };
    const warned = await home(makeTestbed({ installed: ['1.21.4'] }), { lowDisk: true, server });
    expect(warned.outcome).toBe('warned');
    expect(warned.dialog).toEqual([server]);

    const dismissed = makeTestbed({ installed: ['1.21.4'] });
    const run = await home(dismissed, { lowMemory: true, resourceWarningDismissed: true });
    expect(run.outcome).toBe('launched');
    expect(run.dialog).toEqual([]);

    const skipped = makeTestbed({ installed: ['1.21.4'] });
    const anyway = await home(skipped, { lowMemory: true, skipResourceCheck: true, server });
    expect(anyway.outcome).toBe('launched');
    expect(skipped.launcher.callsTo('launch_game')[0]).toMatchObject({ serverAddress: 'alpha.example', serverPort: 25570 });
  });

  it('renews a Microsoft account expiring in 299 s before the launch, but not one expiring in 301 s', async () => {
    const soon = makeTestbed({ accounts: [microsoftAccount(299)], installed: ['1.21.4'] });
    expect((await home(soon)).outcome).toBe('launched');
    expect(soon.launcher.callsTo('refresh_microsoft_tokens')).toEqual([{ refreshToken: 'refresh-1' }]);
    const saved = soon.launcher.callsTo('save_accounts');
    expect(saved).toHaveLength(1);
    expect(JSON.stringify(saved[0])).toContain('game-2');
    expect(soon.launcher.names().indexOf('save_accounts')).toBeLessThan(soon.launcher.names().indexOf('launch_game'));

    const later = makeTestbed({ accounts: [microsoftAccount(301)], installed: ['1.21.4'] });
    expect((await home(later)).outcome).toBe('launched');
    expect(later.launcher.callsTo('refresh_microsoft_tokens')).toEqual([]);
    expect(later.launcher.callsTo('save_accounts')).toEqual([]);
  });

  it('installs a missing version, confirms it, then launches with the profile and every partner', async () => {
    const bed = makeTestbed({ profiles: [profile({ modLoader: 'fabric', memory: 6144 })] });
    const run = await home(bed);
    expect(run.outcome).toBe('launched');
    expect(run.launching).toBe(1);
    const names = bed.launcher.names();
    expect(names.indexOf('download_version')).toBeLessThan(names.lastIndexOf('get_installed_versions'));
    expect(names.lastIndexOf('get_installed_versions')).toBeLessThan(names.indexOf('launch_game'));
    expect(bed.launcher.callsTo('launch_game')).toEqual([
      {
        profileId: 'Survival',
        version: '1.21.4',
        javaPath: 'auto',
        memory: 6144,
        modLoader: 'fabric',
        serverAddress: null,
        serverPort: null,
        // A partner without a port (or with 0) is listed on the game's default port.
        partners: [
          { name: 'Alpha', ip: 'alpha.example', port: 25570 },
          { name: 'Beta', ip: 'beta.example', port: 25565 },
          { name: 'Gamma', ip: 'gamma.example', port: 25565 },
        ],
      },
    ]);
    expect(bed.launcher.texts('info').some((line) => line.startsWith('[LAUNCH TIMING] Version download: '))).toBe(true);
  });

  it('skips the install of a listed version and passes null as the loader of a vanilla profile', async () => {
    const bed = makeTestbed({ installed: ['1.21.4'] });
    await home(bed);
    expect(bed.launcher.callsTo('download_version')).toEqual([]);
    expect(bed.launcher.callsTo('launch_game')[0]).toMatchObject({ modLoader: null });
    expect(bed.launcher.texts('info')).toEqual(
      expect.arrayContaining([
        '[LAUNCH TIMING] ====== Play button clicked ======',
        '[LAUNCH TIMING] Version already installed (skip download): 0ms',
        '[LAUNCH TIMING] Frontend total before invoke: 0ms',
      ]),
    );
  });

  it('leaves a failed launch in the game store error and ends the overlay, whatever the failure', async () => {
    for (const failure of [
      'Game is already running',
      'Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the launcher chose automatically.',
      'Failed to launch game: Permission denied (os error 13)',
      'Version 1.21.4 is not installed. Please download it first.',
    ]) {
      const bed = makeTestbed({
        installed: ['1.21.4'],
        handlers: {
          launch_game: () => {
            throw failure;
          },
        },
      });
      const run = await home(bed);
      expect(run.outcome).toBe('launched');
      await Promise.resolve();
      expect(bed.deps.useGameStore.getState()).toMatchObject({ error: failure, isLaunching: false });
      expect(run.launching, failure).toBe(1);
      expect(run.failed, failure).toBe(1);
    }
  });

  it('tells the overlay that the game started only once the launcher answers so', async () => {
    let answer: () => void = () => undefined;
    const bed = makeTestbed({
      installed: ['1.21.4'],
      handlers: { launch_game: () => new Promise<null>((resolve) => (answer = () => resolve(null))) },
    });
    const run = await home(bed);
    expect(run.outcome).toBe('launched');
    expect(run.launching).toBe(1);
    expect(run.started).toBe(0);
    answer();
    await Promise.resolve();
    await Promise.resolve();
    await Promise.resolve();
    expect(run.started).toBe(1);
    expect(run.failed).toBe(0);
  });
});

interface JoinRun {
  outcome: string;
  seen: string[];
  errors: LaunchError[];
}

async function join(bed: Testbed, server = { address: 'beta.example', port: 25565 }): Promise<JoinRun> {
  await loadAccounts(bed);
  const run: JoinRun = { outcome: '', seen: [], errors: [] };
  run.outcome = await runPartnerJoin(launchFlowDeps(bed.deps), server, {
    partners: PARTNERS,
    setError: (error) => {
      if (error === null) return;
      run.errors.push(error);
      run.seen.push(`error: ${errorText(error)}`);
    },
    showRefusal: (key) => run.seen.push(`refusal: ${key}`),
    onLaunching: () => run.seen.push('overlay shown'),
    onLaunchStarted: () => run.seen.push('game started'),
    onLaunchFailed: () => run.seen.push('overlay ended'),
  });
  for (let tick = 0; tick < 3; tick++) await Promise.resolve();
  return run;
}

describe('the Partners join', () => {
  it('gives the error panel the same failure as Play, explained the same way', async () => {
    for (const testCase of PRECONDITION_CASES) {
      const bed = testCase.bed();
      const run = await join(bed);
      expect(run.outcome, testCase.name).toBe('failed');
      expect(run.seen, testCase.name).toEqual([`error: ${testCase.message}`]);
      const error = run.errors[0];
      expect(error instanceof ExplainedFailure ? error.explanation : undefined, testCase.name).toBe(testCase.explanation);
      expect(bed.launcher.callsTo('launch_game'), testCase.name).toEqual([]);
    }
  });

  it('refuses a join while a game runs, launches or installs, before the animation, with the warn line', async () => {
    const cases = [
      { flags: { isLaunching: false, isDownloading: false, isGameRunning: true }, text: 'errors.gameRunning.message' },
      { flags: { isLaunching: true, isDownloading: false, isGameRunning: false }, text: 'errors.launchBusy' },
      { flags: { isLaunching: false, isDownloading: true, isGameRunning: false }, text: 'errors.launchBusy' },
    ];
    for (const { flags, text } of cases) {
      const bed = makeTestbed({ installed: ['1.21.4'] });
      bed.deps.useGameStore.setState({ isLaunching: flags.isLaunching, isGameRunning: flags.isGameRunning });
      bed.deps.useVersionStore.setState({ isDownloading: flags.isDownloading });
      await loadAccounts(bed);
      const run = await join(bed);
      expect(run.outcome).toBe('refused');
      expect(run.seen).toEqual([`refusal: ${text}`]);
      expect(bed.launcher.callsTo('launch_game')).toEqual([]);
      expect(bed.deps.useGameStore.getState().error).toBeNull();
      expect(bed.launcher.texts('warn')).toContain(
        `[Launch] Click ignored — isLaunching=${flags.isLaunching}, isDownloading=${flags.isDownloading}, isGameRunning=${flags.isGameRunning}`,
      );
    }
  });

  it('ends the overlay and shows the failure when the launcher refuses the join', async () => {
    const refusal = 'Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java).';
    const bed = makeTestbed({
      installed: ['1.21.4'],
      handlers: {
        launch_game: () => {
          throw refusal;
        },
      },
    });
    const run = await join(bed);
    expect(run.outcome).toBe('launched');
    expect(run.seen).toEqual(['overlay shown', 'overlay ended', `error: ${refusal}`]);
  });

  it('joins the server on its port when nothing runs', async () => {
    const bed = makeTestbed({ installed: ['1.21.4'] });
    const run = await join(bed);
    expect(run.outcome).toBe('launched');
    expect(run.seen).toEqual(['overlay shown', 'game started']);
    expect(bed.launcher.callsTo('launch_game')[0]).toMatchObject({ serverAddress: 'beta.example', serverPort: 25565 });
  });
});
