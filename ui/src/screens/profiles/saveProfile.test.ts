import { describe, expect, it } from 'vitest';
import type { Profile, ProfileData } from '../../lib/types';
import { newProfileForm } from './profileForm';
import { saveNewProfile, type SaveProfileDeps } from './saveProfile';

// A launcher whose steps can be made to fail, recording what it was asked.
function deps(failing: { clean?: boolean; create?: boolean; select?: boolean } = {}, existing = 0) {
  const calls: string[] = [];
  const profiles: Profile[] = Array.from({ length: existing }, (_, i) => ({ id: `p${i}` }) as Profile);
  const quiet = () => undefined;
  const value: SaveProfileDeps = {
    invoke: async <T,>(name: string, args?: object) => {
      calls.push(`${name} ${JSON.stringify(args ?? {})}`);
      if (name === 'clean_temp_profiles' && failing.clean) throw 'Failed to clean staging folders';
      if (name === 'delete_profile') profiles.splice(profiles.findIndex((p) => p.id === (args as { id: string }).id), 1);
      return null as T;
    },
    profiles: {
      fetchProfiles: async () => {
        calls.push('fetch');
      },
      count: () => profiles.length,
      createProfile: async (data: ProfileData) => {
        calls.push(`create ${data.name}`);
        if (failing.create) throw "A profile with the name 'x' already exists";
        const created = { id: data.name } as Profile;
        profiles.push(created);
        return created;
      },
      selectProfile: async (id: string) => {
        calls.push(`select ${id}`);
        if (failing.select) throw new Error('Failed to select profile');
      },
    },
    log: { info: quiet, warn: quiet, error: quiet },
  };
  return { value, calls, profiles };
}

const form = { ...newProfileForm({ profileCount: 0, settings: null, listed: [] }), name: 'First' };

describe('saving a new profile', () => {
  it('cleans staging folders, creates and selects it, and knows it was the first', async () => {
    const { value, calls } = deps();
    const outcome = await saveNewProfile(value, form);
    expect(outcome).toEqual({ ok: true, profile: { id: 'First' }, first: true });
    expect(calls).toEqual(['clean_temp_profiles {}', 'fetch', 'create First', 'select First']);
  });

  it.each([
    ['a failed clean-up is only logged', { clean: true }, 1, { ok: true, profile: { id: 'First' }, first: false }, []],
    ['a refused create leaves nothing to undo', { create: true }, 0, { ok: false, message: "A profile with the name 'x' already exists" }, []],
    ['a failure after the create removes the new profile', { select: true }, 0, { ok: false, message: 'Failed to select profile' }, ['delete_profile {"id":"First"}']],
  ])('%s', async (_, failing, existing, expected, deletes) => {
    const { value, calls, profiles } = deps(failing, existing);
    expect(await saveNewProfile(value, form)).toEqual(expected);
    expect(calls.filter((call) => call.startsWith('delete_profile'))).toEqual(deletes);
    expect(profiles.some((p) => p.id === 'First')).toBe(expected.ok);
  });

  it('refuses an empty name before any launcher call', async () => {
    const { value, calls } = deps();
    expect(await saveNewProfile(value, { ...form, name: ' ' })).toEqual({ ok: false, message: 'Please enter a profile name.' });
    expect(calls).toEqual([]);
  });
});
