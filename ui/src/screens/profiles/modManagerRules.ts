// The mod manager's small rules, apart from its view: how counts and sizes
// read, which name a local file is checked under, and what the installed
// tab lists where.

import type { CustomModInfo, DependencyInfo } from './modStore';

export const MOD_PAGE_SIZE = 20;
export const SEARCH_DELAY_MS = 600;

// 1234567 -> "1.2M", 45600 -> "45.6K", 999 -> "999".
export function downloadsLabel(downloads: number): string {
  if (downloads >= 1_000_000) return `${(downloads / 1_000_000).toFixed(1)}M`;
  if (downloads >= 1_000) return `${(downloads / 1_000).toFixed(1)}K`;
  return String(downloads);
}

export function fileSizeLabel(bytes: number): string {
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(1)} MB`;
  if (bytes >= 1_000) return `${(bytes / 1_000).toFixed(1)} KB`;
  return `${bytes} B`;
}

// The file name of a picked path, with either kind of separator.
export function pickedFileName(path: string): string {
  const afterSlash = path.slice(path.lastIndexOf('/') + 1);
  return afterSlash !== '' ? afterSlash.slice(afterSlash.lastIndexOf('\\') + 1) : path.slice(path.lastIndexOf('\\') + 1);
}

// The name the launcher stores a local file's mod under, and so the name it
// is checked against the tracked mods under. The launcher's own rule: the
// file name without its ".jar" endings, cut at "-" and kept up to the first
// piece holding a digit ("mod-v1.2-extra.jar" -> "mod",
// "sodium-fabric-0.5.8+mc1.20.4.jar" -> "sodium-fabric"); the file name
// itself when nothing is kept ("3dskinlayers-fabric-1.6.2-mc1.21.jar").
// The cases live in tests/unit/commands/mods/local_jar_names.json, which
// the launcher's tests read too.
export function manualBaseName(fileName: string): string {
  let stem = fileName;
  while (stem.endsWith('.jar')) stem = stem.slice(0, -'.jar'.length);
  const kept: string[] = [];
  for (const piece of stem.split('-')) {
    if (/[0-9]/.test(piece)) break;
    kept.push(piece);
  }
  const base = kept.join('-');
  return base !== '' ? base : fileName;
}

// Files of the mods folder that no tracked mod names: the preset's, the
// HUD's and the loader's.
export function untrackedFiles(files: readonly string[], tracked: readonly CustomModInfo[]): string[] {
  const named = new Set(tracked.map((mod) => mod.filename));
  return files.filter((file) => !named.has(file));
}

// Required dependencies the install would add.
export function missingRequired(dependencies: readonly DependencyInfo[]): number {
  return dependencies.filter((dependency) => dependency.is_required && !dependency.is_already_installed).length;
}
