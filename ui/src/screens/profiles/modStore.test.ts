import { describe, expect, it } from 'vitest';
import { fakeLauncher, type Handler } from '../../lib/testing/fakeLauncher';
import { COMPATIBILITY_REUSE_MS, createModStore, presetStanding } from './modStore';

function storeOver(handlers: Record<string, Handler>) {
  const launcher = fakeLauncher(handlers);
  const store = createModStore(launcher);
  return { launcher, store };
}

const compatibility = {
  sodium: { slug: 'sodium', name: 'Sodium', supported_versions: ['1.21.4', '1.20.1'] },
  lithium: { slug: 'lithium', name: 'Lithium', supported_versions: ['1.21.4'] },
};

describe('compatibility data', () => {
  it('is reused within five minutes of the last attempt and fetched again when forced or stale', async () => {
    const { launcher, store } = storeOver({ get_mod_compatibility: () => compatibility });
    expect(await store.getState().fetchModCompatibility()).toBe(true);
    launcher.advance(COMPATIBILITY_REUSE_MS - 1);
    expect(await store.getState().fetchModCompatibility()).toBe(true);
    expect(launcher.callsTo('get_mod_compatibility')).toHaveLength(1);
    expect(await store.getState().fetchModCompatibility(true)).toBe(true);
    expect(launcher.callsTo('get_mod_compatibility')).toHaveLength(2);
    launcher.advance(COMPATIBILITY_REUSE_MS);
    await store.getState().fetchModCompatibility();
    expect(launcher.callsTo('get_mod_compatibility')).toHaveLength(3);
  });

  it.each([
    ['a network failure', () => { throw 'network unreachable'; }, 'Unable to connect to Modrinth. Check your internet connection.'],
    ['a browser fetch failure', () => { throw new Error('Failed to fetch'); }, 'Unable to connect to Modrinth. Check your internet connection.'],
    ['a time-out', () => { throw 'request timeout'; }, 'Connection timed out. Please try again.'],
    ['another failure', () => { throw 'Modrinth answered 500'; }, 'Modrinth answered 500'],
    ['an empty answer', () => ({}), 'No mod data received. Check your internet connection.'],
  ] as const)('%s leaves its explanation and answers false', async (_case, handler, message) => {
    const { store } = storeOver({ get_mod_compatibility: handler as Handler });
    expect(await store.getState().fetchModCompatibility()).toBe(false);
    expect(store.getState().compatibilityError).toBe(message);
    expect(store.getState().isLoadingCompatibility).toBe(false);
  });

  it('answers false at once while a fetch runs', async () => {
    let release: (value: unknown) => void = () => undefined;
    const { launcher, store } = storeOver({ get_mod_compatibility: () => new Promise((resolve) => (release = resolve)) });
    const first = store.getState().fetchModCompatibility();
    expect(await store.getState().fetchModCompatibility(true)).toBe(false);
    release(compatibility);
    expect(await first).toBe(true);
    expect(launcher.callsTo('get_mod_compatibility')).toHaveLength(1);
  });
});

describe('preset mods for a version', () => {
  const cases = [
    { preset: 'speed', version: '1.21.4', compatible: ['sodium', 'lithium'], incompatible: ['unknown-mod'], standing: 'partial' },
    { preset: 'speed', version: '1.20.1', compatible: ['sodium'], incompatible: ['lithium', 'unknown-mod'], standing: 'partial' },
    { preset: 'speed', version: '1.8.9', compatible: [], incompatible: ['sodium', 'lithium', 'unknown-mod'], standing: 'none' },
    { preset: 'light', version: '1.21.4', compatible: ['lithium'], incompatible: [], standing: 'full' },
    { preset: 'missing', version: '1.21.4', compatible: [], incompatible: [], standing: 'none' },
  ] as const;
  it.each(cases)('$preset on $version', async ({ preset, version, compatible, incompatible, standing }) => {
    const { store } = storeOver({
      get_mod_compatibility: () => compatibility,
      get_presets: () => [
        { id: 'speed', name: 'Speed', description: '', icon: '', recommended: true, mod_slugs: ['sodium', 'lithium', 'unknown-mod'] },
        { id: 'light', name: 'Light', description: '', icon: '', recommended: false, mod_slugs: ['lithium'] },
      ],
    });
    await store.getState().fetchPresets();
    await store.getState().fetchModCompatibility();
    const got = store.getState().getCompatibleModsForPreset(preset, version);
    const missing = store.getState().getIncompatibleModsForPreset(preset, version);
    expect(got).toEqual(compatible);
    expect(missing).toEqual(incompatible);
    expect(presetStanding(got.length, missing.length)).toBe(standing);
  });
});

describe('installs through the store', () => {
  it('a failed preset install clears the flag, keeps the message and passes the failure on', async () => {
    const { store } = storeOver({ install_mod_preset: () => { throw 'Disk full'; } });
    await expect(store.getState().installModPreset('p', 'visual', '1.21.4', 'fabric')).rejects.toBe('Disk full');
    expect(store.getState().isInstalling).toBe(false);
    expect(store.getState().error).toBe('Disk full');
  });

  it.each([
    ['mod install', (s: ReturnType<typeof createModStore>) => s.getState().installCustomMod('p', 'iris', '1.21.4'), 'install_custom_mod'],
    ['local file', (s: ReturnType<typeof createModStore>) => s.getState().installManualMod('p', '/x/a.jar'), 'install_manual_mod'],
  ] as const)('a failed %s of the mod manager passes the failure on and leaves the editor\'s message alone', async (_case, run, command) => {
    const { store } = storeOver({ [command]: () => { throw 'Disk full'; } });
    await expect(run(store)).rejects.toBe('Disk full');
    expect(store.getState().isInstalling).toBe(false);
    expect(store.getState().error).toBeNull();
  });

  it('a preset install reports its counts as a usage event and the flag is up only while it runs', async () => {
    let seenInstalling = false;
    const { launcher, store } = storeOver({
      install_mod_preset: () => {
        seenInstalling = store.getState().isInstalling;
        return { installed: [{ name: 'Sodium' }], skipped: [{ name: 'Iris' }, { name: 'Lithium' }] };
      },
    });
    await store.getState().installModPreset('p', 'visual', '1.21.4', 'fabric');
    expect(seenInstalling).toBe(true);
    expect(store.getState().isInstalling).toBe(false);
    expect(launcher.tracked).toEqual([
      { eventType: 'mod_preset_install', properties: { presetId: 'visual', mcVersion: '1.21.4', installedCount: 1, skippedCount: 2 } },
    ]);
  });

  it('progress payloads land in the store until the listener is dropped', async () => {
    const { launcher, store } = storeOver({});
    const unlisten = await store.getState().setupProgressListener();
    launcher.emit('mod-install-progress', { status: 'Downloading Sodium', current: 40, total: 100 });
    expect(store.getState().installProgress?.current).toBe(40);
    unlisten();
    launcher.emit('mod-install-progress', { status: 'late', current: 90, total: 100 });
    expect(store.getState().installProgress?.current).toBe(40);
    store.getState().resetInstallState();
    expect(store.getState().installProgress).toBeNull();
  });

  it.each([
    ['search', (s: ReturnType<typeof createModStore>) => s.getState().searchModrinthMods('sod', '1.21.4', '', 20, 0), 'search_modrinth_mods', { query: 'sod', minecraftVersion: '1.21.4', loader: 'fabric', limit: 20, offset: 0 }],
    ['dependencies', (s: ReturnType<typeof createModStore>) => s.getState().getModDependencies('iris', '1.21.4', 'p', ''), 'get_mod_dependencies', { slug: 'iris', minecraftVersion: '1.21.4', profileId: 'p', modLoader: 'fabric' }],
    ['mod install', (s: ReturnType<typeof createModStore>) => s.getState().installCustomMod('p', 'iris', '1.21.4'), 'install_custom_mod', { profileId: 'p', slug: 'iris', minecraftVersion: '1.21.4', installDependencies: true, modLoader: 'fabric' }],
  ] as const)('a %s without a loader asks for Fabric', async (_case, run, command, args) => {
    const { launcher, store } = storeOver({ [command]: () => [] });
    await run(store);
    expect(launcher.callsTo(command)).toEqual([args]);
  });
});
