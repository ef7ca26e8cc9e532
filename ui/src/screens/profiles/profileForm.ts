// The profile form's rules, apart from any view: what a new profile starts
// with, what the name field keeps, which game versions are offered, the
// memory slider's scale, and the checks a save makes before it reaches the
// launcher.

import {
  getRequiredJavaMajor,
  HUD_SUPPORTED_VERSIONS,
  isHudSupported,
  isJavaCompatible,
  isNeoForgeSupported,
  NEOFORGE_VERSIONS,
  supportsFabric,
} from '../../lib/versions';
import type { JavaInstallation, ManifestVersion, Profile, Settings } from '../../lib/types';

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
  // Offered only when creating: copy servers and options from the game's
  // own folder.
  importMinecraftSettings: boolean;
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
    modLoader: isHudSupported(version) ? 'fabric' : 'vanilla',
    modPreset: isHudSupported(version) ? 'visual' : 'none',
    importMinecraftSettings: true,
  };
}

// The form of a stored profile, with the launcher's empty fields read as
// their defaults.
export function editProfileForm(profile: Profile): ProfileForm {
  return {
    name: profile.name,
    accountId: profile.accountId || DEFAULT_ACCOUNT,
    version: profile.version,
    memory: profile.memory,
    javaPath: profile.javaPath || 'auto',
    modLoader: (profile.modLoader || 'vanilla') as ModLoader,
    modPreset: profile.modPreset || 'none',
    importMinecraftSettings: false,
  };
}

export const FORGE_ENTRY = '1.8.9-forge-beta';
export const NEOFORGE_SUFFIX = '-neoforge';

export function isForge189(form: Pick<ProfileForm, 'modLoader' | 'version'>): boolean {
  return form.modLoader === 'forge' && form.version === '1.8.9';
}

export function isNeoForgeProfile(form: Pick<ProfileForm, 'modLoader' | 'version'>): boolean {
  return form.modLoader === 'neoforge' && isNeoForgeSupported(form.version);
}

// NeoForge on the year-numbered versions needs the launcher's JDK 25; the
// older ones its JDK 21.
export function neoForgeJdk(version: string): 'jdk25' | 'jdk21' {
  return version.startsWith('2') ? 'jdk25' : 'jdk21';
}

// The version list's value for a form: loader entries carry a suffix.
export function versionEntryValue(form: Pick<ProfileForm, 'modLoader' | 'version'>): string {
  if (isForge189(form)) return FORGE_ENTRY;
  if (form.modLoader === 'neoforge') return `${form.version}${NEOFORGE_SUFFIX}`;
  return form.version;
}

export interface VersionEntry {
  value: string;
  label: string;
  badges: string[];
}

export interface VersionGroup {
  title: string;
  entries: VersionEntry[];
}

// The version list's groups, in the order the editor shows them.
export function versionGroups(listed: readonly ManifestVersion[], showUnsupported: boolean): VersionGroup[] {
  const groups: VersionGroup[] = [];
  const recommended = listed.filter((entry) => isHudSupported(entry.id));
  if (recommended.length > 0) {
    groups.push({
      title: 'Recommended Versions',
      entries: recommended.map((entry) => ({ value: entry.id, label: entry.id, badges: ['✓ Full Support'] })),
    });
  }
  groups.push({ title: 'Forge (Beta)', entries: [{ value: FORGE_ENTRY, label: '1.8.9 Forge', badges: ['Beta'] }] });
  groups.push({
    title: 'NeoForge',
    entries: NEOFORGE_VERSIONS.map((v) => ({ value: `${v}${NEOFORGE_SUFFIX}`, label: `${v} (NeoForge)`, badges: ['NeoForge', 'Beta'] })),
  });
  const others = listed.filter((entry) => !isHudSupported(entry.id));
  if (showUnsupported && others.length > 0) {
    groups.push({
      title: 'Other Versions',
      entries: others.map((entry) => ({
        value: entry.id,
        label: `${entry.id} (${entry.type})`,
        badges: supportsFabric(entry.id) ? ['Fabric'] : [],
      })),
    });
  }
  return groups;
}

// The launcher-managed runtimes the editor knows of (null: not installed).
export interface ManagedJava {
  java8: string | null;
  jdk25: string | null;
  jdk21: string | null;
}

// What picking a version entry does to the form, and which runtime
// download it needs started.
// A form on "auto" that needs a launcher-managed runtime takes its path
// once the runtime is known: Java 8 for Forge 1.8.9, the NeoForge version's
// JDK for NeoForge. Used when a runtime becomes known and when the editor
// opens on a profile.
export function withKnownRuntime(form: ProfileForm, java: ManagedJava): ProfileForm {
  if (form.javaPath !== 'auto') return form;
  if (isForge189(form) && java.java8) return { ...form, javaPath: java.java8 };
  if (isNeoForgeProfile(form)) {
    const path = java[neoForgeJdk(form.version)];
    if (path) return { ...form, javaPath: path };
  }
  return form;
}

export function pickVersionEntry(
  form: ProfileForm,
  value: string,
  java: ManagedJava,
): { form: ProfileForm; download: 'java8' | 'jdk25' | 'jdk21' | null } {
  const follows = form.name === '' || form.name === dashedVersion(form.version);
  const leftSpecialJava = isForge189(form) || isNeoForgeProfile(form);
  const keptJava = leftSpecialJava ? 'auto' : form.javaPath;
  if (value === FORGE_ENTRY) {
    return {
      form: { ...form, version: '1.8.9', modLoader: 'forge', modPreset: 'none', javaPath: java.java8 ?? 'auto', name: follows ? '1-8-9-forge' : form.name },
      download: java.java8 ? null : 'java8',
    };
  }
  if (value.endsWith(NEOFORGE_SUFFIX)) {
    const version = value.slice(0, -NEOFORGE_SUFFIX.length);
    const jdk = neoForgeJdk(version);
    const path = java[jdk];
    return {
      form: { ...form, version, modLoader: 'neoforge', modPreset: 'none', javaPath: path ?? 'auto', name: follows ? `${dashedVersion(version)}-neoforge` : form.name },
      download: path ? null : jdk,
    };
  }
  const hud = isHudSupported(value);
  return {
    form: {
      ...form,
      version: value,
      modLoader: hud ? 'fabric' : 'vanilla',
      modPreset: hud ? 'visual' : 'none',
      javaPath: keptJava,
      name: follows ? dashedVersion(value) : form.name,
    },
    download: null,
  };
}

// The Java check a save makes before asking the launcher anything: an
// explicit path that is a detected installation must suit the version.
export function javaProblem(form: ProfileForm, installations: readonly JavaInstallation[]): string | null {
  if (form.javaPath === 'auto') return null;
  const found = installations.find((entry) => entry.path === form.javaPath);
  if (!found || isJavaCompatible(found, form.version)) return null;
  return `Incompatible Java version. Minecraft ${form.version} requires Java ${getRequiredJavaMajor(form.version)}+, but Java ${found.majorVersion} is selected.`;
}

// Whether a save installs the form's preset: a mod loader with a preset,
// on a new profile or one whose version, loader or preset changed.
export function stagesPreset(form: ProfileForm, editing: Profile | null): boolean {
  if (form.modLoader !== 'fabric' && form.modLoader !== 'neoforge') return false;
  if (form.modPreset === 'none') return false;
  if (!editing) return true;
  return (
    editing.version !== form.version ||
    (editing.modLoader || 'vanilla') !== form.modLoader ||
    (editing.modPreset || 'none') !== form.modPreset
  );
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
