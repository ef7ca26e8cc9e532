// @vitest-environment jsdom
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Handler } from '../../lib/testing/fakeLauncher';
import HomeScreen from './HomeScreen';
// Loaded up front, so the screen's lazy overlay appears without waiting on the loader.
import './LaunchAnimation';
import { formatElapsed } from './elapsed';
import {
  captionsWhile,
  JAVA_TOO_OLD_REFUSAL,
  makeTestbed,
  microsoftAccount,
  NOW_MS,
  profile,
  renderScreen,
  RENEWAL_HANDLERS,
  slowLaunch,
  type Testbed,
  type TestbedOptions,
} from './homeTestbed';
import { RESOURCE_WARNING_DISMISSED_KEY } from './launchFlow';
import { homePartnerRows, type Partner } from './partners';
import { playButtonFace, type PlayButtonState } from './playButton';

const partner = (id: number, extra: Partial<Partner> = {}): Partner => ({
  id,
  name: `Server ${id}`,
  serverIp: `s${id}.example`,
  serverPort: 25600 + id,
  ...extra,
});

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function showHome(options: TestbedOptions = {}): Promise<Testbed> {
  const bed = makeTestbed({ installed: ['1.21.4'], ...options });
  renderScreen(bed, <HomeScreen />);
  await settle(100);
  return bed;
}

function advanceClock(bed: Testbed, ms: number) {
  bed.launcher.advance(ms);
}

const playButton = () => screen.getByTestId('play-button');
const press = async () => {
  fireEvent.pointerDown(playButton());
  await settle();
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
MotionGlobalConfig.skipAnimations = true;
// Rendering whole screens takes a while on a busy machine.
vi.setConfig({ testTimeout: 30_000 });

describe('Play button face', () => {
  const base: PlayButtonState = {
    isGameRunning: false,
    isLaunching: false,
    isDownloading: false,
    downloadPercentage: null,
    versionInstalled: true,
    stopGuardActive: false,
  };
  it.each<[string, Partial<PlayButtonState>, ReturnType<typeof playButtonFace>]>([
    ['running wins over everything', { isGameRunning: true, isLaunching: true, isDownloading: true }, { kind: 'stop', enabled: true }],
    ['running during the stop guard', { isGameRunning: true, stopGuardActive: true }, { kind: 'stop', enabled: false }],
    ['launching', { isLaunching: true, isDownloading: true }, { kind: 'launching', enabled: false }],
    ['downloading rounds', { isDownloading: true, downloadPercentage: 41.6 }, { kind: 'downloading', percentage: 42, enabled: false }],
    ['downloading without progress', { isDownloading: true }, { kind: 'downloading', percentage: 0, enabled: false }],
    ['missing version', { versionInstalled: false }, { kind: 'downloadAndPlay', enabled: true }],
    ['ready', {}, { kind: 'play', enabled: true }],
  ])('%s', (_name, state, face) => {
    expect(playButtonFace({ ...base, ...state })).toEqual(face);
  });

  it('formats the elapsed time with growing hours', () => {
    expect([0, 59, 3599, 3600, 86399, 360000].map(formatElapsed)).toEqual([
      '00:00:00',
      '00:00:59',
      '00:59:59',
      '01:00:00',
      '23:59:59',
      '100:00:00',
    ]);
  });
});

describe('Home screen', () => {
  it('shows Download & Play for a missing version, then the install percentage, then launches', async () => {
    let finish: () => void = () => undefined;
    const bed = await showHome({
      installed: [],
      handlers: {
        download_version: () =>
          new Promise<null>((resolve) => {
            finish = () => {
              bed.installed.push('1.21.4');
              resolve(null);
            };
          }),
      },
    });
    expect(playButton().textContent).toBe('Download & Play');
    await press();
    act(() => bed.deps.useVersionStore.setState({ downloadProgress: { status: 'Downloading libraries', current: 3, total: 8, file_name: 'lwjgl.jar', percentage: 37.5 } }));
    expect(playButton().textContent).toBe('38%');
    expect((playButton() as HTMLButtonElement).disabled).toBe(true);
    const panel = screen.getByTestId('download-panel');
    expect(panel.textContent).toContain('Downloading libraries');
    expect(panel.textContent).toContain('lwjgl.jar');
    await act(async () => finish());
    await settle();
    expect(bed.launcher.callsTo('launch_game')).toHaveLength(1);
  });

  it('shows a retried install as retrying with its attempt, and Cancel stops it without an error panel', async () => {
    let stop: (reason: string) => void = () => undefined;
    const bed = await showHome({
      installed: [],
      handlers: {
        download_version: () => new Promise<null>((_, reject) => (stop = reject)),
        cancel_download: () => {
          stop('Download cancelled');
          return true;
        },
      },
    });
    await press();
    act(() =>
      bed.deps.useVersionStore.setState({
        downloadProgress: { status: 'Downloading client JAR (retry 2)...', current: 10, total: 100, file_name: '0.0MB / 25.0MB', percentage: 10, attempt: 3 },
      }),
    );
    expect(screen.getByTestId('download-retry').textContent).toBe('Retrying, attempt 3');
    fireEvent.click(screen.getByTestId('download-cancel'));
    await settle();
    expect(bed.launcher.callsTo('cancel_download')).toHaveLength(1);
    expect(screen.queryByTestId('download-panel')).toBeNull();
    expect(screen.queryByTestId('error-display')).toBeNull();
    expect(bed.launcher.callsTo('launch_game')).toHaveLength(0);
    expect(playButton().textContent).toBe('Download & Play');
  });

  it('plays the launch overlay for 4 s and removes it while the game runs and its timer ticks', async () => {
    await showHome({ handlers: { is_game_running: () => true } });
    await press();
    await settle(100);
    expect(screen.getByTestId('launch-animation')).toBeTruthy();
    for (let second = 0; second < 4; second++) await settle(1000);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    expect(screen.getByTestId('elapsed')).toBeTruthy();
  });

  it('names a removed account and offers the active account or the profile editor', async () => {
    const removed = profile({ accountId: 'offline-Removed' });
    const bed = await showHome({ profiles: [removed] });
    await press();
    const panel = screen.getByTestId('home-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Account Not Found');
    expect(within(panel).getByTestId('error-message').textContent).toBe(
      'No account associated with this profile. Please set up an account first.',
    );
    expect(panel.textContent).not.toContain('Something Went Wrong');
    expect(within(panel).queryByText('Try Again')).toBeNull();
    expect(bed.launcher.callsTo('launch_game')).toEqual([]);

    fireEvent.click(within(panel).getByTestId('error-action-useActiveAccount'));
    await settle(100);
    expect(bed.launcher.callsTo('update_profile')).toEqual([expect.objectContaining({ id: removed.id, accountId: '' })]);
    expect(bed.launcher.callsTo('launch_game')).toHaveLength(1);
    expect(screen.queryByTestId('home-error')).toBeNull();
  });

  it('says "Login Expired" with Open Accounts only for a sign-in the service ended; a renewal without network is a connection problem', async () => {
    const ended = await showHome({
      accounts: [microsoftAccount(100)],
      handlers: {
        ...RENEWAL_HANDLERS,
        refresh_microsoft_tokens: () => {
          throw 'Refresh token failed: 400 Bad Request (invalid_grant)';
        },
      },
    });
    await press();
    let panel = screen.getByTestId('home-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Login Expired');
    expect(within(panel).queryByText('Try Again')).toBeNull();
    expect(ended.launcher.callsTo('launch_game')).toEqual([]);
    fireEvent.click(within(panel).getByTestId('error-action-openAccounts'));
    await settle();
    expect(screen.getByText('accounts screen')).toBeTruthy();
    cleanup();

    // The network is down: the sign-in holds, and Try Again plays once it is back.
    let online = false;
    const offline = await showHome({
      accounts: [microsoftAccount(100)],
      handlers: {
        ...RENEWAL_HANDLERS,
        refresh_microsoft_tokens: (args) => {
          if (!online) throw 'Failed to send refresh token request: Could not resolve host: login.live.com';
          return RENEWAL_HANDLERS.refresh_microsoft_tokens(args);
        },
      },
    });
    await press();
    panel = screen.getByTestId('home-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe("Couldn't Reach Microsoft Sign-In");
    expect(panel.textContent).not.toContain('Login Expired');
    expect(within(panel).queryByTestId('error-action-openAccounts')).toBeNull();
    online = true;
    fireEvent.click(within(panel).getByText('Try Again'));
    await settle(100);
    expect(offline.launcher.callsTo('launch_game')).toHaveLength(1);
    expect(screen.queryByTestId('home-error')).toBeNull();
  });

  it('opens the profile editor from the removed-account panel', async () => {
    await showHome({ profiles: [profile({ accountId: 'offline-Removed' })] });
    await press();
    fireEvent.click(screen.getByTestId('error-action-editProfile'));
    await settle();
    expect(screen.getByText('profiles screen')).toBeTruthy();
  });

  it('opens the low-resource dialog, writes the opt-out when ticked and launches anyway', async () => {
    const bed = await showHome({ handlers: { get_hardware_metadata: () => ({ ramAvailableMb: 1000, diskAvailableGb: 9.5 }) } });
    expect(screen.getByTestId('resource-chips').textContent).toContain('Low RAM — game may run slowly');
    expect(screen.getByTestId('resource-chips').textContent).toContain('Low disk space');
    await press();
    expect(screen.getByText('Low system resources detected')).toBeTruthy();
    expect(screen.getByText('Not enough free RAM')).toBeTruthy();
    expect(screen.getByText('Almost out of disk space')).toBeTruthy();
    expect(bed.launcher.callsTo('launch_game')).toEqual([]);
    fireEvent.click(screen.getByLabelText("Don't show this again"));
    fireEvent.click(screen.getByText('Launch anyway'));
    await settle();
    expect(bed.storage.getItem(RESOURCE_WARNING_DISMISSED_KEY)).toBe('true');
    expect(bed.launcher.callsTo('launch_game')).toHaveLength(1);
  });

  it('opens the dialog for an opt-out other than "true" but not for "true"', async () => {
    for (const [stored, opens] of [
      ['yes', true],
      ['true', false],
    ] as const) {
      const bed = makeTestbed({ installed: ['1.21.4'], handlers: { get_hardware_metadata: () => ({ ramAvailableMb: 100, diskAvailableGb: null }) } });
      bed.storage.setItem(RESOURCE_WARNING_DISMISSED_KEY, stored);
      const view = renderScreen(bed, <HomeScreen />);
      await settle(100);
      fireEvent.pointerDown(within(view.container).getByTestId('play-button'));
      await settle();
      expect(screen.queryByText('Low system resources detected') !== null).toBe(opens);
      expect(bed.launcher.callsTo('launch_game').length).toBe(opens ? 0 : 1);
      view.unmount();
    }
  });

  it('counts the running time and ignores Stop during the 30 s guard', async () => {
    const bed = await showHome({ handlers: { is_game_running: () => true } });
    await press();
    await settle();
    expect(bed.deps.useGameStore.getState().isGameRunning).toBe(true);
    advanceClock(bed, 29_000);
    await settle(1000);
    expect(screen.getByTestId('elapsed').textContent).toBe('00:00:29');
    expect(screen.getByText('Minecraft is starting — this can take a while, please wait…')).toBeTruthy();
    fireEvent.pointerDown(playButton());
    await settle();
    expect(bed.launcher.callsTo('kill_game')).toEqual([]);
    advanceClock(bed, 2_000);
    await settle(1000);
    fireEvent.pointerDown(playButton());
    await settle();
    expect(bed.launcher.callsTo('kill_game')).toHaveLength(1);
    expect(bed.deps.useGameStore.getState().isGameRunning).toBe(false);
  });

  it('forgets the stop guard after leaving the screen', async () => {
    const bed = makeTestbed({ installed: ['1.21.4'], handlers: { is_game_running: () => true } });
    const first = renderScreen(bed, <HomeScreen />);
    await settle(100);
    fireEvent.pointerDown(within(first.container).getByTestId('play-button'));
    await settle();
    first.unmount();
    renderScreen(bed, <HomeScreen />);
    await settle(100);
    fireEvent.pointerDown(playButton());
    await settle();
    expect(bed.launcher.callsTo('kill_game')).toHaveLength(1);
  });

  it('ends the launch overlay at once when the game crashes', async () => {
    const bed = await showHome();
    await press();
    expect(screen.getByTestId('launch-animation')).toBeTruthy();
    await settle(500);
    act(() => bed.deps.useGameStore.setState({ crashInfo: { exitCode: 1, logTail: 'boom' } }));
    await settle();
    expect(screen.getByTestId('crash-dialog')).toBeTruthy();
    expect(screen.queryByTestId('launch-animation')).toBeNull();
  });

  // The launcher's refusal of the Java "auto" found, as it ends when the
  // launcher's own Java would do; Play is pressed and the refusal shown.
  const refusal =
    "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java, or download the launcher's own Java in Settings → Java → Advanced Java Options.";
  async function refusedPlay(handlers: Record<string, Handler> = {}) {
    await showHome({
      handlers: {
        launch_game: () => {
          throw refusal;
        },
        ...handlers,
      },
    });
    await press();
    await settle();
    return screen.getByTestId('home-error');
  }

  it('ends the launch overlay at once when the launcher refuses the launch, and shows the refusal with its way forward', async () => {
    const panel = await refusedPlay();
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    expect(within(panel).getByTestId('error-title').textContent).toBe('Java Too Old for This Version');
    expect(within(panel).getByTestId('error-message').textContent).toBe(refusal);
    expect(within(panel).queryByText('Try Again')).toBeNull();
    // Nothing of the overlay comes back later.
    await settle(2000);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    expect(screen.queryByText('HAVE FUN!')).toBeNull();

    // With "auto" the way that works is the launcher's own Java: the
    // profile editor would offer nothing newer than the Java refused.
    expect(within(panel).queryByTestId('error-action-editProfile')).toBeNull();
    fireEvent.click(within(panel).getByTestId('error-action-openJavaDownload'));
    await settle();
    expect(screen.getByText('settings screen')).toBeTruthy();
    expect(JSON.parse(screen.getByTestId('landing').dataset.state ?? 'null')).toEqual({ focus: 'javaDownload' });
  });

  it.each([
    ['only an old Java is installed', [{ path: '/usr/bin/java', version: '17.0.15', majorVersion: 17, vendor: 'Debian', displayName: 'Java 17' }], false],
    ['a Java new enough is installed', [{ path: '/opt/jdk-25/bin/java', version: '25.0.1', majorVersion: 25, vendor: 'Temurin', displayName: 'Java 25' }], true],
  ])('the too-old refusal on "auto" offers the profile editor only when %s', async (_case, installed, offered) => {
    const panel = await refusedPlay({ detect_java_installations: () => installed });
    expect(within(panel).getByTestId('error-action-openJavaDownload')).toBeTruthy();
    expect(within(panel).queryByTestId('error-action-editProfile') !== null).toBe(offered);
  });

  it("offers the crash's repair: Verify & Repair leads to Profiles with the crashed profile's version", async () => {
    const bed = await showHome();
    act(() => bed.deps.useGameStore.setState({ crashInfo: { exitCode: 1, logTail: 'boom' } }));
    const dialog = screen.getByTestId('crash-dialog');
    expect(dialog.textContent).not.toContain('re-downloading');
    expect(dialog.textContent).toContain('Corrupted game files — press Verify & Repair');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Verify & Repair' }));
    await settle();
    expect(bed.deps.useGameStore.getState().crashInfo).toBeNull();
    expect(screen.getByText('profiles screen')).toBeTruthy();
    expect(JSON.parse(screen.getByTestId('landing').dataset.state ?? 'null')).toEqual({ repairVersion: '1.21.4' });
  });

  it('never says "HAVE FUN!" for a refusal slower than 2 s; the panel takes the keyboard to its first action', async () => {
    await showHome({ handlers: { launch_game: slowLaunch(2500, JAVA_TOO_OLD_REFUSAL) } });
    playButton().focus();
    await press();
    const captions = await captionsWhile(40, () => settle(100));
    expect(captions).toEqual(['INITIATING LAUNCH', 'LAUNCHING MINECRAFT']);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    const panel = screen.getByTestId('home-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('Java Too Old for This Version');
    expect(document.activeElement).toBe(within(panel).getByTestId('error-action-openJavaDownload'));
  });

  it('holds "LAUNCHING MINECRAFT" while a slow launch is unanswered, then plays "HAVE FUN!" in full', async () => {
    await showHome({ handlers: { launch_game: slowLaunch(3000), is_game_running: () => true } });
    await press();
    const captions = await captionsWhile(29, () => settle(100));
    expect(captions).toEqual(['INITIATING LAUNCH', 'LAUNCHING MINECRAFT']);
    await settle(100);
    expect(screen.getByTestId('launch-caption').textContent).toBe('HAVE FUN!');
    await settle(2300);
    expect(screen.getByTestId('launch-caption').textContent).toBe('HAVE FUN!');
    await settle(100);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
  });

  it.each([
    ['latestLog', 'latest.log (last 300 lines)'],
    ['output', 'What the game printed (last 300 lines)'],
  ] as const)('names where the crash dialog\'s lines come from (%s)', async (logSource, caption) => {
    const bed = await showHome();
    act(() => bed.deps.useGameStore.setState({ crashInfo: { exitCode: 1, logTail: 'Error: could not write\nNo space left on device', logSource } }));
    const dialog = screen.getByTestId('crash-dialog');
    expect(within(dialog).getByTestId('crash-log-source').textContent).toBe(caption);
    expect(within(dialog).getByTestId('crash-log').textContent).toBe('Error: could not write\nNo space left on device');
  });

  it('shows the crash dialog without a log tail and dismisses it on close', async () => {
    const bed = await showHome();
    act(() => bed.deps.useGameStore.setState({ crashInfo: { exitCode: 137, logTail: '' } }));
    const dialog = screen.getByTestId('crash-dialog');
    expect(dialog.textContent).toContain('The game exited with code 137. Some common causes:');
    expect(within(dialog).getByText('Log file not found.')).toBeTruthy();
    expect((within(dialog).getByText('Copy log') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(dialog).getByText('Open logs folder'));
    await settle();
    expect(bed.launcher.callsTo('open_game_logs_folder')).toEqual([{ profileId: 'Survival' }]);
    fireEvent.click(within(dialog).getByText('Close'));
    expect(bed.deps.useGameStore.getState().crashInfo).toBeNull();
  });

  it('shows the log tail of a crash as text', async () => {
    const bed = await showHome();
    act(() => bed.deps.useGameStore.setState({ crashInfo: { exitCode: 1, logTail: '<b>boom</b>\nline 2' } }));
    expect(screen.getByTestId('crash-log').textContent).toBe('<b>boom</b>\nline 2');
    expect(screen.getByTestId('crash-log').querySelector('b')).toBeNull();
  });
});

describe('Home partner panel', () => {
  it('fills five rows with copies of the first partner, or keeps the first five', () => {
    expect(homePartnerRows([partner(7)]).map((row) => row.id)).toEqual([7, 8, 9, 10, 11]);
    expect(homePartnerRows([{ ...partner(1), id: 'p' }, partner(2)]).map((row) => row.id)).toEqual(['p', 2, 'p2', 'p3', 'p4']);
    expect(homePartnerRows([1, 2, 3, 4, 5, 6, 7].map((id) => partner(id))).map((row) => row.id)).toEqual([1, 2, 3, 4, 5]);
    expect(homePartnerRows([])).toEqual([]);
  });

  it('pings the partners without a status at once and every 30 s, and only those on a later visit', async () => {
    const answering = new Set(['s1.example']);
    const bed = makeTestbed({
      installed: ['1.21.4'],
      partners: [partner(1), partner(2, { serverPort: undefined })],
      handlers: {
        ping_minecraft_server: (args) => {
          if (!answering.has(String(args.host))) throw 'Connection failed: refused';
          return { online: 12, max: 100, motd: 'hi', favicon: null, version: '1.21' };
        },
      },
    });
    const first = renderScreen(bed, <HomeScreen />);
    await settle(100);
    const pings = () => bed.launcher.callsTo('ping_minecraft_server');
    expect(pings()).toEqual([
      { host: 's1.example', port: 25601 },
      { host: 's2.example', port: 25565 },
    ]);
    const rows = within(first.container).getAllByTestId('partner-row');
    expect(rows).toHaveLength(5);
    expect(rows[0].textContent).toContain('12/100');
    expect(rows[1].textContent).not.toContain('/');
    // Green only for the server that answered; the other did not.
    const dots = within(first.container).getAllByTestId('partner-dot').map((dot) => dot.dataset.state);
    expect(dots.slice(0, 2)).toEqual(['online', 'unreachable']);

    // The round of the list's arrival is repeated as it was.
    await settle(30_000);
    expect(pings()).toHaveLength(4);
    first.unmount();

    // A later visit asks only the partner that never answered, at once.
    renderScreen(bed, <HomeScreen />);
    await settle(100);
    expect(pings().slice(4)).toEqual([{ host: 's2.example', port: 25565 }]);
    await settle(30_000);
    expect(pings().slice(5)).toEqual([{ host: 's2.example', port: 25565 }]);
    expect(bed.launcher.callsTo('fetch_api')).toHaveLength(1);
  });

  it('records the click and joins the partner on its port', async () => {
    const bed = await showHome({ partners: [partner(1, { serverPort: 0 })] });
    fireEvent.click(screen.getAllByTestId('partner-row')[3]);
    await settle();
    expect(bed.launcher.tracked).toContainEqual({
      eventType: 'partner_click',
      properties: { partnerId: '4', partnerName: 'Server 1', context: 'launcher_home' },
    });
    expect(bed.launcher.callsTo('launch_game')[0]).toMatchObject({
      serverAddress: 's1.example',
      serverPort: 25565,
      partners: [{ name: 'Server 1', ip: 's1.example', port: 25565 }],
    });
  });

  it('records the click even when the launch then stops at a precondition', async () => {
    const bed = await showHome({ partners: [partner(1)], profiles: [profile({ accountId: 'offline-Removed' })] });
    fireEvent.click(screen.getAllByTestId('partner-row')[0]);
    await settle();
    expect(bed.launcher.tracked.map((event) => event.eventType)).toContain('partner_click');
    expect(bed.launcher.callsTo('launch_game')).toEqual([]);
  });

  it('refuses a row pressed while a game runs where it was pressed, as Partners does, until the game ends', async () => {
    let running = true;
    const bed = await showHome({ partners: [partner(1)], handlers: { is_game_running: () => running } });
    act(() => bed.deps.useGameStore.setState({ isGameRunning: true, gameStartTime: bed.deps.wallNow() }));
    await settle();
    fireEvent.click(screen.getAllByTestId('partner-row')[2]);
    await settle();
    const panel = screen.getByTestId('partner-panel');
    expect(within(panel).getByRole('alert').textContent).toBe('Minecraft is already running from this launcher.');
    expect(bed.launcher.callsTo('launch_game')).toEqual([]);
    expect(screen.queryByTestId('launch-animation')).toBeNull();
    expect(screen.queryByTestId('home-error')).toBeNull();

    running = false;
    await settle(1000);
    expect(screen.queryByTestId('partner-refusal')).toBeNull();
  });

  it('has no panel when the partner list could not be fetched', async () => {
    await showHome({
      handlers: {
        fetch_api: () => {
          throw 'Request failed: connection refused';
        },
      },
    });
    expect(screen.queryByTestId('partner-panel')).toBeNull();
  });
});

describe('Home onboarding', () => {
  it('sends a user without accounts to Accounts and one without profiles to Profiles', async () => {
    await showHome({ accounts: [] });
    expect(screen.getByText('accounts screen')).toBeTruthy();
  });

  it('sends a user with an account but no profile to Profiles', async () => {
    await showHome({ profiles: [], selected: null });
    expect(screen.getByText('profiles screen')).toBeTruthy();
  });

  it('stays on Home with an account and a profile', async () => {
    await showHome();
    expect(screen.getByTestId('home-screen')).toBeTruthy();
    expect(NOW_MS).toBe(1_700_000_000_000);
  });
});
