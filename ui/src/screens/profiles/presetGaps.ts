// The mods of a preset install that are not in the profile, as the player
// reads them after the save: each mod with why, in the window's language
// where the launcher's reason is one it knows.

import type { PresetInstallResult } from './modStore';

export type PresetGap = PresetInstallResult['skipped'][number];
type Translate = (key: string, values?: Record<string, string>) => string;

// The launcher's reasons, in the form the preset install writes them.
const REASONS: ReadonlyArray<[RegExp, (match: RegExpExecArray, t: Translate) => string]> = [
  [/^Not available for Minecraft (.+)$/, (m, t) => t('profiles.gapNotAvailable', { version: m[1] })],
  [/^Not found in the mod repository \(required by (.+)\)$/, (m, t) => t('profiles.gapNotFound', { mod: m[1] })],
  [/^no checksum published, not installed$/, (_m, t) => t('profiles.gapNoChecksum')],
  [/^No files found for mod version$/, (_m, t) => t('profiles.gapNoFiles')],
];

export function gapReason(reason: string | undefined, t: Translate): string {
  const text = reason ?? '';
  for (const [pattern, say] of REASONS) {
    const match = pattern.exec(text);
    if (match) return say(match, t);
  }
  return text;
}

// One line naming every gap: "Not installed from the preset: Name (why); ...".
export function presetGapsText(gaps: readonly PresetGap[], t: Translate): string {
  const list = gaps
    .map((gap) => {
      const why = gapReason(gap.reason, t);
      return why ? `${gap.name} (${why})` : gap.name;
    })
    .join('; ');
  return t('profiles.presetGaps', { list });
}
