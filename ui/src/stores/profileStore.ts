// The profiles and the selected profile, as the launcher keeps them.

import { create } from 'zustand';
import type { Profile, ProfileData } from '../lib/types';
import { defaultStoreDeps } from './defaultDeps';
import { failureText, type StoreDeps } from './deps';

export interface ProfileState {
  profiles: Profile[];
  selectedProfile: Profile | null;
  isLoading: boolean;
  error: string | null;

  fetchProfiles(): Promise<void>;
  fetchSelectedProfile(): Promise<void>;
  createProfile(data: ProfileData): Promise<Profile>;
  // `setAside` (the files the player agreed to have set aside) clears the
  // profile's mods folder as part of the change.
  updateProfile(id: string, data: ProfileData, setAside?: readonly string[]): Promise<Profile>;
  deleteProfile(id: string): Promise<void>;
  selectProfile(id: string): Promise<void>;
}

function profileArgs(data: ProfileData) {
  return {
    name: data.name,
    accountId: data.accountId,
    version: data.version,
    javaPath: data.javaPath,
    memory: data.memory,
    modLoader: data.modLoader,
    modPreset: data.modPreset,
  };
}

export function createProfileStore(deps: StoreDeps) {
  const { invoke, log, track } = deps;
  return create<ProfileState>()((set, get) => {
    async function refetch() {
      await get().fetchProfiles();
      await get().fetchSelectedProfile();
    }

    return {
      profiles: [],
      selectedProfile: null,
      isLoading: false,
      error: null,

      async fetchProfiles() {
        log.debug('Fetching profiles...');
        set({ isLoading: true });
        try {
          const profiles = await invoke<Profile[]>('get_profiles');
          set({ profiles, isLoading: false });
          log.info(`Loaded ${profiles.length} profiles`);
        } catch (error) {
          log.error('Failed to fetch profiles:', error);
          set({ error: failureText(error), isLoading: false });
        }
      },

      async fetchSelectedProfile() {
        try {
          const selectedProfile = await invoke<Profile | null>('get_selected_profile');
          set({ selectedProfile });
          log.debug(`Selected profile: ${selectedProfile ? selectedProfile.name : 'none'}`);
        } catch (error) {
          log.error('Failed to fetch selected profile:', error);
          set({ error: failureText(error) });
        }
      },

      async createProfile(data) {
        set({ isLoading: true, error: null });
        log.info(`Creating profile: ${data.name}`);
        try {
          const profile = await invoke<Profile>('create_profile', profileArgs(data));
          log.info(`Profile created: ${profile.id}`);
          track('profile_create', {
            mcVersion: data.version,
            modLoader: data.modLoader || 'vanilla',
            hasPreset: Boolean(data.modPreset),
          });
          await refetch();
          set({ isLoading: false });
          return profile;
        } catch (error) {
          log.error('Failed to create profile:', error);
          set({ error: failureText(error), isLoading: false });
          throw error;
        }
      },

      async updateProfile(id, data, setAside) {
        set({ isLoading: true, error: null });
        log.info(`Updating profile: ${id}`);
        try {
          const profile = await invoke<Profile>('update_profile', { id, ...profileArgs(data), ...(setAside ? { setAside } : {}) });
          log.info(`Profile updated: ${id}`);
          await refetch();
          set({ isLoading: false });
          return profile;
        } catch (error) {
          log.error('Failed to update profile:', error);
          set({ error: failureText(error), isLoading: false });
          throw error;
        }
      },

      async deleteProfile(id) {
        set({ isLoading: true, error: null });
        log.info(`Deleting profile: ${id}`);
        try {
          await invoke('delete_profile', { id });
          log.info('Profile deleted successfully');
          await refetch();
          set({ isLoading: false });
        } catch (error) {
          log.error('Failed to delete profile:', error);
          set({ error: failureText(error), isLoading: false });
        }
      },

      async selectProfile(id) {
        log.debug(`Selecting profile: ${id}`);
        // Show the choice at once; the launcher's answer follows.
        const chosen = get().profiles.find((profile) => profile.id === id);
        if (chosen) set({ selectedProfile: chosen });
        try {
          await invoke('set_selected_profile', { id });
          await get().fetchSelectedProfile();
        } catch (error) {
          log.error('Failed to select profile:', error);
          await get().fetchSelectedProfile();
          set({ error: failureText(error) });
        }
      },
    };
  });
}

export const useProfileStore = createProfileStore(defaultStoreDeps);
