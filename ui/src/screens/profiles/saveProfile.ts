// Saving a new profile from the editor, as one sequence of steps: checks,
// clean-up of staging folders, create, select, and the way on to Home after
// the first profile. A failure after the profile was created removes it
// again, so a failed save leaves nothing half made.

import type { Profile, ProfileData } from '../../lib/types';
import { formProblem, profileData, type ProfileForm } from './profileForm';

export interface SaveProfileDeps {
  invoke: <T>(name: string, args?: object) => Promise<T>;
  profiles: {
    fetchProfiles(): Promise<void>;
    count(): number;
    createProfile(data: ProfileData): Promise<Profile>;
    selectProfile(id: string): Promise<void>;
  };
  log: { info(message: string, ...values: unknown[]): void; warn(message: string, ...values: unknown[]): void; error(message: string, ...values: unknown[]): void };
}

export type SaveOutcome =
  | { ok: true; profile: Profile; first: boolean }
  | { ok: false; message: string };

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

export async function saveNewProfile(deps: SaveProfileDeps, form: ProfileForm): Promise<SaveOutcome> {
  const problem = formProblem(form);
  if (problem) return { ok: false, message: problem };

  let created: Profile | null = null;
  try {
    await deps.invoke('clean_temp_profiles').catch((failure) => deps.log.warn('Failed to clean staging profiles:', failure));
    await deps.profiles.fetchProfiles();
    const first = deps.profiles.count() === 0;
    created = await deps.profiles.createProfile(profileData(form));
    await deps.profiles.selectProfile(created.id);
    deps.log.info(`Created profile ${created.id}`);
    return { ok: true, profile: created, first };
  } catch (failure) {
    const message = messageOf(failure);
    deps.log.error('Failed to save profile:', message);
    if (created) {
      await deps.invoke('delete_profile', { id: created.id }).catch(() => undefined);
      await deps.profiles.fetchProfiles();
    }
    return { ok: false, message };
  }
}
