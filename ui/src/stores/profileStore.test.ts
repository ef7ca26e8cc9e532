import { describe, expect, it } from 'vitest';
import { fakeLauncher } from '../lib/testing/fakeLauncher';
import type { Profile } from '../lib/types';
import { createProfileStore } from './profileStore';

function profile(id: string, extra: Partial<Profile> = {}): Profile {
  return {
    id,
    name: id,
    accountId: '',
    version: '1.21.4',
    javaPath: 'auto',
    memory: 4096,
    createdAt: '2026-01-01T00:00:00Z',
    modLoader: 'vanilla',
    modPreset: 'none',
    ...extra,
  };
}

// A launcher holding a profile list, with its selection.
function launcherWith(profiles: Profile[], selected: string | null) {
  const state = { profiles: [...profiles], selected };
  const launcher = fakeLauncher({
    get_profiles: () => state.profiles,
    get_selected_profile: () => state.profiles.find((p) => p.id === state.selected) ?? null,
    set_selected_profile: ({ id }) => {
      if (!state.profiles.some((p) => p.id === id)) throw `Profile ${id} not found`;
      state.selected = id as string;
      return null;
    },
    create_profile: (args) => {
      const created = profile(args.name as string, { version: args.version as string });
      state.profiles.push(created);
      state.selected ??= created.id;
      return created;
    },
    update_profile: (args) => profile(args.id as string, { memory: args.memory as number }),
    delete_profile: ({ id }) => {
      if (!state.profiles.some((p) => p.id === id)) throw `Profile ${id} not found`;
      state.profiles = state.profiles.filter((p) => p.id !== id);
      return null;
    },
  });
  const store = createProfileStore(launcher);
  return { launcher, store, state };
}

describe('profileStore fetches', () => {
  it('loads the profiles and the selection, logging both', async () => {
    const { launcher, store } = launcherWith([profile('a'), profile('b')], 'b');
    const loading = store.getState().fetchProfiles();
    expect(store.getState().isLoading).toBe(true);
    await loading;
    await store.getState().fetchSelectedProfile();
    expect(store.getState()).toMatchObject({ isLoading: false, error: null, selectedProfile: { id: 'b' } });
    expect(store.getState().profiles.map((p) => p.id)).toEqual(['a', 'b']);
    expect(launcher.lines).toEqual([
      { level: 'debug', text: 'Fetching profiles...' },
      { level: 'info', text: 'Loaded 2 profiles' },
      { level: 'debug', text: 'Selected profile: b' },
    ]);
  });

  it('keeps fetch failures as text', async () => {
    const launcher = fakeLauncher({
      get_profiles: () => {
        throw 'Failed to read profiles';
      },
      get_selected_profile: () => null,
    });
    const store = createProfileStore(launcher);
    await store.getState().fetchProfiles();
    expect(store.getState()).toMatchObject({ isLoading: false, error: 'Failed to read profiles', profiles: [] });
    expect(launcher.texts('error')).toEqual(['Failed to fetch profiles: Failed to read profiles']);
    await store.getState().fetchSelectedProfile();
    expect(launcher.texts('debug')).toContain('Selected profile: none');
  });
});

describe('profileStore changes', () => {
  it('creates a profile with every field, records it, and reloads the list and selection', async () => {
    const { launcher, store } = launcherWith([], null);
    const data = {
      name: 'Survival',
      accountId: '',
      version: '1.21.4',
      javaPath: 'auto',
      memory: 4096,
      modLoader: 'fabric',
      modPreset: 'none',
    };
    const created = await store.getState().createProfile(data);
    expect(created.id).toBe('Survival');
    expect(launcher.callsTo('create_profile')).toEqual([data]);
    expect(launcher.names()).toEqual(['create_profile', 'get_profiles', 'get_selected_profile']);
    expect(launcher.tracked).toEqual([
      { eventType: 'profile_create', properties: { mcVersion: '1.21.4', modLoader: 'fabric', hasPreset: true } },
    ]);
    expect(store.getState()).toMatchObject({ isLoading: false, selectedProfile: { id: 'Survival' } });
    expect(launcher.texts('info')).toEqual(['Creating profile: Survival', 'Profile created: Survival', 'Loaded 1 profiles']);
  });

  it('records a profile without loader or preset as vanilla without preset', async () => {
    const { launcher, store } = launcherWith([], null);
    await store.getState().createProfile({ name: 'Plain', accountId: '', version: '1.8.9' });
    expect(launcher.tracked[0].properties).toEqual({ mcVersion: '1.8.9', modLoader: 'vanilla', hasPreset: false });
    // Undefined fields are not sent: the launcher fills in its defaults.
    expect(launcher.callsTo('create_profile')[0]).toEqual({ name: 'Plain', accountId: '', version: '1.8.9' });
  });

  // Which failures come back to the caller and which stay in the store.
  const failures = [
    { action: 'createProfile', command: 'create_profile', log: 'Failed to create profile:', rethrown: true },
    { action: 'updateProfile', command: 'update_profile', log: 'Failed to update profile:', rethrown: true },
    { action: 'deleteProfile', command: 'delete_profile', log: 'Failed to delete profile:', rethrown: false },
  ] as const;
  it.each(failures)('$action failure: kept, rethrown=$rethrown', async ({ action, command, log, rethrown }) => {
    const { launcher, store } = launcherWith([profile('a')], 'a');
    launcher.handlers[command] = () => {
      throw 'Profile name cannot be empty';
    };
    store.setState({ error: 'older failure' });
    const run =
      action === 'createProfile'
        ? store.getState().createProfile({ name: ' ', accountId: '', version: '1.21.4' })
        : action === 'updateProfile'
          ? store.getState().updateProfile('a', { name: ' ' })
          : store.getState().deleteProfile('a');
    if (rethrown) await expect(run).rejects.toBe('Profile name cannot be empty');
    else await expect(run).resolves.toBeUndefined();
    expect(store.getState()).toMatchObject({ isLoading: false, error: 'Profile name cannot be empty' });
    expect(launcher.texts('error')).toEqual([`${log} Profile name cannot be empty`]);
    expect(launcher.tracked).toEqual([]);
    expect(launcher.names()).toEqual([command]);
  });

  it('clears the previous failure and shows loading while a change runs', async () => {
    const { store } = launcherWith([profile('a')], 'a');
    store.setState({ error: 'older failure' });
    const run = store.getState().updateProfile('a', { memory: 8192 });
    expect(store.getState()).toMatchObject({ isLoading: true, error: null });
    await expect(run).resolves.toMatchObject({ id: 'a', memory: 8192 });
    expect(store.getState().isLoading).toBe(false);
  });

  it('deletes and reloads', async () => {
    const { launcher, store } = launcherWith([profile('a'), profile('b')], 'b');
    await store.getState().deleteProfile('a');
    expect(launcher.callsTo('delete_profile')).toEqual([{ id: 'a' }]);
    expect(store.getState().profiles.map((p) => p.id)).toEqual(['b']);
    expect(launcher.texts('info')).toContain('Profile deleted successfully');
  });
});

describe('profileStore.selectProfile', () => {
  it('shows a known profile at once, before the launcher answers', async () => {
    const { store } = launcherWith([profile('a'), profile('b')], 'a');
    await store.getState().fetchProfiles();
    const run = store.getState().selectProfile('b');
    expect(store.getState().selectedProfile?.id).toBe('b');
    await run;
    expect(store.getState().selectedProfile?.id).toBe('b');
  });

  it("falls back to the launcher's selection when the choice is refused", async () => {
    const { launcher, store } = launcherWith([profile('a')], 'a');
    await store.getState().fetchProfiles();
    await store.getState().fetchSelectedProfile();
    // Known to the page, unknown to the launcher.
    store.setState({ profiles: [profile('a'), profile('gone')] });
    await store.getState().selectProfile('gone');
    expect(store.getState().selectedProfile?.id).toBe('a');
    expect(store.getState().error).toBe('Profile gone not found');
    expect(launcher.texts('error')).toEqual(['Failed to select profile: Profile gone not found']);
  });
});
