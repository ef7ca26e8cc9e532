// @vitest-environment jsdom
// The profile editor over the Profiles screen: the launcher-managed runtimes
// Forge 1.8.9 and NeoForge need, set up in the background while the user
// keeps editing (the editor waits for them, shows their progress and takes
// their path once they are in place), and its failures as the user reads
// them (the panel names the kind of failure, and a failure it cannot name by
// a rule of its own still shows what went wrong).
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { fakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import { renderProfilesScreen } from './profilesTestbed';
import { setUpScreenTests } from '../../lib/testing/screenTests';

setUpScreenTests();

// No profiles yet; the first profile is Fabric on 1.21.4 with the visual preset.
function launcherWith(overrides: Record<string, Handler>) {
  return fakeLauncher({
    get_profiles: () => [],
    get_selected_profile: () => null,
    get_accounts: () => ({ accounts: [] }),
    get_settings: () => ({ defaultMemory: 0, javaPath: '', showSnapshots: false }),
    get_version_manifest: () => ({ latest: { release: '1.21.4', snapshot: '' }, versions: [{ id: '1.21.4', type: 'release' }] }),
    get_total_memory_mb: () => 8192,
    get_presets: () => [],
    get_mod_compatibility: () => ({}),
    clean_temp_profiles: () => null,
    is_fabric_installed: () => true,
    install_mod_preset: () => ({ installed: [{ name: 'Sodium' }], skipped: [] }),
    move_profile_mods: () => null,
    ...overrides,
  });
}

const RUNTIMES = {
  java8: { entry: '1.8.9-forge-beta', setup: 'setup_bundled_java_8', check: 'check_bundled_java_8', label: '8', path: '/rt/java8/bin/java', major: 8, waiting: 'Waiting for Java 8...', basicBox: 'Downloading bundled Java 8...', performanceBox: 'Downloading bundled Java 8 for Forge 1.8.9...' },
  jdk21: { entry: '1.21.4-neoforge', setup: 'setup_bundled_neoforge_jdk21', check: 'check_bundled_neoforge_jdk21', label: 'neoforge_jdk21', path: '/rt/jdk21/bin/java', major: 21, waiting: 'Downloading JDK for NeoForge...', basicBox: 'Downloading JDK for NeoForge...', performanceBox: 'Downloading JDK for NeoForge...' },
} as const;
type Runtime = (typeof RUNTIMES)[keyof typeof RUNTIMES];

// A launcher with no runtime installed until `installed` is set; each
// setup command waits until the test settles it.
function setup(runtime: Runtime) {
  const state = { installed: false };
  let settle: (path: string) => void = () => undefined;
  let fail: (reason: string) => void = () => undefined;
  const status = () =>
    state.installed ? { installed: true, path: runtime.path, version: String(runtime.major), majorVersion: runtime.major } : { installed: false, version: '', majorVersion: 0 };
  const missing = () => ({ installed: false, version: '', majorVersion: 0 });
  const launcher = launcherWith({
    detect_java_installations: () => [],
    check_bundled_java: missing,
    check_bundled_java_8: missing,
    check_bundled_neoforge_jdk: missing,
    check_bundled_neoforge_jdk21: missing,
    [runtime.check]: status,
    [runtime.setup]: () =>
      new Promise<string>((resolve, reject) => {
        settle = resolve;
        fail = reject;
      }),
  });
  renderProfilesScreen(launcher);
  return { state, launcher, settle: (path: string) => settle(path), fail: (reason: string) => fail(reason) };
}

// Opens the new-profile editor once the screen has looked for the runtimes,
// and picks the runtime's loader entry.
async function pickLoaderNeeding(runtime: Runtime, launcher: ReturnType<typeof fakeLauncher>) {
  fireEvent.click(await screen.findByTestId('profiles-create-first'));
  await screen.findByTestId('profile-editor');
  await waitFor(() => expect(launcher.callsTo(runtime.check).length).toBeGreaterThan(0));
  fireEvent.change(screen.getByTestId('profile-version'), { target: { value: runtime.entry } });
  await waitFor(() => expect(launcher.callsTo(runtime.setup)).toEqual([{ forceRedownload: false }]));
  const button = screen.getByTestId('profile-save') as HTMLButtonElement;
  expect(button.textContent).toBe(runtime.waiting);
  expect(button.disabled).toBe(true);
  return button;
}

async function javaChosen() {
  fireEvent.click(screen.getByTestId('editor-tab-performance'));
  return (screen.getByTestId('profile-java') as HTMLSelectElement).value;
}

describe.each(Object.entries(RUNTIMES))('Profiles: the %s runtime set up from the editor', (_, runtime) => {
  it('shows its progress, and on completion becomes the Java of the form', async () => {
    const { state, launcher, settle } = setup(runtime);
    const button = await pickLoaderNeeding(runtime, launcher);
    act(() => launcher.emit('java-setup-progress', { status: 'Fetching the runtime', stage: 'downloading', current: 40, total: 100, percentage: 39.6, javaVersion: runtime.label }));
    // Basic Info: the label and the rounded percentage; Performance adds the status.
    expect((await screen.findByTestId('runtime-download')).textContent).toBe(`${runtime.basicBox}40%`);
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
    expect(screen.getByTestId('runtime-download').textContent).toBe(`${runtime.performanceBox}40%Fetching the runtime`);
    // Under whichever tab is open, the Mod Presets tab too.
    fireEvent.click(screen.getByTestId('editor-tab-mods'));
    expect(screen.getByTestId('runtime-download').textContent).toBe(`${runtime.basicBox}40%`);
    fireEvent.click(screen.getByTestId('editor-tab-basic'));
    expect(button.disabled).toBe(true);

    state.installed = true;
    act(() => launcher.emit('java-setup-progress', { status: 'Done', stage: 'complete', current: 100, total: 100, percentage: 100, javaVersion: runtime.label }));
    await waitFor(() => expect(button.textContent).toBe('Create Profile'));
    expect(button.disabled).toBe(false);
    expect(screen.queryByTestId('runtime-download')).toBeNull();
    expect(await javaChosen()).toBe(runtime.path);
    await act(async () => settle(runtime.path));
    expect(button.textContent).toBe('Create Profile');
  });

  it('ends the wait when the setup answers without any progress (another launcher process set it up)', async () => {
    const { state, launcher, settle } = setup(runtime);
    const button = await pickLoaderNeeding(runtime, launcher);
    state.installed = true;
    await act(async () => settle(runtime.path));
    await waitFor(() => expect(button.textContent).toBe('Create Profile'));
    expect(button.disabled).toBe(false);
    expect(await javaChosen()).toBe(runtime.path);
  });

  it('says why when the setup fails, and the form no longer waits for it', async () => {
    const { launcher, fail } = setup(runtime);
    const button = await pickLoaderNeeding(runtime, launcher);
    await act(async () => fail('Failed to download Java: connection reset'));
    expect(await screen.findByText('Failed to download Java: connection reset')).toBeTruthy();
    expect(button.textContent).not.toBe(runtime.waiting);
    expect(button.disabled).toBe(true);
  });

  it('counts the attempts while it retries, then shows the failure with a Retry in place that sets it up again', async () => {
    const { state, launcher, fail, settle } = setup(runtime);
    const button = await pickLoaderNeeding(runtime, launcher);
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
    const retrying = { status: 'Retrying the download...', stage: 'downloading', current: 0, total: 100, percentage: 0, javaVersion: runtime.label };
    // The first attempt fails at once: the retry's announcement follows its
    // start within a repaint's interval, and nothing else comes during the
    // wait before the next attempt.
    act(() => launcher.emit('java-setup-progress', { ...retrying, status: 'Downloading...' }));
    act(() => launcher.emit('java-setup-progress', { ...retrying, attempt: 3 }));
    expect((await screen.findByTestId('runtime-download-retry')).textContent).toBe('Retrying, attempt 3');
    // Under the other tabs too.
    fireEvent.click(screen.getByTestId('editor-tab-basic'));
    expect(screen.getByTestId('runtime-download-retry').textContent).toBe('Retrying, attempt 3');

    const failure = 'Failed to download Java 8 after multiple retries: HTTP error: 503 Service Unavailable (downloaded 0 bytes)';
    await act(async () => fail(failure));
    const box = await screen.findByTestId('runtime-download-error');
    expect(box.textContent).toBe(`${failure}The Java download server could not be reached. Check your internet connection, then retry.Retry`);
    expect(screen.queryByTestId('runtime-download')).toBeNull();
    expect(button.disabled).toBe(true);
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
    if (runtime.label === '8') {
      // The Java line no longer promises a download that is not coming.
      expect(screen.getByTestId('java-status').textContent).toBe(
        'Bundled Java 8 could not be downloaded, and Forge 1.8.9 needs Java 8 to run. Retry the download above, or choose a Java 8 installation.',
      );
    }

    fireEvent.click(screen.getByTestId('runtime-download-retry-button'));
    await waitFor(() => expect(launcher.callsTo(runtime.setup)).toEqual([{ forceRedownload: false }, { forceRedownload: false }]));
    expect(screen.queryByTestId('runtime-download-error')).toBeNull();
    expect(button.textContent).toBe(runtime.waiting);
    state.installed = true;
    await act(async () => settle(runtime.path));
    await waitFor(() => expect(button.textContent).toBe('Create Profile'));
    expect(await javaChosen()).toBe(runtime.path);
  });
});

describe('Profiles: a failed save in the editor', () => {
  it.each<{ what: string; overrides: Record<string, Handler>; name: string; reason: string | null }>([
    {
      what: 'a preset of which nothing could be installed',
      overrides: { install_mod_preset: () => ({ installed: [], skipped: [{ name: 'Sodium' }, { name: 'Iris' }] }) },
      name: '1-21-4',
      reason: 'Failed to install mods: Sodium, Iris',
    },
    {
      what: 'a name already taken',
      overrides: {
        create_profile: ({ name }: Record<string, unknown>) => {
          throw `A profile with the name '${name}' already exists`;
        },
      },
      name: '1-21-4',
      reason: "A profile with the name '1-21-4' already exists",
    },
    { what: 'an empty name, a message of the editor shown as it is', overrides: {}, name: '', reason: null },
  ])('$what', async ({ overrides, name, reason }) => {
    const launcher = launcherWith(overrides);
    renderProfilesScreen(launcher);
    fireEvent.click(await screen.findByTestId('profiles-create-first'));
    await screen.findByTestId('profile-editor');
    fireEvent.change(screen.getByTestId('profile-name'), { target: { value: name } });
    fireEvent.click(screen.getByTestId('profile-save'));
    const panel = await screen.findByTestId('inline-error');
    expect(panel.textContent).toBeTruthy();
    if (reason === null) {
      // The panel shows the editor's own message itself, once.
      expect(panel.textContent).toContain('Please enter a profile name.');
      expect(screen.queryByTestId('editor-error-reason')).toBeNull();
    } else {
      expect(screen.getByTestId('editor-error-reason').textContent).toBe(reason);
    }
    // Nothing half-made stays: the editor is still open over an empty list.
    expect(screen.getByTestId('profile-editor')).toBeTruthy();
    expect(screen.getByTestId('profiles-welcome')).toBeTruthy();
  });
});

describe("Profiles: the editor's Java and memory", () => {
  const neoforge = { id: 'Neo', name: 'Neo', accountId: '', version: '1.21.4', javaPath: 'auto', memory: 12288, modLoader: 'neoforge', modPreset: 'none', createdAt: '' };
  const jdk21 = { installed: true, path: '/rt/jdk21/bin/java', version: '21.0.5', majorVersion: 21 };
  const missing = () => ({ installed: false, version: '', majorVersion: 0 });

  function editNeoForge(overrides: Record<string, Handler> = {}) {
    const launcher = launcherWith({
      get_profiles: () => [neoforge],
      detect_java_installations: () => [],
      check_bundled_java: missing,
      check_bundled_java_8: missing,
      check_bundled_neoforge_jdk: missing,
      check_bundled_neoforge_jdk21: () => jdk21,
      ...overrides,
    });
    renderProfilesScreen(launcher);
    return launcher;
  }

  async function openEditor(launcher: ReturnType<typeof fakeLauncher>) {
    await waitFor(() => expect(launcher.callsTo('check_bundled_neoforge_jdk21').length).toBeGreaterThan(0));
    fireEvent.click(await screen.findByTestId('profile-edit'));
    await screen.findByTestId('profile-editor');
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
  }

  it('opens with the focus on the name field, for a new profile and for an edit', async () => {
    const launcher = editNeoForge();
    await waitFor(() => expect(launcher.callsTo('check_bundled_neoforge_jdk21').length).toBeGreaterThan(0));
    fireEvent.click(await screen.findByTestId('profile-edit'));
    await screen.findByTestId('profile-editor');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('profile-name')));
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByTestId('profile-editor')).toBeNull());
    fireEvent.click(await screen.findByTestId('profiles-new'));
    await screen.findByTestId('profile-editor');
    await waitFor(() => expect(document.activeElement).toBe(screen.getByTestId('profile-name')));
    expect((screen.getByTestId('profile-name') as HTMLInputElement).value).toBe('');
  });

  it('a NeoForge profile on "auto" gets the known JDK when the editor opens', async () => {
    const launcher = editNeoForge();
    await openEditor(launcher);
    expect((screen.getByTestId('profile-java') as HTMLSelectElement).value).toBe(jdk21.path);
  });

  it('shows the stored memory, with the slider at its top when the machine has less', async () => {
    const launcher = editNeoForge();
    await openEditor(launcher);
    expect(screen.getByTestId('memory-value').textContent).toBe('12.0GB');
    expect((screen.getByTestId('memory-slider') as HTMLInputElement).value).toBe('8192');
  });

  it('Browse asks the window for one file as Settings does, and a custom Java reads its file name over its path', async () => {
    const launcher = editNeoForge({
      'plugin:dialog|open': () => '/opt/custom jdk/bin/java',
      test_java_launch: () => ({ success: true, exitCode: 0, stdout: '', stderr: 'openjdk version "21.0.2"', spawnError: null }),
    });
    await openEditor(launcher);
    fireEvent.click(screen.getByRole('button', { name: 'Browse' }));
    await waitFor(() => expect((screen.getByTestId('profile-java') as HTMLSelectElement).value).toBe('/opt/custom jdk/bin/java'));
    expect(launcher.callsTo('plugin:dialog|open')).toEqual([{ options: { title: 'Select Java Executable', directory: false, multiple: false } }]);
    const status = screen.getByTestId('java-status');
    expect([...status.children].map((line) => line.textContent)).toEqual(['Custom: java', '/opt/custom jdk/bin/java']);
  });

  it('Browse says it is checking the picked file until the launch test answers, and takes no second pick meanwhile', async () => {
    let answer: (value: unknown) => void = () => {};
    const launcher = editNeoForge({
      'plugin:dialog|open': () => '/opt/slow/bin/java',
      test_java_launch: () => new Promise((resolve) => { answer = resolve; }),
    });
    await openEditor(launcher);
    fireEvent.click(screen.getByRole('button', { name: 'Browse' }));
    const browse = await screen.findByTestId('profile-java-browse');
    await waitFor(() => expect(browse.textContent).toBe('Checking Java...'));
    expect((browse as HTMLButtonElement).disabled).toBe(true);
    expect(browse.getAttribute('aria-busy')).toBe('true');
    answer({ success: true, exitCode: 0, stdout: '', stderr: 'openjdk version "21.0.2"', spawnError: null });
    await waitFor(() => expect(browse.textContent).toBe('Browse'));
    expect((browse as HTMLButtonElement).disabled).toBe(false);
    expect((screen.getByTestId('profile-java') as HTMLSelectElement).value).toBe('/opt/slow/bin/java');
  });
});
