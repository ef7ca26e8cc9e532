// What the profile editor and the mod manager share about mods: the
// built-in presets and how well their mods suit a game version, the loader
// checks and installs, the state and progress of an install started here,
// and the mod manager's calls to the launcher.

import { create } from 'zustand';
import type { InvokeFn, ListenFn, Unlisten } from '../../lib/bridge';
import type { PageLog } from '../../lib/pageLog';

export interface InstallProgress {
  status: string;
  current: number;
  total: number;
  item?: string | null;
}

export interface PresetDefinition {
  id: string;
  name: string;
  description: string;
  icon: string;
  mod_slugs: string[];
  recommended: boolean;
}

export interface ModCompatibility {
  slug: string;
  name: string;
  supported_versions: string[];
  [key: string]: unknown;
}

export interface PresetInstallResult {
  installed: Array<{ name: string; [key: string]: unknown }>;
  skipped: Array<{ name: string; reason?: string; [key: string]: unknown }>;
}

export interface ModrinthVersionInfo {
  version_number: string;
  [key: string]: unknown;
}

export interface ModSearchResult {
  project_id: string;
  slug: string;
  title: string;
  description: string;
  author: string;
  icon_url?: string | null;
  downloads: number;
  categories: string[];
  compatible_version?: ModrinthVersionInfo | null;
  is_compatible: boolean;
}

export interface DependencyInfo {
  slug: string;
  name: string;
  is_required: boolean;
  is_already_installed: boolean;
}

export interface CustomModInfo {
  slug: string;
  name: string;
  filename: string;
  version: string;
  icon_url?: string | null;
  file_size?: number | null;
  is_manual: boolean;
}

// What a new version, loader or preset would set aside from a profile's
// mods folder, and what its set-aside folder already holds.
export interface SetAsideMods {
  // The profile's "mods-set-aside" folder, absolute.
  folder: string;
  setAside: string[];
  toSetAside: string[];
}

export interface CustomModInstallResult {
  success: boolean;
  mod_info?: CustomModInfo | null;
  dependencies_installed: string[];
  error?: string | null;
}

export type PresetStanding = 'full' | 'partial' | 'none';

export const COMPATIBILITY_REUSE_MS = 300_000;

export interface ModStoreDeps {
  invoke: InvokeFn;
  listen: ListenFn;
  log: PageLog;
  track: (eventType: string, properties?: Record<string, unknown>) => void;
  now: () => number;
}

export interface ModState {
  isInstalling: boolean;
  installProgress: InstallProgress | null;
  error: string | null;
  fabricInstalled: Record<string, boolean>;
  neoforgeInstalled: Record<string, boolean>;
  presets: PresetDefinition[];
  modCompatibility: Record<string, ModCompatibility>;
  isLoadingCompatibility: boolean;
  compatibilityError: string | null;
  lastFetchAttempt: number;

  fetchPresets(): Promise<void>;
  fetchModCompatibility(force?: boolean): Promise<boolean>;
  resetInstallState(): void;
  checkFabricInstalled(version: string): Promise<boolean>;
  checkNeoForgeInstalled(version: string): Promise<boolean>;
  installFabric(version: string): Promise<void>;
  installNeoForge(version: string): Promise<void>;
  installModPreset(profileId: string, presetId: string, minecraftVersion: string, modLoader: string): Promise<PresetInstallResult>;
  setupProgressListener(): Promise<Unlisten>;
  searchModrinthMods(query: string, minecraftVersion: string, loader: string, limit: number, offset: number): Promise<ModSearchResult[]>;
  getModDependencies(slug: string, minecraftVersion: string, profileId: string, modLoader: string): Promise<DependencyInfo[]>;
  installCustomMod(profileId: string, slug: string, minecraftVersion: string, installDependencies?: boolean, modLoader?: string): Promise<CustomModInstallResult>;
  installManualMod(profileId: string, sourcePath: string): Promise<CustomModInfo>;
  getProfileCustomMods(profileId: string): Promise<CustomModInfo[]>;
  removeCustomMod(profileId: string, slug: string): Promise<void>;
  getProfileModFiles(profileId: string): Promise<string[]>;
  getProfileSetAsideMods(profileId: string): Promise<SetAsideMods>;
  getCompatibleModsForPreset(presetId: string, version: string): string[];
  getIncompatibleModsForPreset(presetId: string, version: string): string[];
}

export function failureMessage(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

// What the presets tab says when the compatibility data cannot be had.
export function compatibilityProblem(message: string): string {
  if (message.includes('Failed to fetch') || message.includes('network')) {
    return 'Unable to connect to Modrinth. Check your internet connection.';
  }
  if (message.includes('timeout')) return 'Connection timed out. Please try again.';
  return message;
}

function supports(entry: ModCompatibility | undefined, version: string): boolean {
  return entry !== undefined && entry.supported_versions.includes(version);
}

export function presetStanding(compatible: number, incompatible: number): PresetStanding {
  if (compatible === 0) return 'none';
  return incompatible === 0 ? 'full' : 'partial';
}

export function createModStore(deps: ModStoreDeps) {
  const { invoke, log } = deps;
  return create<ModState>()((set, get) => {
    // Runs one install through the store: the flag is up while it runs and,
    // for the editor's installs, a failure's message stays in `error` for
    // the editor to show. The mod manager reports its own installs' failures
    // where they happen, so they leave `error` alone: nothing stale of
    // theirs turns up in the editor later.
    async function installing<T>(work: () => Promise<T>, keepsFailure = true): Promise<T> {
      set(keepsFailure ? { isInstalling: true, error: null } : { isInstalling: true });
      try {
        return await work();
      } catch (failure) {
        if (keepsFailure) set({ error: failureMessage(failure) });
        throw failure;
      } finally {
        set({ isInstalling: false });
      }
    }

    function presetSlugs(presetId: string): string[] {
      return get().presets.find((preset) => preset.id === presetId)?.mod_slugs ?? [];
    }

    return {
      isInstalling: false,
      installProgress: null,
      error: null,
      fabricInstalled: {},
      neoforgeInstalled: {},
      presets: [],
      modCompatibility: {},
      isLoadingCompatibility: false,
      compatibilityError: null,
      lastFetchAttempt: 0,

      async fetchPresets() {
        try {
          set({ presets: await invoke<PresetDefinition[]>('get_presets') });
        } catch (failure) {
          log.error('Failed to fetch presets:', failure);
          throw failure;
        }
      },

      async fetchModCompatibility(force = false) {
        const state = get();
        const fresh = deps.now() - state.lastFetchAttempt < COMPATIBILITY_REUSE_MS;
        if (!force && Object.keys(state.modCompatibility).length > 0 && fresh) return true;
        if (state.isLoadingCompatibility) return false;
        set({ isLoadingCompatibility: true, compatibilityError: null, lastFetchAttempt: deps.now() });
        try {
          const answer = await invoke<Record<string, ModCompatibility>>('get_mod_compatibility');
          if (!answer || Object.keys(answer).length === 0) {
            set({ compatibilityError: 'No mod data received. Check your internet connection.' });
            return false;
          }
          set({ modCompatibility: answer });
          return true;
        } catch (failure) {
          log.error('Failed to fetch mod compatibility:', failure);
          set({ compatibilityError: compatibilityProblem(failureMessage(failure)) });
          return false;
        } finally {
          set({ isLoadingCompatibility: false });
        }
      },

      resetInstallState() {
        set({ isInstalling: false, installProgress: null, error: null });
      },

      async checkFabricInstalled(version) {
        try {
          const installed = Boolean(await invoke<boolean>('is_fabric_installed', { minecraftVersion: version }));
          set((state) => ({ fabricInstalled: { ...state.fabricInstalled, [version]: installed } }));
          return installed;
        } catch {
          return false;
        }
      },

      async checkNeoForgeInstalled(version) {
        try {
          const installed = Boolean(await invoke<boolean>('is_neoforge_installed', { minecraftVersion: version }));
          set((state) => ({ neoforgeInstalled: { ...state.neoforgeInstalled, [version]: installed } }));
          return installed;
        } catch {
          return false;
        }
      },

      async installFabric(version) {
        await installing(() => invoke('install_fabric', { minecraftVersion: version }));
        set((state) => ({ fabricInstalled: { ...state.fabricInstalled, [version]: true } }));
      },

      async installNeoForge(version) {
        await installing(() => invoke('install_neoforge', { minecraftVersion: version }));
        set((state) => ({ neoforgeInstalled: { ...state.neoforgeInstalled, [version]: true } }));
      },

      async installModPreset(profileId, presetId, minecraftVersion, modLoader) {
        const result = await installing(() =>
          invoke<PresetInstallResult>('install_mod_preset', { profileId, presetId, minecraftVersion, modLoader }),
        );
        deps.track('mod_preset_install', {
          presetId,
          mcVersion: minecraftVersion,
          installedCount: result.installed.length,
          skippedCount: result.skipped.length,
        });
        return result;
      },

      setupProgressListener() {
        return deps.listen<InstallProgress>('mod-install-progress', (payload) => set({ installProgress: payload }));
      },

      async searchModrinthMods(query, minecraftVersion, loader, limit, offset) {
        try {
          return await invoke<ModSearchResult[]>('search_modrinth_mods', {
            query,
            minecraftVersion,
            loader: loader || 'fabric',
            limit,
            offset,
          });
        } catch (failure) {
          log.error('Failed to search mods:', failure);
          throw failure;
        }
      },

      async getModDependencies(slug, minecraftVersion, profileId, modLoader) {
        try {
          return await invoke<DependencyInfo[]>('get_mod_dependencies', {
            slug,
            minecraftVersion,
            profileId,
            modLoader: modLoader || 'fabric',
          });
        } catch (failure) {
          log.error('Failed to load mod dependencies:', failure);
          throw failure;
        }
      },

      installCustomMod(profileId, slug, minecraftVersion, installDependencies = true, modLoader = 'fabric') {
        return installing(() =>
          invoke<CustomModInstallResult>('install_custom_mod', {
            profileId,
            slug,
            minecraftVersion,
            installDependencies,
            modLoader: modLoader || 'fabric',
          }),
          false,
        );
      },

      installManualMod(profileId, sourcePath) {
        return installing(() => invoke<CustomModInfo>('install_manual_mod', { profileId, sourcePath }), false);
      },

      getProfileCustomMods(profileId) {
        return invoke<CustomModInfo[]>('get_profile_custom_mods', { profileId });
      },

      async removeCustomMod(profileId, slug) {
        await invoke('remove_custom_mod', { profileId, slug });
      },

      getProfileModFiles(profileId) {
        return invoke<string[]>('get_profile_mod_files', { profileId });
      },

      getProfileSetAsideMods(profileId) {
        return invoke<SetAsideMods>('get_profile_set_aside_mods', { profileId });
      },

      getCompatibleModsForPreset(presetId, version) {
        const map = get().modCompatibility;
        return presetSlugs(presetId).filter((slug) => supports(map[slug], version));
      },

      getIncompatibleModsForPreset(presetId, version) {
        const map = get().modCompatibility;
        return presetSlugs(presetId).filter((slug) => !supports(map[slug], version));
      },
    };
  });
}

export type ModStore = ReturnType<typeof createModStore>;
