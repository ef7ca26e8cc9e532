import { describe, expect, it } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import { createVersionStore } from './versionStore';

const manifest = { latest: { release: '1.21.4', snapshot: '25w01a' }, versions: [{ id: '1.21.4', type: 'release' }] };

describe('versionStore', () => {
  it('fetches the manifest, clearing an older failure, and keeps a failure without rethrowing', async () => {
    const launcher = fakeLauncher({ get_version_manifest: () => manifest });
    const store = createVersionStore(launcher);
    store.setState({ error: 'older' });
    const run = store.getState().fetchManifest();
    expect(store.getState()).toMatchObject({ isLoading: true, error: null });
    await run;
    expect(store.getState()).toMatchObject({ isLoading: false, manifest });

    launcher.handlers.get_version_manifest = () => {
      throw 'Failed to fetch version manifest: timeout. Check your internet connection.';
    };
    await expect(store.getState().fetchManifest()).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({
      isLoading: false,
      manifest,
      error: 'Failed to fetch version manifest: timeout. Check your internet connection.',
    });
  });

  it('installs a version, follows its progress and reads the installed list afterwards', async () => {
    let finish: () => void = () => undefined;
    const launcher = fakeLauncher({
      download_version: () => new Promise<null>((resolve) => (finish = () => resolve(null))),
      get_installed_versions: () => [{ id: '1.21.4', type: 'release', lastPlayed: null }],
    });
    const store = createVersionStore(launcher);
    const unlisten = await store.getState().setupProgressListener();
    store.setState({ error: 'older', downloadProgress: { status: 'old', current: 1, total: 2, file_name: 'x', percentage: 50 } });

    const run = store.getState().downloadVersion('1.21.4');
    expect(store.getState()).toMatchObject({ isDownloading: true, error: null, downloadProgress: null });
    const progress = { status: 'Downloading libraries', current: 3, total: 10, file_name: 'lwjgl.jar', percentage: 30 };
    launcher.emit('download-progress', progress);
    expect(store.getState().downloadProgress).toEqual(progress);
    await Promise.resolve();
    finish();
    await run;
    expect(launcher.callsTo('download_version')).toEqual([{ versionId: '1.21.4' }]);
    expect(store.getState()).toMatchObject({ isDownloading: false, downloadProgress: null });
    expect(store.getState().installedVersions.map((v) => v.id)).toEqual(['1.21.4']);

    unlisten();
    launcher.emit('download-progress', progress);
    expect(store.getState().downloadProgress).toBeNull();
  });

  it('keeps an install failure without passing it on', async () => {
    const launcher = fakeLauncher({
      download_version: () => {
        throw 'Download incomplete: 2 libraries and 0 assets failed to download.';
      },
    });
    const store = createVersionStore(launcher);
    await expect(store.getState().downloadVersion('1.21.4')).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({
      isDownloading: false,
      downloadProgress: null,
      error: 'Download incomplete: 2 libraries and 0 assets failed to download.',
    });
    expect(launcher.names()).toEqual(['download_version']);
  });

  const rethrowing = [
    { action: 'clearPartialDownloads', command: 'clear_partial_downloads', args: {} },
    { action: 'verifyProfileIntegrity', command: 'verify_profile_integrity', args: { versionId: '1.21.4' } },
    { action: 'repairProfileIntegrity', command: 'repair_profile_integrity', args: { versionId: '1.21.4' } },
  ] as const;
  it.each(rethrowing)('$action answers, or keeps and rethrows its failure', async ({ action, command, args }) => {
    const report = { files_removed: 2, bytes_freed: 100 };
    const launcher = fakeLauncher({ [command]: () => report });
    const store = createVersionStore(launcher);
    const call = () => (action === 'clearPartialDownloads' ? store.getState()[action]() : store.getState()[action]('1.21.4'));
    await expect(call()).resolves.toEqual(report);
    expect(launcher.callsTo(command)).toEqual([args]);

    launcher.handlers[command] = () => {
      throw 'Version 1.21.4 is not installed';
    };
    await expect(call()).rejects.toBe('Version 1.21.4 is not installed');
    expect(store.getState().error).toBe('Version 1.21.4 is not installed');
  });
});
