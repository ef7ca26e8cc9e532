// Game-version rules shared by the profile editor, the mod manager and the
// player card.

import type { JavaInstallation } from './types';

export const HUD_SUPPORTED_VERSIONS = ['1.21.1', '1.21.4', '1.21.11', '26.1.2'] as const;
export const NEOFORGE_VERSIONS = ['26.1.2', '1.21.11', '1.21.4', '1.21.1'] as const;

// "1.20.5-pre1" -> [1, 20, 5]; unreadable pieces count as 0.
function versionNumbers(version: string): number[] {
  return version
    .split('-')[0]
    .split('.')
    .map((piece) => {
      const n = Number.parseInt(piece, 10);
      return Number.isNaN(n) ? 0 : n;
    });
}

export function getRequiredJavaMajor(version: string): number {
  const parts = versionNumbers(version);
  if (parts.length < 2) return 8;
  const [major, minor, patch = 0] = parts;
  if (major >= 26) return 25;
  if (major !== 1 || minor >= 21 || (minor === 20 && patch >= 5)) return 21;
  if (minor >= 18) return 17;
  if (minor === 17) return 16;
  return 8;
}

// Versions before 1.9 need exactly their Java; later ones at least theirs.
export function isJavaCompatible(installation: Pick<JavaInstallation, 'majorVersion'>, version: string): boolean {
  const required = getRequiredJavaMajor(version);
  const [major, minor = 0] = versionNumbers(version);
  if (major === 1 && minor < 9) return installation.majorVersion === required;
  return installation.majorVersion >= required;
}

export function supportsFabric(version: string): boolean {
  const parts = versionNumbers(version);
  if (parts.length < 2) return false;
  const [major, minor] = parts;
  if (major >= 26) return true;
  return major === 1 && minor >= 14;
}

export function isHudSupported(version: string): boolean {
  return (HUD_SUPPORTED_VERSIONS as readonly string[]).includes(version);
}

export function isNeoForgeSupported(version: string): boolean {
  return (NEOFORGE_VERSIONS as readonly string[]).includes(version);
}
