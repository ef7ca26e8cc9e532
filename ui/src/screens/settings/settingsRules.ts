// The settings screen's rules, apart from its view: the values it shows
// before the launcher has answered, the memory slider's scale, the check of
// the extra JVM arguments and what the Java choice reads.

import type { BundledJavaStatus, JavaInstallation, Settings } from '../../lib/types';

// What the screen shows and saves from before the launcher's settings arrive.
export const FALLBACK_SETTINGS: Settings = {
  javaPath: 'auto',
  defaultMemory: 3072,
  closeOnLaunch: false,
  gameDirectory: '',
  showSnapshots: false,
  javaSetupComplete: false,
  useSystemJava: true,
  disableCreateNoWindow: false,
  discordRichPresence: true,
  skinsEnabled: false,
  skinsEnabledMigrated: false,
  downloadConcurrency: 6,
  extraJavaArgs: '',
  hide3dViewer: false,
  autoOpenConsole: false,
};

export const DEFAULT_TOTAL_MEMORY_MB = 16384;
export const SLIDER_SAVE_DELAY_MS = 600;
export const MEMORY_MIN_MB = 1024;
export const MEMORY_STEP_MB = 512;
export const CONCURRENCY_MIN = 1;
export const CONCURRENCY_MAX = 64;
export const DEFAULT_CONCURRENCY = 6;

export function effectiveSettings(edited: Settings | null, stored: Settings | null): Settings {
  return edited ?? stored ?? FALLBACK_SETTINGS;
}

// "3.0" for 3072 MiB.
export function gigabytesText(mebibytes: number): string {
  return (mebibytes / 1024).toFixed(1);
}

// The slider's top: the machine's memory in whole GiB, never under 2 GiB.
export function memorySliderMax(totalMemoryMb: number): number {
  return Math.max(2048, Math.floor(totalMemoryMb / 1024) * 1024);
}

function scaleStep(gigabytes: number): number {
  const d = (gigabytes - 1) / 4;
  if (d <= 1) return 1;
  if (d <= 2) return 2;
  if (d <= 4) return 4;
  if (d <= 8) return 8;
  if (d <= 16) return 16;
  return Math.ceil(d / 8) * 8;
}

// The gigabyte labels under the memory slider whose top is `maxMb`.
export function memoryScaleLabels(maxMb: number): number[] {
  const top = maxMb / 1024;
  const step = scaleStep(top);
  const labels = [1];
  for (let value = step; value < top; value += step) {
    if (value !== 1) labels.push(value);
  }
  const last = labels[labels.length - 1];
  if (last !== top) {
    if (labels.length >= 2 && top - last < 0.4 * step) labels.pop();
    labels.push(top);
  }
  return labels;
}

// Where a label's centre sits, as a share of the slider's width.
export function memoryLabelPosition(gigabytes: number, maxMb: number): number {
  return (gigabytes * 1024 - MEMORY_MIN_MB) / (maxMb - MEMORY_MIN_MB);
}

export type JvmArgsCheck =
  | { ok: true; text: string }
  | { ok: false; key: 'settings.javaArgsErrorMustStartWithDash' | 'settings.javaArgsErrorBlocked'; arg: string };

// Arguments the launch command sets itself.
const BLOCKED_ARGS = new Set(['-cp', '-classpath', '-jar']);

export function checkJvmArgs(text: string): JvmArgsCheck {
  const pieces = text.trim().split(/\s+/).filter((piece) => piece.length > 0);
  for (const piece of pieces) {
    if (!piece.startsWith('-')) return { ok: false, key: 'settings.javaArgsErrorMustStartWithDash', arg: piece };
    if (BLOCKED_ARGS.has(piece.toLowerCase())) return { ok: false, key: 'settings.javaArgsErrorBlocked', arg: piece };
  }
  return { ok: true, text: pieces.join(' ') };
}

// The part of a path after its last "/" (or "\" where it has no "/").
export function pathFileName(path: string): string {
  const slash = path.lastIndexOf('/');
  if (slash >= 0) return path.slice(slash + 1);
  const backslash = path.lastIndexOf('\\');
  return backslash >= 0 ? path.slice(backslash + 1) : path;
}

export interface JavaRuntimes {
  installations: JavaInstallation[];
  bundledJavaPath: string | null;
  bundledJavaInfo: BundledJavaStatus | null;
  bundledJava8Path: string | null;
  bundledNeoForgeJdkPath: string | null;
  bundledNeoForgeJdk21Path: string | null;
}

export function mainRuntimePresent(runtimes: JavaRuntimes): boolean {
  return Boolean(runtimes.bundledJavaPath) && runtimes.bundledJavaInfo?.installed === true;
}

// The installation a chosen path names; "auto" names none here: which Java
// it stands for is the launcher's decision (autoJava below).
export function selectedInstallation(javaPath: string, installations: JavaInstallation[]): JavaInstallation | null {
  if (javaPath === 'auto') return null;
  return installations.find((installation) => installation.path === javaPath) ?? null;
}

export function isCustomJavaPath(javaPath: string, installations: JavaInstallation[]): boolean {
  return javaPath !== 'auto' && !installations.some((installation) => installation.path === javaPath);
}

export interface JavaOption {
  value: string;
  label: string;
  // A launcher-managed runtime rather than a Java found on the machine.
  managed: boolean;
  recommended: boolean;
}

export function javaOptions(
  javaPath: string,
  runtimes: JavaRuntimes,
  systemAutoLabel: string,
): JavaOption[] {
  const present = mainRuntimePresent(runtimes);
  const options: JavaOption[] = [
    present
      ? {
          value: 'auto',
          label: `Bundled Java ${runtimes.bundledJavaInfo?.majorVersion ?? 25} JRE (Temurin)`,
          managed: true,
          recommended: true,
        }
      : { value: 'auto', label: systemAutoLabel, managed: false, recommended: false },
  ];
  const managedPaths = [runtimes.bundledJava8Path, runtimes.bundledNeoForgeJdkPath, runtimes.bundledNeoForgeJdk21Path];
  for (const installation of runtimes.installations) {
    if (installation.path === runtimes.bundledJavaPath) continue;
    options.push({
      value: installation.path,
      label: installation.displayName,
      managed: managedPaths.includes(installation.path),
      recommended: false,
    });
  }
  if (isCustomJavaPath(javaPath, runtimes.installations)) {
    options.push({ value: javaPath, label: `Custom: ${pathFileName(javaPath)}`, managed: false, recommended: false });
  }
  return options;
}

// The box under the Java select.
export type JavaSummary =
  | { kind: 'installation'; tone: 'green' | 'yellow'; title: string; detail: { key: string } | { text: string } }
  | { kind: 'custom'; title: string; path: string }
  | { kind: 'count'; text: string };

// `autoJava` is the Java "auto" stands for in a launch, as the launcher
// answers it (`get_auto_java`): the same decision the launch makes, so the
// box names the Java the game will really run on. Null while it is not
// known (not answered yet, or no Java found).
export function javaSummary(javaPath: string, runtimes: JavaRuntimes, autoJava: JavaInstallation | null): JavaSummary {
  if (javaPath === 'auto' && autoJava) {
    const bundled = autoJava.path === runtimes.bundledJavaPath;
    return {
      kind: 'installation',
      tone: bundled ? 'green' : 'yellow',
      title: `${bundled ? 'Bundled' : 'System'} Java ${autoJava.version || autoJava.path}`,
      detail: { key: bundled ? 'settings.bundledJavaManaged' : 'settings.usingSystemJava' },
    };
  }
  const selected = selectedInstallation(javaPath, runtimes.installations);
  if (selected) {
    return {
      kind: 'installation',
      tone: 'green',
      title: `${selected.vendor} Java ${selected.version}`,
      detail: { text: selected.path === 'java' ? 'System PATH' : selected.path },
    };
  }
  if (isCustomJavaPath(javaPath, runtimes.installations)) {
    return { kind: 'custom', title: `Custom: ${pathFileName(javaPath)}`, path: javaPath };
  }
  const count = runtimes.installations.length;
  return { kind: 'count', text: `${count} Java ${count === 1 ? 'installation' : 'installations'} detected` };
}
