// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MotionGlobalConfig } from 'motion/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { I18nProvider } from '../../i18n';
import { fakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import type { Settings as SettingsRecord } from '../../lib/types';
import { createSettingsStore } from '../../stores/settingsStore';
import { Settings, type SettingsFocus } from './SettingsScreen';
import { SettingsDepsProvider, type SettingsDeps } from './settingsDeps';
import { FALLBACK_SETTINGS } from './settingsRules';

MotionGlobalConfig.skipAnimations = true;
vi.setConfig({ testTimeout: 30_000 });

const STORED: SettingsRecord = { ...FALLBACK_SETTINGS, defaultMemory: 4096, discordRichPresence: false, extraJavaArgs: '-Xss2M' };

const DIRECTORIES: Record<string, Handler> = {
  get_install_directory: () => '/opt/orvalis',
  get_config_directory: () => '/home/u/.local/share/Orvalis',
  get_game_directory: () => '/home/u/.minecraft',
  get_java_directory: () => '/home/u/.local/share/Orvalis/java',
  get_logs_directory: () => '/home/u/.local/share/Orvalis/logs',
};

interface Bed {
  launcher: ReturnType<typeof fakeLauncher>;
  store: ReturnType<typeof createSettingsStore>;
  storage: Storage;
  clipboard: string[];
  reloads: number;
}

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function showSettings(
  handlers: Record<string, Handler> = {},
  stored: SettingsRecord | null = STORED,
  focus?: SettingsFocus,
): Promise<Bed> {
  const saved: SettingsRecord[] = [];
  const launcher = fakeLauncher({
    get_total_memory_mb: () => 16384,
    ...DIRECTORIES,
    get_settings: () => stored,
    save_settings: (args) => {
      saved.push(args.settings as SettingsRecord);
      return null;
    },
    detect_java_installations: () => [],
    ...handlers,
  });
  const store = createSettingsStore(launcher);
  if (stored) await store.getState().fetchSettings();
  const storage = window.localStorage;
  const bed: Bed = { launcher, store, storage, clipboard: [], reloads: 0 };
  const deps: SettingsDeps = {
    invoke: launcher.invoke,
    listen: launcher.listen,
    log: launcher.log,
    useSettingsStore: store,
    storage: () => storage,
    writeClipboard: async (text) => {
      bed.clipboard.push(text);
    },
    reloadPage: () => {
      bed.reloads += 1;
    },
  };
  render(
    <I18nProvider usageEvents={{ track: () => undefined, setLanguage: () => undefined }}>
      <SettingsDepsProvider deps={deps}>
        <Settings focus={focus} />
      </SettingsDepsProvider>
    </I18nProvider>,
  );
  await settle(10);
  return bed;
}

function savedRecords(bed: Bed): SettingsRecord[] {
  return bed.launcher.callsTo('save_settings').map((args) => args.settings as SettingsRecord);
}

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('saving settings', () => {
  it('saves a slider once, 600 ms after its last movement, with the last value', async () => {
    const bed = await showSettings();
    const slider = screen.getByTestId('memory-slider');
    fireEvent.change(slider, { target: { value: '5120' } });
    await settle(300);
    fireEvent.change(slider, { target: { value: '6144' } });
    await settle(599);
    expect(savedRecords(bed)).toEqual([]);
    expect(screen.getByTestId('memory-value').textContent).toBe('6.0 GB');
    await settle(1);
    expect(savedRecords(bed)).toEqual([{ ...STORED, defaultMemory: 6144 }]);
    expect(screen.getByTestId('settings-saved').textContent).toBe('Settings Saved!');
    await settle(1600);
    expect(screen.queryByTestId('settings-saved')).toBeNull();
  });

  it('a switch saves at once, carrying a pending slider value and cancelling its timer', async () => {
    const bed = await showSettings();
    fireEvent.change(screen.getByTestId('concurrency-slider'), { target: { value: '32' } });
    await settle(100);
    fireEvent.click(screen.getByTestId('switch-discord'));
    await settle(0);
    expect(savedRecords(bed)).toEqual([{ ...STORED, downloadConcurrency: 32, discordRichPresence: true }]);
    await settle(1000);
    expect(savedRecords(bed)).toHaveLength(1);
    expect(screen.getByTestId('switch-discord').getAttribute('aria-checked')).toBe('true');
  });

  it('before the launcher answers, a change saves the fallback record with that change', async () => {
    const bed = await showSettings({}, null);
    fireEvent.click(screen.getByTestId('switch-hide3d'));
    await settle(0);
    expect(savedRecords(bed)).toEqual([{ ...FALLBACK_SETTINGS, hide3dViewer: true }]);
  });

  // A change that could not be stored is not left on screen as if it were:
  // each kind of control goes back to the stored value, the screen says why,
  // and the launcher log has it.
  it.each([
    ['a switch', async () => fireEvent.click(screen.getByTestId('switch-hide3d')), 0, () => screen.getByTestId('switch-hide3d').getAttribute('aria-checked'), 'false'],
    ['a slider', async () => fireEvent.change(screen.getByTestId('memory-slider'), { target: { value: '6144' } }), 600, () => screen.getByTestId('memory-value').textContent, '4.0 GB'],
  ])('a failed save of %s says so, puts the stored value back and logs it', async (_what, act, wait, shown, stored) => {
    const bed = await showSettings({
      save_settings: () => {
        throw 'Failed to write settings: Operation not permitted';
      },
    });
    await act();
    await settle(wait);
    expect(savedRecords(bed)).toHaveLength(1);
    expect(screen.queryByTestId('settings-saved')).toBeNull();
    expect(shown()).toBe(stored);
    expect(screen.getByTestId('settings-save-error').textContent).toBe(
      'Your change was not saved, so the setting shows its stored value again.Failed to write settings: Operation not permitted',
    );
    expect(bed.launcher.texts('error')).toContain('Failed to save settings: Failed to write settings: Operation not permitted');
  });

  it('the next save that works clears the failure', async () => {
    let refuse = true;
    await showSettings({
      save_settings: () => {
        if (refuse) throw 'Failed to write settings: Operation not permitted';
        return null;
      },
    });
    fireEvent.click(screen.getByTestId('switch-hide3d'));
    await settle(0);
    expect(screen.getByTestId('settings-save-error')).toBeTruthy();
    refuse = false;
    fireEvent.click(screen.getByTestId('switch-hide3d'));
    await settle(0);
    expect(screen.queryByTestId('settings-save-error')).toBeNull();
    expect(screen.getByTestId('switch-hide3d').getAttribute('aria-checked')).toBe('true');
    expect(screen.getByTestId('settings-saved').textContent).toBe('Settings Saved!');
  });

  it('shows a memory above the slider top as it is, with the slider at its top', async () => {
    await showSettings({ get_total_memory_mb: () => 8192 }, { ...STORED, defaultMemory: 12288 });
    expect(screen.getByTestId('memory-value').textContent).toBe('12.0 GB');
    expect((screen.getByTestId('memory-slider') as HTMLInputElement).value).toBe('8192');
    expect(screen.getAllByTestId('memory-label').map((label) => label.textContent)).toEqual(['1 GB', '2 GB', '4 GB', '6 GB', '8 GB']);
  });
});

describe('extra JVM arguments', () => {
  async function typeAndSave(text: string) {
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    fireEvent.change(screen.getByTestId('java-args'), { target: { value: text } });
    fireEvent.click(screen.getByTestId('java-args-save'));
    await settle(0);
  }

  it('refuses a piece without a dash and saves nothing', async () => {
    const bed = await showSettings();
    await typeAndSave('-Xss4M Xmx4G');
    expect(screen.getByTestId('java-args-error').textContent).toBe('Invalid argument "Xmx4G" — each argument must start with a dash (-)');
    expect(savedRecords(bed)).toEqual([]);
  });

  it('refuses -JAR whatever its case', async () => {
    const bed = await showSettings();
    await typeAndSave('-JAR');
    expect(screen.getByTestId('java-args-error').textContent).toBe(
      'Argument "-JAR" is not allowed as it would conflict with the launch command',
    );
    expect(savedRecords(bed)).toEqual([]);
  });

  it('saves the pieces joined by one blank and confirms for two seconds', async () => {
    const bed = await showSettings();
    await typeAndSave('   -XX:+UseG1GC     -Xss4M  ');
    expect(savedRecords(bed)).toEqual([{ ...STORED, extraJavaArgs: '-XX:+UseG1GC -Xss4M' }]);
    expect((screen.getByTestId('java-args') as HTMLTextAreaElement).value).toBe('-XX:+UseG1GC -Xss4M');
    expect(screen.getByTestId('java-args-save').textContent).toBe('Arguments Saved!');
    await settle(2000);
    expect(screen.getByTestId('java-args-save').textContent).toBe('Save Arguments');
  });
});

describe('Java runtime and launch test', () => {
  it.each([
    ['a picture', '/home/u/skin.png', { success: false, exitCode: null, stdout: '', stderr: '', spawnError: 'Permission denied (os error 13)' }, 'Not a Java executable: skin.png'],
    ['a program that is no Java', '/usr/bin/true', { success: true, exitCode: 0, stdout: '', stderr: '', spawnError: null }, 'Not a Java executable: true'],
    ['a Java', '/opt/jdk/bin/java', { success: true, exitCode: 0, stdout: '', stderr: 'openjdk version "21.0.5"', spawnError: null }, null],
  ])('Browse tests %s before taking it', async (_what, path, answer, refusal) => {
    const bed = await showSettings({
      'plugin:dialog|open': () => path,
      test_java_launch: () => answer,
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    fireEvent.click(screen.getByTestId('java-browse'));
    await settle(0);
    // The window's open-file dialog, asked as the profile editor asks it.
    expect(bed.launcher.callsTo('plugin:dialog|open')).toEqual([{ options: { title: 'Select Java Executable', directory: false, multiple: false } }]);
    expect(bed.launcher.callsTo('test_java_launch')).toEqual([{ javaPath: path }]);
    if (refusal) {
      expect(screen.getByTestId('java-browse-error').textContent).toBe(refusal);
      expect(savedRecords(bed)).toEqual([]);
    } else {
      expect(screen.queryByTestId('java-browse-error')).toBeNull();
      expect(savedRecords(bed)).toEqual([{ ...STORED, javaPath: path }]);
    }
  });

  it('Browse shows that it is checking the picked file until the check answers', async () => {
    let answer: (value: unknown) => void = () => undefined;
    const bed = await showSettings({
      'plugin:dialog|open': () => '/opt/jdk/bin/java',
      test_java_launch: () => new Promise((resolve) => (answer = resolve)),
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    const browse = screen.getByTestId('java-browse') as HTMLButtonElement;
    browse.focus();
    fireEvent.click(browse);
    await settle(0);
    expect(bed.launcher.callsTo('test_java_launch')).toEqual([{ javaPath: '/opt/jdk/bin/java' }]);
    expect(browse.textContent).toBe('Checking Java...');
    // Busy but not disabled, so the keyboard stays on it; a press meanwhile
    // opens no second dialog.
    expect(browse.getAttribute('aria-disabled')).toBe('true');
    expect(browse.getAttribute('aria-busy')).toBe('true');
    expect(browse.disabled).toBe(false);
    expect(document.activeElement).toBe(browse);
    fireEvent.click(browse);
    await settle(0);
    expect(bed.launcher.callsTo('plugin:dialog|open')).toHaveLength(1);

    await act(async () => answer({ success: true, exitCode: 0, stdout: '', stderr: 'openjdk version "25.0.3"', spawnError: null }));
    await settle(0);
    expect(browse.textContent).toBe('Browse');
    expect(browse.getAttribute('aria-disabled')).toBe('false');
    expect(document.activeElement).toBe(browse);
    expect(savedRecords(bed)).toEqual([{ ...STORED, javaPath: '/opt/jdk/bin/java' }]);
  });

  it('names for auto the Java the launcher will launch with, not the newest one listed', async () => {
    const newest = { path: '/usr/lib/jvm/jdk-25/bin/java', version: '25.0.3', majorVersion: 25, vendor: 'OpenJDK', displayName: 'OpenJDK 25.0.3' };
    const onPath = { path: 'java', version: '17.0.15', majorVersion: 17, vendor: 'OpenJDK', displayName: 'OpenJDK 17.0.15 (System)' };
    let auto = onPath;
    const bed = await showSettings({ detect_java_installations: () => [newest, onPath], get_auto_java: () => auto });
    await act(async () => bed.store.getState().detectJava());
    await settle(0);
    expect(screen.getByTestId('java-summary').textContent).toContain('System Java 17.0.15');
    expect(screen.getByTestId('java-summary').textContent).not.toContain('25.0.3');

    // The refresh asks the launcher again.
    auto = newest;
    fireEvent.click(screen.getByTestId('java-refresh'));
    await settle(0);
    expect(bed.launcher.callsTo('get_auto_java').length).toBe(2);
    expect(screen.getByTestId('java-summary').textContent).toContain('System Java 25.0.3');
  });

  it('names the new runtime once installed, even when an earlier question about auto answers last', async () => {
    const onPath = { path: 'java', version: '17.0.15', majorVersion: 17, vendor: 'OpenJDK', displayName: 'OpenJDK 17.0.15 (System)' };
    const runtime = { path: '/data/java/main/bin/java', version: '21.0.5', majorVersion: 21, vendor: 'Orvalis', displayName: 'Bundled Java 21' };
    // The visit's first question is slow (a busy machine probing the Java
    // on the search path); the one after the install answers at once.
    let firstAnswer: (value: unknown) => void = () => undefined;
    let asked = 0;
    await showSettings({
      get_auto_java: () => (++asked === 1 ? new Promise((resolve) => (firstAnswer = resolve)) : runtime),
      setup_bundled_java: () => runtime.path,
      check_bundled_java: () => ({ installed: true, path: runtime.path, version: '21.0.5', majorVersion: 21 }),
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    fireEvent.click(screen.getByTestId('java-download-now'));
    await settle(0);
    expect(screen.getByTestId('java-summary').textContent).toContain('Bundled Java 21.0.5');
    await act(async () => firstAnswer(onPath));
    await settle(0);
    expect(screen.getByTestId('java-summary').textContent).toContain('Bundled Java 21.0.5');
    expect(screen.getByTestId('java-summary').textContent).not.toContain('System Java 17');
  });

  it('installs the main runtime with progress, then saves auto with setup complete', async () => {
    let finish: (path: string) => void = () => undefined;
    const bed = await showSettings({
      setup_bundled_java: () => new Promise<string>((resolve) => (finish = resolve)),
      check_bundled_java: () => ({ installed: true, path: '/data/java/main/bin/java', version: '21.0.5', majorVersion: 21 }),
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    const downloadNow = screen.getByTestId('java-download-now') as HTMLButtonElement;
    downloadNow.focus();
    fireEvent.click(downloadNow);
    await settle(0);
    expect(bed.launcher.callsTo('setup_bundled_java')).toEqual([{}]);
    act(() => bed.launcher.emit('java-setup-progress', { stage: 'downloading', percentage: 42, status: '', current: 0, total: 0, javaVersion: '21' }));
    expect(screen.getByTestId('java-download-progress').textContent).toContain('downloading');
    expect(screen.getByTestId('java-download-progress').textContent).toContain('42%');
    // The button stays, busy, with the keyboard on it; a press starts nothing more.
    expect(document.activeElement).toBe(downloadNow);
    expect(downloadNow.getAttribute('aria-busy')).toBe('true');
    fireEvent.click(downloadNow);
    await settle(0);
    expect(bed.launcher.callsTo('setup_bundled_java')).toHaveLength(1);
    await act(async () => finish('/data/java/main/bin/java'));
    await settle(0);
    // The card that says the runtime is in takes the keyboard from the button it replaced.
    expect(document.activeElement).toBe(screen.getByTestId('java-installed-card'));
    expect(savedRecords(bed)).toEqual([{ ...STORED, javaPath: 'auto', javaSetupComplete: true, useSystemJava: false }]);
    expect(bed.launcher.listenerCount('java-setup-progress')).toBe(0);
    expect(screen.getByTestId('java-installed-card').textContent).toContain('Java 21.0.5 • Ready to use');
    expect(screen.getByTestId('settings-saved')).toBeTruthy();
  });

  it('the save after the runtime install keeps every change made while it downloaded', async () => {
    let finish: (path: string) => void = () => undefined;
    const bed = await showSettings({
      setup_bundled_java: () => new Promise<string>((resolve) => (finish = resolve)),
      check_bundled_java: () => ({ installed: true, path: '/data/java/main/bin/java', version: '21.0.5', majorVersion: 21 }),
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    fireEvent.click(screen.getByTestId('java-download-now'));
    await settle(0);
    fireEvent.click(screen.getByTestId('switch-discord'));
    await settle(0);
    fireEvent.change(screen.getByTestId('java-args'), { target: { value: '-Xss4M' } });
    fireEvent.click(screen.getByTestId('java-args-save'));
    await settle(0);
    fireEvent.change(screen.getByTestId('memory-slider'), { target: { value: '6144' } });
    await settle(100);
    await act(async () => finish('/data/java/main/bin/java'));
    await settle(0);
    const expected = {
      ...STORED,
      discordRichPresence: true,
      extraJavaArgs: '-Xss4M',
      defaultMemory: 6144,
      javaPath: 'auto',
      javaSetupComplete: true,
      useSystemJava: false,
    };
    expect(savedRecords(bed).slice(-1)[0]).toEqual(expected);
    // The slider's own save was carried by the last one and does not follow it.
    await settle(1000);
    expect(savedRecords(bed).slice(-1)[0]).toEqual(expected);
    expect(bed.store.getState().settings).toEqual(expected);
    expect(screen.getByTestId('switch-discord').getAttribute('aria-checked')).toBe('true');
  });

  it('shows a failed runtime install in the card and lets the user try again', async () => {
    const bed = await showSettings({
      setup_bundled_java: () => {
        throw 'Failed to download Java: 404';
      },
    });
    fireEvent.click(screen.getByTestId('java-advanced-toggle'));
    await settle(0);
    fireEvent.click(screen.getByTestId('java-download-now'));
    await settle(0);
    expect(screen.getByTestId('java-download-error').textContent).toBe('Failed to download Java: 404');
    expect((screen.getByTestId('java-download-now') as HTMLButtonElement).disabled).toBe(false);
    expect(bed.launcher.lines.some((line) => line.text.startsWith('Failed to download bundled Java:'))).toBe(true);
    expect(bed.launcher.listenerCount('java-setup-progress')).toBe(0);
  });

  it('shows a launch test result, and a failure in place of a result', async () => {
    let answer: () => unknown = () => ({
      javaPath: '/usr/bin/java',
      success: false,
      exitCode: 1,
      stderr: 'Error: could not create the VM\nmore',
      spawnError: null,
      usedCreateNoWindow: true,
    });
    await showSettings({ test_java_launch: () => answer() });
    fireEvent.click(screen.getByTestId('java-test'));
    await settle(0);
    const lines = [...screen.getByTestId('java-test-result').children].map((line) => line.textContent);
    expect(lines).toEqual(['Java launch failed', 'path: /usr/bin/java', 'exit: 1', 'Error: could not create the VM', 'CREATE_NO_WINDOW: on']);
    answer = () => {
      throw 'No Java installation found';
    };
    fireEvent.click(screen.getByTestId('java-test'));
    await settle(0);
    expect(screen.queryByTestId('java-test-result')).toBeNull();
    expect(screen.getByTestId('java-test-error').textContent).toBe('No Java installation found');
  });
});

describe('diagnostics, folders and the data wipe', () => {
  it('sends a report, shows and copies its id, and starts over', async () => {
    const bed = await showSettings({ send_test_exception: () => 'f3a1c2d4-guid' });
    fireEvent.click(screen.getByTestId('report-send'));
    await settle(0);
    expect(screen.getByTestId('report-id').textContent).toBe('f3a1c2d4-guid');
    fireEvent.click(screen.getByTestId('report-copy'));
    await settle(0);
    expect(bed.clipboard).toEqual(['f3a1c2d4-guid']);
    expect(screen.getByTestId('report-copy').textContent).toBe('Copied!');
    fireEvent.click(screen.getByTestId('report-again'));
    await settle(0);
    expect(screen.getByTestId('report-send')).toBeTruthy();
  });

  it('shows a failed report in the red box', async () => {
    await showSettings({
      send_test_exception: () => {
        throw 'Failed to send report: HTTP 500';
      },
    });
    fireEvent.click(screen.getByTestId('report-send'));
    await settle(0);
    expect(screen.getByTestId('report-error').textContent).toBe('Failed to send report: HTTP 500');
  });

  it('lists the five folders in order and opens one', async () => {
    const bed = await showSettings({ open_folder: () => null });
    const paths = screen.getAllByTestId('directory-path').map((row) => row.textContent);
    expect(paths).toEqual([
      '/opt/orvalis',
      '/home/u/.minecraft',
      '/home/u/.local/share/Orvalis',
      '/home/u/.local/share/Orvalis/java',
      '/home/u/.local/share/Orvalis/logs',
    ]);
    fireEvent.click(screen.getAllByTestId('directory-open')[1]);
    await settle(0);
    expect(bed.launcher.callsTo('open_folder')).toEqual([{ path: '/home/u/.minecraft' }]);
  });

  it('keeps "..." for every folder when one getter fails', async () => {
    const bed = await showSettings({
      get_java_directory: () => {
        throw 'no data directory';
      },
    });
    expect(screen.getAllByTestId('directory-path').map((row) => row.textContent)).toEqual(['...', '...', '...', '...', '...']);
    expect(bed.launcher.lines.some((line) => line.text.startsWith('Failed to load directories:'))).toBe(true);
  });

  it('wipes only after confirmation, removes the six keys, keeps the others and reloads 1.5 s later', async () => {
    const bed = await showSettings({ clear_data_directory: () => null });
    for (const key of ['orvalis-language', 'orvalis-settings', 'orvalis-profiles', 'orvalis-accounts', 'orvalis-servers', 'orvalis-mods', 'orvalis-launched', 'orvalis-app-version', 'orvalis-analytics-buffer']) {
      bed.storage.setItem(key, 'x');
    }
    fireEvent.click(screen.getByTestId('clear-all'));
    await settle(0);
    expect(bed.launcher.callsTo('clear_data_directory')).toEqual([]);
    fireEvent.click(screen.getByTestId('clear-cancel'));
    await settle(0);
    expect(bed.launcher.callsTo('clear_data_directory')).toEqual([]);

    fireEvent.click(screen.getByTestId('clear-all'));
    await settle(0);
    fireEvent.click(screen.getByTestId('clear-confirm-button'));
    await settle(0);
    expect(bed.launcher.callsTo('clear_data_directory')).toEqual([{}]);
    expect(Object.keys(bed.storage).sort()).toEqual(['orvalis-analytics-buffer', 'orvalis-app-version', 'orvalis-launched']);
    expect(screen.getByTestId('clear-all').textContent).toBe('Data Cleared!');
    await settle(1499);
    expect(bed.reloads).toBe(0);
    await settle(1);
    expect(bed.reloads).toBe(1);
  });

  it('a failed wipe says why in its card, keeps the stored keys and does not reload', async () => {
    const bed = await showSettings({
      clear_data_directory: () => {
        throw 'Failed to remove accounts.json: Permission denied';
      },
    });
    bed.storage.setItem('orvalis-profiles', 'x');
    fireEvent.click(screen.getByTestId('clear-all'));
    await settle(0);
    fireEvent.click(screen.getByTestId('clear-confirm-button'));
    await settle(3000);
    expect(bed.storage.getItem('orvalis-profiles')).toBe('x');
    expect(bed.reloads).toBe(0);
    expect(screen.getByTestId('clear-all').textContent).toBe('Clear All Data');
    expect(screen.getByTestId('clear-error').textContent).toBe('Failed to remove accounts.json: Permission denied');
  });
});

describe('the data section', () => {
  // What the advice of a failed download leads to: the downloaders'
  // leftovers go, nothing else, and the caption waits for the answer.
  it.each([
    [{ files_removed: 3, bytes_freed: 1572864 }, 'Removed 3 files (1.5 MB)'],
    [{ files_removed: 0, bytes_freed: 0 }, 'No partial downloads found'],
  ])('Clear Partial Downloads answers %j with "%s"', async (answer, caption) => {
    let finish: (value: unknown) => void = () => undefined;
    const bed = await showSettings({
      clear_partial_downloads: () => new Promise((resolve) => (finish = resolve)),
      clear_data_directory: () => null,
    });
    const section = screen.getByTestId('settings-clear');
    expect(section.textContent).toContain('Clear Data');
    const button = within(section).getByRole('button', { name: 'Clear Partial Downloads' });
    fireEvent.click(button);
    await settle(0);
    expect(bed.launcher.callsTo('clear_partial_downloads')).toEqual([{}]);
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByTestId('partial-downloads-result')).toBeNull();
    await act(async () => finish(answer));
    await settle(0);
    expect(screen.getByTestId('partial-downloads-result').textContent).toBe(caption);
    expect((button as HTMLButtonElement).disabled).toBe(false);
    // Neither the wipe nor its confirmation came into it.
    expect(bed.launcher.callsTo('clear_data_directory')).toEqual([]);
    expect(screen.queryByTestId('clear-confirm')).toBeNull();
    expect(bed.reloads).toBe(0);
  });

  it('the wipe says before and in its confirmation that every profile folder goes with its worlds', async () => {
    await showSettings({ clear_data_directory: () => null });
    const section = screen.getByTestId('settings-clear');
    expect(section.textContent).toContain('every profile folder with its worlds, screenshots and mods');
    fireEvent.click(screen.getByTestId('clear-all'));
    await settle(0);
    expect(screen.getByTestId('clear-confirm').textContent).toContain(
      'Every profile folder is deleted with its worlds, screenshots and mods',
    );
  });

  it('opened from the too-old Java advice, shows the launcher\'s Java download unfolded', async () => {
    await showSettings({}, STORED, 'javaDownload');
    expect(screen.getByTestId('java-advanced-toggle').getAttribute('aria-expanded')).toBe('true');
    expect(within(screen.getByTestId('java-download-card')).getByRole('button', { name: 'Download Now' })).toBeTruthy();
  });
});
