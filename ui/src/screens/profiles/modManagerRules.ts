// The mod manager's small rules, apart from its view: how counts and sizes
// read, which name a local file is checked under, and what the installed
// tab lists where.

import { classifyError } from '../../errors/classifyError';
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

// A failed install as the player reads it in a toast. The launcher's text
// can carry a whole download's story (two digests of 128 digits for a
// damaged file, addresses, sizes); that belongs in the log. The toast keeps
// what failed and says why in a sentence: the cause's explanation from the
// error panel's table, or the cause itself when it is already short.
export const SHORT_FAILURE_CHARACTERS = 160;
const LONGEST_WORD = 40;
// The dependency is named by its title where the repository gave one, so
// the name may hold spaces; "checked": it is there, but what it requires in
// turn could not be read.
const DEPENDENCY_FAILURE = /^Required dependency (.+?) could not be (installed|checked): ([\s\S]*)$/;
// A file that arrived other than the repository listed it: every digest the
// launcher checks, not only the SHA-1 the error panel's table names.
const DAMAGED_DOWNLOAD = /\b(?:SHA-?\d+|MD5|Size) mismatch\b/i;

export function isShortText(text: string): boolean {
  return text.length <= SHORT_FAILURE_CHARACTERS && !text.split(/\s+/).some((word) => word.length > LONGEST_WORD);
}

export function installFailureToast(message: string, t: (key: string, values?: Record<string, string>) => string): string {
  const explain = (cause: string) => {
    if (DAMAGED_DOWNLOAD.test(cause)) return t('errors.hashMismatch.message');
    const { category, message: key, values } = classifyError(cause);
    if (category !== 'unknown' && category !== 'validation') return t(key, values);
    return isShortText(cause) ? cause : t('errors.unknown.message');
  };
  const dependency = DEPENDENCY_FAILURE.exec(message);
  if (dependency) {
    const lead = dependency[2] === 'checked' ? 'errors.dependencyUnchecked' : 'errors.dependencyFailed';
    return `${t(lead, { name: dependency[1] })} ${explain(dependency[3])}`;
  }
  // The launcher's words for a repository it could not read are short, but
  // name a status the player need not decode: the toast says what happened.
  if (unreachableRepository(message)) return explain(message);
  return isShortText(message) ? message : explain(message);
}

// Whether a failure is the mod repository not delivering what was asked
// (down, rate-limited, cut short, no answer, no connection to it at all),
// as opposed to an answer that was read and said no.
export function unreachableRepository(failure: string): boolean {
  const { category, message } = classifyError(failure);
  return message === 'errors.modRepositoryUnreachable.message' || category === 'network' || category === 'timeout';
}
