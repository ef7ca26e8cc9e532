import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { JavaInstallation, Settings } from '../lib/types';
import { createSettingsStore } from './settingsStore';

const settings = { javaPath: 'auto', defaultMemory: 4096, discordRichPresence: true } as Settings;

function installation(path: string, majorVersion: number): JavaInstallation {
  return { path, version: String(majorVersion), majorVersion, vendor: 'Debian', displayName: `Java ${majorVersion}` };
}

afterEach(() => vi.restoreAllMocks());

describe('settingsStore settings', () => {
  it('fetches and saves the whole record', async () => {
    const launcher = fakeLauncher({ get_settings: () => settings, save_settings: () => null });
    const store = createSettingsStore(launcher);
    await store.getState().fetchSettings();
    expect(store.getState()).toMatchObject({ settings, isLoading: false, error: null });
    const changed = { ...settings, defaultMemory: 8192 };
    await store.getState().saveSettings(changed);
    expect(launcher.callsTo('save_settings')).toEqual([{ settings: changed }]);
    expect(store.getState().settings).toEqual(changed);
  });

  it('keeps the previous settings when a save fails, without passing the failure on', async () => {
    const launcher = fakeLauncher({
      save_settings: () => {
        throw 'Failed to write settings: disk full';
      },
    });
    const store = createSettingsStore(launcher);
    store.setState({ settings });
    await expect(store.getState().saveSettings({ ...settings, defaultMemory: 1 })).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({ settings, isLoading: false, error: 'Failed to write settings: disk full' });
  });
});

describe('settingsStore Java runtimes', () => {
  const checks = [
    { action: 'checkBundledJava', command: 'check_bundled_java', info: 'bundledJavaInfo', path: 'bundledJavaPath', failure: 'Failed to check bundled Java:' },
    { action: 'checkBundledJava8', command: 'check_bundled_java_8', info: 'bundledJava8Info', path: 'bundledJava8Path', failure: 'Failed to check bundled Java 8:' },
    { action: 'checkBundledNeoForgeJdk', command: 'check_bundled_neoforge_jdk', info: 'bundledNeoForgeJdkInfo', path: 'bundledNeoForgeJdkPath', failure: 'Failed to check NeoForge JDK:' },
    { action: 'checkBundledNeoForgeJdk21', command: 'check_bundled_neoforge_jdk21', info: 'bundledNeoForgeJdk21Info', path: 'bundledNeoForgeJdk21Path', failure: 'Failed to check NeoForge JDK 21:' },
  ] as const;

  it.each(checks)('$action keeps the status, the path only when installed, and rethrows', async ({ action, command, info, path, failure }) => {
    const installed = { installed: true, path: `/data/${command}/bin/java`, version: '21', majorVersion: 21 };
    const launcher = fakeLauncher({ [command]: () => installed });
    const store = createSettingsStore(launcher);
    await expect(store.getState()[action]()).resolves.toEqual(installed);
    expect(store.getState()[info]).toEqual(installed);
    expect(store.getState()[path]).toBe(installed.path);

    launcher.handlers[command] = () => ({ installed: false, version: '21', majorVersion: 21 });
    await store.getState()[action]();
    expect(store.getState()[path]).toBe(installed.path);
    expect(store.getState()[info]).toMatchObject({ installed: false });

    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    launcher.handlers[command] = () => {
      throw 'Lock error';
    };
    const before = store.getState();
    await expect(store.getState()[action]()).rejects.toBe('Lock error');
    expect(consoleError).toHaveBeenCalledWith(failure, 'Lock error');
    expect(store.getState()).toBe(before);
  });

  it('puts the known runtimes in front of the detected ones, replacing same paths', async () => {
    const launcher = fakeLauncher({
      detect_java_installations: () => [installation('/usr/bin/java', 17), installation('/data/java/bin/java', 27)],
    });
    const store = createSettingsStore(launcher);
    store.setState({
      bundledJavaPath: '/data/java/bin/java',
      bundledJavaInfo: { installed: true, path: '/data/java/bin/java', version: '27+9-ea', majorVersion: 27 },
      bundledJava8Path: '/data/java8/bin/java',
      bundledNeoForgeJdk21Path: '/data/jdk21/bin/java',
    });
    await store.getState().detectJava();
    expect(store.getState().javaInstallations).toEqual([
      { path: '/data/jdk21/bin/java', version: '21', majorVersion: 21, vendor: 'Temurin', displayName: 'Bundled Java 21 JDK (Temurin)' },
      { path: '/data/java/bin/java', version: '27+9-ea', majorVersion: 27, vendor: 'Temurin', displayName: 'Bundled Java 27 JRE (Temurin)' },
      { path: '/data/java8/bin/java', version: '8', majorVersion: 8, vendor: 'Temurin', displayName: 'Bundled Java 8 JRE (Temurin)' },
      installation('/usr/bin/java', 17),
    ]);
  });

  it('keeps a failed detection', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const launcher = fakeLauncher({});
    const store = createSettingsStore(launcher);
    await store.getState().detectJava();
    expect(store.getState().error).toBe('Not implemented: detect_java_installations');
    expect(console.error).toHaveBeenCalledWith('Failed to detect Java installations:', 'Not implemented: detect_java_installations');
  });

  it("resolves a profile's Java choice", () => {
    const store = createSettingsStore(fakeLauncher());
    const { getJavaInstallation, getEffectiveJavaPath } = store.getState();
    expect(getEffectiveJavaPath('auto')).toBe('java');
    expect(getJavaInstallation('auto')).toBeNull();
    expect(getEffectiveJavaPath('/opt/jdk/bin/java')).toBe('/opt/jdk/bin/java');

    store.setState({ javaInstallations: [installation('/usr/bin/java', 17)] });
    expect(store.getState().getJavaInstallation('auto')).toEqual(installation('/usr/bin/java', 17));
    expect(store.getState().getJavaInstallation('/usr/bin/java')).toEqual(installation('/usr/bin/java', 17));
    expect(store.getState().getJavaInstallation('/elsewhere/java')).toBeNull();

    store.getState().setBundledJava8Path('/data/java8/bin/java');
    expect(store.getState().getEffectiveJavaPath('auto')).toBe('/data/java8/bin/java');
    expect(store.getState().getJavaInstallation('auto')).toMatchObject({ version: '8u492-b09', majorVersion: 8 });

    store.getState().setBundledJavaPath('/data/java/bin/java');
    expect(store.getState().getEffectiveJavaPath('auto')).toBe('/data/java/bin/java');
    expect(store.getState().getJavaInstallation('auto')).toEqual({
      path: '/data/java/bin/java',
      version: '27+9-ea',
      majorVersion: 27,
      vendor: 'Temurin',
      displayName: 'Bundled Java 27 JRE (Temurin)',
    });
  });
});
