// The profile form's rules, apart from any view: what a new profile starts
// with, what the name field keeps, which game versions are offered, the
// memory slider's scale, and the checks a save makes before it reaches the
// launcher.

import { HUD_SUPPORTED_VERSIONS, isHudSupported } from '../../lib/versions';
import type { ManifestVersion, Settings } from '../../lib/types';

export type ModLoader = 'vanilla' | 'fabric' | 'forge' | 'neoforge';

export interface ProfileForm {
  name: string;
  // "default" stands for the launcher's active account.
  accountId: string;
  version: string;
  memory: number;
  javaPath: string;
  modLoader: ModLoader;
  modPreset: string;
}

export const DEFAULT_ACCOUNT = 'default';
export const DEFAULT_MEMORY_MB = 3072;
export const MAX_PROFILE_NAME_LENGTH = 50;
export const MAX_PROFILES = 20;
export const MAX_PROFILES_MESSAGE = 'Maximum of 20 profiles reached. Please delete a profile before creating a new one.';
export const NEWEST_HUD_VERSION: string = HUD_SUPPORTED_VERSIONS[HUD_SUPPORTED_VERSIONS.length - 1];

export const MEMORY_MIN_MB = 1024;
export const MEMORY_STEP_MB = 512;

// "1.21.4" -> "1-21-4": a version as a profile name.
export function dashedVersion(version: string): string {
  return version.replaceAll('.', '-');
}

// What the name field keeps of a typed text: letters, digits, ".", "_" and
// "-", at most 50 characters, and one dot where a run of dots ends it.
export function sanitizeProfileName(typed: string): string {
  const kept = typed.replace(/[^A-Za-z0-9._-]/g, '').replace(/\.{2,}$/, '.');
  return kept.slice(0, MAX_PROFILE_NAME_LENGTH);
}

// "1.6.1" and later release-style ids ("26.1.2" too); snapshots only when
// the user asked for them.
export function listedVersions(versions: readonly ManifestVersion[], showSnapshots: boolean): ManifestVersion[] {
  return versions.filter((entry) => {
    if (!showSnapshots && entry.type !== 'release') return false;
    const match = /^(\d+)\.(\d+)(?:\.(\d+))?/.exec(entry.id.split('-')[0]);
    if (!match) return false;
    const [major, minor, patch] = [Number(match[1]), Number(match[2]), Number(match[3] ?? 0)];
    return major > 1 || (major === 1 && (minor > 6 || (minor === 6 && patch >= 1)));
  });
}

// The version a new profile starts on: the newest HUD-supported version,
// unless the version list is known and lacks it; then the newest release
// listed.
export function defaultVersion(listed: readonly ManifestVersion[]): string {
  if (listed.length === 0 || listed.some((entry) => entry.id === NEWEST_HUD_VERSION)) return NEWEST_HUD_VERSION;
  return (listed.find((entry) => entry.type === 'release') ?? listed[0]).id;
}

// A new profile's form. The first profile is named after its version.
export function newProfileForm(options: {
  profileCount: number;
  settings: Pick<Settings, 'defaultMemory' | 'javaPath'> | null;
  listed: readonly ManifestVersion[];
}): ProfileForm {
  const version = defaultVersion(options.listed);
  return {
    name: options.profileCount === 0 ? dashedVersion(version) : '',
    accountId: DEFAULT_ACCOUNT,
    version,
    memory: options.settings?.defaultMemory || DEFAULT_MEMORY_MB,
    javaPath: options.settings?.javaPath || 'auto',
    modLoader: 'vanilla',
    modPreset: 'none',
  };
}

// Picking another version: the name follows it while it is empty or still
// the old version's name.
export function withVersion(form: ProfileForm, version: string): ProfileForm {
  const follows = form.name === '' || form.name === dashedVersion(form.version);
  return { ...form, version, name: follows ? dashedVersion(version) : form.name };
}

export function isRecommendedVersion(version: string): boolean {
  return isHudSupported(version);
}

// The checks that need no launcher, in order; the message or null.
export function formProblem(form: ProfileForm): string | null {
  const name = form.name.trim();
  if (name === '') return 'Please enter a profile name.';
  if (name.endsWith('..')) return 'Profile name cannot end with ..';
  return null;
}

// What the launcher receives: "default" is sent as no account.
export function profileData(form: ProfileForm) {
  return {
    name: form.name.trim(),
    accountId: form.accountId === DEFAULT_ACCOUNT ? '' : form.accountId,
    version: form.version,
    javaPath: form.javaPath,
    memory: form.memory,
    modLoader: form.modLoader,
    modPreset: form.modPreset,
  };
}

export interface MemoryTick {
  gb: number;
  // Share of the slider's width, 0 to 1.
  at: number;
  recommended: boolean;
}

export interface MemoryScale {
  minMb: number;
  maxMb: number;
  recommendedMb: number;
  ticks: MemoryTick[];
}

// The slider's range and labelled ticks for a machine with `totalMb` of
// memory.
export function memoryScale(totalMb: number): MemoryScale {
  const maxMb = Math.max(2048, Math.floor(totalMb / 1024) * 1024);
  const capacity = maxMb / 1024;
  const unit = (capacity - 1) / 4;
  const step = unit <= 1 ? 1 : unit <= 2 ? 2 : unit <= 4 ? 4 : unit <= 8 ? 8 : unit <= 16 ? 16 : Math.ceil(unit / 8) * 8;
  const values = [1];
  for (let value = step; value < capacity; value += step) if (value !== 1) values.push(value);
  if (values[values.length - 1] !== capacity) {
    if (values.length >= 2 && capacity - values[values.length - 1] < 0.4 * step) values.pop();
    values.push(capacity);
  }
  const recommendedMb = totalMb <= 4096 ? 2048 : 3072;
  return {
    minMb: MEMORY_MIN_MB,
    maxMb,
    recommendedMb,
    ticks: values.map((gb) => ({
      gb,
      at: (gb * 1024 - 1024) / (maxMb - 1024),
      recommended: gb * 1024 === recommendedMb,
    })),
  };
}

// "3.0GB", "1.5GB": a memory size as the cards and the slider show it.
export function memoryLabel(memoryMb: number): string {
  return `${(memoryMb / 1024).toFixed(1)}GB`;
}
