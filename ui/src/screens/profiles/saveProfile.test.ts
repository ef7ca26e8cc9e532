import { describe, expect, it } from 'vitest';
import { fakeLauncher } from '../../lib/testing/fakeLauncher';
import type { Profile } from '../../lib/types';
import { createProfileStore } from '../../stores/profileStore';
import { createSettingsStore } from '../../stores/settingsStore';
import { createModStore } from './modStore';
import { editProfileForm, newProfileForm, type ProfileForm } from './profileForm';
import { saveDepsFromStores, saveProfile, stagingId } from './saveProfile';

type Fault =
  | 'create'
  | 'select'
  | 'update'
  | 'move'
  | 'install_fabric'
  | 'install_mod_preset'
  | 'preset_skips_all'
  | 'preset_with_gap'
  | 'preset_into_profile'
  | 'clear'
  | 'name_taken_meanwhile';

// A launcher over a small model of the profiles folder: each profile's
// mods folder by id, staging folders included.
function launcherWith(existing: Array<Profile & { mods?: string[] }> = [], faults: Fault[] = [], folders: string[] = []) {
  const fault = (name: Fault) => {
    if (faults.includes(name)) throw `${name} failed`;
  };
  const state = {
    profiles: existing.map(({ mods: _mods, ...profile }) => profile) as Profile[],
    dirs: Object.fromEntries(existing.map((p) => [p.id, p.mods ?? []])) as Record<string, string[]>,
    selected: null as string | null,
  };
  for (const folder of folders) state.dirs[folder] = ['left-over.jar'];
  // The launcher's refusals of a new name: another profile's, or a folder
  // with files where the profile's would be renamed to.
  const refusal = (id: string, name: unknown) => {
    if (typeof name !== 'string' || name === id) return null;
    if (state.profiles.some((p) => p.id === name)) return `A profile with the name '${name}' already exists`;
    if ((state.dirs[name] ?? []).length > 0) return 'Failed to rename profile directory: Directory not empty (os error 39)';
    return null;
  };
  const launcher = fakeLauncher({
    get_profiles: () => state.profiles,
    get_selected_profile: () => state.profiles.find((p) => p.id === state.selected) ?? null,
    set_selected_profile: ({ id }) => {
      fault('select');
      state.selected = String(id);
      return null;
    },
    create_profile: (args) => {
      fault('create');
      const profile = { ...args, id: String(args.name), createdAt: '' } as Profile;
      state.profiles.push(profile);
      state.dirs[profile.id] ??= [];
      return profile;
    },
    check_profile_update: ({ id, name }) => {
      const refused = refusal(String(id), name);
      if (refused) throw refused;
      return null;
    },
    // With `setAside` the launcher clears the mods folder in the same step,
    // and puts the files back when the change is refused after the clear.
    update_profile: (args) => {
      const refused = refusal(String(args.id), args.name);
      if (refused) throw refused;
      const before = state.dirs[String(args.id)] ?? [];
      if (Array.isArray(args.setAside)) {
        const unnamed = before.filter((mod) => !(args.setAside as string[]).includes(mod));
        if (unnamed.length > 0) throw `The mods folder changed after you confirmed: ${unnamed.join(', ')} would also be set aside. Nothing was moved.`;
        fault('clear');
        state.dirs[String(args.id)] = [];
      }
      try {
        fault('update');
      } catch (failure) {
        state.dirs[String(args.id)] = before;
        throw failure;
      }
      const { setAside: _named, ...changes } = args;
      const index = state.profiles.findIndex((p) => p.id === args.id);
      const id = String(args.name ?? args.id);
      if (id !== args.id) {
        state.dirs[id] = state.dirs[String(args.id)] ?? [];
        delete state.dirs[String(args.id)];
      }
      state.profiles[index] = { ...state.profiles[index], ...changes, id } as Profile;
      return state.profiles[index];
    },
    delete_profile: ({ id }) => {
      state.profiles = state.profiles.filter((p) => p.id !== id);
      delete state.dirs[String(id)];
      return null;
    },
    clean_temp_profiles: () => {
      for (const id of Object.keys(state.dirs)) if (id.startsWith('temp-')) delete state.dirs[id];
      return 0;
    },
    is_fabric_installed: () => false,
    install_fabric: () => {
      fault('install_fabric');
      return null;
    },
    install_mod_preset: ({ profileId }) => {
      fault('install_mod_preset');
      if (!String(profileId).startsWith('temp-')) fault('preset_into_profile');
      // Another launcher window takes the new name while the preset downloads.
      if (faults.includes('name_taken_meanwhile')) state.profiles.push({ ...state.profiles[0], id: 'Renamed', name: 'Renamed' });
      if (faults.includes('preset_skips_all')) return { installed: [], skipped: [{ name: 'Sodium' }, { name: 'Iris' }] };
      state.dirs[String(profileId)] = ['sodium.jar', 'iris.jar'];
      const skipped = faults.includes('preset_with_gap')
        ? [{ name: 'P-gone', reason: 'Not found in the mod repository (required by iris)' }]
        : [];
      return { installed: [{ name: 'Sodium' }, { name: 'Iris' }], skipped };
    },
    clear_profile_mods: ({ profileId }) => {
      fault('clear');
      state.dirs[String(profileId)] = [];
      return null;
    },
    move_profile_mods: ({ fromProfileId, toProfileId }) => {
      fault('move');
      state.dirs[String(toProfileId)] = [...(state.dirs[String(toProfileId)] ?? []), ...(state.dirs[String(fromProfileId)] ?? [])];
      delete state.dirs[String(fromProfileId)];
      return null;
    },
    copy_minecraft_settings: () => ({ copied: ['options.txt'], skipped: [] }),
    install_hud_mod: () => null,
    check_bundled_java_8: () => ({ installed: false }),
  });
  const profileStore = createProfileStore(launcher);
  const settingsStore = createSettingsStore(launcher);
  const modStore = createModStore(launcher);
  const statuses: Array<string | null> = [];
  const deps = saveDepsFromStores({
    invoke: launcher.invoke,
    log: launcher.log,
    profileStore,
    modStore,
    settingsStore,
    status: (text) => statuses.push(text),
    now: launcher.now,
    random: () => 0.123456789,
  });
  const staging = () => Object.keys(state.dirs).filter((id) => id.startsWith('temp-'));
  return { launcher, state, deps, modStore, statuses, staging };
}

const fresh: ProfileForm = { ...newProfileForm({ profileCount: 0, settings: null, listed: [] }), version: '1.21.4', name: 'Pack' };
const stored: Profile & { mods: string[] } = {
  id: 'Pack',
  name: 'Pack',
  accountId: '',
  version: '1.21.4',
  javaPath: 'auto',
  memory: 2048,
  createdAt: '',
  modLoader: 'fabric',
  modPreset: 'performance',
  mods: ['lithium.jar', 'my-own-mod.jar'],
};

describe('creating a profile', () => {
  it('installs the loader, stages the preset, moves it in and leaves no staging folder', async () => {
    const { launcher, state, deps, staging, statuses } = launcherWith();
    const outcome = await saveProfile(deps, fresh, null);
    expect(outcome).toMatchObject({ ok: true, first: true, created: true, profile: { id: 'Pack' }, gaps: [] });
    expect(state.dirs.Pack).toEqual(['sodium.jar', 'iris.jar']);
    expect(staging()).toEqual([]);
    expect(state.selected).toBe('Pack');
    expect(statuses).toContain('Installing Fabric...');
    const [preset] = launcher.callsTo('install_mod_preset');
    expect(preset).toEqual({ profileId: stagingId(launcher.now(), 0.123456789), presetId: 'visual', minecraftVersion: '1.21.4', modLoader: 'fabric' });
    expect(launcher.callsTo('copy_minecraft_settings')).toEqual([{ profileId: 'Pack' }]);
    expect(launcher.callsTo('install_hud_mod')).toEqual([{ profileId: 'Pack', minecraftVersion: '1.21.4', modLoader: 'fabric' }]);
  });

  it.each([
    ['the loader install fails', ['install_fabric'], 'install_fabric failed'],
    ['the preset install fails', ['install_mod_preset'], 'install_mod_preset failed'],
    ['every preset mod is skipped', ['preset_skips_all'], 'Failed to install mods: Sodium, Iris'],
    ['the launcher refuses the profile', ['create'], 'create failed'],
    ['its mods can be neither moved in nor installed after it was made', ['move', 'preset_into_profile'], 'preset_into_profile failed'],
  ] as const)('rolls everything back when %s', async (_case, faults, message) => {
    const { launcher, state, deps, staging, modStore } = launcherWith([], [...faults]);
    expect(await saveProfile(deps, fresh, null)).toEqual({ ok: false, message });
    expect(state.profiles).toEqual([]);
    expect(state.dirs).toEqual({});
    expect(staging()).toEqual([]);
    expect(modStore.getState().isInstalling).toBe(false);
    expect(launcher.callsTo('install_hud_mod')).toEqual([]);
  });

  it('saves a profile whose preset installed with gaps and answers the gaps', async () => {
    const { state, deps } = launcherWith([], ['preset_with_gap']);
    expect(await saveProfile(deps, fresh, null)).toMatchObject({
      ok: true,
      gaps: [{ name: 'P-gone', reason: 'Not found in the mod repository (required by iris)' }],
    });
    expect(state.dirs.Pack).toEqual(['sodium.jar', 'iris.jar']);
  });

  it('installs the preset straight into the new profile when the staged one cannot be moved', async () => {
    const { state, deps, staging } = launcherWith([], ['move']);
    expect(await saveProfile(deps, fresh, null)).toMatchObject({ ok: true });
    expect(state.dirs.Pack).toEqual(['sodium.jar', 'iris.jar']);
    expect(staging()).toEqual([]);
  });

  it.each([
    ['Forge 1.8.9 on auto without Java 8', { version: '1.8.9', modLoader: 'forge' as const, modPreset: 'none', javaPath: 'auto' },
      'Forge 1.8.9 requires Java 8. The bundled Java 8 is still downloading — please wait for it to finish.'],
    ['a preset on a version without Fabric', { version: '1.12.2', modLoader: 'fabric' as const },
      'Fabric requires Minecraft 1.14 or newer.'],
    ['a name ending in two dots', { name: 'pack..' }, 'Profile name cannot end with ..'],
  ])('refuses %s before anything is made', async (_case, change, message) => {
    const { launcher, state, deps } = launcherWith();
    expect(await saveProfile(deps, { ...fresh, ...change }, null)).toEqual({ ok: false, message });
    expect(state.profiles).toEqual([]);
    expect(launcher.callsTo('install_mod_preset')).toEqual([]);
    expect(launcher.callsTo('create_profile')).toEqual([]);
  });
});

describe('editing a profile', () => {
  it('changing only the memory installs and moves nothing', async () => {
    const { launcher, state, deps } = launcherWith([stored]);
    const outcome = await saveProfile(deps, { ...editProfileForm(stored), memory: 6144 }, stored);
    expect(outcome).toMatchObject({ ok: true, first: false, created: false });
    expect(state.profiles[0].memory).toBe(6144);
    expect(state.dirs.Pack).toEqual(stored.mods);
    expect(launcher.names().filter((name) => /preset|move|clear/.test(name))).toEqual([]);
  });

  it('a changed preset replaces the mods with the staged ones', async () => {
    const { state, deps, staging } = launcherWith([stored]);
    expect(await saveProfile(deps, { ...editProfileForm(stored), modPreset: 'visual' }, stored, stored.mods)).toMatchObject({ ok: true });
    expect(state.dirs.Pack).toEqual(['sodium.jar', 'iris.jar']);
    expect(staging()).toEqual([]);
  });

  it('has the launcher set the old mods aside in the step that changes the profile', async () => {
    const { launcher, deps } = launcherWith([stored]);
    expect(await saveProfile(deps, { ...editProfileForm(stored), modPreset: 'visual' }, stored, stored.mods)).toMatchObject({ ok: true });
    expect(launcher.names().filter((name) => /clear_profile_mods|update_profile|move_profile_mods/.test(name))).toEqual([
      'update_profile',
      'move_profile_mods',
    ]);
    expect(launcher.callsTo('update_profile')[0]).toMatchObject({ id: 'Pack', modPreset: 'visual', setAside: stored.mods });
  });

  it('changes nothing of the mods folder when no preset is staged', async () => {
    const { launcher, deps } = launcherWith([stored]);
    await saveProfile(deps, { ...editProfileForm(stored), memory: 6144 }, stored, stored.mods);
    expect(launcher.callsTo('update_profile')[0]).not.toHaveProperty('setAside');
  });

  // Whatever fails, the profile keeps its old preset with its mods, or has
  // the new one with the new mods: never the old one with an empty folder.
  it.each([
    ['the preset install fails', ['install_mod_preset'], stored.mods, 'performance'],
    ['the launcher refuses the change after the clear', ['update'], stored.mods, 'performance'],
    ['setting the old mods aside fails', ['clear'], stored.mods, 'performance'],
    ['the staged mods cannot be moved in', ['move'], ['sodium.jar', 'iris.jar'], 'visual'],
  ] as const)('keeps the profile and its mods consistent when %s', async (_case, faults, mods, preset) => {
    const { state, deps, staging } = launcherWith([stored], [...faults]);
    await saveProfile(deps, { ...editProfileForm(stored), modPreset: 'visual' }, stored, stored.mods);
    expect(state.dirs.Pack).toEqual(mods);
    expect(state.profiles.map((p) => [p.id, p.modPreset])).toEqual([['Pack', preset]]);
    expect(staging()).toEqual([]);
  });

  it('moves nothing that the player was not told of', async () => {
    const { state, deps, staging } = launcherWith([stored]);
    const outcome = await saveProfile(deps, { ...editProfileForm(stored), modPreset: 'visual' }, stored, ['lithium.jar']);
    expect(outcome).toEqual({
      ok: false,
      message: 'The mods folder changed after you confirmed: my-own-mod.jar would also be set aside. Nothing was moved.',
    });
    expect(state.dirs.Pack).toEqual(stored.mods);
    expect(state.profiles[0]).toMatchObject({ modPreset: 'performance' });
    expect(staging()).toEqual([]);
  });
});

describe('a refused change of name', () => {
  const other: Profile & { mods: string[] } = { ...stored, id: 'Other', name: 'Other', mods: ['theirs.jar'] };
  it.each([
    ['another profile has the name', 'Other', [], "A profile with the name 'Other' already exists"],
    ['a folder with files stands where the profile\'s would go', 'Leftover', [], 'Failed to rename profile directory: Directory not empty (os error 39)'],
    ['another launcher takes the name during the download', 'Renamed', ['name_taken_meanwhile'], "A profile with the name 'Renamed' already exists"],
  ] as const)('leaves the mods folder as it was when %s', async (_case, name, faults, message) => {
    const { launcher, state, deps, staging } = launcherWith([stored, other], [...faults], ['Leftover']);
    const outcome = await saveProfile(deps, { ...editProfileForm(stored), name, modPreset: 'visual' }, stored);
    expect(outcome).toEqual({ ok: false, message });
    expect(state.dirs.Pack).toEqual(stored.mods);
    expect(state.dirs.Other).toEqual(other.mods);
    expect(state.profiles.find((p) => p.id === 'Pack')).toMatchObject({ modPreset: 'performance' });
    expect(launcher.callsTo('clear_profile_mods')).toEqual([]);
    expect(launcher.callsTo('update_profile')).toEqual([]);
    expect(staging()).toEqual([]);
    // Known before the preset's download when nothing changed meanwhile.
    expect(launcher.callsTo('install_mod_preset').length).toBe(faults.length);
  });

  it('a free new name moves the profile with its new mods', async () => {
    const { state, deps } = launcherWith([stored], [], ['Empty']);
    state.dirs.Empty = [];
    const outcome = await saveProfile(deps, { ...editProfileForm(stored), name: 'Empty', modPreset: 'visual' }, stored, stored.mods);
    expect(outcome).toMatchObject({ ok: true, profile: { id: 'Empty' } });
    expect(state.dirs.Empty).toEqual(['sodium.jar', 'iris.jar']);
    expect(state.dirs.Pack).toBeUndefined();
  });
});

describe('staging ids', () => {
  it.each([
    [1_700_000_000_000, 0.5, 'temp-1700000000000-i00000'],
    [42, 0.123456789, `temp-42-${(0.123456789).toString(36).slice(2, 8)}`],
  ])('%s and %s make %s', (now, random, id) => {
    expect(stagingId(now, random)).toBe(id);
    expect(stagingId(now, random)).toMatch(/^temp-\d+-[0-9a-z]{6}$/);
  });
});
