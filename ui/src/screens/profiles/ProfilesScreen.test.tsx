// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { notifyAccountChanged } from '../../accounts/events';
import { fakeLauncher } from '../../lib/testing/fakeLauncher';
import type { AccountsData, Profile } from '../../lib/types';
import { offlineAccount } from '../accounts/accountsTestbed';
import { renderProfilesScreen } from './profilesTestbed';
import { setUpScreenTests } from '../../lib/testing/screenTests';

setUpScreenTests();

function stored(id: string): Profile {
  return { id, name: id, accountId: '', version: '1.20.1', javaPath: 'auto', memory: 2048, createdAt: '2026-01-01T00:00:00Z' };
}

// A launcher with a profile store, accounts, a version list and 8 GiB of memory.
function setup(existing: Profile[] = [], accountsData: AccountsData = { accounts: [] }) {
  const state = { profiles: [...existing], selected: null as string | null, accounts: accountsData };
  const launcher = fakeLauncher({
    get_accounts: () => state.accounts,
    save_accounts: () => null,
    get_profiles: () => state.profiles,
    get_selected_profile: () => state.profiles.find((p) => p.id === state.selected) ?? null,
    set_selected_profile: ({ id }) => {
      state.selected = id as string;
      return null;
    },
    create_profile: (args) => {
      const created = { ...stored(String(args.name)), ...args, id: String(args.name) } as Profile;
      state.profiles.push(created);
      return created;
    },
    delete_profile: ({ id }) => {
      state.profiles = state.profiles.filter((p) => p.id !== id);
      return null;
    },
    clean_temp_profiles: () => null,
    check_profile_update: () => null,
    is_fabric_installed: () => true,
    get_presets: () => [],
    get_mod_compatibility: () => ({}),
    install_mod_preset: () => ({ installed: [{ name: 'Sodium' }], skipped: [] }),
    move_profile_mods: () => null,
    copy_minecraft_settings: () => ({ copied: [], skipped: [] }),
    install_hud_mod: () => null,
    get_total_memory_mb: () => 8192,
    get_settings: () => ({ defaultMemory: 0, javaPath: '', showSnapshots: false }),
    get_version_manifest: () => ({
      latest: { release: '1.21.4', snapshot: '24w14a' },
      versions: [
        { id: '24w14a', type: 'snapshot' },
        { id: '1.21.4', type: 'release' },
        { id: '1.20.1', type: 'release' },
      ],
    }),
  });
  const { router, accounts } = renderProfilesScreen(launcher);
  return { state, launcher, router, accounts };
}

async function openFirstProfileEditor() {
  fireEvent.click(await screen.findByTestId('profiles-create-first'));
  return screen.findByTestId('profile-editor');
}

describe('Profiles: the first profile', () => {
  it('creates it with name, version and memory, selects it and goes Home', async () => {
    const { state, launcher, router } = setup();
    expect((await screen.findByTestId('profiles-welcome')).textContent).toContain('Create your first profile');
    const editor = await openFirstProfileEditor();
    // The list lacks the newest supported version: its newest release it is.
    await waitFor(() => expect((screen.getByTestId('profile-version') as HTMLSelectElement).value).toBe('1.21.4'));
    expect((screen.getByTestId('profile-name') as HTMLInputElement).value).toBe('1-21-4');
    fireEvent.click(screen.getByTestId('show-unsupported'));
    fireEvent.change(screen.getByTestId('profile-version'), { target: { value: '1.20.1' } });
    expect((screen.getByTestId('profile-name') as HTMLInputElement).value).toBe('1-20-1');
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
    await waitFor(() => expect(within(editor).getAllByTestId('memory-tick').map((t) => t.textContent)).toEqual(['1 GB', '2 GB', '4 GB', '6 GB', '8 GB']));
    fireEvent.change(screen.getByTestId('memory-slider'), { target: { value: '4096' } });
    expect(screen.getByTestId('memory-value').textContent).toBe('4.0GB');
    fireEvent.click(screen.getByTestId('profile-save'));

    await screen.findByTestId('home-route');
    expect(router.state.historyAction).toBe('REPLACE');
    expect(launcher.callsTo('create_profile')).toEqual([
      { name: '1-20-1', accountId: '', version: '1.20.1', javaPath: 'auto', memory: 4096, modLoader: 'vanilla', modPreset: 'none' },
    ]);
    expect(state.selected).toBe('1-20-1');
    expect(screen.getByTestId('toast').textContent).toContain('Profile created successfully!');
  });

  it('shows a refused name in the editor and stays', async () => {
    const { launcher } = setup();
    launcher.handlers.create_profile = ({ name }) => {
      throw `A profile with the name '${name}' already exists`;
    };
    await openFirstProfileEditor();
    fireEvent.click(screen.getByTestId('profile-save'));
    const error = await screen.findByTestId('inline-error');
    expect(error.textContent).toBeTruthy();
    expect(screen.getByTestId('profile-editor')).toBeTruthy();
    expect(screen.queryByTestId('home-route')).toBeNull();
  });

  it('checks the name before asking the launcher', async () => {
    const { launcher } = setup();
    await openFirstProfileEditor();
    fireEvent.change(screen.getByTestId('profile-name'), { target: { value: '' } });
    fireEvent.click(screen.getByTestId('profile-save'));
    expect((await screen.findByTestId('inline-error')).textContent).toContain('Please enter a profile name.');
    expect(launcher.callsTo('create_profile')).toEqual([]);
  });
});

describe('Profiles: a preset that installed with gaps', () => {
  it('saves the profile and says in the window which mods are missing and why', async () => {
    const { launcher } = setup();
    launcher.handlers.install_mod_preset = () => ({
      installed: ['fabric-api', 'sodium', 'iris'],
      skipped: [
        { name: 'Old Lib', reason: 'Not available for Minecraft 1.21.4' },
        { name: 'P-gone', reason: 'Not found in the mod repository (required by iris)' },
      ],
    });
    await openFirstProfileEditor();
    fireEvent.click(screen.getByTestId('profile-save'));
    await screen.findByTestId('home-route');
    expect(launcher.callsTo('install_mod_preset')).toHaveLength(1);
    const toasts = screen.getAllByTestId('toast').map((toast) => toast.textContent);
    expect(toasts).toContain('Profile created successfully!');
    expect(toasts).toContain(
      "Some of the preset's mods were not installed: Old Lib (no version for Minecraft 1.21.4); " +
        'P-gone (required by iris, but the mod repository does not have it)',
    );
  });
});

describe('Profiles: the editor without mod data', () => {
  it('still offers no mods, and saves a Fabric profile without staging a preset', async () => {
    const { launcher } = setup();
    launcher.handlers.get_mod_compatibility = () => {
      throw 'network unreachable';
    };
    launcher.handlers.is_fabric_installed = () => false;
    launcher.handlers.install_fabric = () => 'fabric-loader-1.21.4';
    await openFirstProfileEditor();
    fireEvent.click(screen.getByTestId('editor-tab-mods'));
    expect((await screen.findByTestId('editor-presets')).textContent).toContain('Unable to connect to Modrinth. Check your internet connection.');
    fireEvent.click(screen.getByTestId('preset-card-none'));
    fireEvent.click(screen.getByTestId('profile-save'));
    await screen.findByTestId('home-route');
    expect(launcher.callsTo('install_fabric')).toEqual([{ minecraftVersion: '1.21.4' }]);
    expect(launcher.callsTo('install_mod_preset')).toEqual([]);
    expect(launcher.callsTo('create_profile')[0]).toMatchObject({ version: '1.21.4', modLoader: 'fabric', modPreset: 'none' });
  });
});

describe('Profiles: with profiles', () => {
  it('lists them, selects one on a press, and a further profile stays on the screen', async () => {
    const { state, launcher, router } = setup([stored('Survival')]);
    const card = await screen.findByTestId('profile-card');
    fireEvent.click(card);
    await waitFor(() => expect(state.selected).toBe('Survival'));
    fireEvent.click(screen.getByTestId('profiles-new'));
    await screen.findByTestId('profile-editor');
    expect((screen.getByTestId('profile-name') as HTMLInputElement).value).toBe('');
    fireEvent.change(screen.getByTestId('profile-name'), { target: { value: 'Creative' } });
    fireEvent.click(screen.getByTestId('profile-save'));
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(2));
    expect(router.state.location.pathname).toBe('/profiles');
    expect(launcher.callsTo('create_profile')[0].name).toBe('Creative');
  });

  it('opens no editor with 20 profiles and says why', async () => {
    setup(Array.from({ length: 20 }, (_, i) => stored(`p${i}`)));
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(20));
    fireEvent.click(screen.getByTestId('profiles-new'));
    expect((await screen.findByTestId('toast')).textContent).toContain(
      'Maximum of 20 profiles reached. Please delete a profile before creating a new one.',
    );
    expect(screen.queryByTestId('profile-editor')).toBeNull();
  });
});

describe('Profiles: closing the editor while it saves', () => {
  const closers: Array<[string, () => void]> = [
    ['the close button', () => fireEvent.click(within(screen.getByTestId('profile-editor')).getByRole('button', { name: 'Close' }))],
    ['Escape', () => fireEvent.keyDown(screen.getByTestId('profile-editor'), { key: 'Escape' })],
    ['the backdrop', () => fireEvent.click(document.querySelector('[data-slot="modal-backdrop"]')!)],
  ];
  const outcomes: Array<[string, boolean, string, 'success' | 'error']> = [
    ['a success', true, 'Profile created successfully!', 'success'],
    ['a failure', false, 'Failed to install Fabric: connection reset', 'error'],
  ];

  it.each(closers.flatMap(([how, close]) => outcomes.map(([outcome, ...rest]) => [how, outcome, close, ...rest] as const)))(
    '%s closes it; the save goes on and %s arrives as a toast',
    async (_how, _outcome, close, succeeds, message, kind) => {
      const { launcher } = setup([stored('Survival')]);
      let finishInstall: () => void = () => undefined;
      launcher.handlers.is_fabric_installed = () => false;
      launcher.handlers.install_fabric = () =>
        new Promise((resolve, reject) => {
          finishInstall = () => (succeeds ? resolve('fabric-loader-1.21.4') : reject('Failed to install Fabric: connection reset'));
        });
      await screen.findByTestId('profile-card');
      fireEvent.click(screen.getByTestId('profiles-new'));
      await screen.findByTestId('profile-editor');
      fireEvent.change(screen.getByTestId('profile-name'), { target: { value: 'Creative' } });
      fireEvent.click(screen.getByTestId('editor-tab-mods'));
      fireEvent.click(await screen.findByTestId('preset-card-none'));
      fireEvent.click(screen.getByTestId('profile-save'));
      await waitFor(() => expect(launcher.callsTo('install_fabric')).toHaveLength(1));
      expect(within(screen.getByTestId('profile-editor')).getByRole('button', { name: 'Cancel' })).toHaveProperty('disabled', true);

      close();
      await waitFor(() => expect(screen.queryByTestId('profile-editor')).toBeNull());
      // The screen is usable meanwhile: another profile's card answers.
      fireEvent.click(screen.getByTestId('profile-card'));

      await act(async () => finishInstall());
      const toast = await screen.findByText(message);
      expect(toast.closest('[data-testid="toast"]')?.getAttribute('data-type')).toBe(kind);
      expect(launcher.callsTo('create_profile')).toHaveLength(succeeds ? 1 : 0);
      expect(screen.queryByTestId('profile-editor')).toBeNull();
    },
  );
});

describe('Profiles: a card\'s actions', () => {
  const report = (over: object) => ({ versionId: '1.20.1', totalFiles: 10, verified: 10, missing: 0, corrupted: 0, repaired: 0, issues: [], isPlayable: true, ...over });
  it.each([
    ['a healthy version', report({}), null, '✓ 1.20.1 is healthy — all 10/10 verified.'],
    ['a repaired version', report({ verified: 8, missing: 1, corrupted: 1, issues: ['a', 'b'] }), report({ repaired: 2 }), '✓ Repaired 2 files. 10/10 now verified.'],
    ['a version that stays broken', report({ verified: 9, missing: 1, issues: ['a'] }), report({ verified: 9, issues: ['a'] }), '⚠ 1 issues could not be repaired.'],
  ])('verify and repair of %s ends with its toast', async (_case, verified, repaired, message) => {
    const { launcher } = setup([stored('Survival')]);
    launcher.handlers.verify_profile_integrity = () => verified;
    launcher.handlers.repair_profile_integrity = () => repaired;
    fireEvent.click(await screen.findByTestId('profile-verify'));
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain(message));
    expect(launcher.callsTo('repair_profile_integrity')).toHaveLength(repaired ? 1 : 0);
  });

  // A file the repair could not replace says why, and what to try for
  // that cause, rather than only how many issues are left.
  const jarIssue = (repairError: string) => ({
    name: '1.20.1.jar',
    path: 'versions/1.20.1/1.20.1.jar',
    issue: 'SHA1 mismatch (expected: 0a1b, got: 9f8e)',
    actualSize: 18,
    expectedSize: 4096,
    repairError,
  });
  it.each([
    [
      'the server sent a damaged copy',
      'SHA1 mismatch: expected 0a1b, got 7c7c',
      '⚠ 1 issues could not be repaired. The download server sent a damaged copy of 1.20.1.jar, so the file was left as it was. Try Verify & Repair again later, or on another network.',
    ],
    [
      'the disk is full',
      'Failed to write file: No space left on device (os error 28)',
      '⚠ 1 issues could not be repaired. 1.20.1.jar: Not Enough Space (Failed to write file: No space left on device (os error 28)). Free up space on that drive, then try again. Files already downloaded are kept.',
    ],
  ])('a repair that cannot succeed because %s says why and what to try', async (_case, cause, message) => {
    const { launcher } = setup([stored('Survival')]);
    launcher.handlers.verify_profile_integrity = () => report({ verified: 9, corrupted: 1, issues: [jarIssue('')].map(({ repairError: _, ...issue }) => issue) });
    launcher.handlers.repair_profile_integrity = () => report({ verified: 9, corrupted: 1, issues: [jarIssue(cause)] });
    fireEvent.click(await screen.findByTestId('profile-verify'));
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain(message));
  });

  it('runs the repair the crash dialog asks for, once', async () => {
    const { launcher, router } = setup([stored('Survival')]);
    launcher.handlers.verify_profile_integrity = () => report({});
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(1));
    await act(async () => {
      await router.navigate('/profiles', { state: { repairVersion: '1.20.1' } });
    });
    await waitFor(() =>
      expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain('✓ 1.20.1 is healthy — all 10/10 verified.'),
    );
    expect(launcher.callsTo('verify_profile_integrity')).toEqual([{ versionId: '1.20.1' }]);
  });

  it('says a version never installed is not installed yet, not that a repair failed', async () => {
    const { launcher } = setup([stored('Survival')]);
    launcher.handlers.verify_profile_integrity = () => {
      throw 'Version 1.20.1 is not installed (no version JSON found)';
    };
    fireEvent.click(await screen.findByTestId('profile-verify'));
    await waitFor(() =>
      expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain(
        '1.20.1 is not installed yet. It installs when you press Play.',
      ),
    );
    expect(screen.getAllByTestId('toast').map((toast) => toast.textContent).join()).not.toContain('Repair failed');
    expect(launcher.callsTo('repair_profile_integrity')).toEqual([]);
  });

  it('opens the editor of the profile another screen asks for', async () => {
    const { router } = setup([stored('Survival'), stored('Creative')]);
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(2));
    await act(async () => {
      await router.navigate('/profiles', { state: { editProfileId: 'Creative' } });
    });
    expect(((await screen.findByTestId('profile-name')) as HTMLInputElement).value).toBe('Creative');
  });

  it('deletes a profile only after the confirmation', async () => {
    const { state } = setup([stored('Survival'), stored('Creative')]);
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(2));
    fireEvent.click(screen.getAllByTestId('profile-delete')[1]);
    expect(state.profiles).toHaveLength(2);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.getAllByTestId('profile-card')).toHaveLength(1));
    expect(state.profiles.map((p) => p.id)).toEqual(['Survival']);
  });

  it('says why a profile could not be deleted', async () => {
    const { state, launcher } = setup([stored('Survival')]);
    launcher.handlers.delete_profile = () => {
      throw 'Failed to delete profile directory: Device or resource busy';
    };
    fireEvent.click(await screen.findByTestId('profile-delete'));
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }));
    const toast = await screen.findByText('Failed to delete profile directory: Device or resource busy');
    expect(toast.closest('[data-testid="toast"]')?.getAttribute('data-type')).toBe('error');
    expect(state.profiles).toHaveLength(1);
  });

  it("a mod manager's failed install is told there and never turns up in the editor", async () => {
    const fabric = { ...stored('Survival'), modLoader: 'fabric' };
    const { launcher } = setup([fabric]);
    launcher.handlers.get_profile_custom_mods = () => [];
    launcher.handlers.get_profile_mod_files = () => [];
    launcher.handlers['plugin:dialog|open'] = () => ['/downloads/broken.jar'];
    launcher.handlers.install_manual_mod = () => {
      throw 'Failed to copy mod file: No space left on device';
    };
    fireEvent.click(await screen.findByTestId('profile-mods'));
    fireEvent.click(await screen.findByTestId('mods-add-manual'));
    await screen.findByText('Failed to copy mod file: No space left on device');
    fireEvent.click(within(screen.getByTestId('mod-manager')).getByRole('button', { name: 'Close' }));
    await waitFor(() => expect(screen.queryByTestId('mod-manager')).toBeNull());

    fireEvent.click(screen.getByTestId('profile-edit'));
    await screen.findByTestId('profile-editor');
    expect(screen.queryByTestId('inline-error')).toBeNull();
  });

  it('edits a profile: the editor holds its values and the save changes it in place', async () => {
    const { launcher } = setup([stored('Survival')]);
    launcher.handlers.update_profile = (args) => ({ ...stored('Survival'), ...args });
    fireEvent.click(await screen.findByTestId('profile-edit'));
    expect((await screen.findByTestId('profile-name') as HTMLInputElement).value).toBe('Survival');
    expect(screen.queryByTestId('import-settings')).toBeNull();
    fireEvent.click(screen.getByTestId('editor-tab-performance'));
    fireEvent.change(screen.getByTestId('memory-slider'), { target: { value: '4096' } });
    expect(screen.getByTestId('profile-save').textContent).toBe('Save Changes');
    fireEvent.click(screen.getByTestId('profile-save'));
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain('Profile updated successfully!'));
    expect(launcher.callsTo('update_profile')).toEqual([
      { id: 'Survival', name: 'Survival', accountId: '', version: '1.20.1', javaPath: 'auto', memory: 4096, modLoader: 'vanilla', modPreset: 'none' },
    ]);
    expect(launcher.callsTo('create_profile')).toEqual([]);
  });
});

describe('Profiles: a new version for a profile with the player\'s own mods', () => {
  const fabric = (): Profile => ({ ...stored('Survival'), modLoader: 'fabric', modPreset: 'performance' });
  const own = [
    { slug: 'my-map', name: 'My Map Mod', filename: 'my-map.jar', version: '1', is_manual: true, installed_at: 't' },
    { slug: 'zoom', name: 'Version 3.0.1', filename: 'zoom-fabric-3.0.1.jar', version: '3.0.1', is_manual: false, installed_at: 't' },
  ];
  const FOLDER = '/home/player/.orvalis/profiles/Survival/mods-set-aside';

  // `moving`: what the launcher answers the clear would set aside; `listed`:
  // what "mods.json" lists (nothing when it cannot be read).
  async function changeVersion(
    moving: string[] = own.map((mod) => mod.filename),
    listed = own,
    check = () => null,
    setAsideMods: () => unknown = () => ({ folder: FOLDER, setAside: [], toSetAside: moving }),
  ) {
    const { launcher } = setup([fabric()]);
    launcher.handlers.check_profile_update = check;
    launcher.handlers.update_profile = (args) => ({ ...fabric(), ...args });
    launcher.handlers.get_profile_custom_mods = () => listed;
    launcher.handlers.get_profile_set_aside_mods = setAsideMods;
    launcher.handlers.clear_profile_mods = () => null;
    fireEvent.click(await screen.findByTestId('profile-edit'));
    const version = (await screen.findByTestId('profile-version')) as HTMLSelectElement;
    await waitFor(() => expect(version.querySelector('option[value="1.21.4"]')).not.toBeNull());
    fireEvent.change(version, { target: { value: '1.21.4' } });
    fireEvent.click(screen.getByTestId('profile-save'));
    return launcher;
  }

  it('names the mods that will move aside before saving, and a cancel saves nothing', async () => {
    const launcher = await changeVersion();
    const notice = await screen.findByTestId('set-aside-notice');
    // Named as the player finds them in the folder, never by a version label.
    expect(notice.textContent).toContain('my-map.jar, zoom-fabric-3.0.1.jar');
    expect(notice.textContent).not.toContain('Version 3.0.1');
    expect(notice.textContent).toContain('"mods-set-aside"');
    expect(launcher.callsTo('update_profile')).toEqual([]);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(screen.queryByTestId('set-aside-notice')).toBeNull());
    expect(launcher.callsTo('update_profile')).toEqual([]);
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
  });

  // Every file that will move is named, whatever made it the player's, and
  // the question comes whenever one will.
  it.each([
    ['only JARs dropped in by hand', ['Dropped-By-Hand.jar'], []],
    ['a list that cannot be read', ['my-map.jar', 'sodium-1.0.0.jar.disabled'], []],
    ['listed, disabled and linked files', ['my-map.jar', 'old-zoom.jar.disabled', 'shared-lib.jar'], own.slice(0, 1)],
  ])('asks first for %s', async (_case, moving, listed) => {
    const launcher = await changeVersion(moving, listed);
    const notice = await screen.findByTestId('set-aside-notice');
    expect(notice.textContent).toContain(`: ${moving.join(', ')}.`);
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
  });

  it('asks nothing when no file will move, and moves none', async () => {
    const launcher = await changeVersion([]);
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain('Profile updated successfully!'));
    expect(screen.queryByTestId('set-aside-notice')).toBeNull();
    expect(launcher.callsTo('update_profile')[0]).toMatchObject({ version: '1.21.4', setAside: [] });
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
  });

  it('says a change the launcher would refuse before asking, and moves nothing', async () => {
    const launcher = await changeVersion(['my-map.jar'], own, () => {
      throw "A profile with the name 'PvP' already exists";
    });
    await screen.findByTestId('inline-error');
    expect(screen.queryByTestId('set-aside-notice')).toBeNull();
    expect(launcher.callsTo('check_profile_update')).toEqual([{ id: 'Survival', name: 'Survival' }]);
    expect(launcher.callsTo('get_profile_set_aside_mods')).toEqual([]);
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
    expect(launcher.callsTo('update_profile')).toEqual([]);
  });

  it('moves nothing when what would move cannot be known', async () => {
    const launcher = await changeVersion([], own, () => null, () => {
      throw 'Invalid profile id: Survival';
    });
    await screen.findByText('Invalid profile id: Survival');
    expect(screen.queryByTestId('set-aside-notice')).toBeNull();
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
  });

  it('speaks the chosen language', async () => {
    window.localStorage.setItem('orvalis-language', 'de');
    await changeVersion();
    const notice = await screen.findByTestId('set-aside-notice');
    await waitFor(() => expect(notice.textContent).toContain('„mods-set-aside“'));
    expect(notice.textContent).toContain('my-map.jar, zoom-fabric-3.0.1.jar');
    expect(screen.getByRole('button', { name: 'Speichern und Mods verschieben' })).toBeTruthy();
    expect(screen.getByText('Mods dieses Profils ersetzen?')).toBeTruthy();
  });

  it('saves once the user agrees', async () => {
    const launcher = await changeVersion();
    fireEvent.click(await screen.findByRole('button', { name: 'Save and Move Mods' }));
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain('Profile updated successfully!'));
    expect(launcher.callsTo('update_profile')[0]).toMatchObject({ version: '1.21.4', setAside: ['my-map.jar', 'zoom-fabric-3.0.1.jar'] });
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
  });

  // A JAR dropped into the folder while the question was open was never
  // named: the launcher refuses, the panel says so, and Try Again asks about it.
  it('asks again about a JAR dropped in while the question was open', async () => {
    let inFolder = ['my-map.jar', 'zoom-fabric-3.0.1.jar'];
    const launcher = await changeVersion(undefined, own, () => null, () => ({ folder: FOLDER, setAside: [], toSetAside: inFolder }));
    launcher.handlers.update_profile = (args) => {
      const unnamed = inFolder.filter((name) => !(args.setAside as string[]).includes(name));
      if (unnamed.length > 0) throw `The mods folder changed after you confirmed: ${unnamed.join(', ')} would also be set aside. Nothing was moved.`;
      return { ...fabric(), ...args };
    };
    await screen.findByTestId('set-aside-notice');
    inFolder = [...inFolder, 'Dropped-Late.jar'];
    fireEvent.click(screen.getByRole('button', { name: 'Save and Move Mods' }));

    const panel = await screen.findByTestId('inline-error');
    expect(within(panel).getByTestId('error-title').textContent).toBe('New Files in the Mods Folder');
    expect(panel.textContent).toContain('Press Try Again');
    expect(panel.textContent).not.toMatch(/cache/i);
    expect(screen.getByTestId('editor-error-reason').textContent).toContain('Dropped-Late.jar');

    fireEvent.click(within(panel).getByRole('button', { name: 'Try Again' }));
    const notice = await screen.findByTestId('set-aside-notice');
    expect(notice.textContent).toContain('my-map.jar, zoom-fabric-3.0.1.jar, Dropped-Late.jar');
    fireEvent.click(screen.getByRole('button', { name: 'Save and Move Mods' }));
    await waitFor(() => expect(screen.getAllByTestId('toast').map((toast) => toast.textContent)).toContain('Profile updated successfully!'));
    expect(launcher.callsTo('update_profile').slice(-1)[0]).toMatchObject({ setAside: inFolder });
  });
});

describe('Profiles: the account a profile plays with', () => {
  const survival = stored('Survival');
  const pvp = { ...stored('PvP'), accountId: 'offline-Alex' };
  const gone = { ...stored('Old'), accountId: 'offline-Gone' };

  it('shows on each card the named account, else the active one, with its head', async () => {
    setup([survival, pvp, gone], { activeAccountId: 'offline-Tester', accounts: [offlineAccount('Tester'), offlineAccount('Alex')] });
    await waitFor(() => expect(screen.getAllByTestId('profile-account').map((line) => line.textContent)).toEqual(['↻ Tester', 'Alex', 'No account']));
    const [first, second] = screen.getAllByTestId('profile-card');
    expect(within(first).getByRole('img', { name: 'Tester' }).tagName).toBe('CANVAS');
    expect(within(second).getByRole('img', { name: 'Alex' }).getAttribute('width')).toBe('48');
  });

  it('says when there is no active account, and follows "accountChanged"', async () => {
    const { state, accounts } = setup([survival]);
    await waitFor(() => expect(screen.getByTestId('profile-account').textContent).toBe('↻ No active account'));
    // Another screen adds an account to the manager and tells the page.
    state.accounts = { activeAccountId: 'offline-Steve', accounts: [offlineAccount('Steve')] };
    await act(async () => {
      await accounts.initialize();
      notifyAccountChanged();
    });
    await waitFor(() => expect(screen.getByTestId('profile-account').textContent).toBe('↻ Steve'));
  });

  it('shows the account in the editor, over the list of accounts, and points to Accounts without any', async () => {
    setup([survival, pvp], { activeAccountId: 'offline-Tester', accounts: [offlineAccount('Tester'), offlineAccount('Alex')] });
    await waitFor(() => expect(screen.getAllByTestId('profile-account')[1].textContent).toBe('Alex'));
    fireEvent.click(screen.getAllByTestId('profile-edit')[1]);
    const field = await screen.findByTestId('profile-account-select');
    expect(field.textContent).toContain('Alex(OFFLINE)');
    expect((field as HTMLButtonElement).disabled).toBe(true);
    expect(screen.queryByText('Please create an account first.')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getAllByTestId('profile-edit')[0]);
    await waitFor(() => expect(screen.getByTestId('profile-account-select').textContent).toContain("Use launcher's active account"));
  });

  it('asks for an account first when there is none', async () => {
    setup([survival]);
    fireEvent.click(await screen.findByTestId('profile-edit'));
    await screen.findByTestId('profile-account-select');
    expect(screen.getByText('Please create an account first.')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Go to Accounts' }).getAttribute('href')).toBe('/accounts');
  });
});
