// Records the page exchanges with the launcher, with the launcher's own key
// names.

export interface Settings {
  javaPath: string;
  defaultMemory: number;
  closeOnLaunch: boolean;
  gameDirectory?: string | null;
  showSnapshots: boolean;
  javaSetupComplete: boolean;
  useSystemJava: boolean;
  disableCreateNoWindow: boolean;
  discordRichPresence: boolean;
  skinsEnabled: boolean;
  skinsEnabledMigrated: boolean;
  downloadConcurrency: number;
  extraJavaArgs: string;
  hide3dViewer: boolean;
  autoOpenConsole: boolean;
}

export type ModLoader = 'vanilla' | 'fabric' | 'forge' | 'neoforge';

export interface Profile {
  id: string;
  name: string;
  // Empty: the active account.
  accountId: string;
  version: string;
  javaPath: string;
  memory: number;
  createdAt: string;
  modLoader?: ModLoader | string;
  modPreset?: string;
}

// The fields of a profile the page sends when creating or changing one.
export interface ProfileData {
  name?: string;
  accountId?: string;
  version?: string;
  javaPath?: string;
  memory?: number;
  modLoader?: string;
  modPreset?: string;
}

export type AccountType = 'OFFLINE' | 'MICROSOFT';
export type AuthState = 'authenticated' | 'expired' | 'offline';

export interface AccountProfile {
  username: string;
  uuid: string;
  skinUrl?: string;
  capeUrl?: string;
  activeSkinUrl?: string;
}

export interface AccountTokens {
  refreshToken: string;
  accessToken: string;
  // Unix seconds.
  expiresAt: number;
}

export interface Account {
  id: string;
  type: AccountType;
  profile: AccountProfile;
  authState: AuthState;
  tokens?: AccountTokens;
  createdAt: string;
  lastUsedAt: string;
}

export interface AccountsData {
  activeAccountId?: string;
  accounts: Account[];
}

// Kept exactly as "download-progress" delivers it.
export interface DownloadProgress {
  status: string;
  current: number;
  total: number;
  file_name: string;
  percentage: number;
  // Present while a download of the install is being retried: the attempt
  // running or about to run, counted from 1.
  attempt?: number;
  error?: string;
}

export interface JavaSetupProgress {
  status: string;
  stage: string;
  current: number;
  total: number;
  percentage: number;
  javaVersion: string;
  // Present while the runtime's download is being retried.
  attempt?: number;
}

export interface JavaInstallation {
  path: string;
  version: string;
  majorVersion: number;
  vendor: string;
  displayName: string;
}

// A launcher-managed Java runtime.
export interface BundledJavaStatus {
  installed: boolean;
  path?: string | null;
  version: string;
  majorVersion: number;
}

export interface ManifestVersion {
  id: string;
  type: string;
  [key: string]: unknown;
}

export interface VersionManifest {
  latest: { release: string; snapshot: string };
  versions: ManifestVersion[];
}

export interface InstalledVersion {
  id: string;
  type: string;
  lastPlayed: string | null;
}

// One problem of an integrity report; `repairError` says why the repair
// could not replace the file.
export interface IntegrityIssue {
  name: string;
  path: string;
  issue: string;
  actualSize: number | null;
  expectedSize: number | null;
  repairError?: string;
}

export interface IntegrityReport {
  versionId: string;
  totalFiles: number;
  verified: number;
  missing: number;
  corrupted: number;
  repaired: number;
  issues: unknown[];
  isPlayable: boolean;
}

export interface ClearPartialDownloadsResult {
  files_removed: number;
  bytes_freed: number;
}

export interface GameLogRead {
  lines: string[];
  position: number;
  fileSize: number;
  truncated: boolean;
}

export interface GameCrashInfo {
  exitCode: number;
  logTail?: string | string[] | null;
  // Where the tail comes from: the game's "latest.log", or what the game
  // printed when its log holds nothing of this run.
  logSource?: 'latestLog' | 'output' | null;
}

export interface PartnerServerInfo {
  name: string;
  ip: string;
  port: number;
}

export interface ServerTarget {
  address: string;
  port: number;
}

export interface HudSyncResult {
  version: string;
  updated: boolean;
  profiles_updated: string[];
  error?: string | null;
}

export interface HudSyncAllResult {
  results: HudSyncResult[];
  total_profiles_updated: number;
}
