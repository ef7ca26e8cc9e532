import { describe, expect, it } from 'vitest';
import { de } from '../i18n/locales/de';
import { en } from '../i18n/locales/en';
import { es } from '../i18n/locales/es';
import { fr } from '../i18n/locales/fr';
import { hi } from '../i18n/locales/hi';
import { nl } from '../i18n/locales/nl';
import { pl } from '../i18n/locales/pl';
import { pt } from '../i18n/locales/pt';
import { ru } from '../i18n/locales/ru';
import { translate } from '../i18n/translate';
import type { TranslationTable } from '../i18n/types';
import { classifyError, ERROR_ACTION_LABELS, RECOVERY_STEPS } from './classifyError';

const TABLES: Record<string, TranslationTable> = { en, de, es, fr, hi, nl, pl, pt, ru };

// Failures whose advice speaks of clearing leftovers from downloads.
const CLEARING_ADVICE = [
  'Failed to download library after 5 retries',
  'SHA1 mismatch: expected 0a1b, got 9f8e',
  'HTTP 416',
  'The launcher hit a snag',
];

// In every language the advice names the controls by the labels the screens
// render: the partial-download button under the Settings section it sits
// in, and the button that opens Settings at the launcher's own Java.
describe.each(Object.entries(TABLES))('advice in %s', (_code, table) => {
  const settings = translate(table, 'nav.settings');
  const section = translate(table, 'settings.clearCache');
  const button = translate(table, 'settings.clearPartialDownloadsButton');
  const wipe = translate(table, 'settings.clearAllData');

  it.each(CLEARING_ADVICE)('the advice for "%s" names Clear Partial Downloads where it stands', (failure) => {
    const advice = translate(table, classifyError(failure).suggestion);
    expect(advice).toContain(button);
    expect(advice).toContain(`${settings} → ${section}`);
    expect(advice).not.toContain(wipe);
  });

  it('the recovery step names it too', () => {
    const step = translate(table, RECOVERY_STEPS[1]);
    expect(step).toContain(button);
    expect(step).toContain(`${settings} → ${section}`);
  });

  it('the too-old advice names the button that opens the Java download and the one to press there', () => {
    const refusal =
      "Minecraft 26.1.2 needs Java 25 or newer, but this profile launches with Java 17.0.15 (java), which the launcher chose automatically. Choose a newer Java for this profile in Profiles → Edit Profile → Java, or download the launcher's own Java in Settings → Java → Advanced Java Options.";
    const classified = classifyError(refusal);
    const advice = translate(table, classified.suggestion);
    expect(classified.actions).toEqual(['openJavaDownload', 'editProfile']);
    expect(advice).toContain(translate(table, ERROR_ACTION_LABELS.openJavaDownload));
    expect(advice).toContain(translate(table, 'settings.downloadNow'));
  });
});
