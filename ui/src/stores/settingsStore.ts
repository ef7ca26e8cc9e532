// The launcher settings and what the page knows of the Java runtimes.

import { create } from 'zustand';
import type { BundledJavaStatus, JavaInstallation, Settings } from '../lib/types';
import { defaultStoreDeps } from './defaultDeps';
import { failureText, type StoreDeps } from './deps';

export interface SettingsState {
  settings: Settings | null;
  // Detected installations with the launcher-managed runtimes in front.
  javaInstallations: JavaInstallation[];
  bundledJavaInfo: BundledJavaStatus | null;
  bundledJavaPath: string | null;
  bundledJava8Info: BundledJavaStatus | null;
  bundledJava8Path: string | null;
  bundledNeoForgeJdkInfo: BundledJavaStatus | null;
  bundledNeoForgeJdkPath: string | null;
  bundledNeoForgeJdk21Info: BundledJavaStatus | null;
  bundledNeoForgeJdk21Path: string | null;
  isLoading: boolean;
  error: string | null;

  fetchSettings(): Promise<void>;
  // Never fails: a failed save keeps the previous settings and the text in
  // `error`.
  saveSettings(settings: Settings): Promise<void>;
  detectJava(): Promise<void>;
  checkBundledJava(): Promise<BundledJavaStatus>;
  checkBundledJava8(): Promise<BundledJavaStatus>;
  setBundledJavaPath(path: string | null): void;
  setBundledJava8Path(path: string | null): void;
  checkBundledNeoForgeJdk(): Promise<BundledJavaStatus>;
  checkBundledNeoForgeJdk21(): Promise<BundledJavaStatus>;
  setBundledNeoForgeJdkPath(path: string | null): void;
  getJavaInstallation(javaPath: string): JavaInstallation | null;
  getEffectiveJavaPath(javaPath: string): string;
}

type RuntimeFields = {
  [K in keyof SettingsState]: SettingsState[K] extends BundledJavaStatus | null ? K : never;
}[keyof SettingsState];

interface Runtime {
  info: RuntimeFields;
  path: 'bundledJavaPath' | 'bundledJava8Path' | 'bundledNeoForgeJdkPath' | 'bundledNeoForgeJdk21Path';
  command: string;
  failure: string;
  // What the installation list shows when the runtime's status is unknown.
  version: string;
  majorVersion: number;
  displayName: string;
}

const JAVA_8: Runtime = {
  info: 'bundledJava8Info',
  path: 'bundledJava8Path',
  command: 'check_bundled_java_8',
  failure: 'Failed to check bundled Java 8:',
  version: '8',
  majorVersion: 8,
  displayName: 'Bundled Java 8 JRE (Temurin)',
};
const MAIN: Runtime = {
  info: 'bundledJavaInfo',
  path: 'bundledJavaPath',
  command: 'check_bundled_java',
  failure: 'Failed to check bundled Java:',
  version: '27',
  majorVersion: 27,
  displayName: 'Bundled Java 27 JRE (Temurin)',
};
const JDK_25: Runtime = {
  info: 'bundledNeoForgeJdkInfo',
  path: 'bundledNeoForgeJdkPath',
  command: 'check_bundled_neoforge_jdk',
  failure: 'Failed to check NeoForge JDK:',
  version: '25.0.3+9',
  majorVersion: 25,
  displayName: 'Bundled Java 25 JDK (Temurin)',
};
const JDK_21: Runtime = {
  info: 'bundledNeoForgeJdk21Info',
  path: 'bundledNeoForgeJdk21Path',
  command: 'check_bundled_neoforge_jdk21',
  failure: 'Failed to check NeoForge JDK 21:',
  version: '21',
  majorVersion: 21,
  displayName: 'Bundled Java 21 JDK (Temurin)',
};

// Each is put in front of the list in turn, so the list starts with the last.
const FRONT_ORDER = [JAVA_8, MAIN, JDK_25, JDK_21];

const VENDOR = 'Temurin';

export function createSettingsStore(deps: StoreDeps) {
  const { invoke } = deps;
  return create<SettingsState>()((set, get) => {
    async function checkRuntime(runtime: Runtime): Promise<BundledJavaStatus> {
      try {
        const status = await invoke<BundledJavaStatus>(runtime.command);
        const update: Partial<SettingsState> = { [runtime.info]: status };
        if (status.installed && status.path) update[runtime.path] = status.path;
        set(update);
        return status;
      } catch (error) {
        console.error(runtime.failure, error);
        throw error;
      }
    }

    return {
      settings: null,
      javaInstallations: [],
      bundledJavaInfo: null,
      bundledJavaPath: null,
      bundledJava8Info: null,
      bundledJava8Path: null,
      bundledNeoForgeJdkInfo: null,
      bundledNeoForgeJdkPath: null,
      bundledNeoForgeJdk21Info: null,
      bundledNeoForgeJdk21Path: null,
      isLoading: false,
      error: null,

      async fetchSettings() {
        set({ isLoading: true, error: null });
        try {
          const settings = await invoke<Settings>('get_settings');
          set({ settings, isLoading: false });
        } catch (error) {
          set({ error: failureText(error), isLoading: false });
        }
      },

      async saveSettings(settings) {
        set({ isLoading: true, error: null });
        try {
          await invoke('save_settings', { settings });
          set({ settings, isLoading: false });
        } catch (error) {
          set({ error: failureText(error), isLoading: false });
        }
      },

      async detectJava() {
        try {
          const detected = await invoke<JavaInstallation[]>('detect_java_installations');
          let list = [...detected];
          const state = get();
          for (const runtime of FRONT_ORDER) {
            const path = state[runtime.path];
            if (!path) continue;
            const info = state[runtime.info] as BundledJavaStatus | null;
            list = [
              {
                path,
                version: info?.version ?? runtime.version,
                majorVersion: info?.majorVersion ?? runtime.majorVersion,
                vendor: VENDOR,
                displayName: runtime.displayName,
              },
              ...list.filter((installation) => installation.path !== path),
            ];
          }
          set({ javaInstallations: list });
        } catch (error) {
          console.error('Failed to detect Java installations:', error);
          set({ error: failureText(error) });
        }
      },

      checkBundledJava: () => checkRuntime(MAIN),
      checkBundledJava8: () => checkRuntime(JAVA_8),
      checkBundledNeoForgeJdk: () => checkRuntime(JDK_25),
      checkBundledNeoForgeJdk21: () => checkRuntime(JDK_21),
      setBundledJavaPath: (bundledJavaPath) => set({ bundledJavaPath }),
      setBundledJava8Path: (bundledJava8Path) => set({ bundledJava8Path }),
      setBundledNeoForgeJdkPath: (bundledNeoForgeJdkPath) => set({ bundledNeoForgeJdkPath }),

      getJavaInstallation(javaPath) {
        const state = get();
        if (javaPath === 'auto') {
          if (state.bundledJavaPath) {
            return {
              path: state.bundledJavaPath,
              version: state.bundledJavaInfo?.version ?? '27+9-ea',
              majorVersion: state.bundledJavaInfo?.majorVersion ?? 27,
              vendor: VENDOR,
              displayName: MAIN.displayName,
            };
          }
          if (state.bundledJava8Path) {
            return {
              path: state.bundledJava8Path,
              version: state.bundledJava8Info?.version ?? '8u492-b09',
              majorVersion: state.bundledJava8Info?.majorVersion ?? 8,
              vendor: VENDOR,
              displayName: JAVA_8.displayName,
            };
          }
          return state.javaInstallations[0] ?? null;
        }
        return state.javaInstallations.find((installation) => installation.path === javaPath) ?? null;
      },

      getEffectiveJavaPath(javaPath) {
        if (javaPath !== 'auto') return javaPath;
        const state = get();
        return state.bundledJavaPath ?? state.bundledJava8Path ?? 'java';
      },
    };
  });
}

export const useSettingsStore = createSettingsStore(defaultStoreDeps);
