// Saving the profile editor's form, as one sequence of steps over the
// launcher: checks, loader install, the preset installed into a staging
// profile, then the profile created or changed and the staged mods moved
// in. A failed create removes what it made (the profile and the staging
// folder); an edit touches the profile's mods only once the staged preset
// is complete, and the launcher clears them (the player's own are set
// aside, never deleted) in the same step that changes the profile: a clear
// or a change that fails leaves the profile as it was with its mods. The
// preset goes straight into the profile when the move of the staged one
// fails. What the launcher would refuse of the change is asked before
// anything moves.

import type { JavaInstallation, Profile, ProfileData } from '../../lib/types';
import type { PresetInstallResult } from './modStore';
import {
  formProblem,
  isForge189,
  isNeoForgeProfile,
  javaProblem,
  neoForgeJdk,
  profileData,
  stagesPreset,
  type ProfileForm,
} from './profileForm';
import { supportsFabric } from '../../lib/versions';

type Logger = (message: string, ...values: unknown[]) => void;

export interface SaveProfileDeps {
  invoke: <T>(name: string, args?: object) => Promise<T>;
  profiles: {
    fetchProfiles(): Promise<void>;
    count(): number;
    createProfile(data: ProfileData): Promise<Profile>;
    // `setAside`: the files the player agreed to have set aside; given, the
    // profile's mods folder is cleared as part of the change.
    updateProfile(id: string, data: ProfileData, setAside?: readonly string[]): Promise<Profile>;
    selectProfile(id: string): Promise<void>;
  };
  mods: {
    resetInstallState(): void;
    checkFabricInstalled(version: string): Promise<boolean>;
    installFabric(version: string): Promise<void>;
    checkNeoForgeInstalled(version: string): Promise<boolean>;
    installNeoForge(version: string): Promise<void>;
    installModPreset(profileId: string, presetId: string, version: string, loader: string): Promise<PresetInstallResult>;
  };
  java: {
    installations(): readonly JavaInstallation[];
    // The launcher-managed runtime's executable when it is installed.
    java8(): Promise<string | null>;
    neoForgeJdk(which: 'jdk25' | 'jdk21'): Promise<string | null>;
  };
  // The save button's status text while a step runs (null: none).
  status(text: string | null): void;
  now(): number;
  random(): number;
  log: { info: Logger; warn: Logger; error: Logger };
}

export type SaveOutcome =
  // `gaps`: the preset's mods that are not in the profile, with why.
  | { ok: true; profile: Profile; first: boolean; created: boolean; gaps: PresetInstallResult['skipped'] }
  | { ok: false; message: string };

function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// "temp-{ms}-{six base-36 characters}": the profiles folder's staging entries.
export function stagingId(now: number, random: number): string {
  const suffix = (random.toString(36).split('.')[1] ?? '').padEnd(6, '0').slice(0, 6);
  return `temp-${now}-${suffix}`;
}

class SaveStop extends Error {}

async function orNull(check: () => Promise<string | null>): Promise<string | null> {
  try {
    return await check();
  } catch {
    return null;
  }
}

// The runtime checks of Forge 1.8.9 and NeoForge; the form with the Java
// 8 path filled in when it was "auto".
async function javaReady(deps: SaveProfileDeps, form: ProfileForm): Promise<ProfileForm> {
  const known = (path: string) => deps.java.installations().find((entry) => entry.path === path);
  if (isForge189(form)) {
    const java8 = await orNull(() => deps.java.java8());
    if (form.javaPath === 'auto') {
      if (!java8) throw new SaveStop('Forge 1.8.9 requires Java 8. The bundled Java 8 is still downloading — please wait for it to finish.');
      return { ...form, javaPath: java8 };
    }
    if (known(form.javaPath)?.majorVersion !== 8) {
      throw new SaveStop('Forge 1.8.9 requires exactly Java 8. Please select a Java 8 installation or wait for the bundled version to finish downloading.');
    }
  }
  if (isNeoForgeProfile(form)) {
    if (form.javaPath === 'auto') {
      const jdk = await orNull(() => deps.java.neoForgeJdk(neoForgeJdk(form.version)));
      if (!jdk) throw new SaveStop('NeoForge requires a full JDK. Downloading JDK — please wait for it to finish.');
    } else if ((known(form.javaPath)?.majorVersion ?? 0) < 21) {
      throw new SaveStop('NeoForge requires Java 21 or higher. Please select a compatible JDK or wait for the bundled version to finish downloading.');
    }
  }
  return form;
}

async function installLoader(deps: SaveProfileDeps, form: ProfileForm, editing: boolean) {
  const version = form.version;
  if (form.modLoader === 'fabric') {
    if (await deps.mods.checkFabricInstalled(version)) return;
    deps.status('Installing Fabric...');
    await deps.mods.installFabric(version);
  } else if (form.modLoader === 'forge') {
    if (await deps.invoke<boolean>('is_forge_installed', { minecraftVersion: version })) return;
    deps.status('Installing Forge...');
    await deps.invoke('install_forge', { minecraftVersion: version });
  } else if (form.modLoader === 'neoforge') {
    if (await deps.mods.checkNeoForgeInstalled(version)) return;
    if (editing) deps.status('Installing NeoForge...');
    await deps.mods.installNeoForge(version);
  }
  deps.status(null);
}

// Installs the form's preset into a profile folder; a preset of which
// nothing could be installed fails the save. Answers the mods it left out.
async function installPreset(deps: SaveProfileDeps, form: ProfileForm, profileId: string) {
  deps.mods.resetInstallState();
  const result = await deps.mods.installModPreset(profileId, form.modPreset, form.version, form.modLoader);
  if (result.installed.length === 0 && result.skipped.length > 0) {
    throw new SaveStop(`Failed to install mods: ${result.skipped.map((mod) => mod.name).join(', ')}`);
  }
  if (result.skipped.length > 0) deps.log.warn('Some preset mods were skipped:', result.skipped.map((mod) => mod.name).join(', '));
  return result.skipped;
}

// What the launcher would refuse of the edit's new name (another profile's
// name, a folder in the way), asked before anything is downloaded or moved.
export async function checkProfileUpdate(invoke: SaveProfileDeps['invoke'], editing: Profile, form: ProfileForm) {
  await invoke('check_profile_update', { id: editing.id, name: profileData(form).name });
}

async function dropStaging(deps: SaveProfileDeps) {
  await deps.invoke('clean_temp_profiles').catch((failure) => deps.log.warn('Failed to clean staging profiles:', failure));
}

// `setAside`: when an edit replaces the profile's mods, the files the
// player was told would move aside (none when there was nothing to tell).
// Only those move: a file that came into the folder since refuses the save
// and is named, so the player is asked again.
export async function saveProfile(
  deps: SaveProfileDeps,
  original: ProfileForm,
  editing: Profile | null,
  setAside: readonly string[] = [],
): Promise<SaveOutcome> {
  deps.mods.resetInstallState();
  let created: Profile | null = null;
  let staged: string | null = null;
  let gaps: PresetInstallResult['skipped'] = [];
  try {
    const problem = formProblem(original) ?? javaProblem(original, deps.java.installations());
    if (problem) throw new SaveStop(problem);
    const form = await javaReady(deps, original);

    await dropStaging(deps);
    await deps.profiles.fetchProfiles();
    const first = deps.profiles.count() === 0;
    if (editing) await checkProfileUpdate(deps.invoke, editing, form);
    const staging = stagesPreset(form, editing);
    if (staging && form.modLoader !== 'neoforge' && !supportsFabric(form.version)) {
      throw new SaveStop('Fabric requires Minecraft 1.14 or newer.');
    }

    await installLoader(deps, form, editing !== null);

    if (staging) {
      staged = stagingId(deps.now(), deps.random());
      gaps = await installPreset(deps, form, staged);
    }

    let saved: Profile;
    if (editing) {
      // The old mods leave (the player's own into "mods-set-aside") in the
      // launcher's own step that changes the profile: a refusal there puts
      // them back. The change is asked about again first, as the preset's
      // download gave another launcher time to take the name.
      if (staged) await checkProfileUpdate(deps.invoke, editing, form);
      saved = await deps.profiles.updateProfile(editing.id, profileData(form), staged ? setAside : undefined);
      if (staged) {
        try {
          await deps.invoke('move_profile_mods', { fromProfileId: staged, toProfileId: saved.id });
        } catch (failure) {
          // The old mods are gone: the preset goes straight into the profile.
          deps.log.warn('Failed to move staged mods, installing the preset directly:', failure);
          gaps = await installPreset(deps, form, saved.id);
        }
      }
    } else {
      saved = created = await deps.profiles.createProfile(profileData(form));
      if (staged) {
        try {
          await deps.invoke('move_profile_mods', { fromProfileId: staged, toProfileId: saved.id });
        } catch (failure) {
          deps.log.warn('Failed to move staged mods, installing the preset directly:', failure);
          gaps = await installPreset(deps, form, saved.id);
        }
      }
      await deps.profiles.selectProfile(saved.id);
      if (form.importMinecraftSettings) {
        await deps
          .invoke<{ copied?: string[]; skipped?: string[] }>('copy_minecraft_settings', { profileId: saved.id })
          .then((copied) => deps.log.info('Imported game settings:', copied))
          .catch((failure) => deps.log.warn('Failed to import game settings:', failure));
      }
    }
    if (staged) {
      staged = null;
      await dropStaging(deps);
    }

    if (form.modLoader === 'fabric' || form.modLoader === 'forge') {
      deps
        .invoke('install_hud_mod', { profileId: saved.id, minecraftVersion: form.version, modLoader: form.modLoader })
        .catch((failure) => deps.log.warn('Failed to install the HUD mod:', failure));
    }
    deps.log.info(`${editing ? 'Updated' : 'Created'} profile ${saved.id}`);
    return { ok: true, profile: saved, first: first && !editing, created: !editing, gaps };
  } catch (failure) {
    const message = messageOf(failure);
    deps.log.error('Failed to save profile:', message);
    if (created) {
      await deps.invoke('delete_profile', { id: created.id }).catch(() => undefined);
      await deps.profiles.fetchProfiles();
    }
    if (staged) await dropStaging(deps);
    return { ok: false, message };
  } finally {
    deps.status(null);
    deps.mods.resetInstallState();
  }
}

interface StoreHandles {
  invoke: SaveProfileDeps['invoke'];
  log: SaveProfileDeps['log'];
  profileStore: { getState(): Omit<SaveProfileDeps['profiles'], 'count'> & { profiles: Profile[] } };
  modStore: { getState(): SaveProfileDeps['mods'] };
  settingsStore: {
    getState(): {
      javaInstallations: JavaInstallation[];
      bundledJava8Path: string | null;
      bundledNeoForgeJdkPath: string | null;
      checkBundledJava8(): Promise<{ installed: boolean; path?: string | null }>;
      checkBundledNeoForgeJdk(): Promise<{ installed: boolean; path?: string | null }>;
      checkBundledNeoForgeJdk21(): Promise<{ installed: boolean; path?: string | null }>;
    };
  };
  status(text: string | null): void;
  now(): number;
  random(): number;
}

const installedPath = (status: { installed: boolean; path?: string | null }) => (status.installed && status.path ? status.path : null);

// The save's steps over the page's stores.
export function saveDepsFromStores(handles: StoreHandles): SaveProfileDeps {
  const profiles = () => handles.profileStore.getState();
  const mods = () => handles.modStore.getState();
  const settings = () => handles.settingsStore.getState();
  return {
    invoke: handles.invoke,
    log: handles.log,
    status: handles.status,
    now: handles.now,
    random: handles.random,
    profiles: {
      fetchProfiles: () => profiles().fetchProfiles(),
      count: () => profiles().profiles.length,
      createProfile: (data) => profiles().createProfile(data),
      updateProfile: (id, data, setAside) => profiles().updateProfile(id, data, setAside),
      selectProfile: (id) => profiles().selectProfile(id),
    },
    mods: {
      resetInstallState: () => mods().resetInstallState(),
      checkFabricInstalled: (v) => mods().checkFabricInstalled(v),
      installFabric: (v) => mods().installFabric(v),
      checkNeoForgeInstalled: (v) => mods().checkNeoForgeInstalled(v),
      installNeoForge: (v) => mods().installNeoForge(v),
      installModPreset: (id, preset, v, loader) => mods().installModPreset(id, preset, v, loader),
    },
    java: {
      installations: () => settings().javaInstallations,
      java8: async () => settings().bundledJava8Path ?? installedPath(await settings().checkBundledJava8()),
      neoForgeJdk: async (which) =>
        which === 'jdk25'
          ? settings().bundledNeoForgeJdkPath ?? installedPath(await settings().checkBundledNeoForgeJdk())
          : installedPath(await settings().checkBundledNeoForgeJdk21()),
    },
  };
}
