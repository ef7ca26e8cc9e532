import { describe, expect, it } from 'vitest';
import { en } from '../../i18n/locales/en';
import { fr } from '../../i18n/locales/fr';
import { translate } from '../../i18n/translate';
import { gapReason, presetGapsText } from './presetGaps';

describe('preset gaps', () => {
  const t = (key: string, values?: Record<string, string>) => translate(en, key, values);

  it.each([
    ['no build for the game', 'Not available for Minecraft 1.21.4', 'no version for Minecraft 1.21.4'],
    [
      'a dependency the repository does not know',
      'Not found in the mod repository (required by Sodium)',
      'required by Sodium, but the mod repository does not have it',
    ],
    ['a file without a checksum', 'no checksum published, not installed', 'the mod repository publishes no checksum for its file'],
    ['a version without files', 'No files found for mod version', 'the mod repository lists no file for it'],
    ['a reason the page does not know', 'Something else', 'Something else'],
  ])('%s', (_case, reason, shown) => {
    expect(gapReason(reason, t)).toBe(shown);
  });

  it('names every gap with its reason in one line', () => {
    const text = presetGapsText(
      [
        { name: 'Old Lib', reason: 'Not available for Minecraft 1.21.4' },
        { name: 'P-gone', reason: 'Not found in the mod repository (required by ferrite-core)' },
        { name: 'bare' },
      ],
      t,
    );
    expect(text).toBe(
      "Some of the preset's mods were not installed: Old Lib (no version for Minecraft 1.21.4); " +
        'P-gone (required by ferrite-core, but the mod repository does not have it); bare',
    );
  });

  it('reads in the window language', () => {
    const french = (key: string, values?: Record<string, string>) => translate(fr, key, values);
    expect(presetGapsText([{ name: 'Old Lib', reason: 'Not available for Minecraft 1.21.4' }], french)).toBe(
      'Certains mods du preset n’ont pas été installés : Old Lib (aucune version pour Minecraft 1.21.4)',
    );
  });
});
